// Listeners, the response lookups and immediate dispatch, and the handlers
// of the events Listener answers itself.
//
// A lookup is sized by the highest event number plus one, so every number
// of the command list has an entry whether or not any name is declared
// twice. Reads of a row check the number against that size, so an event
// made from a stray number, or dispatched before the event system started,
// finds no row instead of reading past the array.

#include "objects/listener.h"

#include "objects/event.h"
#include "objects/event_queue.h"
#include "objects/script_exception.h"

/* --------------------------------------------------------- declarations */

// In declaration order; the numbering walks them from the last one up.
Event EV_Listener_CancelFor("cancelFor", EV_DEFAULT, "s", "name", "Cancel for event of type name.");
Event EV_Listener_CommandDelay("commanddelay", EV_DEFAULT, "fsSSSSSS",
                               "delay command arg1 arg2 arg3 arg4 arg5 arg6",
                               "executes a command after the given delay.");
// The getter and the setter share the name "classname" and differ in their type. The table below
// has a row for the getter alone.
Event EV_Listener_Classname("classname", EV_DEFAULT, nullptr, nullptr, "classname variable", EVTYPE_GETTER);
Event EV_Listener_SetClassname("classname", EV_DEFAULT, "s", "classname", "classname variable");
Event EV_Listener_CreateReturnThread("thread", EV_DEFAULT, "s", "label", "Creates a thread starting at label.",
                                     EVTYPE_RETURN);
Event EV_Listener_CreateThread("thread", EV_DEFAULT, "s", "label", "Creates a thread starting at label.");
Event EV_Listener_ExecuteReturnScript("exec", EV_DEFAULT, "s", "script", "Executes the specified script.",
                                      EVTYPE_RETURN);
Event EV_Listener_ExecuteScript("exec", EV_DEFAULT, "s", "script", "Executes the specified script.");
Event EV_Delete("delete", EV_DEFAULT, nullptr, nullptr, "Removes this listener immediately.");
Event EV_Listener_ImmediateRemove("imediateremove", EV_DEFAULT, nullptr, nullptr,
                                  "Removes this listener immediately.");
Event EV_Remove("remove", EV_DEFAULT, nullptr, nullptr, "Removes this listener the next time events are processed.");
Event EV_Listener_EndOn("endon", EV_DEFAULT, "s", "name", "Ends the function when the specified event is triggered.");
Event EV_Listener_InheritsFrom("inheritsfrom", EV_DEFAULT, "s", "class",
                               "Returns 1 if the class inherits from the specified class. 0 otherwise.",
                               EVTYPE_RETURN);
Event EV_Listener_IsInheritedBy("isinheritedby", EV_DEFAULT, "s", "class",
                                "Returns 1 if the class is inherited by the specified class. 0 otherwise.",
                                EVTYPE_RETURN);
Event EV_Listener_Notify("notify", EV_DEFAULT, "s", "name",
                         "Triggers an event. An undefined event will be automatically created by calling "
                         "waittill or endon.");
Event EV_Listener_GetOwner("owner", EV_DEFAULT, nullptr, nullptr, "Returns the owner.", EVTYPE_GETTER);
Event EV_Listener_DelayThrow("delaythrow", EV_DEFAULT, "s", "label", "Internal usage.");
Event EV_Listener_Throw("throw", EV_DEFAULT, "s", "label", "Throws to the specified label.");
Event EV_Listener_Unregister("unregister", EV_DEFAULT, "s", "label",
                             "Unregisters the label from the event of the same name.");
Event EV_Listener_WaitCreateReturnThread(
    "waitthread", EV_DEFAULT, "s", "label",
    "Creates a thread starting at label and waits until the called thread is finished.", EVTYPE_RETURN);
Event EV_Listener_WaitCreateThread("waitthread", EV_DEFAULT, "s", "label",
                                   "Creates a thread starting at label and waits until the called thread is finished.");
Event EV_Listener_WaitExecuteReturnScript(
    "waitexec", EV_DEFAULT, "s", "script",
    "Executes the specified script and waits until the called thread group is finished.", EVTYPE_RETURN);
Event EV_Listener_WaitExecuteScript("waitexec", EV_DEFAULT, "s", "script",
                                    "Executes the specified script and waits until the called thread group is finished.");
Event EV_Listener_WaitTill("waitTill", EV_DEFAULT, "s", "name", "Wait until event of type name");
Event EV_Listener_WaitTillTimeout("waittill_timeout", EV_DEFAULT, "fs", "timeout_time name",
                                  "Wait until event of type name with a timeout time");
