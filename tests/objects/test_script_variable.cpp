// Script values: casts and their messages, copies and sharing, sizes, map
// and fixed arrays, pointer groups, operators and indexing.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "core/common.h"
#include "core/cvar.h"
#include "objects/listener.h"
#include "objects/script_arrays.h"
#include "objects/script_exception.h"
#include "objects/script_variable.h"
#include "support/test_support.h"

namespace {

// These small makers build a typed operand in a single expression, so tables and lambdas can write
// Int(3) or Str("a") inline. They return by value, so casts and operators can be called straight
// on the result.
ScriptVariable Int(int v) {
    ScriptVariable s;
    s.setIntValue(v);
    return s;
}
ScriptVariable Float(float v) {
    ScriptVariable s;
    s.setFloatValue(v);
    return s;
}
ScriptVariable Str(const char *v) {
    ScriptVariable s;
    s.setStringValue(v);
    return s;
}
ScriptVariable Char(char v) {
    ScriptVariable s;
    s.setCharValue(v);
    return s;
}
// The components pass through a local array that ends with this function, so the returned value
// can't go on pointing at it. CopiesShareStringsButNotChanges relies on the same ownership.
ScriptVariable Vec(float x, float y, float z) {
    vec3_t v = {x, y, z};
    ScriptVariable s;
    s.setVectorValue(v);
    return s;
}
// The index is stored as given and is not resolved to text in these tests. It still decides truth:
// in Booleans, index 1 is false and index 2 is true.
ScriptVariable ConstStr(int index) {
    ScriptVariable s;
    s.setConstStringValue(index);
    return s;
}
// Null is accepted and gives a value without a target, which is false as a boolean and is reported
// as NULL by the vector cast.
ScriptVariable Lis(Listener *l) {
    ScriptVariable s;
    s.setListenerValue(l);
    return s;
}

// The message of the ScriptException fn throws, or "no exception".
std::string Thrown(const std::function<void()> &fn) {
    // Only ScriptException is turned into text. An exception of an unrelated type leaves this
    // function and fails the test that called it.
    try {
        fn();
    } catch (const ScriptException &e) {
        return e.string.c_str();
    }
    // This text matches none of the expected messages, so a call that should have thrown and did
    // not fails with a readable difference.
    return "no exception";
}

// The characters are copied into a std::string before any temporary made by the cast ends. A value
// without a string form throws from here, so callers that expect that use Thrown instead.
std::string Text(const ScriptVariable &v) { return v.stringValue().c_str(); }

class ScriptValueTest : public tw::CoreTest {};

}  // namespace

TEST_F(ScriptValueTest, TypeNames) {
    // The table is indexed by type number, so its order must follow the type numbering and it
    // needs an entry for each number below VAR_NUM_TYPES. Three numbers share the name "array", so
    // a message with that name does not tell which container was involved.
    const char *names[] = {"none",  "string",      "int",   "float", "char",    "const string", "listener", "ref",
                           "array", "const array", "array", "array", "pointer", "vector",       "double"};
    for (int t = 0; t < VAR_NUM_TYPES; t++) EXPECT_STREQ(ScriptVariable::GetTypeName(t), names[t]) << t;
    EXPECT_STREQ(ScriptVariable().GetTypeName(), "none");
}

TEST_F(ScriptValueTest, StringForms) {
    Listener *alive = new Listener;
    Listener *gone = new Listener;
    // The value has to be made while the object is alive and the object deleted afterwards. That
    // way the row tests a target that died under the value, which must read "NULL" and not touch
    // the freed object.
    ScriptVariable dead = Lis(gone);
    delete gone;
    struct Case {
        ScriptVariable v;
        const char *text;
    } cases[] = {
        {ScriptVariable(), "NIL"},
        {Str("text"), "text"},
        {Int(-3), "-3"},
        {Float(2.5f), "2.500"},
        {Char('c'), "c"},
        {Vec(1, 2, 3), "( 1.000 2.000 3.000 )"},
        {Lis(alive), "class 'Listener'"},
        {dead, "NULL"},
    };
    for (auto &c : cases) EXPECT_EQ(Text(c.v), c.text) << c.v.GetTypeName();
    delete alive;

    // A listener list and a map are different types with the same type name, so both refuse the
    // string cast with an identical message.
    ScriptVariable list;
    list.setListenerListValue(new ListenerList);
    ScriptVariable array;
    array.StoreAt(Int(1), Int(1));
    EXPECT_EQ(Thrown([&] { list.stringValue(); }), "Cannot cast 'array' to string");
    EXPECT_EQ(Thrown([&] { array.stringValue(); }), "Cannot cast 'array' to string");
    EXPECT_EQ(Thrown([&] { ConstStr(4).stringValue(); }), "Cannot cast 'const string' to string");
}

TEST_F(ScriptValueTest, NumericCasts) {
    // Conversion to int cuts toward zero, so -2.7 gives -2 and not -3.
    EXPECT_EQ(Float(-2.7f).intValue(), -2);
    // Reading stops at the first character that is not part of the number, so "12abc" gives 12
    // instead of an error.
    EXPECT_EQ(Str("12abc").intValue(), 12);
    EXPECT_EQ(Int(9).intValue(), 9);
    EXPECT_FLOAT_EQ(Str("2.25").floatValue(), 2.25f);
    EXPECT_FLOAT_EQ(Int(-4).floatValue(), -4.0f);
    // Floats outside the int range convert to the smallest int, never UB.
    EXPECT_EQ(Float(3e9f).intValue(), INT_MIN);
    EXPECT_EQ(Float(-3e9f).intValue(), INT_MIN);
    EXPECT_EQ(Float(NAN).intValue(), INT_MIN);
    // This value is in range: -2^31 is exact in single precision, so it converts normally and
    // merely lands on the same result as the out-of-range cases above.
    EXPECT_EQ(Float(-2147483648.0f).intValue(), INT_MIN);

    EXPECT_EQ(Thrown([] { Vec(1, 2, 3).intValue(); }), "Cannot cast 'vector' to int");
    EXPECT_EQ(Thrown([] { ScriptVariable().floatValue(); }), "Cannot cast 'none' to float");
    EXPECT_EQ(Thrown([] { Char('x').intValue(); }), "Cannot cast 'char' to int");
}

