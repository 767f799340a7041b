// Fixed arrays of script values: elements 1 to size, each a full value.

#include "objects/script_arrays.h"

ScriptFixedArray::ScriptFixedArray(int n) : elements(nullptr), size(n > 0 ? n : 0) {
    elements = new ScriptVariable[size];
}

ScriptFixedArray::ScriptFixedArray(const ScriptVariable *values, int n) : ScriptFixedArray(n) {
    for (int i = 0; i < size; i++) elements[i] = values[i];
}

ScriptFixedArray::~ScriptFixedArray() {
    for (int i = 0; i < size; i++) elements[i].Clear();
    delete[] elements;
}
