// The client's start of the event system: the console commands it owns are
// registered and reach the object system's handlers.
#include <string>

#include "client/cl_local.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "support/test_support.h"

namespace {

// Checks the client's event and class console commands by running them as typed and reading what
// they print. SetUp starts the event system before registering its commands, and TearDown removes
// the commands again.
class ClientEventsTest : public tw::CoreTest {
protected:
    void SetUp() override {
        tw::CoreTest::SetUp();
        CL_InitEventSystem();
        CL_InitEventCommands();
    }
    void TearDown() override { CL_ShutdownEventCommands(); }
    static std::string Run(const char *line) {
        tw::PrintCapture capture;
        Cmd_ExecuteString(line);
        return capture.text();
    }
};

TEST_F(ClientEventsTest, RegistersEveryEventAndClassCommand) {
    const char *names[] = {"cl_eventlist",    "cl_eventhelp",       "cl_dumpevents",
                           "cl_pendingevents", "cl_classlist",      "cl_classtree",
                           "cl_classevents",  "cl_dumpclassevents", "cl_dumpallclasses"};
    for (const char *name : names) EXPECT_TRUE(Cmd_Exists(name)) << name;
}

// Without an argument these three commands print their syntax line and stop, so the comparison is
// on the whole output.
TEST_F(ClientEventsTest, TheClassCommandsAskForAClassName) {
    struct Case {
        const char *line;
        const char *printed;
    } cases[] = {
        {"cl_classtree", "Syntax: cl_classtree [classname].\n"},
        {"cl_classevents", "Syntax: cl_classevents [classname].\n"},
        {"cl_dumpclassevents", "Syntax: cl_dumpclassevents [classname].\n"},
    };
    for (const Case &c : cases) EXPECT_EQ(Run(c.line), c.printed) << c.line;
}

// The listing is a developer print.
TEST_F(ClientEventsTest, TheClassListNamesTheListenerClass) {
    // Developer prints are dropped while this cvar is 0, so without it the captured text would
    // lack the list and the search for "Listener" would fail.
    Cvar_Set("developer", "1");
    EXPECT_NE(Run("cl_classlist").find("Listener\n"), std::string::npos);
}

}  // namespace
