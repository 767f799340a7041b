// The Event object: its construction, its argument list and the typed reads
// of arguments. Numbers and names come from the command list
// (event_def.cpp); run-time events live in the event block pool.
//
// Appending copies the whole argument list into one a value longer, as
// events carry few arguments and readers index the array directly.

#include "objects/event.h"

#include "objects/event_pool.h"
#include "objects/listener.h"
#include "objects/script_exception.h"

DEFINE_OBJECT_CLASS(Class, Event, nullptr) {
    {nullptr, nullptr}
};

/* --------------------------------------------------------- construction */

// ASCII letters only, as the command list holds them.
static str LowerName(const str &name) {
    str lower;
    for (const char *p = name.c_str(); *p; p++) lower += (char)((*p >= 'A' && *p <= 'Z') ? *p + 32 : *p);
    return lower;
}

Event::Event() : number(0), numArgs(0), args(nullptr) {}

Event::Event(int number_) : number((uint16_t)number_), numArgs(0), args(nullptr) {}

Event::Event(const Event &other) : Class(), number(other.number), numArgs(0), args(nullptr) {
    if (other.numArgs) {
        args = new ScriptVariable[other.numArgs];
        for (int i = 0; i < other.numArgs; i++) args[i] = other.args[i];
        numArgs = other.numArgs;
    }
}

Event::Event(const Event *other) : Event(*other) {}

Event::Event(const str &name) : number(0), numArgs(0), args(nullptr) {
    number = (uint16_t)FindEventNum(LowerName(name));
    if (!number) Com_Printf("^~^~^ Event '%s' does not exist.\n", name.c_str());
}

Event::~Event() { Clear(); }

void *Event::operator new(size_t size) {
    // A slot holds an Event; a larger derived class would overrun it.
    if (size > EventBlockPool::SlotSize()) Com_Error(ERR_FATAL, "Event::operator new: %zu bytes do not fit a slot", size);
    return EventPool.Alloc();
}

void Event::operator delete(void *ptr) { EventPool.Free(ptr); }

void Event::Clear(void) {
    delete[] args;
    args = nullptr;
    numArgs = 0;
}

/* ------------------------------------------------------------ appending */

ScriptVariable &Event::NewArg(void) {
    ScriptVariable *grown = new ScriptVariable[numArgs + 1];
    // Assigned, not moved: a pointer value's group knows its variables.
    for (int i = 0; i < numArgs; i++) grown[i] = args[i];
    delete[] args;
    args = grown;
    numArgs++;
    return args[numArgs - 1];
}

void Event::AddValue(const ScriptVariable &value) {
    // The value may be one of our own arguments: copy it before growing.
    ScriptVariable copy(value);
    NewArg() = copy;
}

void Event::AddString(const str &text) {
    str copy(text);
    NewArg().setStringValue(copy);
}

void Event::AddInteger(int value) { NewArg().setIntValue(value); }
void Event::AddFloat(float value) { NewArg().setFloatValue(value); }
void Event::AddVector(const vec3_t value) {
    vec3_t copy = {value[0], value[1], value[2]};
    NewArg().setVectorValue(copy);
}
void Event::AddListener(Listener *listener) { NewArg().setListenerValue(listener); }
void Event::AddListenerList(ListenerList *list) { NewArg().setListenerListValue(list); }
void Event::AddNil(void) { NewArg(); }

void Event::AddTokens(int count, const char **tokens) {
    for (int i = 0; i < count; i++) AddString(str(tokens[i] ? tokens[i] : ""));
}

/* -------------------------------------------------------------- reading */

void Event::CheckPos(int pos) const {
    if (pos < 1 || pos > numArgs) throw ScriptException("Index %d out of range.", pos);
}

ScriptVariable &Event::GetValue(int pos) {
    if (pos < 0) pos += numArgs + 1;
    CheckPos(pos);
    return args[pos - 1];
}

str Event::GetString(int pos) { return GetValue(pos).stringValue(); }
int Event::GetInteger(int pos) { return GetValue(pos).intValue(); }
float Event::GetFloat(int pos) { return GetValue(pos).floatValue(); }
bool Event::GetBoolean(int pos) { return GetValue(pos).booleanNumericValue(); }
ScriptVector Event::GetVector(int pos) { return GetValue(pos).vectorValue(); }
Listener *Event::GetListener(int pos) { return GetValue(pos).listenerValue(); }

bool Event::IsNilAt(int pos) const {
    CheckPos(pos);
    return args[pos - 1].GetType() == VAR_NONE;
}

bool Event::IsListenerAt(int pos) const {
    CheckPos(pos);
    return args[pos - 1].IsListener();
}

bool Event::IsNullListenerAt(int pos) const {
    CheckPos(pos);
    return args[pos - 1].IsNullListener();
}

bool Event::IsNumericAt(int pos) const {
    CheckPos(pos);
    return args[pos - 1].IsNumber();
}

bool Event::IsStringAt(int pos) const {
    CheckPos(pos);
    return args[pos - 1].IsString();
}

bool Event::IsVectorAt(int pos) const {
    CheckPos(pos);
    return args[pos - 1].IsVector();
}

/* --------------------------------------------------------------- errors */

void Event::ReportError(Listener *listener, const str &message) {
    Com_Printf("^~^~^ Game");
    Com_Printf(" (Event: '%s', Object: '%s') : %s\n", GetName().c_str(),
               listener ? listener->getClassname() : "", message.c_str());
}
