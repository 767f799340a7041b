// Events and their declarations: numbering of declared names, the command
// list and the definitions, events by name or number, arguments appended
// and read back by position, copies, and the error report.
#include <set>

#include "objects/event_fixture.h"

/* --------------------------------------------------------- declarations */

TEST_F(EventTest, DeclaredNamesAreNumberedOncePerLowerCasedName) {
    // Declared twice (types 1 and 0): one number, one entry of type 0 (the
    // later declaration, met first from the newest).
    EXPECT_NE(EV_Listener_CreateThread.number, 0);
    EXPECT_EQ(EV_Listener_CreateThread.number, EV_Listener_CreateReturnThread.number);
    command_t *thread = Event::GetEventInfo(EV_Listener_CreateThread.number);
    ASSERT_NE(thread, nullptr);
    EXPECT_STREQ(thread->command.c_str(), "thread");
    EXPECT_EQ(thread->type, EVTYPE_NORMAL);
    // A getter and a setter of one name share its number. A lookup by number therefore cannot tell
    // them apart, and here it gives the normal entry, not the getter's.
    EXPECT_EQ(EV_Listener_Classname.number, EV_Listener_SetClassname.number);
    EXPECT_EQ(Event::GetEventInfo(EV_Listener_Classname.number)->type, EVTYPE_NORMAL);

    // Stored lower-cased; the lookup folds no case.
    EXPECT_EQ(Event::FindEventNum("waitTill"), 0);
    EXPECT_EQ(Event::FindEventNum("waittill"), EV_Listener_WaitTill.number);
    EXPECT_STREQ(Event::GetEventName(EV_Listener_WaitTill.number).c_str(), "waittill");
    // Numbers below 1 or above the highest give an empty name instead of failing.
    EXPECT_STREQ(Event::GetEventName(0).c_str(), "");
    EXPECT_STREQ(Event::GetEventName(-4).c_str(), "");
    EXPECT_STREQ(Event::GetEventName(Events_HighestNumber() + 1).c_str(), "");

    // Numbers run 1 to the count of distinct names, one name each.
    int highest = Events_HighestNumber();
    // A set drops duplicates, so its final size equals the highest number only if no two numbers
    // share a name.
    std::set<std::string> names;
    for (int n = 1; n <= highest; n++) {
        command_t *c = Event::GetEventInfo(n);
        ASSERT_NE(c, nullptr) << n;
        // The stored name has to lead back to the number it came from. This works only because
        // names are stored in the same lower case that the exact lookup expects.
        EXPECT_EQ(Event::FindEventNum(c->command), n);
        names.insert(c->command.c_str());
    }
    EXPECT_EQ((int)names.size(), highest);
    // Declared with -1: stored as 0 in both tables.
    for (Event *ev : {&EV_Listener_CommandDelay, &EV_Listener_WaitTill, &EV_Remove}) {
        EXPECT_EQ(Event::GetEventFlags(ev->number), 0);
        EXPECT_EQ(Event::getInfo(ev)->flags, 0);
    }
    // Five names are declared twice by Listener alone.
    EXPECT_GE(Event::NumEventCommands(), highest + 5);
    EXPECT_EQ(Events_Started(), 1);
}

TEST_F(EventTest, EveryDeclarationHasItsDefinition) {
    EventDef *getter = Event::getInfo(&EV_Listener_Classname);
    EventDef *setter = Event::getInfo(&EV_Listener_SetClassname);
    // Both declarations have the same number but separate definitions, so getInfo must go by the
    // event object passed in and not by its number.
    ASSERT_NE(getter, setter);
    EXPECT_STREQ(getter->command.c_str(), "classname");
    EXPECT_EQ(getter->type, EVTYPE_GETTER);
    EXPECT_EQ(getter->formatspec, nullptr);
    EXPECT_STREQ(setter->formatspec, "s");
    EXPECT_STREQ(setter->argument_names, "classname");
    EXPECT_EQ(setter->flags, 0);

    EventDef *wait = Event::getInfo(&EV_Listener_WaitTill);
    // The definition keeps the declared capitals, while GetEventName gives "waittill" for the same
    // event.
    EXPECT_STREQ(wait->command.c_str(), "waitTill");  // as declared
    EXPECT_STREQ(wait->documentation, "Wait until event of type name");

    EXPECT_STREQ(Event::GetFormatSpec(&EV_Listener_CommandDelay), "fsSSSSSS");
    Event none;
    // A default-constructed event has no declaration behind it, and asking for its format gives
    // null.
    EXPECT_EQ(Event::GetFormatSpec(&none), nullptr);
}

