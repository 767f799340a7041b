// Chained hash tables of key/value entries: con_set, the find-or-add map
// con_map over it, con_arrayset that also numbers its entries 1, 2, 3... in
// insertion order, and the enumerator con_map_enum.
//
// An empty table costs no allocation: its one bucket lives inside the object
// (the inline bucket) until the first growth. Tables grow by a step of 3/4
// of their length whenever the count reaches the last step, which gives the
// bucket counts 1, 2, 3, 5, 8, 14, 24, 42... Entries are heap allocations of
// their own, so their addresses stay fixed across growth.
//
// Keys hash through HashCode and compare through KeyEquals; a key type of
// another module adds its own overloads of both beside its type.
#pragma once

#include <cstdint>
#include <cstring>

#include "objects/str.h"

/* ----------------------------------------------------------- hash codes */

// Texts: h = h * 31 + c with c a signed byte; a null text hashes as "".
inline int HashCode(const char *key) {
    uint32_t h = 0;
    if (key) {
        for (; *key; key++) h = h * 31 + (uint32_t)(int32_t)(signed char)*key;
    }
    return (int)h;
}
inline int HashCode(char *key) { return HashCode(static_cast<const char *>(key)); }
// The same sum over a text of known length, four characters a step
// (31^2 = 961, 31^3 = 29791, 31^4 = 923521), so the multiplications do not
// wait on each other.
inline int HashCode(const str &key) {
    const signed char *p = reinterpret_cast<const signed char *>(key.c_str());
    size_t n = key.length(), i = 0;
    uint32_t h = 0;
    for (; i + 4 <= n; i += 4) {
        h = h * 923521u + (uint32_t)(int32_t)p[i] * 29791u + (uint32_t)(int32_t)p[i + 1] * 961u +
            (uint32_t)(int32_t)p[i + 2] * 31u + (uint32_t)(int32_t)p[i + 3];
    }
    for (; i < n; i++) h = h * 31 + (uint32_t)(int32_t)p[i];
    return (int)h;
}

// Pointers other than texts hash by their low 32 bits.
template <class T>
inline int HashCode(T *key) {
    return (int)(uint32_t)reinterpret_cast<uintptr_t>(key);
}

inline int HashCode(int8_t key) { return key; }
inline int HashCode(uint8_t key) { return key; }
inline int HashCode(int16_t key) { return key; }
inline int HashCode(uint16_t key) { return key; }
inline int HashCode(int32_t key) { return key; }
inline int HashCode(uint32_t key) { return (int)key; }

/* --------------------------------------------------------- key equality */

template <class K>
inline bool KeyEquals(const K &a, const K &b) {
    return a == b;
}
// Texts compare character for character; a null text reads as "".
inline bool KeyEquals(const char *a, const char *b) {
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}
inline bool KeyEquals(char *a, char *b) {
    return KeyEquals(static_cast<const char *>(a), static_cast<const char *>(b));
}
// Texts of known length: the same record, or the same length and bytes.
inline bool KeyEquals(const str &a, const str &b) {
    if (a.c_str() == b.c_str()) return true;
    return a.length() == b.length() && std::memcmp(a.c_str(), b.c_str(), a.length()) == 0;
}

template <class K, class V> class con_map;
template <class K, class V> class con_map_enum;

/* -------------------------------------------------------------- con_set */

template <class K, class V>
class con_set {
    friend class con_map_enum<K, V>;

public:
    class Entry {
    public:
        K key;
        V value;
        int32_t index;  // set only by con_arrayset
        Entry *next;    // next entry of the same bucket
        // The key's hash, kept so that growth never rehashes a key and a
        // chain walk compares keys only when the hashes agree.
        uint32_t hash;

        Entry(const K &k, uint32_t h) : key(k), value(), index(0), next(nullptr), hash(h) {}
    };

    con_set() : table(&defaultEntry), tableLength(1), threshold(1), count(0), defaultEntry(nullptr), lengthMagic(0) {}
    virtual ~con_set() { con_set::Clear(); }
    con_set(const con_set &) = delete;
    con_set &operator=(const con_set &) = delete;

    virtual Entry *AddNewKeyEntry(const K &key);
    virtual void Clear();
    virtual void Resize(int n = 0);

    Entry *findKeyEntry(const K &key) const { return FindHashed(key, (uint32_t)HashCode(key)); }

