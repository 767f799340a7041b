// Container: 1-based positions, growth, range errors, removal, sorting, and
// the timed list built on it.
#include <gtest/gtest.h>

#include <string>

#include "core/common.h"
#include "core/cvar.h"
#include "objects/container.h"
#include "objects/str.h"
#include "objects/timed_list.h"
#include "support/test_support.h"

namespace {

class ContainerTest : public tw::CoreTest {};

// Walks positions 1 to NumObjects() inclusive and puts a space after each value, so expected
// strings end in a space and an empty container gives "".
std::string Dump(const Container<int> &c) {
    std::string out;
    for (int i = 1; i <= c.NumObjects(); i++) out += std::to_string(c.ObjectAt(i)) + " ";
    return out;
}

// The sign of the difference orders the pair, which holds while the difference fits an int. The
// values sorted here run from -7 to 12.
int CompareInts(const void *a, const void *b) {
    return *static_cast<const int *>(a) - *static_cast<const int *>(b);
}

}  // namespace

TEST_F(ContainerTest, GrowsToTenThenDoubles) {
    Container<int> c;
    EXPECT_EQ(c.MaxObjects(), 0);
    // AddObject returns the 1-based position of the new element, which is also the new count.
    for (int i = 1; i <= 10; i++) EXPECT_EQ(c.AddObject(i * 10), i);
    EXPECT_EQ(c.MaxObjects(), 10);
    // The eleventh element finds ten slots full, so capacity doubles to 20. The twenty-first does
    // the same at 20 and gives 40.
    EXPECT_EQ(c.AddObject(110), 11);
    EXPECT_EQ(c.MaxObjects(), 20);
    for (int i = 12; i <= 21; i++) c.AddObject(i * 10);
    EXPECT_EQ(c.MaxObjects(), 40);
    for (int i = 1; i <= 21; i++) ASSERT_EQ(c.ObjectAt(i), i * 10);
}

TEST_F(ContainerTest, ObjectAtOutsideTheElementsDrops) {
    Container<int> c;
    EXPECT_THROW(c.ObjectAt(1), EngineError);  // empty: defined, not a crash
    EXPECT_STREQ(Com_ErrorMessage(), "Container::ObjectAt : index out of range");
    Com_ResetErrorState();
    c.AddObject(5);
    c.AddObject(6);
    EXPECT_EQ(c.ObjectAt(2), 6);
    // The first AddObject made ten slots, so 3 and 10 name slots that exist but hold no element.
    // ObjectAt therefore checks against the count of 2, not the capacity.
    for (int bad : {0, -1, 3, 10}) {
        Com_ResetErrorState();
        EXPECT_THROW(c.ObjectAt(bad), EngineError) << bad;
    }
}

TEST_F(ContainerTest, AddressOfObjectAtChecksBothEnds) {
    Container<int> c;
    EXPECT_THROW(c.AddressOfObjectAt(1), EngineError);  // no array yet
    EXPECT_STREQ(Com_ErrorMessage(), "Container::AddressOfObjectAt : index is greater than maxobjects");
    // With no array, index 1 already exceeds a capacity of 0. Four slots are needed before a low
    // index can reach the "less than 1" error.
    c.Resize(4);
    for (int bad : {0, -3}) {
        Com_ResetErrorState();
        EXPECT_THROW(c.AddressOfObjectAt(bad), EngineError) << bad;
        EXPECT_STREQ(Com_ErrorMessage(), "Container::AddressOfObjectAt : index is less than 1");
    }
    Com_ResetErrorState();
    EXPECT_THROW(c.AddressOfObjectAt(5), EngineError);

    // A slot past the count raises the count; the caller fills the slots.
    *c.AddressOfObjectAt(3) = 33;
    EXPECT_EQ(c.NumObjects(), 3);
    *c.AddressOfObjectAt(1) = 11;
    *c.AddressOfObjectAt(2) = 22;
    // Taking the address of lower slots did not pull the count back from 3.
    EXPECT_EQ(Dump(c), "11 22 33 ");
}