TEST_F(EventTest, StartingRegistersTheEventCvars) {
    const char *cvars[][2] = {{"g_showevents", "0"}, {"g_eventlimit", "5000"}, {"g_timeevents", "0"},
                              {"g_watch", "0"},      {"g_eventstats", "0"}};
    for (auto &c : cvars) {
        cvar_t *v = Cvar_FindVar(c[0]);
        // Stops the test with the cvar's name, because v is dereferenced next.
        ASSERT_NE(v, nullptr) << c[0];
        EXPECT_STREQ(v->string, c[1]);
        EXPECT_EQ(v->flags, 0);
    }
}

/* --------------------------------------------------------- construction */

TEST_F(EventTest, EventsByNameTakeTheLowerCasedNumber) {
    // The constructor folds case before its lookup, unlike FindEventNum, which returned 0 for
    // "waitTill".
    Event *ev = new Event(str("InheritsFrom"));
    EXPECT_EQ(ev->number, EV_Listener_InheritsFrom.number);
    EXPECT_STREQ(ev->GetName().c_str(), "inheritsfrom");
    delete ev;

    tw::PrintCapture capture;
    // An unknown name still yields a usable object with number 0, which the caller must delete.
    // The message quotes the name as it was passed, not lower-cased.
    Event *unknown = new Event(str("NoSuch_Event"));
    EXPECT_EQ(unknown->number, 0);
    EXPECT_STREQ(unknown->GetName().c_str(), "");
    EXPECT_EQ(capture.text(), "^~^~^ Event 'NoSuch_Event' does not exist.\n");
    delete unknown;
}

TEST_F(EventTest, RunTimeEventsLiveInTheBlockPool) {
    // Counts are compared with this starting value, so events already live in the pool do not
    // disturb the test.
    int before = EventPool.LiveObjects();
    Event *a = new Event(EV_Test_Ping.number);
    Event *b = new Event(*a);
    EXPECT_EQ(EventPool.LiveObjects(), before + 2);
    EXPECT_GE(EventPool.BlockCount(), 1);
    EXPECT_STREQ(a->getClassname(), "Event");
    // The class is found by its lower-case name, although getClassname gives "Event".
    EXPECT_EQ(FindClass("event"), &Event::ClassDefinition);
    delete a;
    delete b;
    EXPECT_EQ(EventPool.LiveObjects(), before);
}

/* ------------------------------------------------------------ arguments */

TEST_F(EventTest, PositionsAreOneBasedAndNegativeCountsFromTheEnd) {
    Event ev(EV_Test_Ping.number);
    ev.AddInteger(7);
    ev.AddFloat(2.5f);
    ev.AddString("third");
    EXPECT_EQ(ev.NumArgs(), 3);

    // With three arguments a negative position has 4 added: -1 becomes 3 and -3 becomes 1. -4
    // becomes 0, which is as invalid as a plain 0 or the 4 past the end. Floats turn into text
    // with three decimals, hence "2.500".
    struct Case {
        int pos;
        const char *text;  // null: out of range
    } cases[] = {{1, "7"}, {2, "2.500"}, {3, "third"}, {-1, "third"}, {-3, "7"},
                 {0, nullptr}, {4, nullptr}, {-4, nullptr}};
    for (const Case &c : cases) {
        if (c.text) {
            EXPECT_STREQ(ev.GetValue(c.pos).stringValue().c_str(), c.text) << c.pos;
            continue;
        }
        try {
            ev.GetValue(c.pos);
            // Reached when GetValue returned normally. The failure is recorded without leaving the
            // loop, so the remaining positions are still tried.
            ADD_FAILURE() << "no exception at " << c.pos;
        } catch (const ScriptException &e) {
            // A negative position is reported as it was made positive.
            int shown = c.pos < 0 ? c.pos + 4 : c.pos;
            EXPECT_EQ(std::string(e.string.c_str()), "Index " + std::to_string(shown) + " out of range.");
        }
    }
    EXPECT_STREQ(ev.GetLastValue().stringValue().c_str(), "third");

    // Type tests check the position but do not count from the end.
    EXPECT_TRUE(ev.IsNumericAt(1));
    EXPECT_TRUE(ev.IsNumericAt(2));
    EXPECT_TRUE(ev.IsStringAt(3));
    // Argument 1 reads as the text "7" through stringValue, but the type test looks at what is
    // stored, which is an integer.
    EXPECT_FALSE(ev.IsStringAt(1));
    EXPECT_THROW(ev.IsStringAt(-1), ScriptException);
    EXPECT_THROW(ev.IsNilAt(0), ScriptException);
}

