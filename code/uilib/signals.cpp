// Signals between listeners. Sending walks the receivers from the last to
// the first, so that a receiver may disconnect itself, or be removed, during
// the send without another being skipped. A receiver may even destroy the
// sender: the walk then stops before touching anything of it.

#include "uilib/signals.h"

#include <memory>

DEFINE_OBJECT_CLASS(Listener, USignal, nullptr) {
    {nullptr, nullptr}
};

/* --------------------------------------------------- connection records */

USignalConnection::~USignalConnection() {
    for (int i = 1; i <= events.NumObjects(); i++) delete events.ObjectAt(i);
}

int USignalConnection::indexOf(const Listener *receiver) const {
    for (int i = 1; i <= receivers.NumObjects(); i++)
        if (receivers.ObjectAt(i).get() == receiver) return i;
    return 0;
}

void USignalConnection::removeAt(int index) {
    delete events.ObjectAt(index);
    events.RemoveObjectAt(index);
    receivers.RemoveObjectAt(index);
}

/* -------------------------------------------------------------- USignal */

USignal::~USignal() {
    for (int i = 1; i <= connections.NumObjects(); i++) delete connections.ObjectAt(i);
}

USignalConnection *USignal::findConnection(int number) const {
    for (int i = 1; i <= connections.NumObjects(); i++)
        if (connections.ObjectAt(i)->signal.number == number) return connections.ObjectAt(i);
    return nullptr;
}

bool USignal::connect(Listener *receiver, const Event &signal, const Event &eventToSend) {
    USignalConnection *c = findConnection(signal.number);
    if (!c) {
        c = new USignalConnection(signal);
        connections.AddObject(c);
    }
    if (!receiver || c->indexOf(receiver)) return false;
    c->receivers.AddObject(SafePtr<Listener>(receiver));
    c->events.AddObject(new Event(eventToSend));
    return true;
}

bool USignal::disconnect(Listener *receiver, const Event &signal) {
    USignalConnection *c = findConnection(signal.number);
    if (!c || !receiver) return false;
    int index = c->indexOf(receiver);
    if (!index) return false;
    c->removeAt(index);
    return true;
}

bool USignal::disconnectAll(Listener *receiver) {
    bool removed = false;
    for (int i = 1; i <= connections.NumObjects(); i++)
        if (disconnect(receiver, connections.ObjectAt(i)->signal)) removed = true;
    return removed;
}

bool USignal::sendSignal(const Event &signal) {
    if (!connections.NumObjects()) return false;
    USignalConnection *c = findConnection(signal.number);
    if (!c) return false;

    // On the heap: the compiler takes a stack address kept in this
    // object's list for a dangling one, though the guard unlinks it.
    std::unique_ptr<SafePtr<USignal>> self(new SafePtr<USignal>(this));
    bool sent = false;
    for (int n = c->receivers.NumObjects(); n >= 1; n--) {
        // A receiver may have removed others: stay inside the list.
        if (n > c->receivers.NumObjects()) continue;
        Listener *receiver = c->receivers.ObjectAt(n).get();
        if (!receiver) {
            c->removeAt(n);
            continue;
        }
        Event *ev = new Event(*c->events.ObjectAt(n));
        Event &args = const_cast<Event &>(signal);
        for (int i = 1; i <= signal.NumArgs(); i++) ev->AddString(args.GetString(i));
        receiver->ProcessEvent(ev);
        sent = true;
        if (!*self) break;  // the sender is gone, and its records with it
    }
    return sent;
}

int USignal::numReceivers(const Event &signal) const {
    USignalConnection *c = findConnection(signal.number);
    return c ? c->receivers.NumObjects() : 0;
}