TEST_F(ContainerTest, ResizeKeepsElements) {
    Container<str> c;
    for (const char *s : {"a", "b", "c", "d", "e"}) c.AddObject(s);
    // A size below the count is raised to the count: 3 becomes 5 and no element is lost. Zero,
    // further down, is the exception and releases everything.
    c.Resize(3);
    EXPECT_EQ(c.NumObjects(), 5);
    EXPECT_EQ(c.MaxObjects(), 5);
    c.Resize(50);
    EXPECT_EQ(c.MaxObjects(), 50);
    std::string all;
    for (int i = 1; i <= 5; i++) all += c.ObjectAt(i).c_str();
    EXPECT_EQ(all, "abcde");
    c.Resize(0);
    EXPECT_EQ(c.NumObjects(), 0);
    EXPECT_EQ(c.MaxObjects(), 0);
}

TEST_F(ContainerTest, ClearAndFree) {
    Container<int> c;
    c.ClearObjectList();  // no array: unchanged
    EXPECT_EQ(c.MaxObjects(), 0);
    c.Resize(7);
    c.ClearObjectList();  // array but no element: unchanged
    EXPECT_EQ(c.MaxObjects(), 7);
    c.AddObject(1);
    c.AddObject(2);
    // Clearing drops the elements but keeps the seven slots. Freeing drops the array too, so the
    // next AddObject starts again at ten.
    c.ClearObjectList();
    EXPECT_EQ(c.NumObjects(), 0);
    EXPECT_EQ(c.MaxObjects(), 7);
    c.FreeObjectList();
    EXPECT_EQ(c.MaxObjects(), 0);
    EXPECT_EQ(c.AddObject(9), 1);
    EXPECT_EQ(c.MaxObjects(), 10);
}

TEST_F(ContainerTest, RemoveShiftsTheTail) {
    Container<int> c;
    c.RemoveObjectAt(1);  // no array: nothing
    for (int v : {1, 2, 3, 2, 5}) c.AddObject(v);
    // Positions outside 1 to 5 are ignored here without an error, unlike in ObjectAt.
    c.RemoveObjectAt(0);
    c.RemoveObjectAt(6);
    EXPECT_EQ(Dump(c), "1 2 3 2 5 ");
    c.RemoveObjectAt(1);
    EXPECT_EQ(Dump(c), "2 3 2 5 ");
    // Position 4 is now the last element, so there is no tail to shift.
    c.RemoveObjectAt(4);
    EXPECT_EQ(Dump(c), "2 3 2 ");
    EXPECT_EQ(c.IndexOfObject(2), 1);
    // Positions start at 1, which leaves 0 free to mean "not found".
    EXPECT_EQ(c.IndexOfObject(7), 0);
    c.RemoveObject(2);  // the first equal one
    EXPECT_EQ(Dump(c), "3 2 ");
}

TEST_F(ContainerTest, RemoveMissingPrintsForDevelopers) {
    Container<int> c;
    c.AddObject(1);
    {
        // The inner block ends this capture before the second one starts, so each text holds the
        // output of one call.
        tw::PrintCapture cap;
        c.RemoveObject(4);
        EXPECT_EQ(cap.text(), "");  // developer off: silent
    }
    Cvar_Set("developer", "1");
    tw::PrintCapture cap;
    c.RemoveObject(4);
    EXPECT_EQ(cap.text(), "Container::RemoveObject : Object not in list\n");
    EXPECT_EQ(Dump(c), "1 ");
}