TEST_F(EventTest, TypedReadsConvertThroughScriptValues) {
    // Allocated on the heap because it is deleted below while the event still refers to it.
    Listener *l = new Listener;
    Event ev(EV_Test_Ping.number);
    ev.AddString("12abc");
    ev.AddString("1 2 3");
    ev.AddFloat(-2.7f);
    ev.AddListener(l);
    ev.AddNil();
    vec3_t v = {4, 5, 6};
    ev.AddVector(v);

    // Text is read as far as it forms a number, so "12abc" gives 12.
    EXPECT_EQ(ev.GetInteger(1), 12);
    EXPECT_FLOAT_EQ(ev.GetFloat(1), 12.0f);
    EXPECT_TRUE(ev.GetBoolean(1));
    ScriptVector parsed = ev.GetVector(2);
    EXPECT_FLOAT_EQ(parsed.x, 1);
    EXPECT_FLOAT_EQ(parsed.z, 3);
    // Conversion to an integer cuts towards zero: -2.7 gives -2, not -3.
    EXPECT_EQ(ev.GetInteger(3), -2);
    EXPECT_EQ(ev.GetListener(4), l);
    EXPECT_TRUE(ev.IsListenerAt(4));
    EXPECT_FALSE(ev.IsNullListenerAt(4));
    EXPECT_TRUE(ev.IsNilAt(5));
    EXPECT_TRUE(ev.IsVectorAt(6));
    // Typed reads do count from the end: -1 is position 6, the vector (4, 5, 6).
    EXPECT_FLOAT_EQ(ev.GetVector(-1).y, 5);
    // The result is null even though position 1 holds a value.
    EXPECT_EQ(ev.GetNullArg(1), nullptr);

    // Conversion failures are the script values' own.
    EXPECT_THROW(ev.GetInteger(6), ScriptException);
    EXPECT_THROW(ev.GetListener(1), ScriptException);

    // The argument stays in place when its listener dies, but turns into a null listener. Reading
    // it then gives null, neither a dangling pointer nor an exception.
    delete l;
    EXPECT_TRUE(ev.IsNullListenerAt(4));
    EXPECT_EQ(ev.GetListener(4), nullptr);
}

TEST_F(EventTest, CopiesOwnTheirArguments) {
    Event *original = new Event(EV_Test_Ping.number);
    original->AddString("kept");
    original->AddInteger(1);
    Event *copy = new Event(original);
    EXPECT_EQ(copy->number, original->number);
    ASSERT_EQ(copy->NumArgs(), 2);

    // GetValue returns a reference, so these writes go straight into the copy's array. If the two
    // events shared storage, the original would show "changed" and 99.
    copy->GetValue(1).setStringValue("changed");
    copy->GetValue(2).setIntValue(99);
    copy->AddInteger(3);
    EXPECT_STREQ(original->GetString(1).c_str(), "kept");
    EXPECT_EQ(original->GetInteger(2), 1);
    EXPECT_EQ(original->NumArgs(), 2);
    // The original goes first, so the read that follows would fail if the copy still leaned on its
    // arguments.
    delete original;
    EXPECT_STREQ(copy->GetString(1).c_str(), "changed");
    delete copy;
}

TEST_F(EventTest, AppendingAValueOfTheSameEventAndTokens) {
    Event ev(EV_Test_Ping.number);
    ev.AddString("one");
    // The argument is a reference into the array that AddValue may have to move. Its value must be
    // taken before the old storage is released.
    for (int i = 0; i < 5; i++) ev.AddValue(ev.GetValue(1));  // an element of the growing array
    EXPECT_EQ(ev.NumArgs(), 6);
    EXPECT_STREQ(ev.GetString(6).c_str(), "one");

    const char *tokens[] = {"a", "", "c"};
    ev.Clear();
    EXPECT_EQ(ev.NumArgs(), 0);
    // An empty token still becomes an argument, so token i stays at position i + 1.
    ev.AddTokens(3, tokens);
    ASSERT_EQ(ev.NumArgs(), 3);
    EXPECT_TRUE(ev.IsStringAt(2));
    EXPECT_STREQ(ev.GetString(2).c_str(), "");
    EXPECT_STREQ(ev.GetString(3).c_str(), "c");
}

TEST_F(EventTest, ReportErrorNamesEventObjectAndMessage) {
    TestReceiver *r = new TestReceiver;
    Event ev(EV_Test_Ping.number);
    tw::PrintCapture capture;
    // Reporting prints and returns; it does not throw, so the caller carries on.
    ev.ReportError(r, "it broke");
    EXPECT_EQ(capture.text(), "^~^~^ Game (Event: 'test_ping', Object: 'TestReceiver') : it broke\n");
    delete r;
}
