// Listeners and response tables: the lookup build (overrides, hiding rows,
// first row wins, the size of the lookup), immediate dispatch with its
// failures, and the handlers of Listener's own events.
#include "objects/event_fixture.h"
#include "objects/safeptr.h"

// Checks how the response rows of a class and its super classes become one lookup per class,
// indexed by event number, and what dispatch does with the row it finds or misses. Handlers append
// strings to the static TestReceiver::log, so a test reads there which handler ran and in what
// order. ProcessEvent deletes an event given by pointer, so several tests compare the pool's live
// count before and after a call. Printed reports are compared whole, which is why a PrintCapture
// is opened shortly before the call that prints.
class ListenerTest : public EventTest {};

/* -------------------------------------------------------------- lookups */

TEST_F(ListenerTest, TheMostDerivedRowOfANumberDecides) {
    ClassDef *plain = &TestReceiver::ClassDefinition;
    ClassDef *loud = &TestLoudReceiver::ClassDefinition;
    // responds tells whether the class must have a usable row. A row with a null handler counts as
    // none, so the loud class loses EV_Test_Shout although its super class answers it.
    struct Case {
        ClassDef *cls;
        Event *ev;
        bool responds;
    } cases[] = {
        {plain, &EV_Test_Ping, true},       {plain, &EV_Test_Shout, true},
        {loud, &EV_Test_Ping, true},        {loud, &EV_Test_Shout, false},  // hidden by a null handler
        {loud, &EV_Test_Fail, true},        // inherited
        {loud, &EV_Listener_CommandDelay, true}, {plain, &EV_Test_Unanswered, false},
        {&Listener::ClassDefinition, &EV_Test_Ping, false},
        {&Class::ClassDefinition, &EV_Delete, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Listener_ResponseFor(c.cls, c.ev->number) != nullptr, c.responds)
            << c.cls->classname << " " << c.ev->GetName().c_str();
        EXPECT_EQ(c.cls->GetDef(c.ev->number) != nullptr, c.responds);
    }
    EXPECT_EQ(loud->GetDef(EV_Test_Ping.number), Event::getInfo(&EV_Test_Ping));

    // Dispatch follows the lookup: the first of two own rows wins.
    TestLoudReceiver *r = new TestLoudReceiver;
    Event *ping = Make(EV_Test_Ping);
    ping->AddString("x");
    EXPECT_TRUE(r->ProcessEvent(ping));
    // True says only that the event had a number and was consumed; it does not tell that a handler
    // ran.
    EXPECT_TRUE(r->ProcessEvent(Make(EV_Test_Shout)));  // silently ignored
    EXPECT_EQ(TestReceiver::log, (std::vector<std::string>{"r:loud:x"}));
    delete r;
}

TEST_F(ListenerTest, LookupsAreSizedByTheHighestNumberPlusOne) {
    int size = Events_HighestNumber() + 1;
    ClassDef *head = ClassDef::GetClassList();
    // The class list is a ring. Its head is the end mark and is not checked, so the walk starts at
    // the entry after it.
    for (ClassDef *c = head->next; c != head; c = c->next) {
        EXPECT_EQ(c->numEvents, size) << c->classname;
        EXPECT_NE(c->responseLookup, nullptr) << c->classname;
    }

    // A class answering the highest-numbered event finds its row: sized by
    // the count of declarations, this entry would fall outside the array
    // if no name were declared twice.
    Event *top = nullptr;
    con_map_enum<Event *, EventDef> walk(Events_DefinitionMap());
    for (con_set<Event *, EventDef>::Entry *e; (e = walk.NextElement()) != nullptr;)
        if (!top || e->key->number > top->number) top = e->key;
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->number, Events_HighestNumber());

    auto handler = &TestReceiver::Ping;
    // The handler is cast to the type a row stores and is not called through this class; only the
    // row is looked up. The array must outlive topClass, whose lookup points into it: the row
    // found is rows[0] itself, not a copy. The null pair ends the list.
    ResponseDef<Class> rows[] = {{top, reinterpret_cast<void (Class::*)(Event *)>(handler)}, {nullptr, nullptr}};
    ClassDef *topClass = new ClassDef("TestTopClass", nullptr, "TestReceiver", rows, nullptr, (int)sizeof(TestReceiver));
    topClass->BuildResponseList();
    ResponseDef<Class> *row = Listener_ResponseFor(topClass, top->number);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row, &rows[0]);
    EXPECT_EQ(row->def, Event::getInfo(top));
    EXPECT_NE(Listener_ResponseFor(topClass, EV_Test_Ping.number), nullptr);  // from the super class
    delete topClass;

    // Numbers past the lookup find no row and are dropped quietly.
    TestReceiver *r = new TestReceiver;
    int before = EventPool.LiveObjects();
    // The last valid index is size - 1, so the number must be compared with the lookup's size
    // before it is used as an index. The event is still deleted, as the unchanged count shows.
    EXPECT_TRUE(r->ProcessEvent(new Event(size + 100)));
    EXPECT_EQ(EventPool.LiveObjects(), before);
    EXPECT_EQ(r->RespondsTo("no such name"), 0);
    delete r;
}