TEST_F(ScriptValueTest, Booleans) {
    // The numeric truth of a float has a small dead zone around zero: 0.00005 is false, while
    // 0.0001 is already true. The sign plays no part.
    EXPECT_FALSE(Float(0.00005f).booleanNumericValue());
    EXPECT_TRUE(Float(0.0001f).booleanNumericValue());
    EXPECT_TRUE(Float(-0.0001f).booleanNumericValue());
    // A string is judged by the number it starts with, so "0" is false and "7x" is true. The
    // general truth test below judges strings by whether they are empty, which makes "0" true
    // there.
    EXPECT_FALSE(Str("0").booleanNumericValue());
    EXPECT_TRUE(Str("7x").booleanNumericValue());
    EXPECT_TRUE(Int(-1).booleanNumericValue());
    EXPECT_FALSE(Lis(nullptr).booleanNumericValue());
    EXPECT_EQ(Thrown([] { Vec(0, 0, 0).booleanNumericValue(); }), "Cannot cast 'vector' to boolean numeric");

    // The general truth test accepts types that the numeric one refuses. Vectors and chars are
    // true whatever they hold, as the zero vector and Char(0) show, while floats keep the dead
    // zone around zero.
    struct Case {
        ScriptVariable v;
        bool value;
    } cases[] = {
        {ScriptVariable(), false}, {Str(""), false},        {Str("0"), true},      {Int(0), false},
        {Int(2), true},            {Float(0.00005f), false}, {Float(0.5f), true},   {ConstStr(1), false},
        {ConstStr(2), true},       {Lis(nullptr), false},    {Vec(0, 0, 0), true}, {Char(0), true},
    };
    for (auto &c : cases) EXPECT_EQ(c.v.booleanValue(), c.value) << c.v.GetTypeName();
}

TEST_F(ScriptValueTest, TypeTestsAndTheTruthOfContainers) {
    Listener l;
    // Starting from an int shows that setNullListener replaces the type as well as the content.
    ScriptVariable nullListener = Int(1);
    nullListener.setNullListener();
    ScriptVariable array;
    array.StoreAt(Int(1), Int(1));
    ScriptVariable one[1] = {Int(1)};
    ScriptVariable fixed;
    fixed.setConstArrayValue(one, 1);
    ScriptVariable list;
    list.setListenerListValue(new ListenerList);
    // The test keeps ownership of this holder and deletes it at the end. The ListenerList above is
    // passed on and not deleted here.
    auto *holder = new SafeListenerList;
    ScriptVariable safeList;
    safeList.setSafeListenerListValue(holder);
    ScriptVariable pointer;
    pointer.setPointer();
    ScriptVariable target = Int(1);
    ScriptVariable ref;
    // The reference refers to target itself, so target has to outlive ref.
    ref.setRefValue(&target);

    struct Case {
        const ScriptVariable *v;
        bool number, string, listener, nullListener, vector, list, truth;
    };
    ScriptVariable none, s = Str("x"), i = Int(0), f = Float(1), c = Char('c'), k = ConstStr(2), li = Lis(&l),
                         v = Vec(0, 0, 0);
    // The columns follow the field order: number, string, listener, nullListener, vector, list,
    // truth. Note that a map does not count as a list, though fixed arrays and both listener lists
    // do, and that a constant string counts as a string even though its text cannot be read here.
    const Case cases[] = {
        {&none, false, false, false, false, false, false, false},
        {&s, false, true, false, false, false, false, true},
        {&i, true, false, false, false, false, false, false},
        {&f, true, false, false, false, false, false, true},
        {&c, false, false, false, false, false, false, true},
        {&k, false, true, false, false, false, false, true},
        {&li, false, false, true, false, false, false, true},
        {&nullListener, false, false, true, true, false, false, false},
        {&ref, false, false, false, false, false, false, true},
        {&array, false, false, false, false, false, false, true},
        {&fixed, false, false, false, false, false, true, true},
        {&list, false, false, false, false, false, true, true},
        {&safeList, false, false, false, false, false, true, true},
        {&pointer, false, false, false, false, false, false, true},
        {&v, false, false, false, false, true, false, true},
    };
    for (const auto &t : cases) {
        const char *name = t.v->GetTypeName();
        EXPECT_EQ(t.v->IsNumber(), t.number) << name;
        EXPECT_EQ(t.v->IsString(), t.string) << name;
        EXPECT_EQ(t.v->IsListener(), t.listener) << name;
        EXPECT_EQ(t.v->IsNullListener(), t.nullListener) << name;
        EXPECT_EQ(t.v->IsVector(), t.vector) << name;
        EXPECT_EQ(t.v->IsList(), t.list) << name;
        EXPECT_EQ(t.v->booleanValue(), t.truth) << name;
    }
    // The holder must live until the loop is done, because the row for safeList is checked with a
    // live list behind it.
    delete holder;
}

TEST_F(ScriptValueTest, CharAndVectorCasts) {
    EXPECT_EQ(Str("x").charValue(), 'x');
    EXPECT_EQ(Char('q').charValue(), 'q');
    // The char cast takes a string of exactly one character; it does not fall back to the first
    // character of a longer one.
    EXPECT_EQ(Thrown([] { Str("xy").charValue(); }), "Cannot cast string not of length 1 to char");
    EXPECT_EQ(Thrown([] { Int(1).charValue(); }), "Cannot cast 'int' to char");

    // Parentheses and commas are optional in the text form of a vector, alone or together, and all
    // four spellings must give the same components.
    for (const char *text : {"1 2 3", "(1 2 3)", "1, 2, 3", "(1, 2, 3)"}) {
        ScriptVector v = Str(text).vectorValue();
        EXPECT_EQ(v.x, 1.0f) << text;
        EXPECT_EQ(v.y, 2.0f) << text;
        EXPECT_EQ(v.z, 3.0f) << text;
    }
    // Two numbers are not filled up with a zero; the cast fails and quotes the text. An empty
    // string is told apart with its own message.
    EXPECT_EQ(Thrown([] { Str("1 2").vectorValue(); }),
              "Couldn't convert string to vector - malformed string '1 2'");
    EXPECT_EQ(Thrown([] { Str("").vectorValue(); }), "cannot cast empty string to vector");
    // A listener without a target is reported as NULL, while a live one is reported by its type
    // name.
    EXPECT_EQ(Thrown([] { Lis(nullptr).vectorValue(); }), "Cannot cast NULL to vector");
    Listener l;
    EXPECT_EQ(Thrown([&] { Lis(&l).vectorValue(); }), "Cannot cast 'listener' to vector");
    EXPECT_EQ(Thrown([] { Int(3).vectorValue(); }), "Cannot cast 'int' to vector");
    EXPECT_EQ(Vec(4, 5, 6).vectorValue()[2], 6.0f);
}

// A constant string has no table here: every cast through the string form
// refuses it with the string cast's message.
TEST_F(ScriptValueTest, ConstStringsRefuseTheStringForm) {
    ScriptVariable c = ConstStr(3);
    // The last entry belongs here because comparing values of different types goes through their
    // string forms, so even an equality test can throw for a constant string.
    std::function<void()> casts[] = {
        [&] { c.stringValue(); },         [&] { c.floatValue(); },  [&] { c.intValue(); },
        [&] { c.booleanNumericValue(); }, [&] { c.charValue(); },   [&] { c.vectorValue(); },
        [&] { c.size(); },                [&] { c.HashCode(); },    [&] { (void)(c == Int(3)); },
    };
    for (auto &cast : casts) EXPECT_EQ(Thrown(cast), "Cannot cast 'const string' to string");
    // Two constant strings are compared by index, without the string form, so this neither throws
    // nor needs the text.
    EXPECT_TRUE(c == ConstStr(3));
    EXPECT_FALSE(c == ConstStr(4));
}