Event EV_Listener_WaitTillAny("waittill_any", EV_DEFAULT, "sS", "name1 ...", "Wait until any event of type name");
Event EV_Listener_WaitTillAnyTimeout("waittill_any_timeout", EV_DEFAULT, "fsS", "timeout_time name1 ...",
                                     "Wait until any event of type name with a timeout time");

// The three removal events share one handler. An event declared above without a row here is not
// answered by Listener itself, so a derived class has to bring its own row for it. The null row
// ends the walk in BuildResponseList and must stay last.
DEFINE_OBJECT_CLASS(Class, Listener, nullptr) {
    {&EV_Listener_CommandDelay, &Listener::CommandDelay},
    {&EV_Delete, &Listener::ScriptRemove},
    {&EV_Listener_ImmediateRemove, &Listener::ScriptRemove},
    {&EV_Remove, &Listener::ScriptRemove},
    {&EV_Listener_Classname, &Listener::GetClassnameEvent},
    {&EV_Listener_InheritsFrom, &Listener::ScriptInheritsFrom},
    {&EV_Listener_IsInheritedBy, &Listener::ScriptIsInheritedBy},
    {nullptr, nullptr}
};

/* -------------------------------------------------------------- lookups */

void ClassDef::BuildResponseList(void) {
    // Freeing the old array first lets the lookup be built again. The new one is
    // value-initialized, so a number that no row claims reads as null.
    delete[] responseLookup;
    // With a highest number of 120 the array has 121 entries, 0 to 120, and numEvents is the first
    // number out of range.
    int size = Events_HighestNumber() + 1;
    responseLookup = new ResponseDef<Class> *[size]();
    numEvents = size;
    // Kept apart from the lookup because a null entry is ambiguous: it can mean that no row was
    // met yet, or that a row without handler has claimed the number.
    bool *seen = new bool[size]();

    // The walk goes from the class itself up through its supers, and the first row met for a
    // number wins. Turning the order round would let a super class override its derived classes.
    for (ClassDef *c = this; c; c = c->super) {
        for (ResponseDef<Class> *row = c->responses; row && row->event; row++) {
            // The definition is stored in the row itself, which derived classes share. It is set
            // before the checks below, so rows that lose their number get it too.
            row->def = Events_DefinitionMap().find(row->event);
            int n = row->event->number;
            // Number 0 is no event: that entry stays empty.
            if (n <= 0 || n >= size || seen[n]) continue;
            // The number is claimed even when the row has no handler. If a class lists event 7
            // with null and its super lists 7 with a handler, seen[7] is set by the first row, the
            // super's row is skipped and entry 7 stays null.
            seen[n] = true;
            if (row->response) responseLookup[n] = row;
        }
    }
    delete[] seen;
}

EventDef *ClassDef::GetDef(int eventnum) const {
    ResponseDef<Class> *row = Listener_ResponseFor(this, eventnum);
    return row ? row->def : nullptr;
}

// A result of 0 has three sources that the caller cannot tell apart: a null event, an event the
// class does not answer, and a definition whose flags are 0.
int ClassDef::GetFlags(Event *ev) const {
    EventDef *def = ev ? GetDef(ev->number) : nullptr;
    return def ? def->flags : 0;
}

// All dispatch and query paths go through this check. Number 0 is refused along with negative
// ones, and numEvents itself is already too large.
ResponseDef<Class> *Listener_ResponseFor(const ClassDef *cls, int number) {
    if (!cls || !cls->responseLookup || number <= 0 || number >= cls->numEvents) return nullptr;
    return cls->responseLookup[number];
}

// The class list is a ring whose head only marks its start: the loop begins behind it, stops on
// reaching it again and builds no lookup for it.
void BuildEventResponses(void) {
    ClassDef *head = ClassDef::GetClassList();
    int classes = 0;
    size_t bytes = 0;
    for (ClassDef *c = head->next; c != head; c = c->next) {
        c->BuildResponseList();
        classes++;
        // Counts only the pointer arrays; the response rows they point to are not included.
        bytes += (size_t)c->numEvents * sizeof(ResponseDef<Class> *);
    }
    Com_DPrintf("\n------------------\nEvent system initialized: %d classes %d events %d total memory in response list\n\n",
                classes, Event::NumEventCommands(), (int)bytes);
}

/* ------------------------------------------------------------- dispatch */

namespace {

// Deletes the event on every way out, a Com_Error's unwinding included.
struct EventOwner {
    Event *ev;
    ~EventOwner() { delete ev; }
};

}  // namespace

// This also covers an object that deletes itself in ScriptRemove: its queued events are cancelled
// before its memory goes.
Listener::~Listener() { CancelPendingEvents(); }

