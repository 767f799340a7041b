// ScriptVariable: the tagged value of the object system.
//
// Every event argument is one, and the same type is key and value of script
// arrays. A value is a type tag and one 8-byte payload; strings, listeners,
// lists and vectors live in separate heap objects that the value owns
// (string, listener, lists, vector) or shares (map and fixed arrays by a
// share count, pointer values by a group of the variables that hold them).
// Bad conversions and operators throw ScriptException with the type names
// of GetTypeName.
//
// Ints wrap in 32 bits, including the quotient of the smallest int by -1;
// floats too large for an int convert to the smallest int.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "objects/container.h"
#include "objects/listener.h"
#include "objects/safeptr.h"
#include "objects/str.h"

class ScriptMapArray;
class ScriptFixedArray;
class ScriptPointerGroup;
template <class Type> class ContainerClass;

enum ScriptVariableType : uint8_t {
    VAR_NONE,
    VAR_STRING,
    VAR_INT,
    VAR_FLOAT,
    VAR_CHAR,
    VAR_CONST_STRING,
    VAR_LISTENER,
    VAR_REF,
    VAR_ARRAY,
    VAR_CONST_ARRAY,
    VAR_LISTENER_LIST,
    VAR_SAFE_LISTENER_LIST,
    VAR_POINTER,
    VAR_VECTOR,
    VAR_DOUBLE,
    VAR_NUM_TYPES
};

using ListenerList = Container<SafePtr<Listener>>;
using SafeListenerList = ContainerClass<SafePtr<Listener>>;

struct ScriptVector {
    float x, y, z;
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};

class ScriptVariable {
public:
    // --- life cycle ---
    ScriptVariable() : type(VAR_NONE) { m_data.raw = 0; }
    ScriptVariable(const ScriptVariable &other);
    ~ScriptVariable() { ClearInternal(); }
    ScriptVariable &operator=(const ScriptVariable &other);

    void ClearInternal(void);
    void Clear(void);
    void TakeValue(ScriptVariable &other);

    ScriptVariableType GetType(void) const { return (ScriptVariableType)type; }
    static const char *GetTypeName(int type);
    const char *GetTypeName(void) const { return GetTypeName(type); }

    // --- setters (each clears the previous value) ---
    void setIntValue(int value);
    void setFloatValue(float value);
    void setCharValue(char value);
    void setStringValue(const str &value);
    void setConstStringValue(int index);
    void setListenerValue(Listener *value);
    void setNullListener(void);
    void setVectorValue(const vec3_t value);
    void setRefValue(ScriptVariable *value);
    void setListenerListValue(ListenerList *value);  // takes ownership
    void setSafeListenerListValue(SafeListenerList *value);
    void setConstArrayValue(const ScriptVariable *values, unsigned int count);
    void setPointer(void);
    void SetIntZero(void) { setIntValue(0); }
    void SetIntOne(void) { setIntValue(1); }

    // --- type tests ---
    bool IsNumber(void) const { return type == VAR_INT || type == VAR_FLOAT; }
    bool IsString(void) const { return type == VAR_STRING || type == VAR_CONST_STRING; }
    bool IsListener(void) const { return type == VAR_LISTENER; }
    bool IsNullListener(void) const;
    bool IsVector(void) const { return type == VAR_VECTOR; }
    bool IsList(void) const {
        return type == VAR_CONST_ARRAY || type == VAR_LISTENER_LIST || type == VAR_SAFE_LISTENER_LIST;
    }

    // --- casts (the value stays as it is) ---
    str stringValue(void) const;
    float floatValue(void) const;
    int intValue(void) const;
    bool booleanNumericValue(void) const;
    bool booleanValue(void) const;
    char charValue(void) const;
    ScriptVector vectorValue(void) const;
    Listener *listenerValue(void) const;
    Listener *listenerAt(int index) const;
    ScriptVariable *refValue(void) const { return type == VAR_REF ? m_data.refValue : nullptr; }

    // --- in-place conversions ---
    void castString(void);
    void castFloat(void);
    void castInteger(void);
    void castBoolean(void);
    void castConstArrayValue(void);

    // --- sizes and printing ---
    int size(void) const;
    int arraysize(void) const;
    void PrintValue(void) const;

    // Key hash of script arrays: strings by text, ints by value.
    int HashCode(void) const;

    // --- pointer groups ---
    void setPointerValue(const ScriptVariable &value);
    void ClearPointer(void);

    // --- arithmetic and bitwise, in place on the left operand ---
    void operator+=(const ScriptVariable &value);
    void operator-=(const ScriptVariable &value);
    void operator*=(const ScriptVariable &value);
    void operator/=(const ScriptVariable &value);
    void operator%=(const ScriptVariable &value);
    void operator&=(const ScriptVariable &value);
    void operator|=(const ScriptVariable &value);
    void operator^=(const ScriptVariable &value);
    void operator<<=(const ScriptVariable &value);
    void operator>>=(const ScriptVariable &value);

    // --- comparisons in place: the left operand becomes int 0 or 1 ---
    void CompareLess(const ScriptVariable &value);
    void CompareLessEqual(const ScriptVariable &value);
    void CompareGreater(const ScriptVariable &value);
    void CompareGreaterEqual(const ScriptVariable &value);

    bool operator==(const ScriptVariable &value) const;
    bool operator!=(const ScriptVariable &value) const { return !(*this == value); }

    // --- unary (the steps answer a copy of the new value) ---
    ScriptVariable operator++(int);
    ScriptVariable operator--(int);
    void Negate(void);
    void Complement(void);

    // --- indexing ---
    void IndexInPlace(const ScriptVariable &index);
    void StoreAt(const ScriptVariable &index, const ScriptVariable &value);
    ScriptVariable &ElementForWrite(const ScriptVariable &index);
    void StoreThroughRef(const ScriptVariable &index, const ScriptVariable &value);
    void RefToElement(const ScriptVariable &index);

private:
    [[noreturn]] void IncompatibleTypes(const char *op, const ScriptVariable &value);
    void ArithmeticOp(int op, const ScriptVariable &value);
    void CompareOp(int op, const ScriptVariable &value);
    void IntOp(int op, const ScriptVariable &value);
    void Step(int delta);

    uint8_t type;
    union {
        uint64_t raw;
        str *stringValue;
        int32_t intValue;
        float floatValue;
        char charValue;
        int32_t constStringValue;
        SafePtr<Listener> *listenerValue;
        ScriptVariable *refValue;
        ScriptMapArray *arrayValue;
        ScriptFixedArray *constArrayValue;
        ListenerList *containerValue;
        SafePtr<SafeListenerList> *safeContainerValue;
        ScriptPointerGroup *pointerValue;
        float *vectorValue;
        double doubleValue;
    } m_data;
};

// Keys of the script-value hash map. Equal keys must be of one type: an int
// and a string that read alike are always separate keys, whatever bucket
// they fall in.
inline int HashCode(const ScriptVariable &key) { return key.HashCode(); }
inline bool KeyEquals(const ScriptVariable &a, const ScriptVariable &b) {
    return a.GetType() == b.GetType() && a == b;
}
