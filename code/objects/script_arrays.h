// The shared and owned payloads of script values: the hash-map array, the
// fixed array, the class that holds a listener list, and the group of
// variables that share one pointer value.
//
// Map and fixed arrays are shared by every value that copies them; the share
// count is the number of sharing values minus one, and the value that
// releases at 0 destroys the array. A pointer group lists the variables that
// hold it, so a value set through any of them reaches all.
#pragma once

#include "objects/class.h"
#include "objects/container.h"
#include "objects/hash_set.h"
#include "objects/script_variable.h"

// A Class that holds a Container, so safe pointers can aim at the list.
template <class Type>
class ContainerClass : public Class {
public:
    Container<Type> value;

    int AddObject(const Type &obj) { return value.AddObject(obj); }
    Type &ObjectAt(int index) const { return value.ObjectAt(index); }
    int NumObjects(void) const { return value.NumObjects(); }
    void RemoveObject(const Type &obj) { value.RemoveObject(obj); }
    void ClearObjectList(void) { value.ClearObjectList(); }
    void FreeObjectList(void) { value.FreeObjectList(); }
};

class ScriptMapArray {
public:
    con_map<ScriptVariable, ScriptVariable> arrayValue;
    int32_t shareCount = 0;

    // The key's value, added as none when missing.
    ScriptVariable &operator[](const ScriptVariable &key) { return arrayValue[key]; }
};

class ScriptFixedArray {
public:
    explicit ScriptFixedArray(int size);
    ScriptFixedArray(const ScriptVariable *values, int size);
    ~ScriptFixedArray();
    ScriptFixedArray(const ScriptFixedArray &) = delete;
    ScriptFixedArray &operator=(const ScriptFixedArray &) = delete;

    // Elements 1 to size; not checked.
    ScriptVariable &operator[](int index) { return elements[index - 1]; }
    int Size(void) const { return size; }

    int32_t shareCount = 0;

private:
    ScriptVariable *elements;
    int32_t size;
};

class ScriptPointerGroup {
public:
    Container<ScriptVariable *> list;
};