TEST_F(ListenerTest, BuildingReportsClassesEventsAndMemory) {
    Cvar_Set("developer", "1");
    tw::PrintCapture capture;
    BuildEventResponses();
    int size = Events_HighestNumber() + 1;
    char expected[256];
    // The memory figure is classes times entries times the size of a pointer: 10 classes with a
    // highest number of 99 and 8-byte pointers give 10 * 100 * 8 = 8000. The event count does not
    // enter it.
    snprintf(expected, sizeof(expected),
             "\n------------------\nEvent system initialized: %d classes %d events %d total memory in response list\n\n",
             ClassDef::NumClasses(), Event::NumEventCommands(), (int)(ClassDef::NumClasses() * size * sizeof(void *)));
    EXPECT_EQ(capture.text(), expected);
}

/* ------------------------------------------------------------- dispatch */

TEST_F(ListenerTest, EventsWithoutNumberAreRefusedAndDeleted) {
    TestReceiver *r = new TestReceiver;
    int before = EventPool.LiveObjects();
    {
        tw::PrintCapture capture;
        // An event without a number makes ProcessEvent return false, whereas one that merely finds
        // no row gives true.
        EXPECT_FALSE(r->ProcessEvent(new Event));
        EXPECT_EQ(capture.text(), "^~^~^ Failed execution of event for class 'TestReceiver'\n");
    }
    EXPECT_EQ(EventPool.LiveObjects(), before);

    // HandleEvent reports the same but keeps the event.
    Event *kept = new Event;
    {
        tw::PrintCapture capture;
        EXPECT_FALSE(r->HandleEvent(kept));
        EXPECT_EQ(capture.text(), "^~^~^ Failed execution of event for class 'TestReceiver'\n");
    }
    EXPECT_EQ(EventPool.LiveObjects(), before + 1);
    EXPECT_FALSE(r->HandleAndDeleteEvent(kept));
    EXPECT_EQ(EventPool.LiveObjects(), before);
    delete r;
}

TEST_F(ListenerTest, ScriptErrorsInHandlersAreReportedAndContained) {
    TestReceiver *r = new TestReceiver;
    int before = EventPool.LiveObjects();
    tw::PrintCapture capture;
    // The handler's ScriptException is caught and printed, first with event and object and then as
    // bare text. The result stays true, so a caller cannot learn of the failure from it.
    EXPECT_TRUE(r->ProcessEvent(Make(EV_Test_Fail)));
    EXPECT_EQ(capture.text(),
              "^~^~^ Game (Event: 'test_fail', Object: 'TestReceiver') : bad thing\n"
              "bad thing\n");
    EXPECT_EQ(EventPool.LiveObjects(), before);

    // HandleEvent lets it through and leaves the event to the caller.
    Event *ev = Make(EV_Test_Fail);
    EXPECT_THROW(r->HandleEvent(ev), ScriptException);
    // ev is still alive after the first throw and can be dispatched again. This call deletes it
    // even though the exception leaves the function, so ev may not be used afterwards.
    EXPECT_THROW(r->HandleAndDeleteEvent(ev), ScriptException);
    EXPECT_EQ(EventPool.LiveObjects(), before);  // deleted on the way out
    delete r;
}

