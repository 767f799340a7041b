// Script values: life cycle, setters, casts, sizes, pointer groups, and the
// in-place operators and indexing.
//
// A value that receives a new payload builds it before it releases the old
// one, so a value may be assigned from something it owns (an element of its
// own array, its own string) without reading freed memory. Errors are
// ScriptExceptions; where an operation is documented to clear its left
// operand on failure, it does so before throwing, and otherwise the operand
// keeps its value.

#include "objects/script_variable.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "objects/script_arrays.h"
#include "objects/script_exception.h"

/* -------------------------------------------------------------- helpers */

static const char *const typeNames[VAR_NUM_TYPES] = {
    "none",  "string",      "int",   "float", "char",    "const string", "listener", "ref",
    "array", "const array", "array", "array", "pointer", "vector",       "double",
};

// The smallest single-precision value that counts as true (bits 0x38D1B717).
static constexpr float TRUE_EPSILON = 0.0001f;

static bool IsIntOrFloat(int t) { return t == VAR_INT || t == VAR_FLOAT; }
static bool IsStringType(int t) { return t == VAR_STRING || t == VAR_CONST_STRING; }

// Float to int truncated toward zero; out of range (or NaN) gives the
// smallest int, as the processor's own conversion does.
static int32_t TruncateToInt(float f) {
    // The lower bound is the next float below -2147483648, so exactly -2147483648.0f still passes
    // and converts. The upper bound is the first float above the largest int. A NaN fails both
    // comparisons, which is why the test is a negated range and not two separate rejections.
    if (!(f > -2147483904.0f && f < 2147483648.0f)) return INT32_MIN;
    return (int32_t)f;
}

