// Calls between the client's own files; the rest of the engine uses
// client/client.h.
#pragma once

// Starts the event system and registers its console commands.
void CL_InitEventSystem(void);
