// The subsystem faces as the dedicated server links them: the null client.
#include "faces/face_addresses.h"