// The sum, difference and product are done unsigned because signed overflow is undefined. Script
// ints therefore wrap: 2147483647 + 1 gives -2147483648.
static int32_t WrapAdd(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
static int32_t WrapSub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
static int32_t WrapMul(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }

// The caller owns the three floats; once stored in a value, ClearInternal frees them with
// delete[].
static float *NewVector(float x, float y, float z) {
    float *v = new float[3];
    v[0] = x;
    v[1] = y;
    v[2] = z;
    return v;
}

// The names are static text, so a pointer taken here stays good after the value is cleared. The
// error paths rely on that.
const char *ScriptVariable::GetTypeName(int t) {
    if (t < 0 || t >= VAR_NUM_TYPES) return "unknown";
    return typeNames[t];
}

/* ----------------------------------------------------------- life cycle */

ScriptVariable::ScriptVariable(const ScriptVariable &other) : type(VAR_NONE) {
    // Assignment ends by releasing this value's old payload, so type and payload must already read
    // as an empty value.
    m_data.raw = 0;
    *this = other;
}

// Strings, vectors and listener lists are duplicated, arrays only gain a sharer, and a pointer
// joins the source's group. The finished copy is then moved in by TakeValue, which is where the
// old payload goes.
ScriptVariable &ScriptVariable::operator=(const ScriptVariable &other) {
    if (this == &other) return *this;

    // Copy into a fresh value first: other may live inside what this one
    // owns (an element of its array) and must outlast the copy.
    ScriptVariable fresh;
    fresh.type = other.type;
    switch (other.type) {
    case VAR_STRING:
        fresh.m_data.stringValue = new str(*other.m_data.stringValue);
        break;
    case VAR_LISTENER:
        fresh.m_data.listenerValue = new SafePtr<Listener>(*other.m_data.listenerValue);
        break;
    case VAR_ARRAY:
        fresh.m_data.arrayValue = other.m_data.arrayValue;
        // Both values now use one map, so a later store through either shows in both. With three
        // sharers the count is 2; two releases bring it to 0 and the third deletes the map.
        fresh.m_data.arrayValue->shareCount++;
        break;
    case VAR_CONST_ARRAY:
        fresh.m_data.constArrayValue = other.m_data.constArrayValue;
        fresh.m_data.constArrayValue->shareCount++;
        break;
    case VAR_LISTENER_LIST:
        // The list itself is copied, so adding to one value's list leaves the other's alone. The
        // safe list below copies just the SafePtr, and both values keep looking at the same list.
        fresh.m_data.containerValue = new ListenerList(*other.m_data.containerValue);
        break;
    case VAR_SAFE_LISTENER_LIST:
        fresh.m_data.safeContainerValue = new SafePtr<SafeListenerList>(*other.m_data.safeContainerValue);
        break;
    case VAR_POINTER:
        fresh.m_data.pointerValue = other.m_data.pointerValue;
        // The temporary is entered in the group under its own address; TakeValue later replaces
        // that entry with the address of the final holder.
        fresh.m_data.pointerValue->list.AddObject(&fresh);
        break;
    case VAR_VECTOR:
        fresh.m_data.vectorValue =
            NewVector(other.m_data.vectorValue[0], other.m_data.vectorValue[1], other.m_data.vectorValue[2]);
        break;
    default:
        // Ints, floats, chars, constant strings, refs, doubles and none
        // carry their payload as it is.
        fresh.m_data.raw = other.m_data.raw;
        break;
    }
    TakeValue(fresh);
    return *this;
}

// Releases the payload but leaves type as it was. Callers must set a new type straight away: a
// second call on an array or pointer would follow the zeroed payload.
void ScriptVariable::ClearInternal(void) {
    switch (type) {
    case VAR_STRING:
        delete m_data.stringValue;
        break;
    case VAR_LISTENER:
        delete m_data.listenerValue;
        break;
    case VAR_ARRAY:
        // A count of 0 means this is the last holder, so the test comes before the decrement.
        if (m_data.arrayValue->shareCount == 0) {
            delete m_data.arrayValue;
        } else {
            m_data.arrayValue->shareCount--;
        }
        break;
    case VAR_CONST_ARRAY:
        if (m_data.constArrayValue->shareCount == 0) {
            delete m_data.constArrayValue;
        } else {
            m_data.constArrayValue->shareCount--;
        }
        break;
    case VAR_LISTENER_LIST:
        delete m_data.containerValue;
        break;
    case VAR_SAFE_LISTENER_LIST:
        delete m_data.safeContainerValue;
        break;
    case VAR_POINTER: {
        ScriptPointerGroup *group = m_data.pointerValue;
        // This value leaves the group before the count is tested, so the last member to go frees
        // the group. Members hold no payload beyond their place in it.
        group->list.RemoveObject(this);
        if (group->list.NumObjects() == 0) delete group;
        break;
    }
    case VAR_VECTOR:
        delete[] m_data.vectorValue;
        break;
    default:
        break;
    }
    m_data.raw = 0;
}

void ScriptVariable::Clear(void) {
    ClearInternal();
    type = VAR_NONE;
}

// Moves the payload without copying and leaves other as none, so its destructor has nothing to
// free. The old payload is released before other is read, so other must not live inside it;
// callers pass a local value for that reason.
void ScriptVariable::TakeValue(ScriptVariable &other) {
    if (this == &other) return;
    ClearInternal();
    type = other.type;
    m_data = other.m_data;
    if (type == VAR_POINTER) {
        // The group lists its holders: this one holds it now, not other.
        Container<ScriptVariable *> &list = m_data.pointerValue->list;
        // Positions count from 1 and 0 means not found. Replacing the entry in place keeps the
        // group's size and order, and without it the group would still list other's address.
        int at = list.IndexOfObject(&other);
        if (at) *list.AddressOfObjectAt(at) = this;
    }
    other.type = VAR_NONE;
    other.m_data.raw = 0;
}

/* -------------------------------------------------------------- setters */

void ScriptVariable::setIntValue(int value) {
    ClearInternal();
    type = VAR_INT;
    m_data.intValue = value;
}

void ScriptVariable::setFloatValue(float value) {
    ClearInternal();
    type = VAR_FLOAT;
    m_data.floatValue = value;
}

void ScriptVariable::setCharValue(char value) {
    ClearInternal();
    type = VAR_CHAR;
    m_data.charValue = value;
}

// The new string is made first because value may be the very string this one owns, as when a value
// is set from its own text.
void ScriptVariable::setStringValue(const str &value) {
    str *s = new str(value);
    ClearInternal();
    type = VAR_STRING;
    m_data.stringValue = s;
}

void ScriptVariable::setConstStringValue(int index) {
    ClearInternal();
    type = VAR_CONST_STRING;
    m_data.constStringValue = index;
}

// The listener is held through a newly allocated SafePtr, so a null listener is still a value of
// type listener, not none. The SafePtr is deleted with the value.
void ScriptVariable::setListenerValue(Listener *value) {
    SafePtr<Listener> *p = new SafePtr<Listener>(value);
    ClearInternal();
    type = VAR_LISTENER;
    m_data.listenerValue = p;
}

void ScriptVariable::setNullListener(void) { setListenerValue(nullptr); }

void ScriptVariable::setVectorValue(const vec3_t value) {
    float *v = NewVector(value[0], value[1], value[2]);
    ClearInternal();
    type = VAR_VECTOR;
    m_data.vectorValue = v;
}

// A ref is a bare address: it adds no share and owns nothing, so the target must stay in place for
// as long as the ref is used.
void ScriptVariable::setRefValue(ScriptVariable *value) {
    ClearInternal();
    type = VAR_REF;
    m_data.refValue = value;
}

// Takes ownership of the list, which ClearInternal later deletes, so the caller must not free it
// or give it to a second value. Null turns the value into none.
void ScriptVariable::setListenerListValue(ListenerList *value) {
    if (!value) {
        Clear();
        return;
    }
    // Setting the list already held must do nothing, since the release below would delete it and
    // then store the dead pointer.
    if (type == VAR_LISTENER_LIST && m_data.containerValue == value) return;
    ClearInternal();
    type = VAR_LISTENER_LIST;
    m_data.containerValue = value;
}

// Unlike the plain list, this one is not owned: the value holds a SafePtr to it, and readers check
// for null each time because the list may be gone.
void ScriptVariable::setSafeListenerListValue(SafeListenerList *value) {
    if (!value) {
        Clear();
        return;
    }
    SafePtr<SafeListenerList> *p = new SafePtr<SafeListenerList>(value);
    ClearInternal();
    type = VAR_SAFE_LISTENER_LIST;
    m_data.safeContainerValue = p;
}

// Copies count elements into a new array with a share count of 0, meaning one holder. The copy
// precedes the release, so values may point into this value's present array.
void ScriptVariable::setConstArrayValue(const ScriptVariable *values, unsigned int count) {
    ScriptFixedArray *a = new ScriptFixedArray(values, (int)count);
    ClearInternal();
    type = VAR_CONST_ARRAY;
    m_data.constArrayValue = a;
}

// Starts a group with this value as its only member. Copies of the value join it through
// operator=, and setPointerValue or ClearPointer later resolves them all together.
void ScriptVariable::setPointer(void) {
    ScriptPointerGroup *group = new ScriptPointerGroup;
    ClearInternal();
    type = VAR_POINTER;
    m_data.pointerValue = group;
    group->list.AddObject(this);
}

bool ScriptVariable::IsNullListener(void) const {
    return type == VAR_LISTENER && !m_data.listenerValue->get();
}

/* ---------------------------------------------------------------- casts */

str ScriptVariable::stringValue(void) const {
    switch (type) {
    case VAR_NONE:
        return str("NIL");
    case VAR_STRING:
        return *m_data.stringValue;
    case VAR_INT:
        return str(m_data.intValue);
    case VAR_FLOAT:
        return str(m_data.floatValue);
    case VAR_CHAR:
        return str(m_data.charValue);
    case VAR_LISTENER: {
        Listener *l = m_data.listenerValue->get();
        if (!l) return str("NULL");
        str s("class '");
        s += l->getClassname();
        s += "'";
        return s;
    }
    case VAR_VECTOR: {
        // The longest float prints as 44 characters here: a sign, 39 digits, the point and 3
        // decimals. Three of them with the 6 fixed characters and the terminator take 139 bytes,
        // so the buffer is large enough.
        char buf[160];
        std::snprintf(buf, sizeof(buf), "( %.3f %.3f %.3f )", m_data.vectorValue[0], m_data.vectorValue[1],
                      m_data.vectorValue[2]);
        return str(buf);
    }
    default:
        throw ScriptException("Cannot cast '%s' to string", GetTypeName());
    }
}

float ScriptVariable::floatValue(void) const {
    switch (type) {
    case VAR_STRING:
    case VAR_CONST_STRING:
        // Text that does not start with a number gives 0 and no error, and trailing text is
        // ignored: "2.5abc" reads as 2.5.
        return (float)std::atof(stringValue().c_str());
    case VAR_INT:
        return (float)m_data.intValue;
    case VAR_FLOAT:
        return m_data.floatValue;
    default:
        throw ScriptException("Cannot cast '%s' to float", GetTypeName());
    }
}

int ScriptVariable::intValue(void) const {
    switch (type) {
    case VAR_STRING:
    case VAR_CONST_STRING:
        return std::atoi(stringValue().c_str());
    case VAR_INT:
        return m_data.intValue;
    case VAR_FLOAT:
        return TruncateToInt(m_data.floatValue);
    default:
        throw ScriptException("Cannot cast '%s' to int", GetTypeName());
    }
}

// Judges a string by its number, where booleanValue judges it by its length. "0" is false here and
// true there, and "0.5" is false here because atoi stops at the point.
bool ScriptVariable::booleanNumericValue(void) const {
    switch (type) {
    case VAR_STRING:
    case VAR_CONST_STRING:
        return std::atoi(stringValue().c_str()) != 0;
    case VAR_INT:
        return m_data.intValue != 0;
    case VAR_FLOAT:
        // The sign is dropped first, so -0.5 is true, while 0.00005 lies under the limit and is
        // false. A NaN fails the comparison and is false as well.
        return std::fabs(m_data.floatValue) >= TRUE_EPSILON;
    case VAR_LISTENER:
        return m_data.listenerValue->get() != nullptr;
    default:
        throw ScriptException("Cannot cast '%s' to boolean numeric", GetTypeName());
    }
}

bool ScriptVariable::booleanValue(void) const {
    switch (type) {
    case VAR_NONE:
        return false;
    case VAR_STRING:
        return m_data.stringValue->length() != 0;
    case VAR_INT:
        return m_data.intValue != 0;
    case VAR_FLOAT:
        return std::fabs(m_data.floatValue) >= TRUE_EPSILON;
    case VAR_CONST_STRING:
        return m_data.constStringValue != 1;
    case VAR_LISTENER:
        return m_data.listenerValue->get() != nullptr;
    // What is left has no empty state that counts as false: an array with no elements and a vector
    // of zeros are both true.
    default:
        return true;
    }
}

char ScriptVariable::charValue(void) const {
    switch (type) {
    case VAR_STRING:
    case VAR_CONST_STRING: {
        str s = stringValue();
        if (s.length() != 1) throw ScriptException("Cannot cast string not of length 1 to char");
        return s.c_str()[0];
    }
    case VAR_CHAR:
        return m_data.charValue;
    default:
        throw ScriptException("Cannot cast '%s' to char", GetTypeName());
    }
}

ScriptVector ScriptVariable::vectorValue(void) const {
    ScriptVector v = {0, 0, 0};
    switch (type) {
    case VAR_STRING:
    case VAR_CONST_STRING: {
        str s = stringValue();
        const char *text = s.c_str();
        if (!*text) throw ScriptException("cannot cast empty string to vector");
        bool paren = text[0] == '(';
        // The space-separated form is tried first, then the comma form. "1, 2, 3" stops the first
        // scan after one number and the second reads all three. A scan succeeds once three numbers
        // are read, so the closing bracket is not enforced and the "( 1.000 2.000 3.000 )" that
        // stringValue prints reads back.
        if (std::sscanf(text, paren ? "(%f %f %f)" : "%f %f %f", &v.x, &v.y, &v.z) != 3 &&
            std::sscanf(text, paren ? "(%f, %f, %f)" : "%f, %f, %f", &v.x, &v.y, &v.z) != 3)
            throw ScriptException("Couldn't convert string to vector - malformed string '%s'", text);
        return v;
    }
    case VAR_LISTENER:
        // Both paths throw; the test only picks the message, so a null listener is reported as
        // NULL and not by its type.
        if (!m_data.listenerValue->get()) throw ScriptException("Cannot cast NULL to vector");
        throw ScriptException("Cannot cast '%s' to vector", GetTypeName());
    case VAR_VECTOR:
        v.x = m_data.vectorValue[0];
        v.y = m_data.vectorValue[1];
        v.z = m_data.vectorValue[2];
        return v;
    default:
        throw ScriptException("Cannot cast '%s' to vector", GetTypeName());
    }
}

Listener *ScriptVariable::listenerValue(void) const {
    if (type != VAR_LISTENER) throw ScriptException("Cannot cast '%s' to listener", GetTypeName());
    return m_data.listenerValue->get();
}

// Reads a listener without changing the value. An element of a fixed array must itself be a
// listener or the inner cast throws, and a map array is refused because its entries are found by
// key and not by position.
Listener *ScriptVariable::listenerAt(int index) const {
    switch (type) {
    case VAR_CONST_ARRAY: {
        ScriptFixedArray *a = m_data.constArrayValue;
        if (index < 1 || index > a->Size()) throw ScriptException("array index %d out of range", index);
        return (*a)[index].listenerValue();
    }
    case VAR_LISTENER_LIST:
        return m_data.containerValue->ObjectAt(index).get();
    case VAR_SAFE_LISTENER_LIST: {
        SafeListenerList *list = m_data.safeContainerValue->get();
        if (!list) throw ScriptException("array index %d out of range", index);
        return list->ObjectAt(index).get();
    }
    default:
        throw ScriptException("Cannot cast '%s' to listener", GetTypeName());
    }
}

/* ------------------------------------------------- in-place conversions */

void ScriptVariable::castString(void) { setStringValue(stringValue()); }
// The converted value is worked out before the setter runs, so a cast that throws leaves the old
// value whole.
void ScriptVariable::castFloat(void) { setFloatValue(floatValue()); }
void ScriptVariable::castInteger(void) { setIntValue(intValue()); }
// booleanValue has an answer for each type, so this yields int 0 or 1 where the numeric casts may
// refuse.
void ScriptVariable::castBoolean(void) { setIntValue(booleanValue() ? 1 : 0); }

// Builds a separate fixed array and then swaps it in. Other values that share a map keep that map,
// and later stores into the new array do not reach them. A value already of this type is left
// alone and stays shared.
void ScriptVariable::castConstArrayValue(void) {
    ScriptFixedArray *array = nullptr;
    switch (type) {
    case VAR_CONST_ARRAY:
        return;
    case VAR_NONE:
        throw ScriptException("cannot cast NIL to an array");
    case VAR_POINTER:
        // The whole group becomes none, this value included, before the error is thrown.
        ClearPointer();
        throw ScriptException("cannot cast NIL to an array");
    case VAR_ARRAY: {
        con_map<ScriptVariable, ScriptVariable> &map = m_data.arrayValue->arrayValue;
        // The array cannot grow and its indexing is unchecked, so it is sized from the entry count
        // before the walk. The values are kept in the order the walk yields them and the keys are
        // dropped.
        array = new ScriptFixedArray((int)map.NumEntries());
        con_map_enum<ScriptVariable, ScriptVariable> walk(map);
        int i = 1;
        while (ScriptVariable *value = walk.NextValue()) (*array)[i++] = *value;
        break;
    }
    case VAR_LISTENER_LIST: {
        ListenerList *list = m_data.containerValue;
        array = new ScriptFixedArray(list->NumObjects());
        for (int i = 1; i <= list->NumObjects(); i++) (*array)[i].setListenerValue(list->ObjectAt(i));
        break;
    }
    case VAR_SAFE_LISTENER_LIST: {
        SafeListenerList *list = m_data.safeContainerValue->get();
        // A list that has gone away counts as empty and gives an array of size 0, not an error.
        int n = list ? list->NumObjects() : 0;
        array = new ScriptFixedArray(n);
        for (int i = 1; i <= n; i++) (*array)[i].setListenerValue(list->ObjectAt(i));
        break;
    }
    default:
        // Any other value becomes element 1 of a one-element array: int 7 turns into an array
        // holding 7. It is copied in while this value still owns its payload.
        array = new ScriptFixedArray(this, 1);
        break;
    }
    // The cases above read from the old payload, so it can be released only once the array is
    // complete.
    ClearInternal();
    type = VAR_CONST_ARRAY;
    m_data.constArrayValue = array;
}

/* --------------------------------------------------- sizes and printing */

int ScriptVariable::size(void) const {
    switch (type) {
    case VAR_STRING:
    case VAR_CONST_STRING:
        return (int)stringValue().length();
    case VAR_LISTENER:
        return m_data.listenerValue->get() ? 1 : 0;
    case VAR_NONE:
    case VAR_POINTER:
        return -1;
    default:
        return arraysize();
    }
}

// A string or listener counts as a single element here, so "abc" gives 1 where size gives 3, and a
// null listener gives 1 where size gives 0.
int ScriptVariable::arraysize(void) const {
    switch (type) {
    case VAR_ARRAY:
        return (int)m_data.arrayValue->arrayValue.NumEntries();
    case VAR_CONST_ARRAY:
        return m_data.constArrayValue->Size();
    case VAR_LISTENER_LIST:
        return m_data.containerValue->NumObjects();
    case VAR_SAFE_LISTENER_LIST: {
        SafeListenerList *list = m_data.safeContainerValue->get();
        return list ? list->NumObjects() : 0;
    }
    case VAR_NONE:
    case VAR_POINTER:
        return -1;
    default:
        return 1;
    }
}

// Writes no newline. Types with no readable form print a type name or "unknown", so this can print
// values for which stringValue throws.
void ScriptVariable::PrintValue(void) const {
    switch (type) {
    case VAR_NONE:
        std::printf("None");
        break;
    case VAR_STRING:
        std::printf("%s", m_data.stringValue->c_str());
        break;
    case VAR_INT:
        std::printf("%d", m_data.intValue);
        break;
    case VAR_FLOAT:
        std::printf("%f", m_data.floatValue);
        break;
    case VAR_CHAR:
        std::printf("%c", m_data.charValue);
        break;
    case VAR_LISTENER:
        std::printf("<Listener>%p", static_cast<void *>(m_data.listenerValue->get()));
        break;
    case VAR_REF:
    case VAR_ARRAY:
    case VAR_CONST_ARRAY:
    case VAR_LISTENER_LIST:
    case VAR_SAFE_LISTENER_LIST:
    case VAR_POINTER:
        std::printf("type: %s", GetTypeName());
        break;
    case VAR_VECTOR:
        std::printf("( %f %f %f )", m_data.vectorValue[0], m_data.vectorValue[1], m_data.vectorValue[2]);
        break;
    default:
        std::printf("unknown");
        break;
    }
}

// Decides which values can be map keys: strings hash by their text and ints hash to themselves.
// Anything else throws, which is how a store with a bad key fails.
int ScriptVariable::HashCode(void) const {
    switch (type) {
    case VAR_STRING:
        return ::HashCode(*m_data.stringValue);
    case VAR_CONST_STRING:
        return ::HashCode(stringValue());  // the cast refuses it
    case VAR_INT:
        return m_data.intValue;
    default:
        // Building the message can itself throw. A float or none is reported as a bad hash value,
        // but an array key fails in stringValue and reports that cast's error.
        throw ScriptException("Bad hash code value: %s", stringValue().c_str());
    }
}

/* ------------------------------------------------------- pointer groups */

void ScriptVariable::setPointerValue(const ScriptVariable &value) {
    // A value outside any group has nobody to share with, so this is then a plain assignment.
    if (type != VAR_POINTER) {
        *this = value;
        return;
    }
    ScriptPointerGroup *group = m_data.pointerValue;
    if (value.type == VAR_POINTER && value.m_data.pointerValue == group) return;  // already that value

    // The value is copied first: assigning the members may release what it
    // lives in.
    ScriptVariable copy;
    const ScriptVariable *source = &value;
    // An ordinary value is copied, but a pointer from another group is used directly, and each
    // member then joins that other group through its assignment.
    if (value.type != VAR_POINTER) {
        copy = value;
        source = &copy;
    }
    // This value is in the list too and gets its result here. If a, b and c share a group and a is
    // set to 5, all three become int 5.
    for (int i = group->list.NumObjects(); i > 0; i--) {
        ScriptVariable *member = group->list.ObjectAt(i);
        // Type and payload are reset by hand because Clear would remove the member from the list
        // being walked and delete the group with the last one.
        member->type = VAR_NONE;
        member->m_data.raw = 0;
        *member = *source;
    }
    delete group;
}

// Sets every member to none, this one included, and frees the group. Members are reset directly
// for the same reason as in setPointerValue.
void ScriptVariable::ClearPointer(void) {
    if (type != VAR_POINTER) return;
    ScriptPointerGroup *group = m_data.pointerValue;
    for (int i = group->list.NumObjects(); i > 0; i--) {
        ScriptVariable *member = group->list.ObjectAt(i);
        member->type = VAR_NONE;
        member->m_data.raw = 0;
    }
    delete group;
}

/* ----------------------------------------------------------- arithmetic */

enum { OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MOD };
// Indexed by the operation code, so the order must match the enum above. The bitwise and
// comparison name tables follow the same rule.
static const char *const arithmeticNames[] = {"+", "-", "*", "/", "%"};

void ScriptVariable::IncompatibleTypes(const char *op, const ScriptVariable &value) {
    // Both names are fetched before Clear, which would turn the left type into none, and the right
    // one too when a value is combined with itself. The call always throws, so callers do not go
    // on past it.
    const char *left = GetTypeName();
    const char *right = value.GetTypeName();
    Clear();
    throw ScriptException("binary '%s' applied to incompatible types '%s' and '%s'", op, left, right);
}

// Throws without clearing, so the left operand keeps its value, unlike after a type mismatch.
[[noreturn]] static void DivisionByZero(void) { throw ScriptException("Division by zero error\n"); }

// Callers test for a zero divisor first. The remainder takes the sign of the left operand, as int
// % does: -7 and 3 give -1.
static float FloatOp(int op, float a, float b) {
    switch (op) {
    case OP_ADD:
        return a + b;
    case OP_SUB:
        return a - b;
    case OP_MUL:
        return a * b;
    case OP_DIV:
        return a / b;
    default:
        return std::fmod(a, b);
    }
}

void ScriptVariable::ArithmeticOp(int op, const ScriptVariable &value) {
    int lt = type, rt = value.type;

    // Concatenation: a string on one side, a printable value on the other.
    auto printable = [](int t) {
        return t == VAR_STRING || t == VAR_INT || t == VAR_FLOAT || t == VAR_CHAR || t == VAR_CONST_STRING ||
               t == VAR_LISTENER || t == VAR_VECTOR;
    };
    // Tested before the number cases, so an int plus a string joins text: 5 + "a" is "5a". Only +
    // does this; a string with any other operator falls through to the type error.
    if (op == OP_ADD && ((IsStringType(lt) && printable(rt)) || (IsStringType(rt) && printable(lt)))) {
        // The text is built apart from both operands, so a failing cast on the right leaves the
        // left one unchanged and a string can be added to itself.
        str text = stringValue();
        text += value.stringValue();
        setStringValue(text);
        return;
    }

    if (lt == VAR_INT && rt == VAR_INT) {
        int32_t a = m_data.intValue, b = value.m_data.intValue, r;
        switch (op) {
        case OP_ADD:
            r = WrapAdd(a, b);
            break;
        case OP_SUB:
            r = WrapSub(a, b);
            break;
        case OP_MUL:
            r = WrapMul(a, b);
            break;
        case OP_DIV:
            if (!b) DivisionByZero();
            r = (b == -1) ? WrapSub(0, a) : a / b;  // the smallest int / -1 wraps
            break;
        default:
            if (!b) DivisionByZero();
            // Anything modulo -1 is 0, and answering directly avoids the smallest int % -1, whose
            // quotient does not fit an int.
            r = (b == -1) ? 0 : a % b;
            break;
        }
        m_data.intValue = r;
        return;
    }

    // Once a float is involved both sides are floats and so is the result. Ints beyond 16777216
    // may be rounded: 16777217 + 0.0 gives 16777216.
    if (IsIntOrFloat(lt) && IsIntOrFloat(rt)) {
        float a = lt == VAR_INT ? (float)m_data.intValue : m_data.floatValue;
        float b = rt == VAR_INT ? (float)value.m_data.intValue : value.m_data.floatValue;
        if ((op == OP_DIV || op == OP_MOD) && b == 0.0f) DivisionByZero();
        setFloatValue(FloatOp(op, a, b));
        return;
    }

    // The test on op relies on the enum placing multiply, divide and modulo after add and
    // subtract. A vector plus or minus a number is a type error.
    if (lt == VAR_VECTOR && IsIntOrFloat(rt) && op >= OP_MUL) {
        float n = rt == VAR_INT ? (float)value.m_data.intValue : value.m_data.floatValue;
        if (op != OP_MUL && n == 0.0f) DivisionByZero();
        for (int i = 0; i < 3; i++) m_data.vectorValue[i] = FloatOp(op, m_data.vectorValue[i], n);
        return;
    }

    if (IsIntOrFloat(lt) && rt == VAR_VECTOR && op >= OP_MUL) {
        float n = lt == VAR_INT ? (float)m_data.intValue : m_data.floatValue;
        if (op != OP_MUL && n == 0.0f) DivisionByZero();
        const float *r = value.m_data.vectorValue;
        vec3_t out;
        // The vector's components are the left operand even though the number was written first,
        // so 2 / ( 4 6 8 ) gives ( 2 3 4 ).
        for (int i = 0; i < 3; i++) out[i] = op == OP_MUL ? r[i] * n : FloatOp(op, r[i], n);
        setVectorValue(out);
        return;
    }

    if (lt == VAR_VECTOR && rt == VAR_VECTOR) {
        float *l = m_data.vectorValue;
        const float *r = value.m_data.vectorValue;
        // Multiplying two vectors gives their dot product, so the value changes type to float: ( 1
        // 2 3 ) * ( 4 5 6 ) is 32. The other operators work by component and keep a vector, as in
        // ( 8 9 5 ) / ( 2 0 5 ) giving ( 4 9 1 ).
        if (op == OP_MUL) {
            setFloatValue(l[0] * r[0] + l[1] * r[1] + l[2] * r[2]);
            return;
        }
        vec3_t out;
        for (int i = 0; i < 3; i++) {
            // Components over 0 stay as they are: never an error.
            out[i] = ((op == OP_DIV || op == OP_MOD) && r[i] == 0.0f) ? l[i] : FloatOp(op, l[i], r[i]);
        }
        for (int i = 0; i < 3; i++) l[i] = out[i];
        return;
    }

    IncompatibleTypes(arithmeticNames[op], value);
}

void ScriptVariable::operator+=(const ScriptVariable &value) { ArithmeticOp(OP_ADD, value); }
void ScriptVariable::operator-=(const ScriptVariable &value) { ArithmeticOp(OP_SUB, value); }
void ScriptVariable::operator*=(const ScriptVariable &value) { ArithmeticOp(OP_MUL, value); }
void ScriptVariable::operator/=(const ScriptVariable &value) { ArithmeticOp(OP_DIV, value); }
void ScriptVariable::operator%=(const ScriptVariable &value) { ArithmeticOp(OP_MOD, value); }

/* -------------------------------------------------------------- bitwise */

enum { OP_AND, OP_OR, OP_XOR, OP_SHL, OP_SHR };
static const char *const bitwiseNames[] = {"&", "|", "^", "<<", ">>"};

// Nothing is converted: a float or numeric string on either side clears the left operand and
// throws.
void ScriptVariable::IntOp(int op, const ScriptVariable &value) {
    if (type != VAR_INT || value.type != VAR_INT) IncompatibleTypes(bitwiseNames[op], value);
    int32_t a = m_data.intValue, b = value.m_data.intValue;
    switch (op) {
    case OP_AND:
        a &= b;
        break;
    case OP_OR:
        a |= b;
        break;
    case OP_XOR:
        a ^= b;
        break;
    case OP_SHL:
        // Only the low five bits of the count are used, so a shift by 33 moves one place and a
        // shift by -1 moves 31. Shifting unsigned lets bits pass into the sign bit.
        a = (int32_t)((uint32_t)a << (b & 31));
        break;
    default:
        a >>= (b & 31);  // keeps the sign
        break;
    }
    m_data.intValue = a;
}

void ScriptVariable::operator&=(const ScriptVariable &value) { IntOp(OP_AND, value); }
void ScriptVariable::operator|=(const ScriptVariable &value) { IntOp(OP_OR, value); }
void ScriptVariable::operator^=(const ScriptVariable &value) { IntOp(OP_XOR, value); }
void ScriptVariable::operator<<=(const ScriptVariable &value) { IntOp(OP_SHL, value); }
void ScriptVariable::operator>>=(const ScriptVariable &value) { IntOp(OP_SHR, value); }

/* ---------------------------------------------------------- comparisons */

enum { CMP_LT, CMP_LE, CMP_GT, CMP_GE };
static const char *const compareNames[] = {"<", "<=", ">", ">="};

template <class T>
static bool Relation(int op, T a, T b) {
    switch (op) {
    case CMP_LT:
        return a < b;
    case CMP_LE:
        return a <= b;
    case CMP_GT:
        return a > b;
    default:
        return a >= b;
    }
}

// Replaces the left operand with int 1 or 0. Only numbers have an order, so comparing strings with
// < clears the left side and throws.
void ScriptVariable::CompareOp(int op, const ScriptVariable &value) {
    if (!IsIntOrFloat(type) || !IsIntOrFloat(value.type)) IncompatibleTypes(compareNames[op], value);
    bool holds;
    // Two ints are compared exactly. Against a float the int is rounded first, so 16777217 is
    // greater than int 16777216 but not greater than float 16777216.0. A NaN makes each of the
    // four relations false.
    if (type == VAR_INT && value.type == VAR_INT) {
        holds = Relation(op, m_data.intValue, value.m_data.intValue);
    } else {
        float a = type == VAR_INT ? (float)m_data.intValue : m_data.floatValue;
        float b = value.type == VAR_INT ? (float)value.m_data.intValue : value.m_data.floatValue;
        holds = Relation(op, a, b);
    }
    setIntValue(holds ? 1 : 0);
}

void ScriptVariable::CompareLess(const ScriptVariable &value) { CompareOp(CMP_LT, value); }
void ScriptVariable::CompareLessEqual(const ScriptVariable &value) { CompareOp(CMP_LE, value); }
void ScriptVariable::CompareGreater(const ScriptVariable &value) { CompareOp(CMP_GT, value); }
void ScriptVariable::CompareGreaterEqual(const ScriptVariable &value) { CompareOp(CMP_GE, value); }

bool ScriptVariable::operator==(const ScriptVariable &value) const {
    int lt = type, rt = value.type;
    if (lt == VAR_NONE && rt == VAR_NONE) return true;
    if (lt == VAR_CONST_STRING && rt == VAR_CONST_STRING)
        return m_data.constStringValue == value.m_data.constStringValue;

    auto printable = [](int t) {
        return t == VAR_STRING || t == VAR_CONST_STRING || t == VAR_INT || t == VAR_FLOAT || t == VAR_CHAR ||
               t == VAR_LISTENER || t == VAR_VECTOR;
    };
    // With a string on one side the two are compared as text, so "5" equals int 5. None has no
    // text for this purpose and is not equal to any string.
    if ((IsStringType(lt) && printable(rt)) || (IsStringType(rt) && printable(lt)))
        return stringValue() == value.stringValue();

    if (lt == VAR_INT && rt == VAR_INT) return m_data.intValue == value.m_data.intValue;
    if (IsIntOrFloat(lt) && IsIntOrFloat(rt)) {
        float a = lt == VAR_INT ? (float)m_data.intValue : m_data.floatValue;
        float b = rt == VAR_INT ? (float)value.m_data.intValue : value.m_data.floatValue;
        // Float equality is exact and does not use the tolerance of the boolean casts.
        return a == b;
    }
    // Listeners are compared by identity, so two null listeners are equal.
    if (lt == VAR_LISTENER && rt == VAR_LISTENER)
        return m_data.listenerValue->get() == value.m_data.listenerValue->get();
    if (lt == VAR_VECTOR && rt == VAR_VECTOR) {
        const float *a = m_data.vectorValue, *b = value.m_data.vectorValue;
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    }
    // A pair of types with no rule is simply unequal, where the ordering operators would throw.
    return false;
}

/* ---------------------------------------------------------------- unary */

void ScriptVariable::Step(int delta) {
    // Ints wrap and none stays none. Stepping a pointer turns its whole group into none. Other
    // types go through intValue and become ints, so "41" stepped by 1 is int 42, and a type that
    // cast refuses throws with its value kept.
    switch (type) {
    case VAR_INT:
        m_data.intValue = WrapAdd(m_data.intValue, delta);
        break;
    case VAR_FLOAT:
        m_data.floatValue += (float)delta;
        break;
    case VAR_NONE:
        break;
    case VAR_POINTER:
        ClearPointer();
        break;
    default:
        setIntValue(WrapAdd(intValue(), delta));
        break;
    }
}

// The step comes before the copy, so the returned value is the new one: from 4, both the variable
// and the result are 5.
ScriptVariable ScriptVariable::operator++(int) {
    Step(1);
    return *this;
}

ScriptVariable ScriptVariable::operator--(int) {
    Step(-1);
    return *this;
}

void ScriptVariable::Negate(void) {
    switch (type) {
    case VAR_INT:
        // The smallest int has no positive counterpart and stays as it is.
        m_data.intValue = WrapSub(0, m_data.intValue);
        break;
    case VAR_FLOAT:
        m_data.floatValue = -m_data.floatValue;
        break;
    default:
        // Goes through the int cast, so the string "2.5" becomes int -2.
        setIntValue(WrapSub(0, intValue()));
        break;
    }
}

void ScriptVariable::Complement(void) {
    if (type == VAR_INT) {
        m_data.intValue = ~m_data.intValue;
        return;
    }
    // A value that is not an int is read as a float and its raw bits are flipped, so 1.0, bits
    // 0x3F800000, becomes 0xC07FFFFF, about -4. The bits are moved with memcpy because reading a
    // float through an int pointer is undefined.
    float f = floatValue();
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    bits = ~bits;
    std::memcpy(&f, &bits, sizeof(f));
    setFloatValue(f);
}

/* ------------------------------------------------------------- indexing */

void ScriptVariable::IndexInPlace(const ScriptVariable &index) {
    // Replaces the value with its own element. Strings and vectors count from 0, listeners, fixed
    // arrays and lists from 1. On a bad index, strings, listeners and vectors are cleared before
    // the throw, while fixed arrays and lists keep their value.
    switch (type) {
    case VAR_NONE:
        return;
    case VAR_STRING:
    case VAR_CONST_STRING: {
        int i = index.intValue();
        str s = stringValue();
        if (i < 0 || (size_t)i >= s.length()) {
            Clear();
            throw ScriptException("String index %d out of range", i);
        }
        setCharValue(s.c_str()[i]);
        return;
    }
    case VAR_LISTENER: {
        int i = index.intValue();
        // A single listener acts as a list of one: index 1 is the listener itself, so the value is
        // left as it stands.
        if (i != 1) {
            Clear();
            throw ScriptException("array index %d out of range", i);
        }
        return;
    }
    case VAR_ARRAY: {
        ScriptVariable element;
        // find does not add the key, so reading a missing one gives none and leaves a shared map
        // unchanged. The element is copied out because TakeValue may release the last hold on the
        // map it lives in.
        if (ScriptVariable *found = m_data.arrayValue->arrayValue.find(index)) element = *found;
        TakeValue(element);
        return;
    }
    case VAR_CONST_ARRAY: {
        int i = index.intValue();
        ScriptFixedArray *a = m_data.constArrayValue;
        if (i < 1 || i > a->Size()) throw ScriptException("array index %d out of range", i);
        // Copied before the move for the same reason: this value may be the array's last holder.
        ScriptVariable element((*a)[i]);
        TakeValue(element);
        return;
    }
    case VAR_LISTENER_LIST:
    case VAR_SAFE_LISTENER_LIST: {
        int i = index.intValue();
        ListenerList *list = nullptr;
        if (type == VAR_LISTENER_LIST) {
            list = m_data.containerValue;
        } else if (SafeListenerList *holder = m_data.safeContainerValue->get()) {
            list = &holder->value;
        }
        // A list that has gone away is reported like an index out of range.
        if (!list || i < 1 || i > list->NumObjects()) throw ScriptException("array index %d out of range", i);
        setListenerValue(list->ObjectAt(i));
        return;
    }
    case VAR_VECTOR: {
        int i = index.intValue();
        if (i < 0 || i > 2) {
            Clear();
            throw ScriptException("Vector index '%d' out of range", i);
        }
        setFloatValue(m_data.vectorValue[i]);
        return;
    }
    default: {
        // The name must be read before Clear sets the type to none.
        const char *name = GetTypeName();
        Clear();
        throw ScriptException("[] applied to invalid type '%s'", name);
    }
    }
}

void ScriptVariable::StoreAt(const ScriptVariable &index, const ScriptVariable &value) {
    switch (type) {
    case VAR_NONE: {
        ScriptMapArray *array = new ScriptMapArray;
        // Storing none in none still makes an array, but an empty one, and the key is not looked
        // at. Otherwise the array is attached only after the store has worked, so a key that
        // cannot be hashed leaves this value none and the new array freed.
        if (value.type != VAR_NONE) {
            try {
                (*array)[index] = value;
            } catch (...) {
                delete array;
                throw;
            }
        }
        type = VAR_ARRAY;
        m_data.arrayValue = array;
        return;
    }
    case VAR_STRING:
    case VAR_CONST_STRING: {
        int i = index.intValue();
        str s = stringValue();
        if (i < 0 || (size_t)i >= s.length()) throw ScriptException("String index '%d' out of range", i);
        // The new character must come from a char or a one-character string. The edit is made on a
        // copy, so a failed cast leaves the text unchanged; storing "b" at 0 in "cat" gives "bat".
        s[i] = value.charValue();
        setStringValue(s);
        return;
    }
    // A store on the ref itself is ignored; StoreThroughRef is the way to reach its target.
    case VAR_REF:
        return;
    case VAR_ARRAY:
        // Storing none deletes the key, so the array's size drops by one if the key was there. As
        // the map is shared, values that copied this array see the change too.
        if (value.type == VAR_NONE) {
            m_data.arrayValue->arrayValue.Remove(index);
        } else {
            (*m_data.arrayValue)[index] = value;
        }
        return;
    case VAR_CONST_ARRAY: {
        int i = index.intValue();
        ScriptFixedArray *a = m_data.constArrayValue;
        // The array never grows, so an index past its size is an error. Storing none here just
        // makes that element none.
        if (i < 1 || i > a->Size()) throw ScriptException("array index %d out of range", i);
        (*a)[i] = value;
        return;
    }
    case VAR_VECTOR: {
        int i = index.intValue();
        if (i < 0 || i > 2) throw ScriptException("Vector index '%d' out of range", i);
        m_data.vectorValue[i] = value.floatValue();
        return;
    }
    default:
        throw ScriptException("[] applied to invalid type '%s'\n", GetTypeName());
    }
}

// Gives a place to write to, adding a missing map key as none and turning a none value into a map.
// Strings and vectors throw because their parts are not script values. The reference is good only
// while the element stays in its array.
ScriptVariable &ScriptVariable::ElementForWrite(const ScriptVariable &index) {
    switch (type) {
    case VAR_NONE: {
        ScriptMapArray *array = new ScriptMapArray;
        ScriptVariable *element;
        try {
            // A key that cannot be hashed throws here, before this value is touched, so it stays
            // none.
            element = &(*array)[index];
        } catch (...) {
            delete array;
            throw;
        }
        type = VAR_ARRAY;
        m_data.arrayValue = array;
        return *element;
    }
    case VAR_ARRAY:
        return (*m_data.arrayValue)[index];
    case VAR_CONST_ARRAY: {
        int i = index.intValue();
        ScriptFixedArray *a = m_data.constArrayValue;
        if (i < 1 || i > a->Size()) throw ScriptException("array index %d out of range", i);
        return (*a)[i];
    }
    default:
        throw ScriptException("[] applied to invalid type '%s'", GetTypeName());
    }
}

void ScriptVariable::StoreThroughRef(const ScriptVariable &index, const ScriptVariable &value) {
    // A value that is not a ref, or a ref to nothing, makes the store a silent no-op.
    if (type == VAR_REF && m_data.refValue) m_data.refValue->StoreAt(index, value);
}

void ScriptVariable::RefToElement(const ScriptVariable &index) {
    // Moves the ref one level down, creating arrays as needed. Starting from a ref to a, steps
    // with 1 and 2 followed by StoreThroughRef with 3 write a[1][2][3]. If the lookup throws, the
    // ref keeps its old target.
    if (type == VAR_REF && m_data.refValue) m_data.refValue = &m_data.refValue->ElementForWrite(index);
}
