// Class and event documentation: argument definitions, one event's text and
// HTML forms, the sorted event and class lists, and the listings and dumps.
//
// One argument definition is filled in turn for every argument of an event,
// so a letter that names no type keeps the previous argument's type. Dump
// files go through the file system (see documentation.h).

#include "objects/documentation.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"
#include "objects/event.h"
#include "objects/listener.h"

// Turns the event definitions and class records into readable text on the console or in a file.
// Output passes through two print helpers in which a zero file handle means the console, so the
// same code serves listings and dumps. Printing an event parses its format letters and argument
// names into argument definitions, prints them and frees them again. The sorted lists held here
// are rebuilt by the sort functions, and code that reads them depends on a sort having run first.
// The two counters belong to the HTML dump of all classes.
static struct {
    Container<int> *sortedEventList;
    Container<ClassDef *> *sortedClassList;
    int dumpedClassCount;
    int dumpedEventCount;
} doc_state;

// The container is made at first use and kept, so later sorts refill the same object.
static Container<int> &SortedEvents(void) {
    if (!doc_state.sortedEventList) doc_state.sortedEventList = new Container<int>;
    return *doc_state.sortedEventList;
}

static Container<ClassDef *> &SortedClasses(void) {
    if (!doc_state.sortedClassList) doc_state.sortedClassList = new Container<ClassDef *>;
    return *doc_state.sortedClassList;
}

/* --------------------------------------------------------------- output */

static void DocWrite(fileHandle_t f, const char *fmt, va_list ap, void (*print)(const char *, ...)) {
    // One call writes at most 1023 characters; longer text is cut. The console branch passes the
    // result through "%s" so that a percent sign in the finished text is not read as a format
    // again.
    char text[1024];
    std::vsnprintf(text, sizeof(text), fmt, ap);
    if (f)
        FS_Write(text, (int)strlen(text), f);
    else
        print("%s", text);
}

// Differs from EventDocPrintf only in its console route: class output goes through Com_DPrintf,
// event output through Com_Printf.
void ClassDocPrintf(fileHandle_t f, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    DocWrite(f, fmt, ap, Com_DPrintf);
    va_end(ap);
}

void EventDocPrintf(fileHandle_t f, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    DocWrite(f, fmt, ap, Com_Printf);
    va_end(ap);
}

// Names can come straight from a console argument, so empty names, parent steps, leading slashes
// and colons are refused. Callers must stop on 0, because the print helpers would take that handle
// for the console.
fileHandle_t Doc_OpenFile(const char *name) {
    if (!name || !*name || strstr(name, "..") || name[0] == '/' || name[0] == '\\' || strchr(name, ':')) {
        Com_Printf("Refusing to write \"%s\": documentation files stay inside the game directory.\n",
                   name ? name : "");
        return 0;
    }
    if (!FS_Initialized()) return 0;
    return FS_FOpenFileWrite(name);
}

// The three-character flag column of the listings.
static void FlagPrefix(int flags, char prefix[4]) {
    // Marks are packed to the left, not kept in fixed columns: console plus cache gives "*% ".
    // Copying four bytes brings the terminator along, and three flags can fill only the three
    // blanks before it.
    int i = 0;
    std::memcpy(prefix, "   ", 4);
    if (flags & CMDFLAG_CONSOLE) prefix[i++] = '*';
    if (flags & CMDFLAG_CHEAT) prefix[i++] = 'C';
    if (flags & CMDFLAG_CACHE) prefix[i++] = '%';
}

// A null or empty prefix matches every name, which is how the commands list everything when given
// no argument.
static bool HasPrefix(const char *text, const char *prefix) {
    return !prefix || !*prefix || !Q_stricmpn(text, prefix, (int)strlen(prefix));
}

static bool DeveloperMode(void) { return Cvar_VariableIntegerValue("developer") != 0; }

/* ------------------------------------------------- argument definitions */