TEST_F(ListenerTest, EngineErrorsPassThroughAndTheEventIsStillDeleted) {
    TestReceiver *r = new TestReceiver;
    int before = EventPool.LiveObjects();
    // Unlike a ScriptException, an EngineError is not turned into a printed report but reaches the
    // caller, so the event has to be released while the stack unwinds.
    EXPECT_THROW(r->ProcessEvent(Make(EV_Test_Drop)), EngineError);
    EXPECT_EQ(EventPool.LiveObjects(), before);
    Com_ResetErrorState();
    delete r;
}

TEST_F(ListenerTest, ProcessingByReferenceDispatchesACopy) {
    TestReceiver *r = new TestReceiver;
    // This event lives on the stack and must not be deleted as the pointer form would do.
    Event ev(EV_Test_Ping.number);
    ev.AddString("ref");
    EXPECT_TRUE(r->ProcessEvent(ev));
    EXPECT_EQ(ev.NumArgs(), 1);  // the caller's event is untouched
    Container<Event *> list;
    list.AddObject(Make(EV_Test_Shout));
    list.AddObject(Make(EV_Test_Ping));
    r->ProcessContainerEvent(list);
    EXPECT_EQ(TestReceiver::log, (std::vector<std::string>{"r:ping:ref", "r:shout:-", "r:ping:-"}));
    delete r;
}

TEST_F(ListenerTest, ScriptEventsHandBackTheAppendedResult) {
    TestPlainListener *l = new TestPlainListener;
    ScriptVariable name = l->ProcessScriptEvent(Make(EV_Listener_Classname));
    EXPECT_STREQ(name.stringValue().c_str(), "TestPlainListener");

    Event *inherits = Make(EV_Listener_InheritsFrom);
    inherits->AddString("listener");
    EXPECT_EQ(l->ProcessScriptEvent(inherits).intValue(), 1);
    // This asks the opposite question: does the named class derive from the listener's own? Class
    // does not, while a class counts as inherited by itself, hence 0 and then 1.
    Event *inheritedBy = Make(EV_Listener_IsInheritedBy);
    inheritedBy->AddString("Class");
    EXPECT_EQ(l->ProcessScriptEvent(inheritedBy).intValue(), 0);
    Event *inheritedBy2 = Make(EV_Listener_IsInheritedBy);
    inheritedBy2->AddString("TestPlainListener");
    EXPECT_EQ(l->ProcessScriptEvent(inheritedBy2).intValue(), 1);

    // No row: reported, and the previous result stays.
    tw::PrintCapture capture;
    ScriptVariable kept = l->ProcessScriptEvent(Make(EV_Test_Ping));
    EXPECT_EQ(capture.text(), "^~^~^ Failed execution of command 'test_ping' for class 'TestPlainListener'\n");
    EXPECT_EQ(kept.intValue(), 1);
    delete l;
}

TEST_F(ListenerTest, RespondsToTakesNamesAsTheyAreListed) {
    TestReceiver *r = new TestReceiver;
    EXPECT_EQ(r->RespondsTo("inheritsfrom"), 1);
    // The comparison is exact and the name is listed in lower case, so the mixed-case spelling
    // finds nothing; EV_Listener_CommandDelay, in contrast, folds the name first.
    EXPECT_EQ(r->RespondsTo("InheritsFrom"), 0);
    EXPECT_EQ(r->RespondsTo("test_shout"), 1);
    EXPECT_EQ(r->RespondsTo("test_unanswered"), 0);
    TestLoudReceiver *loud = new TestLoudReceiver;
    EXPECT_EQ(loud->RespondsTo("test_shout"), 0);
    EXPECT_EQ(r->GetFlags(&EV_Test_Ping), 0);
    delete loud;
    delete r;
}

