// Listener: not built yet. Registers the class with an empty response table;
// the event system replaces this file.

#include "objects/listener.h"

DEFINE_OBJECT_CLASS(Class, Listener, nullptr) {
    {nullptr, nullptr}
};
