// Listener: the object that receives events through its class's response
// table.
//
// Not built yet: only the class, its registration and its hooks stand here,
// so that script values can hold listeners. Dispatch, the response tables
// and the queued events come with the event system.
#pragma once

#include "objects/class.h"

class Listener : public Class {
    OBJECT_CLASS(Listener)

public:
    Listener() = default;
    ~Listener() override = default;

    void EmptyHook(void) override { Class::EmptyHook(); }
    virtual int NullHook(void) { return 0; }
};
