// The server cache file: the browser's global list, the second master's
// list and the favourites saved in "servercache.dat" under the home path
// and loaded again.
#pragma once

#include <vector>

#include "core/types.h"

#define SERVER_CACHE_FILE "servercache.dat"
#define SERVER_CACHE_ENTRY 180
#define SERVER_CACHE_HEADER 16
// The size check the file carries: the byte size of the three arrays.
#define SERVER_CACHE_ARRAYS 414720
#define SERVER_CACHE_SIZE (SERVER_CACHE_HEADER + SERVER_CACHE_ARRAYS)

// The file's bytes for the browser's lists as they are.
std::vector<byte> UI_PackServerCache(void);
// Takes the lists from a file's bytes; anything wrong with them (short,
// the wrong size check, a count negative or above its list) leaves all
// three lists empty and answers false.
bool UI_UnpackServerCache(const byte *data, int length);

void UI_LoadServerCache(void);
void UI_SaveServerCache(void);
