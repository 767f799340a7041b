// Event declarations, the command list and the start of the event system.
//
// Declarations run during static initialization, before anything of the
// engine is up, so they only push a record on a list whose head is a
// zero-initialized global. Events_Init walks the records from the newest,
// numbering names in the order first met: the number of a name is the
// 1-based index of its lower-cased text in the command list.

#include <cstdlib>

#include "core/cvar.h"
#include "objects/event.h"
#include "objects/event_queue.h"
#include "objects/listener.h"

namespace {

struct EventDeclaration {
    Event *event;
    const char *name;
    int flags;  // -1: no flags
    const char *formatspec;
    const char *argument_names;
    const char *documentation;
    uint8_t type;
    EventDeclaration *next;  // older declaration
};

}  // namespace

static struct {
    EventDeclaration *head;  // newest declaration; constant-initialized
    int numEvents;           // declarations processed
    int started;
} ev_state;

// Heap objects so that they outlive every static event and listener.
static con_map<Event *, EventDef> &DefinitionMap(void) {
    static auto *map = new con_map<Event *, EventDef>;
    return *map;
}

static con_arrayset<command_t, command_t> &CommandList(void) {
    static auto *list = new con_arrayset<command_t, command_t>;
    return *list;
}

static str LowerName(const char *name) {
    str lower;
    for (const char *p = name ? name : ""; *p; p++) lower += (char)((*p >= 'A' && *p <= 'Z') ? *p + 32 : *p);
    return lower;
}

/* --------------------------------------------------------- declarations */

Event::Event(const char *command, int flags, const char *formatspec, const char *argument_names,
             const char *documentation, uint8_t type)
    : number(0), numArgs(0), args(nullptr) {
    // The system heap: the zone is not up during static initialization.
    auto *rec = static_cast<EventDeclaration *>(std::malloc(sizeof(EventDeclaration)));
    if (!rec) std::abort();
    *rec = {this, command, flags, formatspec, argument_names, documentation, type, ev_state.head};
    ev_state.head = rec;
}

void Events_LoadDeclarations(void) {
    for (EventDeclaration *rec = ev_state.head; rec; rec = rec->next) {
        int flags = rec->flags == -1 ? 0 : rec->flags;
        EventDef &def = DefinitionMap()[rec->event];
        def.command = rec->name;
        def.flags = flags;
        def.formatspec = rec->formatspec;
        def.argument_names = rec->argument_names;
        def.documentation = rec->documentation;
        def.type = rec->type;

        // An existing entry keeps the flags and type of its first declaration.
        int number = CommandList().addKeyIndex(command_t(LowerName(rec->name), flags, rec->type));
        rec->event->number = (uint16_t)number;
        ev_state.numEvents++;
    }
}

/* ------------------------------------------------------- start and stop */

void Events_Init(void) {
    Cvar_Get("g_showevents", "0", 0);
    Cvar_Get("g_eventlimit", "5000", 0);
    Cvar_Get("g_timeevents", "0", 0);
    Cvar_Get("g_watch", "0", 0);
    Cvar_Get("g_eventstats", "0", 0);

    Events_LoadDeclarations();
    BuildEventResponses();
    Events_ResetQueue();
    Events_ClearQueue();
    ev_state.started = 1;
}

void Events_Shutdown(void) {
    if (!ev_state.started) return;
    Events_ClearQueue();
    while (ev_state.head) {
        EventDeclaration *next = ev_state.head->next;
        std::free(ev_state.head);
        ev_state.head = next;
    }
    CommandList().Clear();
    DefinitionMap().Clear();
    ev_state.started = 0;
}

int Events_Started(void) { return ev_state.started; }

int Events_HighestNumber(void) { return (int)CommandList().NumEntries(); }
int Events_NumCommands(void) { return (int)CommandList().NumEntries(); }
con_map<Event *, EventDef> &Events_DefinitionMap(void) { return DefinitionMap(); }
con_arrayset<command_t, command_t> &Events_CommandList(void) { return CommandList(); }

/* -------------------------------------------------------------- lookups */

int Event::FindEventNum(const str &name) {
    command_t key;
    key.command = name;
    return CommandList().findKeyIndex(key);
}

const str &Event::GetEventName(int number) {
    static const str empty;
    command_t *c = GetEventInfo(number);
    return c ? c->command : empty;
}

int Event::GetEventFlags(int number) {
    command_t *c = GetEventInfo(number);
    return c ? c->flags : 0;
}

command_t *Event::GetEventInfo(int number) {
    if (number <= 0 || number > (int)CommandList().NumEntries()) return nullptr;
    return &CommandList()[(uint32_t)number].key;
}

const char *Event::GetFormatSpec(const Event *ev) {
    for (EventDeclaration *rec = ev_state.head; rec; rec = rec->next) {
        if (rec->event->number == ev->number) return rec->formatspec;
    }
    return nullptr;
}

EventDef *Event::getInfo(Event *ev) { return &DefinitionMap()[ev]; }

int Event::NumEventCommands(void) { return ev_state.numEvents; }
