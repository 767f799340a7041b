// Listener: the object that receives events through its class's response
// table.
//
// Response tables are data: each class lists (event, handler) rows, and the
// event system's start turns them into one lookup per class indexed by event
// number, in which the most derived row of a number wins and a row without
// handler hides what a super class answers. Dispatch is then one array read.
// Events can also be queued on a listener with a delay (event_queue.cpp);
// destroying a listener removes its queued events.
//
// Handlers receive the event; value-returning events hand their result
// back by appending it to the event's arguments.
#pragma once

#include "objects/class.h"
#include "objects/container.h"
#include "objects/str.h"

class Event;
class EventQueueNode;
class ScriptVariable;

class Listener : public Class {
    OBJECT_CLASS(Listener)

public:
    Listener() = default;
    ~Listener() override;

    void EmptyHook(void) override { Class::EmptyHook(); }
    virtual int NullHook(void) { return 0; }

    // --- immediate dispatch ---
    // Takes the event and deletes it; false when it has no number.
    bool ProcessEvent(Event *ev);
    bool ProcessEvent(const Event &ev);  // dispatches a copy
    // Neither catches script errors nor deletes the event.
    bool HandleEvent(Event *ev);
    bool HandleEventRef(Event *ev) { return HandleEvent(ev); }
    bool HandleAndDeleteEvent(Event *ev);
    // The handler's appended result (the previous one when none came).
    ScriptVariable ProcessScriptEvent(Event *ev);
    void ProcessContainerEvent(const Container<Event *> &events);
    int RespondsTo(const str &name) const;
    int GetFlags(Event *ev) const;

    // --- queued dispatch (event_queue.cpp) ---
    EventQueueNode *PostEvent(Event *ev, float delay, int flags = 0);
    EventQueueNode *PostEvent(const Event &ev, float delay, int flags = 0);
    int EventPending(const Event &ev) const;
    void CancelEventsOfType(const Event &ev);
    void CancelFlaggedEvents(int mask);
    void CancelPendingEvents(void);
    int DelayPendingEvent(const Event &ev, float delay);
    int DelayAnyPendingEvent(float delay);
    bool ProcessPendingEvents(void);

    // --- handlers of Listener's own events ---
    void CommandDelay(Event *ev);
    void ScriptRemove(Event *ev);
    void GetClassnameEvent(Event *ev);
    void ScriptInheritsFrom(Event *ev);
    void ScriptIsInheritedBy(Event *ev);
};

// Builds the response lookup of every registered class.
void BuildEventResponses(void);

// The lookup row of an event number for a class; null when the class does
// not respond (or the lookups are not built yet).
ResponseDef<Class> *Listener_ResponseFor(const ClassDef *cls, int number);

// The events Listener declares.
extern Event EV_Listener_CancelFor;
extern Event EV_Listener_CommandDelay;
extern Event EV_Listener_Classname;
extern Event EV_Listener_SetClassname;
extern Event EV_Listener_CreateReturnThread;
extern Event EV_Listener_CreateThread;
extern Event EV_Listener_ExecuteReturnScript;
extern Event EV_Listener_ExecuteScript;
extern Event EV_Delete;
extern Event EV_Listener_ImmediateRemove;
extern Event EV_Remove;
extern Event EV_Listener_EndOn;
extern Event EV_Listener_InheritsFrom;
extern Event EV_Listener_IsInheritedBy;
extern Event EV_Listener_Notify;
extern Event EV_Listener_GetOwner;
extern Event EV_Listener_DelayThrow;
extern Event EV_Listener_Throw;
extern Event EV_Listener_Unregister;
extern Event EV_Listener_WaitCreateReturnThread;
extern Event EV_Listener_WaitCreateThread;
extern Event EV_Listener_WaitExecuteReturnScript;
extern Event EV_Listener_WaitExecuteScript;
extern Event EV_Listener_WaitTill;
extern Event EV_Listener_WaitTillTimeout;
extern Event EV_Listener_WaitTillAny;
extern Event EV_Listener_WaitTillAnyTimeout;