void EventArgDef::Setup(const char *eventName, const char *argName, const char *argType, const char *argRange) {
    // The letter's case carries the optional mark and the letter itself the type. Both bounds of
    // all three components are reset because the same object is set up again for the next
    // argument; a default flag of 1 means that no bound was given.
    name = argName;
    optional = std::isupper((unsigned char)argType[0]) ? 1 : 0;
    for (int k = 0; k < 3; k++) {
        minRange[k] = maxRange[k] = 0;
        minRangeDefault[k] = maxRangeDefault[k] = 1;
    }

    const char *p = argRange;
    // The k-th bracket group belongs to component k. For "[0,1][,5]" the first component gets
    // minimum 0 and maximum 1, the second only maximum 5, and the third keeps both defaults.
    for (int k = 0; p && (p = strchr(p, '[')); k++) {
        p++;
        const char *end = strchr(p, ']');
        if (!end) {
            Com_Printf("Argument defintion %s, no matching ']' found for range spec in event %s.\n", argName,
                       eventName);
            break;
        }
        char group[256];
        size_t len = (size_t)(end - p) < sizeof(group) - 1 ? (size_t)(end - p) : sizeof(group) - 1;
        std::memcpy(group, p, len);
        group[len] = 0;
        p = end + 1;
        // p has already moved past this group, so surplus groups are skipped while a missing
        // bracket further on is still reported.
        if (k >= 3) continue;  // a value has at most three components

        char *comma = strchr(group, ',');
        // A single number such as "[8]" sets the minimum alone. PrintRange relies on this for
        // strings, which it shows as "<8>".
        if (!comma) {
            minRange[k] = (float)atof(group);
            minRangeDefault[k] = 0;
        } else if (comma == group) {
            maxRange[k] = (float)atof(comma + 1);
            maxRangeDefault[k] = 0;
        } else {
            *comma = 0;
            minRange[k] = (float)atof(group);
            minRangeDefault[k] = 0;
            // "[2,]" leaves the maximum at its default, so it prints as open-ended.
            if (comma[1]) {
                maxRange[k] = (float)atof(comma + 1);
                maxRangeDefault[k] = 0;
            }
        }
    }

    switch (std::tolower((unsigned char)argType[0])) {
        case 'b': type = IS_BOOLEAN; break;
        case 'e': type = IS_ENTITY; break;
        case 'f': type = IS_FLOAT; break;
        case 'i': type = IS_INTEGER; break;
        case 'l': type = IS_LISTENER; break;
        case 's': type = IS_STRING; break;
        case 'v': type = IS_VECTOR; break;
        default: break;
    }
}

// Prints nothing for a component without bounds. A string shows only its first minimum, as a bare
// number; other types show a range, with a type-dependent word in place of a missing end. Each
// vector component gets its own pair of angle brackets.
void EventArgDef::PrintRange(fileHandle_t f) {
    if (type == IS_STRING) {
        if (!minRangeDefault[0]) EventDocPrintf(f, "<%d>", (int)minRange[0]);
        return;
    }
    int components = type == IS_VECTOR ? 3 : 1;
    bool floating = type == IS_VECTOR || type == IS_FLOAT;
    for (int k = 0; k < components; k++) {
        bool hasMin = !minRangeDefault[k], hasMax = !maxRangeDefault[k];
        if (hasMin && hasMax) {
            if (floating)
                EventDocPrintf(f, "<%.2f...%.2f>", minRange[k], maxRange[k]);
            else
                EventDocPrintf(f, "<%d...%d>", (int)minRange[k], (int)maxRange[k]);
        } else if (hasMin) {
            if (floating)
                EventDocPrintf(f, "<%.2f...max_float>", minRange[k]);
            else
                EventDocPrintf(f, "<%d...max_integer>", (int)minRange[k]);
        } else if (hasMax) {
            if (floating)
                EventDocPrintf(f, "<min_float...%.2f>", maxRange[k]);
            else
                EventDocPrintf(f, "<min_integer...%d>", (int)maxRange[k]);
        }
    }
}

void EventArgDef::PrintArgument(fileHandle_t f) {
    // Indexed by type, so the order of the words must follow the IS_ constants. A new type needs a
    // word here and a wider bound in the check below.
    static const char *const typeWords[] = {"String ", "Vector ", "Boolean ", "Integer ",
                                            "Float ",  "Entity ", "Listener "};
    // An optional float named speed with range "[0,10]" comes out as "[ Float speed<0.00...10.00>
    // ]".
    if (optional) EventDocPrintf(f, "[ ");
    if (type >= 0 && type <= IS_LISTENER) EventDocPrintf(f, "%s", typeWords[type]);
    EventDocPrintf(f, "%s", name.c_str());
    PrintRange(f);
    if (optional) EventDocPrintf(f, " ]");
}

/* ------------------------------------------------------------ one event */

EventDef::~EventDef() { delete definition; }

