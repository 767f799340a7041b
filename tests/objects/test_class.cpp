// Classes and class definitions: registration in any order, lookup by name
// and identifier, inheritance tests, the listings, the zone-backed objects,
// the error and warning helpers, and safe pointers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/zone.h"
#include "objects/class.h"
#include "objects/container.h"
#include "objects/safeptr.h"
#include "support/test_support.h"

// A small family registered by static initialization, as the engine's own
// classes are.
class TestAnimal : public Class {
    OBJECT_CLASS(TestAnimal)
    int legs = 4;
};

class TestDog : public TestAnimal {
    OBJECT_CLASS(TestDog)
};

DEFINE_OBJECT_CLASS(Class, TestAnimal, "animal_test") {
    {nullptr, nullptr}
};

DEFINE_OBJECT_CLASS(TestAnimal, TestDog, nullptr) {
    {nullptr, nullptr}
};

namespace {

class ClassTest : public tw::CoreTest {
protected:
    // Runs a listing with developer printing switched on and returns what it printed. The switch
    // goes back to 0 afterwards, so later checks in the same test start without developer output.
    static std::string Developer(void (*fn)()) {
        Cvar_Set("developer", "1");
        tw::PrintCapture cap;
        fn();
        std::string out = cap.text();
        Cvar_Set("developer", "0");
        return out;
    }
};

// Constructing the definition registers it, and deleting it takes it off the list again, so the
// caller must delete what it gets. Responses, factory and size are borrowed from Class because
// these tests look at names and links only.
ClassDef *Record(const char *name, const char *super) {
    return new ClassDef(name, nullptr, super, Class::Responses, Class::newInstance, (int)sizeof(Class));
}

}  // namespace

TEST_F(ClassTest, StaticRegistrationsAreLinked) {
    ClassDef *cls = FindClass("Class");
    ASSERT_EQ(cls, &Class::ClassDefinition);
    EXPECT_EQ(cls->super, nullptr);
    EXPECT_EQ(cls->superclass, nullptr);
    EXPECT_STREQ(cls->classID, "");
    // Names are matched without regard to case.
    EXPECT_EQ(FindClass("class"), cls);
    EXPECT_EQ(FindClass("TESTDOG"), &TestDog::ClassDefinition);
    EXPECT_EQ(FindClass(""), nullptr);
    EXPECT_EQ(FindClass(nullptr), nullptr);
    EXPECT_EQ(FindClass("NoSuchClass"), nullptr);

    EXPECT_EQ(TestDog::ClassDefinition.super, &TestAnimal::ClassDefinition);
    EXPECT_EQ(TestAnimal::ClassDefinition.super, cls);
    EXPECT_STREQ(TestDog::ClassDefinition.classID, "");  // none given
    EXPECT_EQ(TestDog::ClassDefinition.classSize, (int)sizeof(TestDog));
    // The event system builds the lookups when it starts, and it stays up
    // for the rest of a program: before that a class has none.
    tw::ExpectInFreshProcess([] {
        return TestDog::ClassDefinition.responseLookup == nullptr ? std::string()
                                                                 : std::string("a lookup before the events started");
    });

    // Identifiers ignore case as well, and they are looked up apart from class names.
    EXPECT_EQ(FindClassByID("ANIMAL_test"), &TestAnimal::ClassDefinition);
    EXPECT_EQ(FindClassByID("missing"), nullptr);
    EXPECT_EQ(FindClassByID(nullptr), nullptr);
}

