// Class definitions, the class list and the base of every object.
//
// ClassDef constructors run during static initialization, before anything
// else of the engine is up, so registration touches nothing but the list:
// the sentinel is made by the first registration that finds it missing and
// the state below is constant-initialized. Every walk goes from the
// sentinel's next round to the sentinel.

#include "objects/class.h"

#include <cstdarg>
#include <cstdio>

#include "core/strutil.h"
#include "core/zone.h"
#include "core/cmd.h"
#include "objects/safeptr.h"

// Keeps every registered class record on one circular list and answers name, id and inheritance
// questions from it. The sentinel is a record linked to itself, so an empty list is simply one
// whose next is the sentinel. A registering ClassDef looks up its super by name, adopts waiting
// subclasses, then links itself in; its destructor undoes both. Objects reach their own record
// through the virtual ClassInfo, and the inheritance tests climb the super pointers from there.
static struct {
    ClassDef *sentinel;  // general heap; lives to the end of the process
    int numClasses;
} cls_state;

// Handed out for zero-size objects, which are never real.
static char cls_placeholder[16];

/* --------------------------------------------------------- registration */

ClassDef::ClassDef()
    : classname(nullptr), classID(nullptr), superclass(nullptr), newInstance(nullptr),
      classSize(0), responses(nullptr), responseLookup(nullptr), super(nullptr),
      next(this), prev(this), numEvents(0) {}

ClassDef::ClassDef(const char *classname_, const char *classID_, const char *superclass_,
                   ResponseDef<Class> *responses_, Class *(*newInstance_)(void), int classSize_) {
    if (!cls_state.sentinel) cls_state.sentinel = new ClassDef();
    ClassDef *head = cls_state.sentinel;

    responses = responses_;
    newInstance = newInstance_;
    classSize = classSize_;
    classname = classname_;
    classID = classID_ ? classID_ : "";
    superclass = superclass_;
    numEvents = 0;
    responseLookup = nullptr;
    // The new record is not on the list yet, so this search cannot return it. A null result means
    // a root class or a super that has yet to register; in the second case the super's own
    // constructor fills the pointer in later.
    super = FindClass(superclass);

    // Classes that registered before their super class find it now.
    for (ClassDef *c = head->next; c != head; c = c->next) {
        // If Door registers before Listener, its super stays null; when Listener is constructed,
        // this loop meets Door, matches its superclass text "Listener" and links the two. The
        // second name test keeps "Class" a root whatever super name it carries.
        if (!c->super && c->superclass && Q_stricmp(c->superclass, classname) == 0 &&
            Q_stricmp(c->classname, "Class") != 0)
            c->super = this;
    }

    // The order matters: the old first record must get its new prev while head->next still points
    // at it. Overwriting head->next first would lose that record.
    next = head->next;
    prev = head;
    head->next->prev = this;
    head->next = this;
    cls_state.numClasses++;
}

// Unlinks the record before walking the list, so the walk meets only the survivors. Subclasses
// still pointing here get a null super, which ends later climbs there instead of in a destroyed
// record. The sentinel skips all this and was never counted in numClasses.
ClassDef::~ClassDef() {
    ClassDef *head = cls_state.sentinel;
    if (this != head && head) {
        prev->next = next;
        next->prev = prev;
        next = prev = this;
        for (ClassDef *c = head->next; c != head; c = c->next) {
            if (c->super == this) c->super = nullptr;
        }
        cls_state.numClasses--;
    }
    delete[] responseLookup;
    responseLookup = nullptr;
}

// Makes the sentinel when nothing has registered yet, so callers can start a walk without a null
// check.
ClassDef *ClassDef::GetClassList() {
    if (!cls_state.sentinel) cls_state.sentinel = new ClassDef();
    return cls_state.sentinel;
}

int ClassDef::NumClasses() { return cls_state.numClasses; }

/* --------------------------------------------------------------- lookup */

ClassDef *FindClass(const char *name) {
    ClassDef *head = cls_state.sentinel;
    // A missing list counts as not found, which lets registration call this at any stage. With
    // duplicate names the newest registration wins, since it stands nearest the sentinel.
    if (!name || !*name || !head) return nullptr;
    for (ClassDef *c = head->next; c != head; c = c->next) {
        if (Q_stricmp(c->classname, name) == 0) return c;
    }
    return nullptr;
}

ClassDef *FindClassByID(const char *classID) {
    ClassDef *head = cls_state.sentinel;
    if (!classID || !head) return nullptr;
    for (ClassDef *c = head->next; c != head; c = c->next) {
        if (c->classID && Q_stricmp(c->classID, classID) == 0) return c;
    }
    return nullptr;
}

