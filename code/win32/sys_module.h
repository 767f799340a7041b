// Loading the game module "gamex86_64.dll" and the client-game module
// "cgamex86_64.dll" (ELF shared objects on this platform) and handing them
// the caller's import table.
#pragma once

struct game_import_s;
struct game_export_s;
struct clientGameImport_s;
struct clientGameExport_s;

// The module's export table, or null when it lacks "GetGameAPI". No loadable
// file on any path is fatal.
struct game_export_s *Sys_GetGameAPI(struct game_import_s *import);
void Sys_UnloadGame(void);

struct clientGameExport_s *Sys_GetCGameAPI(struct clientGameImport_s *import);
void Sys_UnloadCGame(void);
