// The client's start of the event system: the event system runs only in the
// client program, so the client brings it up and owns its console commands.
#include "client/cl_local.h"
#include "core/cmd.h"
#include "objects/class.h"
#include "objects/documentation.h"
#include "objects/event.h"
#include "objects/event_queue.h"

void CL_InitEventSystem(void) {
    Events_Init();
    Cmd_AddCommand("cl_eventlist", Events_ListCommands_f);
    Cmd_AddCommand("cl_eventhelp", Events_Help_f);
    Cmd_AddCommand("cl_dumpevents", Events_Dump_f);
    Cmd_AddCommand("cl_pendingevents", Events_ShowPending_f);
    Cmd_AddCommand("cl_classlist", ClassList_f);
    Cmd_AddCommand("cl_classtree", ClassTree_f);
    Cmd_AddCommand("cl_classevents", ClassEvents_f);
    Cmd_AddCommand("cl_dumpclassevents", DumpClassEvents_f);
    Cmd_AddCommand("cl_dumpallclasses", DumpAllClasses_f);
}