// Registers a child before its parent. The link stays null until a class with the awaited name
// appears, and that registration then completes the chain down to the grandchild.
TEST_F(ClassTest, SuperClassRegisteredLaterIsLinkedBothWays) {
    int before = ClassDef::NumClasses();
    ClassDef *child = Record("LateChild", "LateParent");
    ClassDef *grandchild = Record("LateGrandchild", "LateChild");
    EXPECT_EQ(child->super, nullptr);
    EXPECT_EQ(grandchild->super, child);
    ClassDef *parent = Record("lateparent", "Class");  // names link ignoring case
    EXPECT_EQ(child->super, parent);
    EXPECT_EQ(parent->super, &Class::ClassDefinition);
    // Grandchild, child, parent: the walk upwards crosses the link that was filled in late.
    EXPECT_EQ(checkInheritance(parent, grandchild), 1);
    EXPECT_EQ(checkInheritance("Class", "LateGrandchild"), 1);
    EXPECT_EQ(ClassDef::NumClasses(), before + 3);
    EXPECT_EQ(Class::ClassDefinition.super, nullptr);  // Class never gets a super

    // A duplicated name: the newest registration is found first.
    ClassDef *dup = Record("LateChild", "Class");
    EXPECT_EQ(FindClass("latechild"), dup);
    // With the newer definition gone, the older one of the same name is found again.
    delete dup;
    EXPECT_EQ(FindClass("latechild"), child);

    // Unregistering unlinks and forgets the link from the others.
    delete parent;
    EXPECT_EQ(child->super, nullptr);
    EXPECT_EQ(FindClass("LateParent"), nullptr);
    delete grandchild;
    delete child;
    // The count must return to its starting value, or definitions would leak into the listings of
    // other tests.
    EXPECT_EQ(ClassDef::NumClasses(), before);
    EXPECT_EQ(FindClass("LateChild"), nullptr);
}

TEST_F(ClassTest, InheritanceTests) {
    TestDog dog;
    TestAnimal animal;
    EXPECT_STREQ(dog.getClassname(), "TestDog");
    EXPECT_STREQ(dog.getSuperclass(), "TestAnimal");
    EXPECT_STREQ(animal.getClassID(), "animal_test");

    EXPECT_EQ(dog.InheritsFrom(&TestDog::ClassDefinition), 1);
    EXPECT_EQ(dog.InheritsFrom("testanimal"), 1);
    EXPECT_EQ(dog.InheritsFrom("Class"), 1);
    // Inheritance runs one way: a TestDog is a TestAnimal, but not the reverse.
    EXPECT_EQ(animal.InheritsFrom("TestDog"), 0);
    // Here the object's class is the ancestor and the argument the descendant, the opposite of
    // InheritsFrom.
    EXPECT_EQ(animal.isInheritedBy(&TestDog::ClassDefinition), 1);
    EXPECT_EQ(animal.IsInheritedBy("TestDog"), 1);
    EXPECT_EQ(dog.IsInheritedBy("TestAnimal"), 0);

    // The cast is needed because the second parameter may also be a name, and a bare nullptr would
    // fit both overloads.
    EXPECT_EQ(checkInheritance(&TestAnimal::ClassDefinition, static_cast<ClassDef *>(nullptr)), 0);
    EXPECT_EQ(checkInheritance(static_cast<ClassDef *>(nullptr), &TestDog::ClassDefinition), 0);
    EXPECT_EQ(checkInheritance(&TestAnimal::ClassDefinition, "TestDog"), 1);
    EXPECT_EQ(checkInheritance("TestDog", "TestAnimal"), 0);
}

TEST_F(ClassTest, UnknownNamesAreReported) {
    TestDog dog;
    {
        // InheritsFrom by name always reports; the others only to developers.
        tw::PrintCapture cap;
        EXPECT_EQ(dog.InheritsFrom("Ghost"), 0);
        EXPECT_EQ(dog.IsInheritedBy("Ghost"), 0);
        EXPECT_EQ(checkInheritance("Ghost", "TestDog"), 0);
        // Three lookups failed but one line was printed, since developer is off and only
        // InheritsFrom reports regardless.
        EXPECT_EQ(cap.text(), "Unknown class: Ghost\n");
    }
    Cvar_Set("developer", "1");
    tw::PrintCapture cap;
    EXPECT_EQ(dog.IsInheritedBy("Ghost"), 0);
    EXPECT_EQ(checkInheritance(&TestAnimal::ClassDefinition, "Phantom"), 0);
    EXPECT_EQ(checkInheritance("Class", "Spirit"), 0);
    // Both names are unknown, yet a single line comes out, for the ancestor named first.
    EXPECT_EQ(checkInheritance("Wraith", "Spirit"), 0);  // the first missing name
    EXPECT_EQ(cap.text(),
              "Unknown class: Ghost\nUnknown class: Phantom\nUnknown class: Spirit\n"
              "Unknown class: Wraith\n");
}