bool Listener::ProcessEvent(Event *ev) {
    // Takes ownership before the first check, so the early return for a missing number frees the
    // event as well.
    EventOwner owner{ev};
    if (!ev->number) {
        Com_Printf("^~^~^ Failed execution of event for class '%s'\n", getClassname());
        return false;
    }
    // ClassInfo is virtual, so the lookup is that of the object's real class and handlers of
    // derived classes are found from here.
    ResponseDef<Class> *row = Listener_ResponseFor(ClassInfo(), ev->number);
    if (row) {
        try {
            (this->*row->response)(ev);
        } catch (const ScriptException &e) {
            // A script error ends here and the caller still gets true. The report uses this
            // object, so a handler has to throw before it deletes the object, as ScriptRemove
            // does.
            ev->ReportError(this, e.string);
            Com_Printf("%s\n", e.string.c_str());
        }
    }
    // An event without a row also counts as processed. After a handler has returned normally the
    // object may be gone, so no member may be touched here.
    return true;
}

// The copy is made on the heap because the overload it goes to deletes its event. Values the
// handler appends land in the copy and are lost to the caller.
bool Listener::ProcessEvent(const Event &ev) { return ProcessEvent(new Event(ev)); }

// The event stays with the caller, who can read appended results from it afterwards.
bool Listener::HandleEvent(Event *ev) {
    if (!ev->number) {
        Com_Printf("^~^~^ Failed execution of event for class '%s'\n", getClassname());
        return false;
    }
    ResponseDef<Class> *row = Listener_ResponseFor(ClassInfo(), ev->number);
    if (row) (this->*row->response)(ev);
    return true;
}

bool Listener::HandleAndDeleteEvent(Event *ev) {
    // Frees the event even when a script error passes through to the caller.
    EventOwner owner{ev};
    return HandleEvent(ev);
}

ScriptVariable Listener::ProcessScriptEvent(Event *ev) {
    // One value shared by all listeners and kept between calls, which is why a handler that
    // appends nothing yields an earlier result.
    static ScriptVariable result;
    EventOwner owner{ev};
    // Number 0 needs no check of its own: the lookup refuses it, and it ends in the message below.
    ResponseDef<Class> *row = Listener_ResponseFor(ClassInfo(), ev->number);
    if (!row) {
        Com_Printf("^~^~^ Failed execution of command '%s' for class '%s'\n", ev->GetName().c_str(),
                   getClassname());
        return result;
    }
    // Comparing counts tells a result from an input. Called with one argument, a getter that
    // appends leaves two and the second is the result; with the count still at one, that argument
    // must not be taken for a result.
    int before = ev->NumArgs();
    (this->*row->response)(ev);
    // The value is read here because the event is deleted when the function returns.
    if (ev->NumArgs() != before && ev->NumArgs() > 0) result = ev->GetLastValue();
    return result;
}

void Listener::ProcessContainerEvent(const Container<Event *> &events) {
    // Container indices start at 1. Each dispatch deletes its event, so the pointers left in the
    // container must not be used again.
    for (int i = 1; i <= events.NumObjects(); i++) ProcessEvent(events.ObjectAt(i));
}

// A name that the class hides with a handlerless row gives 0, just like one that no row mentions.
int Listener::RespondsTo(const str &name) const {
    return Listener_ResponseFor(ClassInfo(), Event::FindEventNum(name)) ? 1 : 0;
}

int Listener::GetFlags(Event *ev) const { return ClassInfo()->GetFlags(ev); }

/* -------------------------------------------------- listener's handlers */

void Listener::CommandDelay(Event *ev) {
    // Checked before the new event is allocated, so the throw leaves nothing behind.
    if (ev->NumArgs() < 2) throw ScriptException("Not enough arguments.");
    float delay = ev->GetFloat(1);
    Event *delayed = new Event(ev->GetString(2));
    // Arguments move down by two: the third one here becomes the first of the delayed command. A
    // call with 2.5, a command and two more values posts that command with two arguments and a
    // delay of 2.5.
    for (int i = 3; i <= ev->NumArgs(); i++) delayed->AddValue(ev->GetValue(i));
    PostEvent(delayed, delay, 0);
}

void Listener::ScriptRemove(Event *ev) {
    if (ev->NumArgs()) throw ScriptException("Arguments not allowed.");
    // The destructor runs inside the handler, so callers must treat the object as gone once the
    // dispatch returns.
    delete this;
}

void Listener::GetClassnameEvent(Event *ev) { ev->AddString(str(getClassname())); }

// The answer is appended behind the class name, so the count grows from 1 to 2 and
// ProcessScriptEvent picks it up.
void Listener::ScriptInheritsFrom(Event *ev) { ev->AddInteger(InheritsFrom(ev->GetString(1).c_str())); }

void Listener::ScriptIsInheritedBy(Event *ev) { ev->AddInteger(IsInheritedBy(ev->GetString(1).c_str())); }