void EventDef::Warning(const char *format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    Com_Printf("^~^~^ Game: '%s' : %s\n", command.c_str(), text);
}

// Pairs the n-th format letter with the n-th argument name. Without both texts it returns early
// and leaves definition as it was. The result is owned by the EventDef and stays until
// DeleteDocumentation, the next setup or the destructor.
void EventDef::SetupDocumentation(void) {
    if (!formatspec || !argument_names) return;

    // strtok writes terminators into its input, so it works on a copy; names beyond 255 characters
    // are lost.
    char names[256];
    Q_strncpyz(names, argument_names, sizeof(names));
    Container<str> argNames;
    for (char *tok = strtok(names, " "); tok; tok = strtok(nullptr, " ")) argNames.AddObject(str(tok));

    // Dropping the earlier result first lets this be called repeatedly without leaking.
    delete definition;
    definition = new Container<EventArgDef>;
    if (argNames.NumObjects()) definition->Resize(argNames.NumObjects());

    EventArgDef arg;  // reused, so an unknown letter keeps the last type
    int i = 0;
    // With "fS[8]" and the names "speed title", the first round reads 'f' with an empty range for
    // speed, the second reads 'S' with "[8]" for title, an optional string.
    for (const char *p = formatspec; *p; i++) {
        char letter[2] = {*p++, 0};
        const char *rangeStart = p;
        // Takes all groups that follow the letter as one range text, leaving p on the next letter.
        // An unclosed bracket swallows the rest of the format, which ends the outer loop; Setup
        // then reports it.
        while (*p == '[') {
            const char *end = strchr(p, ']');
            p = end ? end + 1 : p + strlen(p);
        }
        char range[256];
        size_t len = (size_t)(p - rangeStart) < sizeof(range) - 1 ? (size_t)(p - rangeStart) : sizeof(range) - 1;
        std::memcpy(range, rangeStart, len);
        range[len] = 0;

        if (i < argNames.NumObjects()) {
            arg.Setup(command.c_str(), argNames.ObjectAt(i + 1).c_str(), letter, range);
            definition->AddObject(arg);
        } else {
            // Reported once for each surplus letter. i keeps counting here, so the check after the
            // loop fires only when names are left over.
            Warning("More format specifiers than argument names for event %s\n", command.c_str());
        }
    }
    if (i < argNames.NumObjects())
        Warning("More argument names than format specifiers for event %s\n", command.c_str());
}

void EventDef::DeleteDocumentation(void) {
    if (!formatspec || !argument_names) return;
    delete definition;
    definition = nullptr;
}

// Prints the name, the arguments and then the description. Argument definitions exist only between
// the setup and delete calls below, so a long listing does not hold them for every event. This
// prints hidden events too; filtering is up to the caller.
void EventDef::PrintEventDocumentation(fileHandle_t f, bool html) {
    if (html) {
        EventDocPrintf(f, "\n<P><tt><B>%s</B>", command.c_str());
    } else {
        char prefix[4];
        // Flag marks appear only in the text form; the HTML form has no column for them.
        FlagPrefix(flags, prefix);
        EventDocPrintf(f, "%s %s", prefix, command.c_str());
    }

    SetupDocumentation();
    // Null when the event has no format or no argument names; then the line ends after the name,
    // without parentheses.
    if (definition) {
        EventDocPrintf(f, html ? "( <i>" : "( ");
        for (int i = 1; i <= definition->NumObjects(); i++) {
            if (i > 1) EventDocPrintf(f, ", ");
            definition->ObjectAt(i).PrintArgument(f);
        }
        EventDocPrintf(f, html ? " </i>)</tt><BR>\n" : " )\n");
        DeleteDocumentation();
    } else {
        EventDocPrintf(f, html ? "</tt><BR>\n" : "\n");
    }

    if (documentation) {
        char text[1024];
        const char *lineBreak = html ? "<BR>\n" : "\n\t\t";
        size_t len = 0;
        for (const char *p = documentation; *p; p++) {
            const char *piece = *p == '\n' ? lineBreak : nullptr;
            size_t n = piece ? strlen(piece) : 1;
            // A piece that does not fit whole ends the copy, so a line break tag is never cut in
            // half. One byte is held back for the terminator.
            if (len + n > sizeof(text) - 1) break;
            if (piece)
                std::memcpy(text + len, piece, n);
            else
                text[len] = *p;
            len += n;
        }
        text[len] = 0;
        EventDocPrintf(f, html ? "<ul>%s</ul>\n" : "\t\t- %s\n", text);
    }
}

