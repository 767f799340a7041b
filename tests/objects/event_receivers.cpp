// The receiver classes of the event-system tests (see event_fixture.h).
#include "objects/event_fixture.h"

Event EV_Test_Ping("test_ping", EV_DEFAULT, "S", "value", "Records a ping.");
Event EV_Test_Shout("test_shout", EV_DEFAULT, "S", "value", "Records a shout.");
Event EV_Test_Fail("test_fail", EV_DEFAULT, nullptr, nullptr, "Throws a script error.");
Event EV_Test_Chain("test_chain", EV_DEFAULT, nullptr, nullptr, "Posts a ping at once.");
Event EV_Test_Drop("test_drop", EV_DEFAULT, nullptr, nullptr, "Raises a drop error.");
// None of the response tables below has a row for this event.
Event EV_Test_Unanswered("test_unanswered", EV_DEFAULT, nullptr, nullptr, "Nobody answers this.");

// One log for all receivers; the tag in front of an entry tells them apart. EventTest::SetUp
// empties it before each test.
std::vector<std::string> TestReceiver::log;

// Arguments are numbered from 1. The text is copied into the returned string before any temporary
// goes away.
static std::string FirstArg(Event *ev) { return ev->NumArgs() ? ev->GetString(1).c_str() : "-"; }

void TestReceiver::Ping(Event *ev) { log.push_back(tag + ":ping:" + FirstArg(ev)); }
void TestReceiver::Shout(Event *ev) { log.push_back(tag + ":shout:" + FirstArg(ev)); }
void TestReceiver::Fail(Event *) { throw ScriptException("bad %s", "thing"); }
// Logs before it posts, so the chain entry stands ahead of the one the ping leaves,
// "r:ping:chained" with the default tag.
void TestReceiver::Chain(Event *) {
    log.push_back(tag + ":chain");
    Event *ping = new Event(EV_Test_Ping.number);
    ping->AddString("chained");
    PostEvent(ping, 0.0f);
}
void TestReceiver::Drop(Event *) { Com_Error(ERR_DROP, "dropped in a handler"); }

void TestLoudReceiver::LoudPing(Event *ev) { log.push_back(tag + ":loud:" + FirstArg(ev)); }
void TestLoudReceiver::QuietPing(Event *ev) { log.push_back(tag + ":quiet:" + FirstArg(ev)); }

DEFINE_OBJECT_CLASS(Listener, TestReceiver, "receiver") {
    {&EV_Test_Ping, &TestReceiver::Ping},
    {&EV_Test_Shout, &TestReceiver::Shout},
    {&EV_Test_Fail, &TestReceiver::Fail},
    {&EV_Test_Chain, &TestReceiver::Chain},
    {&EV_Test_Drop, &TestReceiver::Drop},
    {nullptr, nullptr}
};

// Fail, Chain and Drop have no rows here and are inherited, so a ping posted by the inherited
// Chain ends up in LoudPing.
DEFINE_OBJECT_CLASS(TestReceiver, TestLoudReceiver, nullptr) {
    {&EV_Test_Ping, &TestLoudReceiver::LoudPing},
    {&EV_Test_Ping, &TestLoudReceiver::QuietPing},
    {&EV_Test_Shout, nullptr},
    {nullptr, nullptr}
};

// The closing null row is the whole table, which leaves every response to Listener.
DEFINE_OBJECT_CLASS(Listener, TestPlainListener, nullptr) {
    {nullptr, nullptr}
};