TEST_F(ScriptValueTest, CopiesShareStringsButNotChanges) {
    ScriptVariable a = Str("shared");
    ScriptVariable b(a);
    // Equal addresses, not just equal text, prove that copying a string value shares the buffer.
    EXPECT_EQ(a.stringValue().c_str(), b.stringValue().c_str());
    b.StoreAt(Int(0), Str("S"));  // changes only b's private copy
    EXPECT_EQ(Text(a), "shared");
    EXPECT_EQ(Text(b), "Shared");

    ScriptVariable v = Vec(1, 2, 3);
    ScriptVariable w = v;
    w.StoreAt(Int(1), Float(9));
    EXPECT_EQ(v.vectorValue().y, 2.0f);  // vectors are owned, not shared
    EXPECT_EQ(w.vectorValue().y, 9.0f);

    ScriptVariable self = Str("me");
    // Going through a reference makes both sides of the assignment the same object. An assignment
    // that dropped its old content before reading the source would lose the text here.
    ScriptVariable &alias = self;
    self = alias;
    EXPECT_EQ(Text(self), "me");

    ScriptVariable moved;
    // TakeValue moves the content: the source ends as none, where a copy would have left it as a
    // second holder.
    moved.TakeValue(a);
    EXPECT_EQ(Text(moved), "shared");
    EXPECT_EQ(a.GetType(), VAR_NONE);

    // The move left a empty, so it needs a string again before the cast. "shared" starts with no
    // digits, and the cast therefore gives 0 and no error.
    a.setStringValue(moved.stringValue());
    a.castInteger();
    EXPECT_EQ(a.GetType(), VAR_INT);
    EXPECT_EQ(a.intValue(), 0);
    ScriptVariable f = Str("2.5");
    f.castFloat();
    EXPECT_EQ(f.GetType(), VAR_FLOAT);
    // The string is rebuilt from the float and not remembered from the start, so "2.5" comes back
    // with three decimals as "2.500".
    f.castString();
    EXPECT_EQ(Text(f), "2.500");
    // There is no separate boolean type: the result is an int holding 0 or 1.
    f.castBoolean();
    EXPECT_EQ(f.GetType(), VAR_INT);
    EXPECT_EQ(f.intValue(), 1);
}

TEST_F(ScriptValueTest, ListenerValuesFollowTheirObject) {
    Listener *l = new Listener;
    ScriptVariable a = Lis(l);
    ScriptVariable b = a;
    EXPECT_EQ(a.listenerValue(), l);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.size(), 1);
    // The values do not own the object. Deleting it empties both a and its copy b, so a listener
    // value can be kept past the life of its target, and its size drops from 1 to 0.
    delete l;
    EXPECT_EQ(a.listenerValue(), nullptr);
    EXPECT_TRUE(b.IsNullListener());
    EXPECT_EQ(a.size(), 0);
    EXPECT_TRUE(a == b);  // two listeners without target are equal
    EXPECT_EQ(Thrown([] { Int(1).listenerValue(); }), "Cannot cast 'int' to listener");

    Listener x, y;
    ListenerList *list = new ListenerList;
    list->AddObject(&x);
    list->AddObject(&y);
    ScriptVariable lv;
    lv.setListenerListValue(list);
    // Positions in a listener list start at 1, so the second object added is at 2.
    EXPECT_EQ(lv.listenerAt(2), &y);
    ScriptVariable copy = lv;  // a new container aimed at the same listeners
    EXPECT_EQ(copy.listenerAt(1), &x);
    EXPECT_THROW(lv.listenerAt(3), EngineError);  // the container checks
    // The cast also changes who checks the index. The same position 3 that gave an EngineError
    // from the list gives a ScriptException with a message from the fixed array.
    ScriptVariable fixed = lv;
    fixed.castConstArrayValue();
    EXPECT_EQ(fixed.GetType(), VAR_CONST_ARRAY);
    EXPECT_EQ(fixed.listenerAt(2), &y);
    EXPECT_EQ(Thrown([&] { fixed.listenerAt(3); }), "array index 3 out of range");
}

TEST_F(ScriptValueTest, SafeListenerLists) {
    auto *holder = new SafeListenerList;
    Listener a;
    holder->AddObject(&a);
    ScriptVariable s;
    s.setSafeListenerListValue(holder);
    EXPECT_EQ(s.size(), 1);
    EXPECT_EQ(s.listenerAt(1), &a);
    // IndexInPlace overwrites the value with the element it finds, so the tests index a copy
    // whenever they still need the container.
    ScriptVariable idx = s;
    idx.IndexInPlace(Int(1));
    EXPECT_EQ(idx.listenerValue(), &a);
    // Deleting the holder while s refers to it must leave s usable: it then reports size 0 and
    // refuses position 1 like an empty array.
    delete holder;
    EXPECT_EQ(s.size(), 0);  // the list counts as empty
    EXPECT_EQ(Thrown([&] { s.listenerAt(1); }), "array index 1 out of range");
    ScriptVariable fixed = s;
    // A list whose holder is gone casts to an empty fixed array; it does not fail the way a none
    // value does.
    fixed.castConstArrayValue();
    EXPECT_EQ(fixed.size(), 0);
    ScriptVariable none;
    // A null holder gives a none value, not a list without a target.
    none.setSafeListenerListValue(nullptr);
    EXPECT_EQ(none.GetType(), VAR_NONE);
}

TEST_F(ScriptValueTest, Sizes) {
    ScriptVariable array;
    array.StoreAt(Int(1), Int(5));
    // Int and string keys live side by side in one map, and both count toward its size.
    array.StoreAt(Str("k"), Int(6));
    ScriptVariable pointer;
    pointer.setPointer();
    ScriptVariable values[3] = {Int(1), Int(2), Int(3)};
    ScriptVariable fixed;
    fixed.setConstArrayValue(values, 3);
    // For these containers size and arraysize agree. A value still waiting in a pointer group has
    // no size yet and gives -1 for both.
    struct Case {
        const ScriptVariable *v;
        int size, arraysize;
    } cases[] = {
        {&array, 2, 2},  {&fixed, 3, 3}, {&pointer, -1, -1},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.v->size(), c.size) << c.v->GetTypeName();
        EXPECT_EQ(c.v->arraysize(), c.arraysize) << c.v->GetTypeName();
    }
    EXPECT_EQ(ScriptVariable().size(), -1);
    // The two sizes part for strings: size counts the four characters, while arraysize sees a
    // single element.
    EXPECT_EQ(Str("four").size(), 4);
    EXPECT_EQ(Str("four").arraysize(), 1);
    EXPECT_EQ(Int(9).size(), 1);
    EXPECT_EQ(Vec(1, 1, 1).size(), 1);
}

/* --------------------------------------------------------------- arrays */