// Leaves out hidden events and names starting with an underscore. The class listings come through
// here, while Events_PrintDocumentation does its own hidden test and calls the inner function
// directly.
void EventDef::PrintDocumentation(fileHandle_t f, bool html) {
    if ((flags & CMDFLAG_HIDDEN) || command.c_str()[0] == '_') return;
    PrintEventDocumentation(f, html);
}

/* --------------------------------------------------------- sorted lists */

void Events_SortEventList(void) {
    // Rebuilt from nothing on each call, so events added since the last sort are included. Numbers
    // without event info are left out, which means the list can be shorter than the count and its
    // positions are not event numbers.
    Container<int> &list = SortedEvents();
    int count = Events_NumCommands();
    list.FreeObjectList();
    if (count > 0) list.Resize(count);
    for (int i = 1; i <= count; i++)
        if (Event::GetEventInfo(i)) list.AddObject(i);
    list.Sort([](const int *a, const int *b) {
        return Q_stricmp(Event::GetEventName(*a).c_str(), Event::GetEventName(*b).c_str());
    });
}

// The list holds pointers to the registered records and does not own them; freeing it leaves the
// classes untouched.
void SortClassList(void) {
    Container<ClassDef *> &list = SortedClasses();
    list.FreeObjectList();
    if (ClassDef::NumClasses() > 0) list.Resize(ClassDef::NumClasses());
    ClassDef *head = ClassDef::GetClassList();
    for (ClassDef *c = head->next; c != head; c = c->next) list.AddObject(c);
    list.Sort([](ClassDef *const *a, ClassDef *const *b) { return Q_stricmp((*a)->classname, (*b)->classname); });
}

/* ------------------------------------------------------------- listings */

#define DOC_LEGEND \
    "\n* = console command.\nC = cheat command.\n%% = cache command.\n\nPrinted %d of %d total commands.\n"

void Events_ListCommands(const char *prefix) {
    int count = Events_NumCommands();
    if (!count) {
        Com_Printf("No events.\n");
        return;
    }
    Events_SortEventList();
    int printed = 0, suppressed = 0;
    Container<int> &list = SortedEvents();
    for (int i = 1; i <= list.NumObjects(); i++) {
        int number = list.ObjectAt(i);
        command_t *c = Event::GetEventInfo(number);
        // Hidden events are counted before the prefix test, so the number suppressed does not
        // depend on the prefix. With 500 events, 20 of them hidden and 12 matching, the legend
        // reads "Printed 12 of 480 total commands."
        if (c->flags & CMDFLAG_HIDDEN) {
            suppressed++;
            continue;
        }
        if (!HasPrefix(c->command.c_str(), prefix)) continue;
        char flags[4];
        FlagPrefix(c->flags, flags);
        Com_Printf("%4d : %s%s\n", number, flags, c->command.c_str());
        printed++;
    }
    Com_Printf(DOC_LEGEND, printed, count - suppressed);
    if (DeveloperMode() && suppressed) Com_Printf("Suppressed %d commands.\n", suppressed);
}

// To a file, the prefix also names it: "door" writes door.txt, and no prefix writes cl_events.txt.
// If the file cannot be opened nothing is printed at all.
void Events_PrintDocumentation(const char *prefix, bool toFile) {
    fileHandle_t f = 0;
    str fileName;
    if (toFile) {
        fileName = (prefix && *prefix) ? str(prefix) + ".txt" : str("cl_events.txt");
        f = Doc_OpenFile(fileName.c_str());
        if (!f) return;
    }

    EventDocPrintf(f, "\nCommand Documentation\n");
    EventDocPrintf(f, "=====================\n");
    int printed = 0, suppressed = 0, total = 0;
    // Walks the definition map directly, so entries come in the map's own order and not sorted by
    // name as in Events_ListCommands.
    con_map_enum<Event *, EventDef> walk(Events_DefinitionMap());
    for (EventDef *def; (def = walk.NextValue()) != nullptr;) {
        total++;
        if (def->flags & CMDFLAG_HIDDEN) {
            suppressed++;
        } else if (HasPrefix(def->command.c_str(), prefix)) {
            def->PrintEventDocumentation(f, false);
            printed++;
        }
    }
    EventDocPrintf(f, DOC_LEGEND, printed, total - suppressed);
    if (DeveloperMode() && suppressed) EventDocPrintf(f, "Suppressed %d commands.\n", suppressed);
    if (f) {
        Com_Printf("Printed event info to file %s\n", fileName.c_str());
        FS_FCloseFile(f);
    }
}