    Entry *addKeyEntry(const K &key) {
        Entry *e = findKeyEntry(key);
        return e ? e : AddNewKeyEntry(key);
    }

    // addKeyEntry of a plain con_set (no override of AddNewKeyEntry to
    // honour), hashing the key once.
    Entry *findOrAddPlain(const K &key) {
        uint32_t h = (uint32_t)HashCode(key);
        Entry *e = FindHashed(key, h);
        return e ? e : AddHashed(key, h);
    }

    // Unlinks and frees the key's entry: 1, or 0 when the key is absent.
    // Not for con_arrayset, whose numbers would then have a hole.
    int Remove(const K &key) {
        uint32_t h = (uint32_t)HashCode(key);
        Entry **link = &table[Bucket(h)];
        for (Entry *e = *link; e; link = &e->next, e = e->next) {
            if (e->hash == h && KeyEquals(e->key, key)) {
                *link = e->next;
                count--;
                delete e;
                return 1;
            }
        }
        return 0;
    }

    uint32_t NumEntries() const { return count; }
    uint32_t NumBuckets() const { return tableLength; }

protected:
    // h % tableLength by multiplication: lengthMagic is 2^64 / tableLength
    // rounded up, which gives the exact remainder of any 32-bit h.
    uint32_t Bucket(uint32_t h) const {
        return (uint32_t)(((unsigned __int128)(lengthMagic * h) * tableLength) >> 64);
    }
    void SetLength(uint32_t length) {
        tableLength = length;
        lengthMagic = ~(uint64_t)0 / length + 1;
    }

    Entry *FindHashed(const K &key, uint32_t h) const {
        for (Entry *e = table[Bucket(h)]; e; e = e->next) {
            if (e->hash == h && KeyEquals(e->key, key)) return e;
        }
        return nullptr;
    }
    Entry *AddHashed(const K &key, uint32_t h);

    Entry **table;         // the buckets; &defaultEntry while there is one
    uint32_t tableLength;  // number of buckets
    uint32_t threshold;    // growth step
    uint32_t count;        // number of entries
    Entry *defaultEntry;   // the inline bucket
    uint64_t lengthMagic;  // for Bucket; 0 with one bucket
};

template <class K, class V>
typename con_set<K, V>::Entry *con_set<K, V>::AddNewKeyEntry(const K &key) {
    return AddHashed(key, (uint32_t)HashCode(key));
}

template <class K, class V>
typename con_set<K, V>::Entry *con_set<K, V>::AddHashed(const K &key, uint32_t h) {
    if (count >= threshold) Resize(0);
    uint32_t b = Bucket(h);
    count++;
    Entry *e = new Entry(key, h);
    if (!defaultEntry) {
        defaultEntry = e;
        e->next = nullptr;
    } else {
        e->next = table[b];
    }
    table[b] = e;
    return e;
}

template <class K, class V>
void con_set<K, V>::Clear() {
    for (uint32_t i = 0; i < tableLength; i++) {
        Entry *e = table[i];
        while (e) {
            Entry *next = e->next;
            delete e;
            e = next;
        }
    }
    if (tableLength > 1) delete[] table;
    table = &defaultEntry;
    SetLength(1);
    threshold = 1;
    count = 0;
    defaultEntry = nullptr;
}

template <class K, class V>
void con_set<K, V>::Resize(int n) {
    Entry **oldTable = table;
    uint32_t oldLength = tableLength;

    if (n <= 0) {
        threshold = (uint32_t)((float)tableLength * 0.75f);
        if (threshold < 1) threshold = 1;
        SetLength(tableLength + threshold);
    } else {
        SetLength(tableLength + (uint32_t)n);
        threshold = tableLength;
    }

    Entry **fresh = new Entry *[tableLength]();
    for (uint32_t i = oldLength; i-- > 0;) {
        Entry *e = oldTable[i];
        while (e) {
            Entry *next = e->next;
            uint32_t b = Bucket(e->hash);
            e->next = fresh[b];
            fresh[b] = e;
            e = next;
        }
    }
    if (oldLength > 1) delete[] oldTable;
    table = fresh;
}

/* -------------------------------------------------------------- con_map */

template <class K, class V>
class con_map {
    friend class con_map_enum<K, V>;

public:
    con_map() = default;
    virtual ~con_map() = default;

