// con_timer: pairs of (object, due time) over a Container.

#include "objects/timed_list.h"

// Hands queued objects back earliest first, one per GetNextElement call, judged against the time
// last given to SetTime. The dirty flag goes up when an added entry is already due and comes down
// only when a search finds nothing due.
void con_timer::AddElement(Class *e, int inttime) {
    Element element;
    element.obj = e;
    element.inttime = inttime;
    m_queue.AddObject(element);
    if (inttime <= m_inttime) SetDirty();
}

void con_timer::RemoveElement(Class *e) {
    // Walking down from the end removes the latest added match and leaves other entries for e in
    // place.
    for (int i = m_queue.NumObjects(); i > 0; i--) {
        if (m_queue.ObjectAt(i).obj == e) {
            m_queue.RemoveObjectAt(i);
            return;
        }
    }
}

Class *con_timer::GetNextElement(int &foundtime) {
    // Positions count from 1, so 0 can mean that nothing due was found.
    int best = 0;
    int bestTime = 0;
    for (int i = 1; i <= m_queue.NumObjects(); i++) {
        const Element &el = m_queue.ObjectAt(i);
        if (el.inttime <= m_inttime && (!best || el.inttime < bestTime)) {
            best = i;
            bestTime = el.inttime;
        }
    }
    if (!best) {
        m_bDirty = false;
        return nullptr;
    }
    Class *result = m_queue.ObjectAt(best).obj;
    foundtime = bestTime;
    m_queue.RemoveObjectAt(best);
    return result;
}