TEST_F(ScriptValueTest, MapArraysAreShared) {
    ScriptVariable a;
    a.StoreAt(Str("x"), Int(1));
    // Copying a map value copies only the hold on it. Unlike strings and vectors, a later store
    // through either copy changes what both see.
    ScriptVariable b = a;
    b.StoreAt(Str("y"), Int(2));
    ScriptVariable look = a;
    look.IndexInPlace(Str("y"));
    EXPECT_EQ(look.intValue(), 2);  // stored through b, seen through a
    // Clear gives up only a's hold. The map itself lives on as long as b refers to it, so "x" can
    // still be found.
    a.Clear();
    ScriptVariable still = b;
    still.IndexInPlace(Str("x"));
    EXPECT_EQ(still.intValue(), 1);
    // Looking up a key that is not in the map gives none and throws nothing.
    ScriptVariable missing = b;
    missing.IndexInPlace(Str("zz"));
    EXPECT_EQ(missing.GetType(), VAR_NONE);
}

TEST_F(ScriptValueTest, MapArrayKeys) {
    ScriptVariable a;
    for (int i = 1; i <= 3; i++) a.StoreAt(Int(i), Int(i * 10));
    ScriptVariable two = a;
    two.IndexInPlace(Int(2));
    EXPECT_EQ(two.intValue(), 20);
    // Key 2 goes away completely instead of keeping an empty entry, which is why the size falls
    // from 3 to 2.
    a.StoreAt(Int(2), ScriptVariable());  // none removes the key
    EXPECT_EQ(a.size(), 2);
    two = a;
    two.IndexInPlace(Int(2));
    EXPECT_EQ(two.GetType(), VAR_NONE);

    // Only ints and strings work as keys in these tests. The refused stores below must not leave a
    // half-made entry, so the size is checked again afterwards and is still 2.
    EXPECT_EQ(Thrown([&] { a.StoreAt(Float(1.5f), Int(1)); }), "Bad hash code value: 1.500");
    EXPECT_EQ(Thrown([&] { a.StoreAt(Vec(1, 2, 3), Int(1)); }), "Bad hash code value: ( 1.000 2.000 3.000 )");
    EXPECT_EQ(Thrown([&] { a.StoreAt(ScriptVariable(), Int(1)); }), "Bad hash code value: NIL");
    EXPECT_EQ(a.size(), 2);

    // A bad key on a none value leaves it none.
    ScriptVariable fresh;
    EXPECT_EQ(Thrown([&] { fresh.StoreAt(Float(2), Int(1)); }), "Bad hash code value: 2.000");
    EXPECT_EQ(fresh.GetType(), VAR_NONE);
    // Storing none under a valid key still turns a none value into a map, although there is
    // nothing to remove, so the type changes while the size is 0.
    fresh.StoreAt(Int(4), ScriptVariable());
    EXPECT_EQ(fresh.GetType(), VAR_ARRAY);
    EXPECT_EQ(fresh.size(), 0);
}

// An int and a string that read alike are separate keys at every table size,
// including the one-bucket table where they meet.
TEST_F(ScriptValueTest, IntAndStringKeysNeverMerge) {
    // The filler count varies how full the table is, from 2 entries in the first round to 41 in
    // the last. Filler keys start at 1000 so that they can't clash with the key 1 under test.
    for (int filler = 0; filler < 40; filler++) {
        ScriptVariable a;
        for (int i = 0; i < filler; i++) a.StoreAt(Int(1000 + i), Int(i));
        a.StoreAt(Int(1), Str("int"));
        a.StoreAt(Str("1"), Str("string"));
        ASSERT_EQ(a.size(), filler + 2) << filler;
        ScriptVariable i = a, s = a;
        i.IndexInPlace(Int(1));
        s.IndexInPlace(Str("1"));
        EXPECT_EQ(Text(i), "int") << filler;
        EXPECT_EQ(Text(s), "string") << filler;
        // Removing the string key must take only its own entry. If lookup compared keys by their
        // text, the int entry could vanish in its place.
        a.StoreAt(Str("1"), ScriptVariable());
        i = a;
        i.IndexInPlace(Int(1));
        EXPECT_EQ(Text(i), "int") << filler;
    }
    EXPECT_TRUE(Int(1) == Str("1"));  // while == itself still compares forms
}

TEST_F(ScriptValueTest, ElementForWrite) {
    ScriptVariable a;
    // Asking for a missing element creates it and returns a reference to it. On a none value this
    // first makes the map, so a plain assignment is enough to build one.
    a.ElementForWrite(Str("k")) = Int(3);
    EXPECT_EQ(a.GetType(), VAR_ARRAY);
    ScriptVariable &again = a.ElementForWrite(Str("k"));
    EXPECT_EQ(again.intValue(), 3);
    // A fresh element starts as none and counts toward the size right away, though storing none
    // with StoreAt would remove the key.
    ScriptVariable &added = a.ElementForWrite(Str("new"));
    EXPECT_EQ(added.GetType(), VAR_NONE);
    EXPECT_EQ(a.size(), 2);

    ScriptVariable values[2] = {Int(1), Int(2)};
    ScriptVariable fixed;
    fixed.setConstArrayValue(values, 2);
    // Fixed arrays count from 1, so position 2 is the last of two. Position 3 is refused and does
    // not make the array grow.
    fixed.ElementForWrite(Int(2)) = Str("two");
    ScriptVariable e = fixed;
    e.IndexInPlace(Int(2));
    EXPECT_EQ(Text(e), "two");
    EXPECT_EQ(Thrown([&] { fixed.ElementForWrite(Int(3)); }), "array index 3 out of range");
    EXPECT_EQ(Thrown([] { Int(1).ElementForWrite(Int(1)); }), "[] applied to invalid type 'int'");

    // Through a reference.
    ScriptVariable target;
    ScriptVariable ref;
    ref.setRefValue(&target);
    // The store reaches target through the reference. target was none, so it becomes a map just as
    // with a direct store.
    ref.StoreThroughRef(Str("a"), Int(8));
    ScriptVariable got = target;
    got.IndexInPlace(Str("a"));
    EXPECT_EQ(got.intValue(), 8);
    // This aims ref at the element instead of the whole map, so refValue now answers 8.
    ref.RefToElement(Str("a"));
    EXPECT_EQ(ref.refValue()->intValue(), 8);
    ref.StoreAt(Int(1), Int(1));  // a ref itself stores nothing
    EXPECT_EQ(ref.GetType(), VAR_REF);
}

// A value replaced by one of its own elements must not free the element
// before it is copied.
TEST_F(ScriptValueTest, ValueTakesItsOwnElement) {
    ScriptVariable a;
    a.StoreAt(Int(1), Str("deep"));
    // a is the only holder of its map, so the assignment gives up the very container that owns the
    // source element.
    a = a.ElementForWrite(Int(1));
    EXPECT_EQ(Text(a), "deep");

    ScriptVariable b;
    b.StoreAt(Int(1), Str("inner"));
    // Indexing in place has the same hazard: the element must be secured before the container it
    // sits in is released.
    b.IndexInPlace(Int(1));
    EXPECT_EQ(Text(b), "inner");

    ScriptVariable values[1] = {Str("only")};
    ScriptVariable c;
    c.setConstArrayValue(values, 1);
    c = c.ElementForWrite(Int(1));
    EXPECT_EQ(Text(c), "only");

    ScriptVariable s = Str("self");
    // Here the new text is the value's own current text, so releasing the old string too early
    // would lose it.
    s.setStringValue(s.stringValue());
    EXPECT_EQ(Text(s), "self");
}

