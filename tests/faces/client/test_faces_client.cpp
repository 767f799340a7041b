// The subsystem faces as the client program links them: the client and its
// stand-ins, with the renderer.
#define FACES_CLIENT_SIDE
#include "faces/face_addresses.h"