// Compares record addresses, not names, and starts with definition itself, so a class inherits
// from itself. A null definition gives 0.
int checkInheritance(const ClassDef *superclass, const ClassDef *definition) {
    for (const ClassDef *c = definition; c; c = c->super) {
        if (c == superclass) return 1;
    }
    return 0;
}

int checkInheritance(ClassDef *superclass, const char *classname) {
    ClassDef *c = FindClass(classname);
    if (!c) {
        Com_DPrintf("Unknown class: %s\n", classname ? classname : "");
        return 0;
    }
    return checkInheritance(superclass, c);
}

int checkInheritance(const char *superclass, const char *classname) {
    ClassDef *s = FindClass(superclass);
    if (!s) {
        Com_DPrintf("Unknown class: %s\n", superclass ? superclass : "");
        return 0;
    }
    ClassDef *c = FindClass(classname);
    if (!c) {
        Com_DPrintf("Unknown class: %s\n", classname ? classname : "");
        return 0;
    }
    return checkInheritance(s, c);
}

/* ------------------------------------------------------------- listings */

void ListAllClasses(void) {
    ClassDef *head = ClassDef::GetClassList();
    for (ClassDef *c = head->next; c != head; c = c->next) Com_DPrintf("%s\n", c->classname);
}

void ListInheritanceOrder(const char *classname) {
    ClassDef *c = FindClass(classname);
    if (!c) {
        Com_DPrintf("Unknown class: %s\n", classname ? classname : "");
        return;
    }
    for (; c; c = c->super) Com_DPrintf("%s\n", c->classname);
}

void ClassList_f(void) { ListAllClasses(); }

void ClassTree_f(void) {
    if (Cmd_Argc() < 2) {
        Com_Printf("Syntax: cl_classtree [classname].\n");
        return;
    }
    ListInheritanceOrder(Cmd_Argv(1));
}

/* ---------------------------------------------------------------- class */

ResponseDef<Class> Class::Responses[] = {{nullptr, nullptr}};

// With a null superclass text this record ends every fully linked super chain.
ClassDef Class::ClassDefinition("Class", nullptr, nullptr, Class::Responses, Class::newInstance,
                                (int)sizeof(Class));

Class *Class::newInstance(void) { return new Class; }

ClassDef *Class::ClassInfo(void) const { return &Class::ClassDefinition; }

Class::~Class() { ClearSafePointers(); }

// Each Clear has to take its pointer off the list head, or this loop would not end. The destructor
// runs it so that no safe pointer is left aimed at a destroyed object.
void Class::ClearSafePointers(void) {
    while (SafePtrList) SafePtrList->Clear();
}

void *Class::operator new(size_t size) {
    if (!size) return cls_placeholder;
    return Z_Malloc(size);
}

// The placeholder is static storage and not a zone block, so it must not reach Z_Free.
void Class::operator delete(void *ptr) {
    if (!ptr || ptr == cls_placeholder) return;
    Z_Free(ptr);
}

// ClassInfo is virtual, so these three describe the object's actual class even when called through
// a Class pointer.
const char *Class::getClassname(void) const { return ClassInfo()->classname; }
const char *Class::getClassID(void) const { return ClassInfo()->classID; }
const char *Class::getSuperclass(void) const { return ClassInfo()->superclass; }

int Class::InheritsFrom(const ClassDef *definition) const {
    return checkInheritance(definition, ClassInfo());
}

int Class::InheritsFrom(const char *classname) const {
    ClassDef *c = FindClass(classname);
    if (!c) {
        Com_Printf("Unknown class: %s\n", classname ? classname : "");
        return 0;
    }
    return checkInheritance(c, ClassInfo());
}

// The reverse question of InheritsFrom: here this object's class is the candidate super and the
// argument is where the climb starts.
int Class::isInheritedBy(const ClassDef *definition) const {
    return checkInheritance(ClassInfo(), definition);
}

int Class::IsInheritedBy(const char *classname) const {
    ClassDef *c = FindClass(classname);
    if (!c) {
        Com_DPrintf("Unknown class: %s\n", classname ? classname : "");
        return 0;
    }
    return checkInheritance(ClassInfo(), c);
}

void Class::Warning(const char *function, const char *format, ...) const {
    char text[2048];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    Com_DPrintf("%s::%s : %s\n", getClassname(), function, text);
}

// Names the object by its class id when that is not empty, otherwise by its class name. The
// message is cut to 1023 characters before Com_Error gets it; ERR_DROP leaves this function
// without returning.
void Class::Error(const char *function, const char *format, ...) const {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    const char *id = getClassID();
    Com_Error(ERR_DROP, "%s::%s : %s\n", (id && *id) ? id : getClassname(), function, text);
}