TEST_F(ScriptValueTest, CastToFixedArray) {
    // A single value is wrapped into an array of one element, found at position 1.
    ScriptVariable five = Int(5);
    five.castConstArrayValue();
    EXPECT_EQ(five.GetType(), VAR_CONST_ARRAY);
    EXPECT_EQ(five.size(), 1);
    five.IndexInPlace(Int(1));
    EXPECT_EQ(five.intValue(), 5);
    EXPECT_EQ(Thrown([] { ScriptVariable().castConstArrayValue(); }), "cannot cast NIL to an array");

    ScriptVariable map;
    // Map order is not something to rely on, so the elements are summed rather than checked one by
    // one. The squares of 0 to 5 add up to 55 in any order.
    for (int i = 0; i < 6; i++) map.StoreAt(Int(i), Int(i * i));
    ScriptVariable fixed = map;
    fixed.castConstArrayValue();
    ASSERT_EQ(fixed.size(), 6);
    int sum = 0;
    for (int i = 1; i <= 6; i++) {
        ScriptVariable e = fixed;
        e.IndexInPlace(Int(i));
        sum += e.intValue();
    }
    EXPECT_EQ(sum, 0 + 1 + 4 + 9 + 16 + 25);
    ScriptVariable again = fixed;
    again.castConstArrayValue();  // already one: unchanged
    EXPECT_EQ(again.size(), 6);

    // A failed index leaves a fixed array intact, in contrast to strings and vectors, which end as
    // none after an index out of range.
    ScriptVariable bad = fixed;
    EXPECT_EQ(Thrown([&] { bad.IndexInPlace(Int(7)); }), "array index 7 out of range");
    EXPECT_EQ(bad.GetType(), VAR_CONST_ARRAY);  // not cleared
    EXPECT_EQ(Thrown([&] { bad.StoreAt(Int(0), Int(1)); }), "array index 0 out of range");
    // In a fixed array none is stored like another value and the position reads back as none; in a
    // map the same store would remove the key.
    bad.StoreAt(Int(1), ScriptVariable());
    ScriptVariable first = bad;
    first.IndexInPlace(Int(1));
    EXPECT_EQ(first.GetType(), VAR_NONE);
}

/* ------------------------------------------------------- pointer groups */

TEST_F(ScriptValueTest, PointerGroupsShareOneValue) {
    ScriptVariable *a = new ScriptVariable;
    a->setPointer();
    ScriptVariable b = *a;
    ScriptVariable c = b;
    // The value is set through b, which is neither the first nor the last member, and must still
    // reach the whole group.
    b.setPointerValue(Str("set"));
    for (ScriptVariable *v : {a, &b, &c}) EXPECT_EQ(Text(*v), "set");
    // The group is gone: each now holds its own copy.
    c.setStringValue("changed");
    EXPECT_EQ(Text(*a), "set");
    delete a;

    ScriptVariable p, q;
    p.setPointer();
    q = p;
    ScriptVariable moved;
    // After the move, moved takes p's place in the group and p is out of it. Setting the value
    // must reach q and moved but leave p as none.
    moved.TakeValue(p);  // the group follows the value
    moved.setPointerValue(Int(7));
    EXPECT_EQ(q.intValue(), 7);
    EXPECT_EQ(moved.intValue(), 7);
    EXPECT_EQ(p.GetType(), VAR_NONE);

    ScriptVariable r, s;
    r.setPointer();
    s = r;
    // ClearPointer ends the group for each member, so s turns to none as well. Clear, used further
    // down, takes out only the value it is called on.
    r.ClearPointer();
    EXPECT_EQ(r.GetType(), VAR_NONE);
    EXPECT_EQ(s.GetType(), VAR_NONE);

    ScriptVariable t, u;
    t.setPointer();
    u = t;
    t++;  // a step dissolves the group
    EXPECT_EQ(t.GetType(), VAR_NONE);
    EXPECT_EQ(u.GetType(), VAR_NONE);

    ScriptVariable w, x;
    w.setPointer();
    x = w;
    w.Clear();  // leaves the group; x still holds it
    x.setPointerValue(Int(1));
    EXPECT_EQ(x.intValue(), 1);
    EXPECT_EQ(w.GetType(), VAR_NONE);

    ScriptVariable y;
    y.setPointer();
    // Casting a waiting pointer first makes it none and then fails with the message for none, so
    // the group does not survive the failed cast.
    EXPECT_EQ(Thrown([&] { y.castConstArrayValue(); }), "cannot cast NIL to an array");
    EXPECT_EQ(y.GetType(), VAR_NONE);
}

TEST_F(ScriptValueTest, RemovingAStrangerFromAGroupIsReported) {
    ScriptVariable member, stranger;
    ScriptPointerGroup group;
    group.list.AddObject(&member);
    Cvar_Set("developer", "1");
    // The capture has to start before the removal. Removing an object that isn't in the list
    // prints a message and throws nothing, and the real member must stay.
    tw::PrintCapture cap;
    group.list.RemoveObject(&stranger);
    EXPECT_EQ(cap.text(), "Container::RemoveObject : Object not in list\n");
    EXPECT_EQ(group.list.NumObjects(), 1);
}

/* ------------------------------------------------------------ operators */

TEST_F(ScriptValueTest, IntegerArithmetic) {
    // Quotients are cut toward zero and the remainder takes the sign of the left operand: 7 / -2
    // is -3 with 7 - 6 = 1 left over, and -7 / 2 is -3 with -1 left over.
    struct Case {
        int a, b, quotient, remainder;
    } cases[] = {
        {7, -2, -3, 1},
        {-7, 2, -3, -1},
        {INT_MIN, -1, INT_MIN, 0},  // wraps instead of trapping
        {INT_MIN, 1, INT_MIN, 0},
        {5, 5, 1, 0},
    };
    for (const auto &c : cases) {
        ScriptVariable q = Int(c.a), r = Int(c.a);
        q /= Int(c.b);
        r %= Int(c.b);
        EXPECT_EQ(q.intValue(), c.quotient) << c.a << "/" << c.b;
        EXPECT_EQ(r.intValue(), c.remainder) << c.a << "%" << c.b;
    }
    // Overflow wraps around in 32 bits: INT_MAX + 1 gives INT_MIN, taking 1 away leads back to
    // INT_MAX, and doubling that gives -2.
    ScriptVariable w = Int(INT_MAX);
    w += Int(1);
    EXPECT_EQ(w.intValue(), INT_MIN);
    w -= Int(1);
    EXPECT_EQ(w.intValue(), INT_MAX);
    w *= Int(2);
    EXPECT_EQ(w.intValue(), -2);
}

