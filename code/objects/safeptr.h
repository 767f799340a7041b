// Safe pointers: references to objects of the object system that turn null
// by themselves when the object is destroyed.
//
// Every object keeps the safe pointers aimed at it in a circular doubly
// linked list whose first member it stores (Class::SafePtrList); the
// object's destructor clears them all. A safe pointer outlives its target
// freely, and it leaves the target's list when it is destroyed or re-aimed.
// Copying one aims a new one at the same target; links are never copied.
#pragma once

#include "objects/class.h"

class SafePtrBase {
public:
    SafePtrBase() : prev(nullptr), next(nullptr), ptr(nullptr) {}
    virtual ~SafePtrBase() { Clear(); }

    void SetPointer(Class *target) {
        if (target == ptr) return;
        if (ptr) Unlink();
        ptr = target;
        if (!target) return;
        SafePtrBase *first = target->SafePtrList;
        if (!first) {
            prev = next = this;
            target->SafePtrList = this;
        } else {
            // At the end of the circle, so the first member stays first.
            next = first;
            prev = first->prev;
            first->prev->next = this;
            first->prev = this;
        }
    }

    void Clear() {
        if (!ptr) return;
        Unlink();
        ptr = nullptr;
    }

    Class *Pointer() const { return ptr; }

protected:
    SafePtrBase(const SafePtrBase &) = delete;
    SafePtrBase &operator=(const SafePtrBase &) = delete;

private:
    // Leaves the target's list; links end up pointing at this one.
    void Unlink() {
        if (ptr->SafePtrList == this) ptr->SafePtrList = (next != this) ? next : nullptr;
        prev->next = next;
        next->prev = prev;
        prev = next = this;
    }

    SafePtrBase *prev;
    SafePtrBase *next;
    Class *ptr;
};

template <class T>
class SafePtr : public SafePtrBase {
public:
    SafePtr() = default;
    SafePtr(T *target) { SetPointer(target); }
    SafePtr(const SafePtr &other) : SafePtrBase() { SetPointer(other.Pointer()); }
    SafePtr &operator=(const SafePtr &other) {
        SetPointer(other.Pointer());
        return *this;
    }
    SafePtr &operator=(T *target) {
        SetPointer(target);
        return *this;
    }

    T *get() const { return static_cast<T *>(Pointer()); }
    operator T *() const { return get(); }
    T *operator->() const { return get(); }
    T &operator*() const { return *get(); }
};

template <class T>
bool operator==(const SafePtr<T> &a, const SafePtr<T> &b) { return a.get() == b.get(); }
template <class T>
bool operator!=(const SafePtr<T> &a, const SafePtr<T> &b) { return a.get() != b.get(); }
