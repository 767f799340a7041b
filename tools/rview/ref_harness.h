// Brings the renderer up over the engine's core services, as the client
// does: the import table filled slot by slot with the core's calls, the
// renderer started through GetRefAPI and registered. Used by rview and by
// the renderer's tests until the client starts the renderer itself.
#pragma once

#include "renderer/renderer.h"

// The 53 import slots as the client fills them (the client-game forwards
// and the model calls stay empty until those subsystems exist).
void RH_FillImports(refimport_t *imports);

// The core services (zone, commands, cvars), once per process.
void RH_InitCore(void);

// GetRefAPI with a freshly filled import table, then RE_BeginRegistration;
// null when the renderer refused the version.
refexport_t *RH_StartRenderer(glconfig_t *config);

// Every GL entry point and extension answers nothing (0, or an empty
// string): for timing the renderer's own work, with no driver below it.
void RH_UseNullGL(void);