TEST_F(ScriptValueTest, MixedArithmeticAndConcatenation) {
    // A float on either side makes the result a float, so the left value can change its type.
    ScriptVariable a = Int(3);
    a += Float(0.5f);
    EXPECT_EQ(a.GetType(), VAR_FLOAT);
    EXPECT_EQ(a.floatValue(), 3.5f);
    ScriptVariable b = Float(0.5f);
    b += Int(3);
    EXPECT_EQ(b.floatValue(), 3.5f);
    // The remainder keeps its fraction: 7.5 minus three times 2 leaves 1.5.
    ScriptVariable m = Float(7.5f);
    m %= Int(2);
    EXPECT_EQ(m.floatValue(), 1.5f);

    // A string on either side turns + into concatenation, and the other operand is added in its
    // string form. That is why 1.5 appears as "1.500".
    struct Case {
        ScriptVariable l, r;
        const char *text;
    } cases[] = {
        {Str("a"), Int(5), "a5"},
        {Int(5), Str("a"), "5a"},
        {Float(1.5f), Str("x"), "1.500x"},
        {Str("v"), Vec(1, 0, 0), "v( 1.000 0.000 0.000 )"},
        {Char('c'), Str("d"), "cd"},
        {Str(""), Str(""), ""},
    };
    for (auto &c : cases) {
        c.l += c.r;
        EXPECT_EQ(c.l.GetType(), VAR_STRING);
        EXPECT_EQ(Text(c.l), c.text);
    }
    // The string cast fails before the left value is touched, so it keeps its type and content.
    // This differs from incompatible operand types, which clear the left side.
    ScriptVariable keep = ConstStr(1);
    EXPECT_EQ(Thrown([&] { keep += Str("x"); }), "Cannot cast 'const string' to string");
    EXPECT_EQ(keep.GetType(), VAR_CONST_STRING);
}

TEST_F(ScriptValueTest, VectorArithmetic) {
    // A failed ASSERT in here leaves only the lambda, not the test. It still keeps vectorValue
    // from being called on a value of the wrong type.
    auto expectVec = [](const ScriptVariable &v, float x, float y, float z) {
        ASSERT_EQ(v.GetType(), VAR_VECTOR);
        ScriptVector r = v.vectorValue();
        EXPECT_EQ(r.x, x);
        EXPECT_EQ(r.y, y);
        EXPECT_EQ(r.z, z);
    };
    // Two vectors multiply to their dot product, 4 + 10 + 18 = 32, so the left value turns from a
    // vector into a float.
    ScriptVariable dot = Vec(1, 2, 3);
    dot *= Vec(4, 5, 6);
    EXPECT_EQ(dot.GetType(), VAR_FLOAT);
    EXPECT_EQ(dot.floatValue(), 32.0f);

    ScriptVariable scaled = Int(2);
    scaled *= Vec(1, 2, 3);
    expectVec(scaled, 2, 4, 6);
    ScriptVariable halved = Vec(2, 4, 6);
    halved /= Int(2);
    expectVec(halved, 1, 2, 3);
    ScriptVariable parts = Vec(2, 4, 6);
    parts /= Vec(2, 0, 3);  // a zero component stays, never an error
    expectVec(parts, 1, 4, 2);
    // With a scalar on the left, the vector's components are still the ones being divided: 7, 8
    // and 9 modulo 5 give 2, 3 and 4. Likewise 4 /= (8, 2, 1) below gives 2, 0.5 and 0.25.
    ScriptVariable rem = Float(5);
    rem %= Vec(7, 8, 9);
    expectVec(rem, 2, 3, 4);
    ScriptVariable over = Float(4);
    over /= Vec(8, 2, 1);
    expectVec(over, 2, 0.5f, 0.25f);
    ScriptVariable sum = Vec(1, 1, 1);
    sum += Vec(1, 2, 3);
    sum -= Vec(0, 0, 1);
    expectVec(sum, 2, 3, 3);
    ScriptVariable self = Vec(1, 2, 3);
    // Both operands are one object, so the components must be read before the result overwrites
    // them: 1 + 4 + 9 = 14.
    self *= self;
    EXPECT_EQ(self.floatValue(), 14.0f);
}

TEST_F(ScriptValueTest, DivisionByZeroKeepsTheLeftValue) {
    // In the rows with 0 on the left and a vector on the right, the left value acts as the
    // divisor, so they count as division by zero too.
    struct Case {
        ScriptVariable l, r;
        bool remainder;
    } cases[] = {
        {Int(4), Int(0), false}, {Int(4), Int(0), true},       {Float(4), Float(0), false},
        {Float(4), Int(0), true}, {Int(4), Float(0), false},    {Vec(1, 2, 3), Int(0), false},
        {Vec(1, 2, 3), Float(0), true}, {Int(0), Vec(1, 2, 3), false}, {Float(0), Vec(1, 2, 3), true},
    };
    for (auto &c : cases) {
        // The copy is taken before the operator runs, because the check is that a failed division
        // leaves the left value as it was.
        ScriptVariable before = c.l;
        std::string msg = Thrown([&] {
            if (c.remainder) {
                c.l %= c.r;
            } else {
                c.l /= c.r;
            }
        });
        EXPECT_EQ(msg, "Division by zero error\n") << before.GetTypeName() << " " << c.r.GetTypeName();
        EXPECT_TRUE(c.l == before);
    }
}

TEST_F(ScriptValueTest, IncompatibleOperandsClearTheLeft) {
    Listener l;
    // Type pairs that an operator does not accept name both types in the message, left one first.
    // Bitwise operators want two ints, and the ordering comparisons refuse a string against an int
    // even though == accepts that pair.
    struct Case {
        ScriptVariable l, r;
        std::function<void(ScriptVariable &, const ScriptVariable &)> op;
        const char *msg;
    } cases[] = {
        {Vec(1, 2, 3), Lis(&l), [](ScriptVariable &a, const ScriptVariable &b) { a += b; },
         "binary '+' applied to incompatible types 'vector' and 'listener'"},
        {Str("a"), Str("b"), [](ScriptVariable &a, const ScriptVariable &b) { a -= b; },
         "binary '-' applied to incompatible types 'string' and 'string'"},
        {Vec(1, 2, 3), Int(1), [](ScriptVariable &a, const ScriptVariable &b) { a += b; },
         "binary '+' applied to incompatible types 'vector' and 'int'"},
        {Str("a"), ScriptVariable(), [](ScriptVariable &a, const ScriptVariable &b) { a += b; },
         "binary '+' applied to incompatible types 'string' and 'none'"},
        {Int(1), Float(1), [](ScriptVariable &a, const ScriptVariable &b) { a &= b; },
         "binary '&' applied to incompatible types 'int' and 'float'"},
        {Int(1), Str("1"), [](ScriptVariable &a, const ScriptVariable &b) { a <<= b; },
         "binary '<<' applied to incompatible types 'int' and 'string'"},
        {Str("1"), Int(1), [](ScriptVariable &a, const ScriptVariable &b) { a.CompareLess(b); },
         "binary '<' applied to incompatible types 'string' and 'int'"},
        {Vec(0, 0, 0), Vec(0, 0, 0), [](ScriptVariable &a, const ScriptVariable &b) { a.CompareGreaterEqual(b); },
         "binary '>=' applied to incompatible types 'vector' and 'vector'"},
        {Int(1), ScriptVariable(), [](ScriptVariable &a, const ScriptVariable &b) { a %= b; },
         "binary '%' applied to incompatible types 'int' and 'none'"},
        {Str("a"), Int(2), [](ScriptVariable &a, const ScriptVariable &b) { a *= b; },
         "binary '*' applied to incompatible types 'string' and 'int'"},
        {Lis(&l), Int(2), [](ScriptVariable &a, const ScriptVariable &b) { a /= b; },
         "binary '/' applied to incompatible types 'listener' and 'int'"},
        {Float(1), Int(1), [](ScriptVariable &a, const ScriptVariable &b) { a |= b; },
         "binary '|' applied to incompatible types 'float' and 'int'"},
        {Char('a'), Int(1), [](ScriptVariable &a, const ScriptVariable &b) { a ^= b; },
         "binary '^' applied to incompatible types 'char' and 'int'"},
        {Int(8), Vec(1, 1, 1), [](ScriptVariable &a, const ScriptVariable &b) { a >>= b; },
         "binary '>>' applied to incompatible types 'int' and 'vector'"},
        {Int(1), Char('a'), [](ScriptVariable &a, const ScriptVariable &b) { a.CompareLessEqual(b); },
         "binary '<=' applied to incompatible types 'int' and 'char'"},
        {ScriptVariable(), Float(1), [](ScriptVariable &a, const ScriptVariable &b) { a.CompareGreater(b); },
         "binary '>' applied to incompatible types 'none' and 'float'"},
    };
    for (auto &c : cases) {
        // The left operand is passed by reference, so its state after the throw can be checked. It
        // ends as none, yet the message names its old type, so the name has to be read before the
        // value is cleared.
        EXPECT_EQ(Thrown([&] { c.op(c.l, c.r); }), c.msg);
        EXPECT_EQ(c.l.GetType(), VAR_NONE) << c.msg;
    }
}