    virtual void Resize(int n) { m_con_set.Resize(n); }

    // The key's value, added with a default value when missing.
    V &operator[](const K &key) { return m_con_set.findOrAddPlain(key)->value; }

    V *find(const K &key) const {
        typename con_set<K, V>::Entry *e = m_con_set.findKeyEntry(key);
        return e ? &e->value : nullptr;
    }
    V *Find(const K &key) const { return find(key); }

    int Remove(const K &key) { return m_con_set.Remove(key); }
    void Clear() { m_con_set.Clear(); }
    uint32_t NumEntries() const { return m_con_set.NumEntries(); }

private:
    con_set<K, V> m_con_set;
};

/* --------------------------------------------------------- con_arrayset */

template <class K, class V>
class con_arrayset : public con_set<K, V> {
public:
    using Entry = typename con_set<K, V>::Entry;

    con_arrayset() : reverseTable(&this->defaultEntry) {}
    ~con_arrayset() override {
        if (this->tableLength > 1) delete[] reverseTable;
        reverseTable = &this->defaultEntry;
    }

    Entry *AddNewKeyEntry(const K &key) override {
        Entry *e = con_set<K, V>::AddNewKeyEntry(key);
        e->index = (int32_t)this->count;
        reverseTable[this->count - 1] = e;
        return e;
    }

    void Clear() override {
        if (this->tableLength > 1) delete[] reverseTable;
        reverseTable = &this->defaultEntry;
        con_set<K, V>::Clear();
    }

    void Resize(int n = 0) override {
        Entry **oldReverse = reverseTable;
        uint32_t oldLength = this->tableLength;
        con_set<K, V>::Resize(n);
        Entry **fresh = new Entry *[this->tableLength]();
        for (uint32_t i = 0; i < oldLength; i++) fresh[i] = oldReverse[i];
        if (oldLength > 1) delete[] oldReverse;
        reverseTable = fresh;
    }

    int Remove(const K &key) = delete;

    // The entry's number, adding the entry when missing.
    int addKeyIndex(const K &key) { return this->addKeyEntry(key)->index; }

    int findKeyIndex(const K &key) const {
        Entry *e = this->findKeyEntry(key);
        return e ? e->index : 0;
    }

    // The entry of a number from 1 to NumEntries(); not checked.
    Entry &operator[](uint32_t index) const { return *reverseTable[index - 1]; }

private:
    // reverseTable[i - 1] is entry i; the inline bucket while one bucket.
    Entry **reverseTable;
};

/* --------------------------------------------------------- con_map_enum */

// Walks the buckets from the last to the first, each in chain order.
template <class K, class V>
class con_map_enum {
public:
    using Entry = typename con_set<K, V>::Entry;

    con_map_enum() : m_Set(nullptr), m_Index(0), m_CurrentEntry(nullptr), m_NextEntry(nullptr) {}
    explicit con_map_enum(const con_set<K, V> &set) { Init(set); }
    explicit con_map_enum(const con_map<K, V> &map) { Init(map.m_con_set); }

    void Init(const con_set<K, V> &set) {
        m_Set = &set;
        m_Index = set.tableLength;
        m_CurrentEntry = nullptr;
        m_NextEntry = nullptr;
    }
    void Init(const con_map<K, V> &map) { Init(map.m_con_set); }

    Entry *NextElement() {
        if (m_NextEntry) {
            m_CurrentEntry = m_NextEntry;
            m_NextEntry = m_CurrentEntry->next;
            return m_CurrentEntry;
        }
        if (!m_Set) return nullptr;
        while (m_Index > 0) {
            m_Index--;
            Entry *e = m_Set->table[m_Index];
            if (e) {
                m_CurrentEntry = e;
                m_NextEntry = e->next;
                return e;
            }
        }
        m_CurrentEntry = nullptr;
        return nullptr;
    }

    V *NextValue() {
        Entry *e = NextElement();
        return e ? &e->value : nullptr;
    }

    K *NextKey() {
        Entry *e = NextElement();
        return e ? &e->key : nullptr;
    }

    Entry *CurrentElement() const { return m_CurrentEntry; }

private:
    const con_set<K, V> *m_Set;
    uint32_t m_Index;
    Entry *m_CurrentEntry;
    Entry *m_NextEntry;
};
