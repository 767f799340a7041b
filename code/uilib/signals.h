// Signals: an object tells any number of listeners that something happened
// to it without knowing them.
//
// A receiver connects to one of the sender's signals (an event declaration)
// and names the event it wants; sending the signal has every connected
// receiver process its own copy of its event at once, the signal's
// arguments appended as strings. Receivers are held through safe pointers,
// so a destroyed one is simply dropped on the next send.
#pragma once

#include "objects/container.h"
#include "objects/event.h"
#include "objects/listener.h"
#include "objects/safeptr.h"

// The receivers of one signal of one sender, with the event each wants.
class USignalConnection {
public:
    Event signal;  // a copy of the signal's declaration: its number names the signal
    Container<SafePtr<Listener>> receivers;
    Container<Event *> events;  // owned; entry i goes to receiver i

    explicit USignalConnection(const Event &sig) : signal(sig) {}
    ~USignalConnection();
    USignalConnection(const USignalConnection &) = delete;
    USignalConnection &operator=(const USignalConnection &) = delete;

    int indexOf(const Listener *receiver) const;
    void removeAt(int index);
};

class USignal : public Listener {
    OBJECT_CLASS(USignal)

public:
    USignal() = default;
    ~USignal() override;

    bool connect(Listener *receiver, const Event &signal, const Event &eventToSend);
    bool disconnect(Listener *receiver, const Event &signal);
    bool disconnectAll(Listener *receiver);
    bool sendSignal(const Event &signal);

    // How many live and dead receivers a signal has (0 without a record).
    int numReceivers(const Event &signal) const;

private:
    USignalConnection *findConnection(int number) const;

    Container<USignalConnection *> connections;  // owned, in order of first connection
};