TEST_F(ScriptValueTest, BitwiseAndShifts) {
    ScriptVariable s = Int(1);
    // 33 modulo 32 is 1, so this shifts by one place and gives 2.
    s <<= Int(33);  // counts are taken modulo 32
    EXPECT_EQ(s.intValue(), 2);
    ScriptVariable n = Int(-8);
    // The right shift keeps the sign, so -8 becomes -4 and not a large positive number.
    n >>= Int(1);
    EXPECT_EQ(n.intValue(), -4);
    ScriptVariable top = Int(1);
    top <<= Int(31);
    EXPECT_EQ(top.intValue(), INT_MIN);
    // Step by step: 0xF0 & 0x3C is 0x30, setting bit 0 gives 0x31, and flipping the bits of 0x11
    // gives 0x20.
    ScriptVariable b = Int(0xF0);
    b &= Int(0x3C);
    EXPECT_EQ(b.intValue(), 0x30);
    b |= Int(1);
    b ^= Int(0x11);
    EXPECT_EQ(b.intValue(), 0x20);
}

TEST_F(ScriptValueTest, ComparisonsInPlace) {
    // A comparison stores its answer in the left operand as an int 0 or 1, so the float is gone
    // afterwards.
    ScriptVariable a = Float(1);
    a.CompareLess(Int(2));
    EXPECT_EQ(a.GetType(), VAR_INT);
    EXPECT_EQ(a.intValue(), 1);
    // A mixed pair is compared in single precision. 16777217 is 2^24 + 1, which a float can't
    // hold; it rounds to 16777216, so the last row counts as equal.
    struct Case {
        ScriptVariable l, r;
        int lt, le, gt, ge;
    } cases[] = {
        {Int(2), Int(2), 0, 1, 0, 1},
        {Int(3), Float(2.5f), 0, 0, 1, 1},
        {Float(-1), Float(0), 1, 1, 0, 0},
        {Int(16777217), Float(16777216.0f), 0, 1, 0, 1},  // single precision
    };
    for (auto &c : cases) {
        // Four copies are needed because each comparison overwrites its left operand with the
        // answer.
        ScriptVariable x = c.l, y = c.l, z = c.l, w = c.l;
        x.CompareLess(c.r);
        y.CompareLessEqual(c.r);
        z.CompareGreater(c.r);
        w.CompareGreaterEqual(c.r);
        EXPECT_EQ(x.intValue(), c.lt);
        EXPECT_EQ(y.intValue(), c.le);
        EXPECT_EQ(z.intValue(), c.gt);
        EXPECT_EQ(w.intValue(), c.ge);
    }
}