TEST_F(ContainerTest, SortEmptyAndFull) {
    Container<int> empty;
    empty.Sort(CompareInts);  // no array: nothing to sort, no error
    EXPECT_EQ(empty.NumObjects(), 0);
    // Five slots and no elements: the sort has to go by the count, not by the array's presence.
    empty.Resize(5);
    empty.Sort(CompareInts);
    Container<int> one;
    one.AddObject(3);
    one.Sort(CompareInts);
    EXPECT_EQ(Dump(one), "3 ");

    Container<int> c;
    // Eleven values pass the first growth, and the repeated 5 and 3 must both survive the sort.
    for (int v : {5, -1, 9, 5, 0, 12, -7, 3, 3, 8, 1}) c.AddObject(v);
    c.Sort(CompareInts);
    EXPECT_EQ(Dump(c), "-7 -1 0 1 3 3 5 5 8 9 12 ");

    Container<str> names;
    for (const char *n : {"Listener", "Class", "Event"}) names.AddObject(n);
    names.Sort([](const str *a, const str *b) { return str::Icmp(a->c_str(), b->c_str()); });
    EXPECT_STREQ(names.ObjectAt(1).c_str(), "Class");
    EXPECT_STREQ(names.ObjectAt(3).c_str(), "Listener");
}

// Appending one of the container's own elements while it must grow.
TEST_F(ContainerTest, AddingOwnElementWhileGrowing) {
    Container<str> c;
    for (int i = 0; i < 10; i++) c.AddObject(str(i));
    ASSERT_EQ(c.MaxObjects(), 10);
    // ObjectAt gives a reference into the full array that this same call must replace. The "0" at
    // position 11 shows the value outlives the old array.
    c.AddObject(c.ObjectAt(1));
    EXPECT_STREQ(c.ObjectAt(11).c_str(), "0");
    EXPECT_EQ(c.MaxObjects(), 20);
}

TEST_F(ContainerTest, CopiesAreDeep) {
    Container<str> a;
    a.AddObject("one");
    a.AddObject("two");
    Container<str> b(a);
    // Writing through the returned reference changes b's own element; a still reads "one"
    // afterwards.
    b.ObjectAt(1) = "uno";
    b.AddObject("three");
    EXPECT_STREQ(a.ObjectAt(1).c_str(), "one");
    EXPECT_EQ(a.NumObjects(), 2);
    EXPECT_EQ(b.NumObjects(), 3);
    a = b;
    EXPECT_STREQ(a.ObjectAt(1).c_str(), "uno");
    EXPECT_EQ(a.MaxObjects(), b.MaxObjects());
}

TEST_F(ContainerTest, TimedListHandsOutTheEarliestDue) {
    con_timer t;
    Class a, b, c;
    int when = -100;
    EXPECT_EQ(t.GetNextElement(when), nullptr);
    t.AddElement(&a, 5);
    EXPECT_FALSE(t.IsDirty());  // not due at time 0
    t.AddElement(&b, -2);
    EXPECT_TRUE(t.IsDirty());
    t.AddElement(&c, -2);
    t.AddElement(&a, -9);

    // The pairs leave in the order -9, -2, -2. The pair (a, 5) stays in the list, since 5 is later
    // than the current time 0, and so the fourth call returns null.
    EXPECT_EQ(t.GetNextElement(when), &a);
    EXPECT_EQ(when, -9);
    EXPECT_EQ(t.GetNextElement(when), &b);  // equal times: lowest position
    EXPECT_EQ(t.GetNextElement(when), &c);
    EXPECT_EQ(when, -2);
    EXPECT_EQ(t.GetNextElement(when), nullptr);
    EXPECT_FALSE(t.IsDirty());
    // A null result leaves the caller's variable as it was, at the time last handed out.
    EXPECT_EQ(when, -2);

    // At time 10 both remaining pairs, (a, 5) and (b, 7), are due. Removing a leaves b as the one
    // to hand out, and handing it out empties the list.
    t.SetTime(10);
    t.AddElement(&b, 7);
    t.RemoveElement(&a);  // the last pair holding a goes
    EXPECT_EQ(t.NumElements(), 1);
    EXPECT_EQ(t.GetNextElement(when), &b);
    EXPECT_EQ(when, 7);
    t.RemoveElement(&c);  // not held: nothing
    EXPECT_EQ(t.NumElements(), 0);
}