// Lists the events a class responds to, inherited ones included, grouped by the class whose
// handler applies. It first settles which level owns each event number, then prints the levels
// from the root down to the class itself.
void ClassEvents(const char *classname, bool dump) {
    ClassDef *cls = FindClass(classname);
    if (!cls) {
        ClassDocPrintf(0, "Unknown class: %s\n", classname ? classname : "");
        return;
    }
    fileHandle_t f = 0;
    str fileName;
    if (dump) {
        fileName = str(classname) + ".txt";
        f = Doc_OpenFile(fileName.c_str());
        if (!f) return;
    }

    // The first level to mention a number claims it; it is listed there
    // when that row has a handler.
    enum { MAX_LEVELS = 64 };
    // Index 0 is the class asked for and higher indexes are its supers. Chains are followed for at
    // most 64 levels.
    ClassDef *levels[MAX_LEVELS];
    int numLevels = 0;
    for (ClassDef *c = cls; c && numLevels < MAX_LEVELS; c = c->super) levels[numLevels++] = c;

    // The tables are indexed directly by event number, hence one more slot than the highest
    // number.
    int size = Events_HighestNumber() + 1;
    int *listedAt = new int[size];
    Event **listedEvent = new Event *[size]();
    bool *claimed = new bool[size]();
    // -1 marks an event that is not listed; the zero left by plain clearing would mean level 0,
    // the class itself.
    for (int i = 0; i < size; i++) listedAt[i] = -1;
    for (int level = 0; level < numLevels; level++) {
        for (ResponseDef<Class> *row = levels[level]->responses; row && row->event; row++) {
            int n = row->event->number;
            if (n <= 0 || n >= size || claimed[n]) continue;
            // Claimed even when the handler is null, so a subclass can hide an inherited response.
            // If Door has a null row for an event that Listener handles, level 0 claims it,
            // listedAt stays -1, and Listener's row is passed over.
            claimed[n] = true;
            if (row->response) {
                listedAt[n] = level;
                listedEvent[n] = row->event;
            }
        }
    }

    const char *stars = "********************************************************\n";
    ClassDocPrintf(f, "%s", stars);
    ClassDocPrintf(f, "%s", stars);
    ClassDocPrintf(f, "* All Events For Class: %s\n", classname);
    ClassDocPrintf(f, "%s", stars);
    ClassDocPrintf(f, "%s\n", stars);

    Events_SortEventList();
    Container<int> &list = SortedEvents();
    // Every level prints its heading, even when no event is listed under it.
    for (int level = numLevels - 1; level >= 0; level--) {
        ClassDocPrintf(f, "\n%s", stars);
        ClassDocPrintf(f, "* Class: %s\n", levels[level]->classname);
        ClassDocPrintf(f, "%s\n", stars);
        for (int i = 1; i <= list.NumObjects(); i++) {
            int n = list.ObjectAt(i);
            if (listedAt[n] != level) continue;
            // The map is keyed by the event object, which is why its pointer was kept beside the
            // level.
            EventDef *def = Events_DefinitionMap().find(listedEvent[n]);
            if (def) def->PrintDocumentation(f, false);
        }
    }
    delete[] listedAt;
    delete[] listedEvent;
    delete[] claimed;

    if (f) {
        // Handle 0 sends this notice to the console instead of into the file being closed.
        ClassDocPrintf(0, "Printed class info to file %s\n", fileName.c_str());
        FS_FCloseFile(f);
    }
}

