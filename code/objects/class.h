// The root of the object system: Class, every object's base, and ClassDef,
// the record each class registers by static initialization.
//
// Registrations run before the program's entry in link order, so a class may
// register before its super class: super classes are linked by name from
// both sides, whichever comes second. The class list is circular around a
// sentinel, newest registration first, and names are found ignoring case.
// Objects come from zone memory as zero-filled TAG_GENERAL blocks.
//
// A class declares itself with OBJECT_CLASS(Name) in its body and defines
// its record and response table with DEFINE_OBJECT_CLASS(Super, Name, id)
// followed by the rows of the table:
//
//     DEFINE_OBJECT_CLASS(Listener, Door, "door")
//     {
//         {&EV_Door_Open, &Door::Open},
//         {nullptr, nullptr}
//     };
#pragma once

#include <cstddef>

#include "core/common.h"

class Class;
class ClassDef;
class Event;
class EventDef;
class SafePtrBase;

// One row of a class's response table; the table ends with a null event.
// A null handler hides the response a super class declares.
template <class Type>
struct ResponseDef {
    Event *event;
    void (Type::*response)(Event *ev);
    EventDef *def = nullptr;  // filled when the lookups are built
};

/* ------------------------------------------------------------- classDef */

class ClassDef {
public:
    const char *classname;
    const char *classID;     // "" when the registration gives none
    const char *superclass;  // null for Class itself
    Class *(*newInstance)(void);
    int classSize;
    ResponseDef<Class> *responses;
    ResponseDef<Class> **responseLookup;  // by event number; allocated with new[]
    ClassDef *super;  // resolved when the super class has registered
    ClassDef *next;
    ClassDef *prev;
    int numEvents;

    ClassDef(const char *classname, const char *classID, const char *superclass,
             ResponseDef<Class> *responses, Class *(*newInstance)(void), int classSize);
    ~ClassDef();
    ClassDef(const ClassDef &) = delete;
    ClassDef &operator=(const ClassDef &) = delete;

    // The response lookup, built when the event system starts (listener.cpp).
    void BuildResponseList(void);
    EventDef *GetDef(int eventnum) const;
    int GetFlags(Event *ev) const;

    // The sentinel of the class list.
    static ClassDef *GetClassList();
    static int NumClasses();

private:
    ClassDef();  // the sentinel
};

ClassDef *FindClass(const char *name);
ClassDef *FindClassByID(const char *classID);

// 1 when definition is superclass or has it on its super chain.
int checkInheritance(const ClassDef *superclass, const ClassDef *definition);
int checkInheritance(ClassDef *superclass, const char *classname);
int checkInheritance(const char *superclass, const char *classname);

// Handlers of "cl_classlist" and "cl_classtree" (the client registers them).
void ListAllClasses(void);
void ListInheritanceOrder(const char *classname);
void ClassList_f(void);
void ClassTree_f(void);

/* ---------------------------------------------------------------- class */

class Class {
    friend class SafePtrBase;

public:
    Class() : SafePtrList(nullptr) {}
    virtual ~Class();
    Class(const Class &) : SafePtrList(nullptr) {}  // safe pointers stay with the original
    Class &operator=(const Class &) { return *this; }

    virtual void EmptyHook(void) {}
    virtual ClassDef *ClassInfo(void) const;

    static ClassDef ClassDefinition;
    static ResponseDef<Class> Responses[];
    static Class *newInstance(void);

    void *operator new(size_t size);
    void operator delete(void *ptr);

    const char *getClassname(void) const;
    const char *getClassID(void) const;
    const char *getSuperclass(void) const;

    int InheritsFrom(const ClassDef *definition) const;
    int InheritsFrom(const char *classname) const;
    int isInheritedBy(const ClassDef *definition) const;
    int IsInheritedBy(const char *classname) const;

    void Warning(const char *function, const char *format, ...) const PRINTF_LIKE(3, 4);
    [[noreturn]] void Error(const char *function, const char *format, ...) const PRINTF_LIKE(3, 4);

    // Nulls every safe pointer aimed at this object.
    void ClearSafePointers(void);

private:
    SafePtrBase *SafePtrList;
};

/* --------------------------------------------------------- registration */

#define OBJECT_CLASS(name)                      \
public:                                         \
    static ClassDef ClassDefinition;            \
    static ResponseDef<name> Responses[];       \
    static Class *newInstance(void);            \
    ClassDef *ClassInfo(void) const override;

// Response rows of a derived class are stored as rows of Class: handlers of
// a class in the single-inheritance chain from Class share its layout.
#define DEFINE_OBJECT_CLASS(super, name, id)                                              \
    static_assert(sizeof(ResponseDef<name>) == sizeof(ResponseDef<Class>),                \
                  "response rows must share one layout");                                 \
    Class *name::newInstance(void) { return new name; }                                   \
    ClassDef *name::ClassInfo(void) const { return &name::ClassDefinition; }              \
    ClassDef name::ClassDefinition(#name, id, #super,                                     \
                                   reinterpret_cast<ResponseDef<Class> *>(name::Responses), \
                                   name::newInstance, (int)sizeof(name));                 \
    ResponseDef<name> name::Responses[] =