/* -------------------------------------------------- listener's handlers */

TEST_F(ListenerTest, DeleteFromItsOwnHandlerLeavesNothingBehind) {
    for (Event *which : {&EV_Delete, &EV_Listener_ImmediateRemove, &EV_Remove}) {
        TestReceiver *r = new TestReceiver;
        SafePtr<Listener> a(r), b(r);
        r->PostEvent(Make(EV_Test_Ping), 5.0f);
        r->PostEvent(Make(EV_Test_Shout), 0.0f);
        ASSERT_EQ(Events_NumPending(), 2);
        // The receiver is destroyed inside its own handler, so dispatch may not touch it
        // afterwards. For the same reason the loop does not delete it.
        EXPECT_TRUE(r->ProcessEvent(Make(*which)));
        EXPECT_EQ(a.get(), nullptr) << which->GetName().c_str();
        EXPECT_EQ(b.get(), nullptr);
        EXPECT_EQ(Events_NumPending(), 0);
    }
    EXPECT_TRUE(TestReceiver::log.empty());
}

TEST_F(ListenerTest, ArgumentChecksOfListenerEvents) {
    TestReceiver *r = new TestReceiver;
    SafePtr<Listener> alive(r);
    struct Case {
        Event *ev;
        int args;
        const char *message;
    } cases[] = {
        {&EV_Listener_CommandDelay, 0, "Not enough arguments."},
        {&EV_Listener_CommandDelay, 1, "Not enough arguments."},
        {&EV_Remove, 1, "Arguments not allowed."},
        {&EV_Delete, 2, "Arguments not allowed."},
    };
    for (const Case &c : cases) {
        Event *ev = Make(*c.ev);
        // One argument is still too few for a command delay, which needs both a delay and a
        // command name, and one is already too many for a remove.
        for (int i = 0; i < c.args; i++) ev->AddString("1");
        tw::PrintCapture capture;
        EXPECT_TRUE(r->ProcessEvent(ev));
        std::string name = c.ev->GetName().c_str();
        EXPECT_EQ(capture.text(), "^~^~^ Game (Event: '" + name + "', Object: 'TestReceiver') : " + c.message +
                                      "\n" + c.message + "\n");
        EXPECT_EQ(alive.get(), r);
    }
    EXPECT_EQ(Events_NumPending(), 0);
    delete r;
}

TEST_F(ListenerTest, CommandDelayQueuesTheNamedEventWithItsArguments) {
    TestReceiver *r = new TestReceiver;
    Event *ev = Make(EV_Listener_CommandDelay);
    ev->AddFloat(0.25f);
    ev->AddString("TEST_PING");  // names are case folded
    ev->AddString("late");
    ev->AddInteger(3);
    EXPECT_TRUE(r->ProcessEvent(ev));
    ASSERT_EQ(Events_NumPending(), 1);
    EXPECT_EQ(r->EventPending(EV_Test_Ping), 1);

    // The delay of 0.25 seconds is 250 ms: one millisecond earlier nothing runs, and at exactly
    // 250 the event is due. Delay and name are stripped from the arguments, so "late" arrives as
    // the first.
    clockMs = 249;
    Events_ProcessPending();
    EXPECT_TRUE(TestReceiver::log.empty());
    clockMs = 250;
    Events_ProcessPending();
    EXPECT_EQ(TestReceiver::log, (std::vector<std::string>{"r:ping:late"}));

    // An undeclared command gives number 0, which posting refuses.
    Event *bad = Make(EV_Listener_CommandDelay);
    bad->AddFloat(0);
    bad->AddString("no_such_command");
    tw::PrintCapture capture;
    // The outer event succeeds although the inner one is refused. The first line comes from the
    // name lookup, the second from posting.
    EXPECT_TRUE(r->ProcessEvent(bad));
    EXPECT_EQ(capture.text(),
              "^~^~^ Event 'no_such_command' does not exist.\n"
              "^~^~^ Failed execution of event for class 'TestReceiver'\n");
    EXPECT_EQ(Events_NumPending(), 0);
    delete r;
}
