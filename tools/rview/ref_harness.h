// Brings the renderer up over the engine's core services as the client
// does, without the rest of the client: the client's import table, the
// renderer started through GetRefAPI and registered. Used by rview and by
// the renderer's tests, fuzz targets and benchmarks.
#pragma once

#include "renderer/renderer.h"

// The 53 import slots as the client fills them.
void RH_FillImports(refimport_t *imports);

// The core services (zone, commands, cvars), once per process.
void RH_InitCore(void);

// GetRefAPI with a freshly filled import table, then RE_BeginRegistration;
// null when the renderer refused the version.
refexport_t *RH_StartRenderer(glconfig_t *config);

// Every GL entry point and extension answers nothing (0, or an empty
// string): for timing the renderer's own work, with no driver below it.
void RH_UseNullGL(void);