TEST_F(ClassTest, ListingsNewestFirstAndChains) {
    // The smart pointer unregisters the class when the test ends, even if a check fails on the
    // way.
    std::unique_ptr<ClassDef> newest(Record("NewestClass", "TestDog"));
    std::string list = Developer(ListAllClasses);
    // A search backwards from position 0 can match only at the very start, which makes this a test
    // for the first line.
    EXPECT_EQ(list.rfind("NewestClass\n", 0), 0u) << list;
    EXPECT_NE(list.find("\nTestDog\n"), std::string::npos);
    // The line breaks on both sides keep the end of "NewestClass" from passing as the entry for
    // Class.
    EXPECT_NE(list.find("\nClass\n"), std::string::npos);
    EXPECT_EQ(Developer(ClassList_f), list);

    Cvar_Set("developer", "1");
    {
        tw::PrintCapture cap;
        // Starts at the named class and follows the super links up to Class.
        ListInheritanceOrder("newestclass");
        ListInheritanceOrder("Nowhere");
        EXPECT_EQ(cap.text(), "NewestClass\nTestDog\nTestAnimal\nClass\nUnknown class: Nowhere\n");
    }
    {
        tw::PrintCapture cap;
        // The command reads its arguments from the tokenized line, so it can be called directly.
        // Without an argument it prints its syntax; the extra word in the second call is ignored.
        Cmd_TokenizeString("cl_classtree");
        ClassTree_f();
        Cmd_TokenizeString("cl_classtree testanimal extra");
        ClassTree_f();
        EXPECT_EQ(cap.text(), "Syntax: cl_classtree [classname].\nTestAnimal\nClass\n");
    }
    Cvar_Set("developer", "0");
    tw::PrintCapture quiet;
    ListAllClasses();
    EXPECT_EQ(quiet.text(), "");
}

TEST_F(ClassTest, ObjectsAreZoneBlocks) {
    size_t blocks = Z_TagBlocks(TAG_GENERAL);
    size_t bytes = Z_TagBytes(TAG_GENERAL);
    Class *dog = TestDog::ClassDefinition.newInstance();
    EXPECT_EQ(Z_TagBlocks(TAG_GENERAL), blocks + 1);
    // The zone may account for more than the object itself, so only a lower bound is checked.
    EXPECT_GE(Z_TagBytes(TAG_GENERAL), bytes + sizeof(TestDog));
    EXPECT_STREQ(dog->getClassname(), "TestDog");
    // The factory returns a plain Class pointer; the cast is valid because this object was made by
    // TestDog's definition.
    EXPECT_EQ(static_cast<TestAnimal *>(dog)->legs, 4);
    delete dog;
    EXPECT_EQ(Z_TagBlocks(TAG_GENERAL), blocks);

    Class *base = Class::newInstance();
    EXPECT_EQ(base->ClassInfo(), &Class::ClassDefinition);
    delete base;

    // A request for zero bytes still yields a pointer, but no zone block. The matching delete has
    // to recognise it and leave the block count alone.
    void *none = Class::operator new(0);
    EXPECT_NE(none, nullptr);
    EXPECT_EQ(Z_TagBlocks(TAG_GENERAL), blocks);  // nothing allocated
    Class::operator delete(none);
    EXPECT_EQ(Z_TagBlocks(TAG_GENERAL), blocks);
}

TEST_F(ClassTest, ErrorAndWarningNameTheClass) {
    TestAnimal animal;  // has an identifier
    TestDog dog;        // has none
    EXPECT_THROW(animal.Error("Bark", "too loud: %d", 3), EngineError);
    // The identifier stands in front when a class has one, otherwise the class name, as the
    // TestDog error below shows.
    EXPECT_STREQ(Com_ErrorMessage(), "animal_test::Bark : too loud: 3\n");
    // Clears the first error, so the next message is checked from a fresh state.
    Com_ResetErrorState();
    EXPECT_THROW(dog.Error("Sit", "%s", "no"), EngineError);
    EXPECT_STREQ(Com_ErrorMessage(), "TestDog::Sit : no\n");

    Cvar_Set("developer", "1");
    tw::PrintCapture cap;
    animal.Warning("Run", "%d steps", 12);
    // A warning uses the class name even though TestAnimal has an identifier.
    EXPECT_EQ(cap.text(), "TestAnimal::Run : 12 steps\n");
}

/* -------------------------------------------------------- safe pointers */

