// con_timer: a small list of objects due at integer times.
//
// Pairs are kept in insertion order and searched linearly; the list is meant
// for a handful of entries. Nothing in the engine creates one.
#pragma once

#include "objects/class.h"
#include "objects/container.h"

class con_timer : public Class {
public:
    struct Element {
        Class *obj = nullptr;
        int inttime = 0;
        bool operator==(const Element &o) const { return obj == o.obj && inttime == o.inttime; }
    };

    con_timer() : m_bDirty(false), m_inttime(0) {}

    void AddElement(Class *e, int inttime);
    void RemoveElement(Class *e);
    // The earliest due element (lowest position on equal times), removed
    // from the list; null when none is due.
    Class *GetNextElement(int &foundtime);

    void SetDirty(void) { m_bDirty = true; }
    bool IsDirty(void) const { return m_bDirty; }
    void SetTime(int inttime) { m_inttime = inttime; }
    int Time(void) const { return m_inttime; }
    int NumElements(void) const { return m_queue.NumObjects(); }

private:
    Container<Element> m_queue;
    bool m_bDirty;
    int m_inttime;
};
