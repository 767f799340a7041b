// The client's start of the event system and its console commands for the
// object system's classes and events. The event system runs only in the
// client program, so the client brings it up; each command only checks its
// arguments and hands over to the object system.
#include "client/cl_local.h"
#include "core/cmd.h"
#include "objects/class.h"
#include "objects/documentation.h"
#include "objects/event.h"
#include "objects/event_queue.h"

static const struct {
    const char *name;
    xcommand_t function;
} cl_eventCommands[] = {
    {"cl_eventlist", Events_ListCommands_f},
    {"cl_eventhelp", Events_Help_f},
    {"cl_dumpevents", Events_Dump_f},
    {"cl_pendingevents", Events_ShowPending_f},
    {"cl_classlist", ClassList_f},
    {"cl_classtree", ClassTree_f},
    {"cl_classevents", ClassEvents_f},
    {"cl_dumpclassevents", DumpClassEvents_f},
    {"cl_dumpallclasses", DumpAllClasses_f},
};

void CL_InitEventSystem(void) {
    if (!Events_Started()) Events_Init();
}

void CL_InitEventCommands(void) {
    for (const auto &c : cl_eventCommands) Cmd_AddCommand(c.name, c.function);
}

void CL_ShutdownEventCommands(void) {
    for (const auto &c : cl_eventCommands) Cmd_RemoveCommand(c.name);
}