// Writes one class as an HTML section with only the events it handles itself; supers appear as
// links. It reads the sorted event list without building it, so Events_SortEventList must run
// first, as DumpAllClasses does.
void DumpClass(fileHandle_t f, const char *classname) {
    ClassDef *cls = FindClass(classname);
    if (!cls) return;

    // Own rows with a handler, by number; a later row replaces an earlier.
    int size = Events_HighestNumber() + 1;
    Event **events = new Event *[size]();
    for (ResponseDef<Class> *row = cls->responses; row && row->event; row++) {
        int n = row->event->number;
        if (n > 0 && n < size && row->response) events[n] = row->event;
    }

    ClassDocPrintf(f, "\n");
    // The anchor is the class name, and the super links below point to the same names, so they
    // work only within a page that holds those classes too.
    if (cls->classID && *cls->classID)
        ClassDocPrintf(f, "<h2> <a name=\"%s\">%s (<i>%s</i>)</a>", cls->classname, cls->classname, cls->classID);
    else
        ClassDocPrintf(f, "<h2> <a name=\"%s\">%s</a>", cls->classname, cls->classname);
    for (ClassDef *s = cls->super; s; s = s->super)
        ClassDocPrintf(f, " -> <a href=\"#%s\">%s</a>", s->classname, s->classname);
    ClassDocPrintf(f, "</h2>\n");
    doc_state.dumpedClassCount++;

    ClassDocPrintf(f, "<BLOCKQUOTE>\n");
    Container<int> &list = SortedEvents();
    for (int i = 1; i <= list.NumObjects(); i++) {
        int n = list.ObjectAt(i);
        if (n <= 0 || n >= size || !events[n]) continue;
        EventDef *def = Events_DefinitionMap().find(events[n]);
        if (def) def->PrintDocumentation(f, true);
        // Counted per class, so an event handled by two classes adds two to the total.
        doc_state.dumpedEventCount++;
    }
    ClassDocPrintf(f, "</BLOCKQUOTE>\n");
    delete[] events;
}

void DumpAllClasses(void) {
    const char *fileName = "cl_allclasses.html";
    const char *title = "Client Module";
    fileHandle_t f = Doc_OpenFile(fileName);
    if (!f) return;

    ClassDocPrintf(f, "<HTML>\n");
    ClassDocPrintf(f, "<HEAD>\n");
    ClassDocPrintf(f, "<Title>%s Classes</Title>\n", title);
    ClassDocPrintf(f, "</HEAD>\n");
    ClassDocPrintf(f, "<BODY>\n");
    ClassDocPrintf(f, "<H1>\n");
    ClassDocPrintf(f, "<center>%s Classes</center>\n", title);
    ClassDocPrintf(f, "</H1>\n");

    // The counters restart only once the file is open, and both sorts must come before the loop,
    // since DumpClass reads the event list and the loop reads the class list.
    doc_state.dumpedClassCount = 0;
    doc_state.dumpedEventCount = 0;
    Events_SortEventList();
    SortClassList();
    Container<ClassDef *> &classes = SortedClasses();
    for (int i = 1; i <= classes.NumObjects(); i++) DumpClass(f, classes.ObjectAt(i)->classname);

    ClassDocPrintf(f, "<H2>\n");
    ClassDocPrintf(f, "%d %s Classes.<BR>%d %s Events.\n", doc_state.dumpedClassCount, title,
                   doc_state.dumpedEventCount, title);
    ClassDocPrintf(f, "</H2>\n");
    ClassDocPrintf(f, "</BODY>\n");
    ClassDocPrintf(f, "</HTML>\n");
    ClassDocPrintf(0, "Dumped all classes to file %s\n", fileName);
    FS_FCloseFile(f);
}

// These report the last dump that opened its file; a failed attempt leaves the earlier numbers in
// place.
int Doc_DumpedClassCount(void) { return doc_state.dumpedClassCount; }
int Doc_DumpedEventCount(void) { return doc_state.dumpedEventCount; }

/* ----------------------------------------------------- console handlers */

static const char *OptionalArg(void) { return Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr; }

// Without an argument these three pass a null prefix, which selects all events.
void Events_ListCommands_f(void) { Events_ListCommands(OptionalArg()); }
void Events_Help_f(void) { Events_PrintDocumentation(OptionalArg(), false); }
void Events_Dump_f(void) { Events_PrintDocumentation(OptionalArg(), true); }

void ClassEvents_f(void) {
    if (Cmd_Argc() < 2) {
        Com_Printf("Syntax: cl_classevents [classname].\n");
        return;
    }
    ClassEvents(Cmd_Argv(1), false);
}

// Same as ClassEvents_f, but writes to a file named after the class.
void DumpClassEvents_f(void) {
    if (Cmd_Argc() < 2) {
        Com_Printf("Syntax: cl_dumpclassevents [classname].\n");
        return;
    }
    ClassEvents(Cmd_Argv(1), true);
}

void DumpAllClasses_f(void) { DumpAllClasses(); }