TEST_F(ScriptValueTest, Equality) {
    Listener l, m;
    // Values of different types can be equal through their string forms, so "1.000" equals the
    // float 1 but would not match as "1". None equals only none here: not 0, and not the string
    // "NIL", although that is its own text form.
    struct Case {
        ScriptVariable a, b;
        bool equal;
    } cases[] = {
        {ScriptVariable(), ScriptVariable(), true},
        {Str("1"), Int(1), true},
        {Int(1), Str("1"), true},
        {Str("1.000"), Float(1), true},
        {Str(""), Str(""), true},
        {Str("a"), Str("A"), false},
        {Str("c"), Char('c'), true},
        {Int(1), Float(1), true},
        {Float(0.1f), Float(0.1f), true},
        {Lis(&l), Lis(&l), true},
        {Lis(&l), Lis(&m), false},
        {Vec(1, 2, 3), Vec(1, 2, 3), true},
        {Vec(1, 2, 3), Vec(1, 2, 4), false},
        {Float(1), Lis(&l), false},
        {ScriptVariable(), Int(0), false},
        {Str("NIL"), ScriptVariable(), false},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.GetTypeName() << " " << c.b.GetTypeName();
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
    // Comparing different types must work on converted copies, so both operands are read again
    // afterwards to see that neither changed.
    ScriptVariable f = Float(1), li = Lis(&l);
    (void)(f == li);
    EXPECT_EQ(f.floatValue(), 1.0f);
    EXPECT_EQ(li.listenerValue(), &l);
}

TEST_F(ScriptValueTest, UnaryOperations) {
    ScriptVariable i = Int(INT_MAX);
    ScriptVariable r = i++;
    EXPECT_EQ(r.intValue(), INT_MIN);  // answers the new value
    EXPECT_EQ(i.intValue(), INT_MIN);
    i--;
    EXPECT_EQ(i.intValue(), INT_MAX);
    ScriptVariable f = Float(1.5f);
    f++;
    EXPECT_EQ(f.floatValue(), 2.5f);
    // Stepping a none value does nothing and is no error, whereas Negate on none further down
    // throws.
    ScriptVariable none;
    none++;
    EXPECT_EQ(none.GetType(), VAR_NONE);
    // A string is converted to an int before the step, so "4" becomes the int 5 and does not
    // remain text.
    ScriptVariable s = Str("4");
    s++;
    EXPECT_EQ(s.GetType(), VAR_INT);
    EXPECT_EQ(s.intValue(), 5);
    ScriptVariable v = Vec(1, 2, 3);
    EXPECT_EQ(Thrown([&] { v--; }), "Cannot cast 'vector' to int");

    // The positive counterpart of INT_MIN does not fit in an int, so negation wraps back to the
    // same value.
    ScriptVariable n = Int(INT_MIN);
    n.Negate();
    EXPECT_EQ(n.intValue(), INT_MIN);
    ScriptVariable nf = Float(2);
    nf.Negate();
    EXPECT_EQ(nf.floatValue(), -2.0f);
    ScriptVariable ns = Str("6");
    ns.Negate();
    EXPECT_EQ(ns.intValue(), -6);
    EXPECT_EQ(Thrown([] { ScriptVariable x; x.Negate(); }), "Cannot cast 'none' to int");

    ScriptVariable c = Int(0);
    c.Complement();
    EXPECT_EQ(c.intValue(), -1);
    // The complement of a float flips its raw bits and does not convert it to an int first. 1.0f
    // is 0x3F800000, so the result holds 0xC07FFFFF.
    ScriptVariable cf = Float(1.0f);
    cf.Complement();
    uint32_t bits;
    float got = cf.floatValue();
    // Copying the bytes shows the bit pattern itself; a cast would convert the number instead.
    std::memcpy(&bits, &got, sizeof(bits));
    EXPECT_EQ(bits, ~0x3F800000u);

    ScriptVariable z = Str("x");
    z.SetIntOne();
    EXPECT_EQ(z.intValue(), 1);
    z.SetIntZero();
    EXPECT_EQ(z.intValue(), 0);
}

/* ------------------------------------------------------------- indexing */

TEST_F(ScriptValueTest, IndexInPlace) {
    // Strings and vectors count from 0, so index 1 is 'b', while fixed arrays and listeners count
    // from 1.
    ScriptVariable s = Str("abc");
    s.IndexInPlace(Int(1));
    EXPECT_EQ(s.GetType(), VAR_CHAR);
    EXPECT_EQ(s.charValue(), 'b');
    ScriptVariable t = Str("abc");
    // The index equal to the length is already out of range. Failing this way also clears the
    // value to none.
    EXPECT_EQ(Thrown([&] { t.IndexInPlace(Int(3)); }), "String index 3 out of range");
    EXPECT_EQ(t.GetType(), VAR_NONE);
    ScriptVariable neg = Str("abc");
    EXPECT_EQ(Thrown([&] { neg.IndexInPlace(Int(-1)); }), "String index -1 out of range");

    ScriptVariable v = Vec(1, 2, 3);
    // The index is cast to an int first, so the string "2" works and selects the third component.
    v.IndexInPlace(Str("2"));
    EXPECT_EQ(v.GetType(), VAR_FLOAT);
    EXPECT_EQ(v.floatValue(), 3.0f);
    ScriptVariable bad = Vec(1, 2, 3);
    EXPECT_EQ(Thrown([&] { bad.IndexInPlace(Int(3)); }), "Vector index '3' out of range");
    EXPECT_EQ(bad.GetType(), VAR_NONE);

    Listener l;
    ScriptVariable li = Lis(&l);
    // A single listener acts as an array of one: position 1 gives the listener itself, and
    // position 2 is out of range.
    li.IndexInPlace(Int(1));
    EXPECT_EQ(li.listenerValue(), &l);
    EXPECT_EQ(Thrown([&] { li.IndexInPlace(Int(2)); }), "array index 2 out of range");
    EXPECT_EQ(li.GetType(), VAR_NONE);

    ScriptVariable i = Int(5);
    EXPECT_EQ(Thrown([&] { i.IndexInPlace(Int(0)); }), "[] applied to invalid type 'int'");
    EXPECT_EQ(i.GetType(), VAR_NONE);

    ScriptVariable none;
    // Indexing a none value gives none without an error, while an int, which can't be indexed
    // either, throws.
    none.IndexInPlace(Int(1));
    EXPECT_EQ(none.GetType(), VAR_NONE);

    ScriptVariable keep = Str("abc");
    EXPECT_EQ(Thrown([&] { keep.IndexInPlace(Vec(0, 0, 0)); }), "Cannot cast 'vector' to int");
    EXPECT_EQ(Text(keep), "abc");  // a bad index leaves the value
}

TEST_F(ScriptValueTest, StoreAt) {
    // One character is replaced at a time, given either as a char or as a string of length one:
    // "abc" becomes "aXc" and then "aX!".
    ScriptVariable s = Str("abc");
    s.StoreAt(Int(1), Str("X"));
    EXPECT_EQ(Text(s), "aXc");
    s.StoreAt(Int(2), Char('!'));
    EXPECT_EQ(Text(s), "aX!");
    EXPECT_EQ(Thrown([&] { s.StoreAt(Int(3), Char('z')); }), "String index '3' out of range");
    // The new character is refused before anything is written. Failed stores keep the value,
    // unlike failed reads with IndexInPlace, so the text is still "aX!".
    EXPECT_EQ(Thrown([&] { s.StoreAt(Int(0), Str("zz")); }), "Cannot cast string not of length 1 to char");
    EXPECT_EQ(Text(s), "aX!");

    ScriptVariable v = Vec(1, 2, 3);
    // What is stored in a vector is cast to a float first, so the string "7" becomes 7.0.
    v.StoreAt(Int(0), Str("7"));
    EXPECT_EQ(v.vectorValue().x, 7.0f);
    EXPECT_EQ(Thrown([&] { v.StoreAt(Int(-1), Int(0)); }), "Vector index '-1' out of range");
    EXPECT_EQ(v.GetType(), VAR_VECTOR);

    ScriptVariable i = Int(1);
    // The message from StoreAt ends with a line break, while ElementForWrite and IndexInPlace use
    // the same words without one.
    EXPECT_EQ(Thrown([&] { i.StoreAt(Int(0), Int(0)); }), "[] applied to invalid type 'int'\n");
    EXPECT_EQ(i.intValue(), 1);
}

TEST_F(ScriptValueTest, PrintValue) {
    Listener l;
    // Printing has its own format, apart from the string cast: floats show six decimals instead of
    // three, none prints as "None" instead of "NIL", and a constant string prints "unknown" where
    // the cast would throw.
    struct Case {
        ScriptVariable v;
        std::string out;
    } cases[] = {
        {ScriptVariable(), "None"}, {Str("t"), "t"}, {Int(4), "4"}, {Float(0.5f), "0.500000"},
        {Char('z'), "z"}, {Vec(1, 2, 3), "( 1.000000 2.000000 3.000000 )"}, {ConstStr(1), "unknown"},
    };
    for (auto &c : cases) {
        testing::internal::CaptureStdout();
        c.v.PrintValue();
        // Text still waiting in the stdio buffer has to be pushed out before the captured output
        // is read, or the comparison could see an empty string.
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    }
    ScriptVariable a;
    a.StoreAt(Int(1), Int(1));
    testing::internal::CaptureStdout();
    a.PrintValue();
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "type: array");
    testing::internal::CaptureStdout();
    Lis(&l).PrintValue();
    fflush(stdout);
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // prefix and leaves the rest of the line open.
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("<Listener>", 0), 0u);
}