TEST_F(ClassTest, SafePointersClearWhenTheObjectDies) {
    TestDog *dog = new TestDog;
    // Several pointers at one object must all be cleared by its death, not just the first or last
    // one attached.
    SafePtr<TestDog> a(dog), b(dog), c(dog);
    EXPECT_EQ(a, b);
    EXPECT_EQ(c->legs, 4);
    delete dog;
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(b.get(), nullptr);
    EXPECT_EQ(c.get(), nullptr);
    // Re-aiming an emptied pointer works as on a fresh one.
    TestDog other;
    a = &other;
    EXPECT_EQ(a.get(), &other);
}

TEST_F(ClassTest, SafePointersLeaveTheListWhenDestroyedOrReaimed) {
    TestDog *dog = new TestDog;
    TestDog *cat = new TestDog;
    // Held by unique_ptr so that the safe pointers themselves can be destroyed in the middle of
    // the test.
    auto first = std::make_unique<SafePtr<TestDog>>(dog);
    auto second = std::make_unique<SafePtr<TestDog>>(dog);
    SafePtr<TestDog> third(dog);
    SafePtr<TestDog> moved(dog);

    *second = dog;  // same target: nothing changes
    first.reset();  // the list's first member goes; the others stay listed
    moved = cat;    // re-aimed away from dog
    third = nullptr;
    EXPECT_EQ(third.get(), nullptr);

    delete dog;  // must not touch the freed or re-aimed pointers
    EXPECT_EQ(second->get(), nullptr);
    EXPECT_EQ(moved.get(), cat);
    second.reset();

    SafePtr<TestDog> copy(moved);  // a new pointer at the same target
    moved.Clear();
    // The copy is listed on its own, so clearing the one it was made from does not affect it.
    EXPECT_EQ(copy.get(), cat);
    delete cat;
    EXPECT_EQ(copy.get(), nullptr);
    EXPECT_EQ(moved.get(), nullptr);
}

TEST_F(ClassTest, SafePointersInAContainer) {
    // The container moves its elements when it grows or closes a gap, and each safe pointer must
    // stay attached to its object from its new place.
    Container<SafePtr<Class>> list;
    Class *objs[3] = {new TestDog, new TestAnimal, new Class};
    for (int i = 0; i < 25; i++) list.AddObject(objs[i % 3]);  // grows twice
    // Positions count from 1. Before the removal position p holds objs[(p - 1) % 3]; afterwards
    // everything moves down by one and it holds objs[p % 3].
    list.RemoveObjectAt(1);
    delete objs[1];
    // Position i now holds objs[i % 3]; those of objs[1] read null.
    for (int i = 1; i <= list.NumObjects(); i++) {
        // Of the 24 positions left, 1, 4, 7 and so on up to 22 pointed at the deleted object:
        // eight empty entries.
        Class *expect = (i % 3 == 1) ? nullptr : objs[i % 3];
        EXPECT_EQ(list.ObjectAt(i).get(), expect) << i;
    }
    // The list goes first, so the two deletes that follow find no safe pointers of the container
    // still attached.
    list.FreeObjectList();
    delete objs[0];
    delete objs[2];
}

TEST_F(ClassTest, CopiedObjectsKeepNoPointers) {
    TestDog dog;
    SafePtr<TestDog> p(&dog);
    {
        // A copy starts with no safe pointers of its own. If it took over the original's list, its
        // destructor would empty p.
        TestDog copy(dog);
        copy.legs = 3;
    }  // the copy's death must not clear pointers aimed at the original
    EXPECT_EQ(p.get(), &dog);
}

// The client program registers both listings.
TEST(ClassProgram, ClientRegistersTheListings) {
    tw::TempDir dir;
    dir.write(std::string(BASEGAME) + "/default.cfg", "// defaults\n");
    // developer must be 1 for the listings to print. The commands run in the order given, so the
    // tree's output comes ahead of the list's.
    auto r = tw::RunProgram(TARNWHEEL_PATH,
                            {"+set", "fs_basepath", dir.path(), "+set", "developer", "1", "+cl_classtree", "listener",
                             "+cl_classlist", "+quit"},
                            dir.path(), "", 20000);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // These two adjoining lines are the chain from Listener up to Class that cl_classtree prints.
    size_t tree = r.output.find("\nListener\nClass\n");
    ASSERT_NE(tree, std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nEvent\n", tree), std::string::npos) << r.output;  // only the list names it
    // The shared beginning of both command names covers cl_classtree and cl_classlist in one
    // search.
    EXPECT_EQ(r.output.find("Unknown command \"cl_class"), std::string::npos) << r.output;
}
