// Container: the engine's growing array with 1-based positions.
//
// Out-of-range reads are drop errors, not silent. The array is constructed
// for its whole capacity, so AddressOfObjectAt may hand out slots past the
// last element for the caller to fill. Appends grow the array to 10 and then
// by doubling; growth moves the elements instead of copying them.
#pragma once

#include <algorithm>
#include <utility>

#include "core/common.h"

template <class Type>
class Container {
public:
    Container() : objlist(nullptr), numobjects(0), maxobjects(0) {}
    Container(const Container &other) : Container() { *this = other; }
    ~Container() { FreeObjectList(); }

    Container &operator=(const Container &other) {
        if (this == &other) return *this;
        FreeObjectList();
        if (other.maxobjects > 0) {
            objlist = new Type[other.maxobjects];
            maxobjects = other.maxobjects;
            for (int i = 0; i < other.numobjects; i++) objlist[i] = other.objlist[i];
            numobjects = other.numobjects;
        }
        return *this;
    }

    // Appends a value and answers its position (the new count).
    int AddObject(const Type &obj) {
        if (!objlist) {
            Resize(10);
        } else if (numobjects >= maxobjects) {
            // The value may be one of our own elements: keep it alive.
            if (Aliases(obj)) return AddCopy(obj);
            Resize(numobjects * 2);
        }
        objlist[numobjects] = obj;
        return ++numobjects;
    }

    Type &ObjectAt(int index) const {
        if (index < 1 || index > numobjects)
            Com_Error(ERR_DROP, "Container::ObjectAt : index out of range");
        return objlist[index - 1];
    }

    // The slot of a position; positions past the count raise the count to it
    // and the caller fills the new slots.
    Type *AddressOfObjectAt(int index) {
        if (index > maxobjects)
            Com_Error(ERR_DROP, "Container::AddressOfObjectAt : index is greater than maxobjects");
        if (index < 1)
            Com_Error(ERR_DROP, "Container::AddressOfObjectAt : index is less than 1");
        if (index > numobjects) numobjects = index;
        return &objlist[index - 1];
    }

    int NumObjects() const { return numobjects; }
    int MaxObjects() const { return maxobjects; }

    void Resize(int maxelements) {
        if (maxelements <= 0) {
            FreeObjectList();
            return;
        }
        if (maxelements < numobjects) maxelements = numobjects;
        Type *list = new Type[maxelements];
        for (int i = 0; i < numobjects; i++) list[i] = std::move(objlist[i]);
        delete[] objlist;
        objlist = list;
        maxobjects = maxelements;
    }

    void ClearObjectList() {
        if (objlist && numobjects) {
            delete[] objlist;
            objlist = new Type[maxobjects];
            numobjects = 0;
        }
    }

    void FreeObjectList() {
        delete[] objlist;
        objlist = nullptr;
        numobjects = 0;
        maxobjects = 0;
    }

    void RemoveObjectAt(int index) {
        if (!objlist || index < 1 || index > numobjects) return;
        for (int i = index; i < numobjects; i++) objlist[i - 1] = std::move(objlist[i]);
        // The vacated slot must not keep what it held (a shared text, a safe
        // pointer's link) alive.
        objlist[numobjects - 1] = Type();
        numobjects--;
    }

    int IndexOfObject(const Type &obj) const {
        for (int i = 0; i < numobjects; i++)
            if (objlist[i] == obj) return i + 1;
        return 0;
    }

    void RemoveObject(const Type &obj) {
        int index = IndexOfObject(obj);
        if (!index) {
            Com_DPrintf("Container::RemoveObject : Object not in list\n");
            return;
        }
        RemoveObjectAt(index);
    }

    // Sorts with a qsort-style comparison (negative, zero, positive) called
    // with the addresses of two elements. Equal elements come in any order.
    // An empty container has nothing to sort.
    template <class Compare>
    void Sort(Compare compare) {
        if (numobjects < 2) return;
        Type *first = AddressOfObjectAt(1);
        std::sort(first, first + numobjects,
                  [&compare](const Type &a, const Type &b) { return compare(&a, &b) < 0; });
    }

private:
    bool Aliases(const Type &obj) const {
        return objlist && &obj >= objlist && &obj < objlist + maxobjects;
    }

    int AddCopy(const Type &obj) {
        Type copy(obj);
        return AddObject(copy);
    }

    Type *objlist;
    int numobjects;
    int maxobjects;
};
