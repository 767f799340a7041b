// Hash sets and maps: the growth sequence, chained lookups, find-or-add,
// insertion numbering across growth, enumeration order and clearing.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "objects/hash_set.h"
#include "objects/str.h"

namespace {

// Counts live values, so tests can see that clearing destroys entries.
struct Tracked {
    static int live;
    int v = 0;
    Tracked() { live++; }
    Tracked(const Tracked &o) : v(o.v) { live++; }
    Tracked &operator=(const Tracked &) = default;
    ~Tracked() { live--; }
};
int Tracked::live = 0;

}  // namespace

TEST(HashCode, TextsAndPointers) {
    EXPECT_EQ(HashCode(""), 0);
    EXPECT_EQ(HashCode(static_cast<const char *>(nullptr)), 0);
    EXPECT_EQ(HashCode("a"), 97);
    EXPECT_EQ(HashCode("ab"), 97 * 31 + 98);
    EXPECT_EQ(HashCode("\xff"), -1);  // bytes count as signed
    EXPECT_EQ(HashCode("\xff\x01"), -31 + 1);
    EXPECT_EQ(HashCode(str("ab")), HashCode("ab"));
    EXPECT_EQ(HashCode(str()), 0);
    // Wraps as a 32-bit integer.
    std::string longText(40, 'z');
    uint32_t h = 0;
    for (char c : longText) h = h * 31 + (uint32_t)c;
    EXPECT_EQ((uint32_t)HashCode(longText.c_str()), h);
    // A str hashes four characters a step: the same sum at every length.
    std::string mixed = "Ab\xe9~z09\x80_q.tik/\xff";
    for (size_t n = 0; n <= mixed.size(); n++) {
        std::string part = mixed.substr(0, n);
        EXPECT_EQ(HashCode(str(part.c_str())), HashCode(part.c_str())) << n;
    }
    int *p = reinterpret_cast<int *>(uintptr_t(0x1234567887654321ull));
    EXPECT_EQ((uint32_t)HashCode(p), 0x87654321u);
}

TEST(ConSet, GrowthSequence) {
    con_set<str, int> set;
    EXPECT_EQ(set.NumBuckets(), 1u);
    std::vector<uint32_t> buckets;
    for (int i = 1; i <= 12; i++) {
        set.addKeyEntry(str("k") + i);
        buckets.push_back(set.NumBuckets());
    }
    EXPECT_EQ(buckets, (std::vector<uint32_t>{1, 2, 3, 5, 8, 14, 24, 24, 24, 24, 42, 42}));
    EXPECT_EQ(set.NumEntries(), 12u);

    // Sizes reached across a long run, and every key still found.
    con_set<int, int> big;
    std::set<uint32_t> seen;
    for (int i = 0; i < 5000; i++) {
        big.addKeyEntry(i)->value = i * 2;
        seen.insert(big.NumBuckets());
    }
    for (uint32_t n : {1u, 2u, 3u, 5u, 8u, 14u, 24u, 42u}) EXPECT_TRUE(seen.count(n)) << n;
    for (int i = 0; i < 5000; i++) {
        auto *e = big.findKeyEntry(i);
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->value, i * 2);
    }
    EXPECT_EQ(big.findKeyEntry(5000), nullptr);
    EXPECT_LE(big.NumEntries(), big.NumBuckets());
}

// The bucket of a hash is found by multiplying instead of dividing: it must
// be the remainder itself for every table length the growth rule and an
// explicit resize can give, and at the ends of the hash range.
class BucketProbe : public con_set<int, int> {
public:
    uint32_t BucketOf(uint32_t h, uint32_t length) {
        SetLength(length);
        return Bucket(h);
    }
    ~BucketProbe() override { SetLength(1); }
};

TEST(ConSet, BucketIsTheRemainderOfTheHash) {
    std::vector<uint32_t> lengths = {1, 2, 3, 7, 1000, 65535, 65536, 65537, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    for (uint32_t n = 1; n < 50000000u;) {  // the growth sequence 1, 2, 3, 5, 8, 14, 24 ...
        lengths.push_back(n);
        uint32_t step = (uint32_t)((float)n * 0.75f);
        n += step < 1 ? 1 : step;
    }
    std::vector<uint32_t> hashes = {0, 1, 2, 31, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    uint32_t x = 12345;
    for (int i = 0; i < 200; i++) hashes.push_back(x = x * 1103515245u + 12345u);
    BucketProbe probe;
    for (uint32_t n : lengths) {
        for (uint32_t h : hashes) ASSERT_EQ(probe.BucketOf(h, n), h % n) << h << " % " << n;
        ASSERT_EQ(probe.BucketOf(n - 1, n), n - 1);
        ASSERT_EQ(probe.BucketOf(n, n), 0u);
    }
}

TEST(ConSet, ExplicitResizeSetsTheStep) {
    con_set<int, int> set;
    set.Resize(9);
    EXPECT_EQ(set.NumBuckets(), 10u);
    for (int i = 0; i < 10; i++) set.addKeyEntry(i);
    EXPECT_EQ(set.NumBuckets(), 10u);
    set.addKeyEntry(10);  // count 10 reached the step 10
    EXPECT_EQ(set.NumBuckets(), 17u);
    for (int i = 0; i <= 10; i++) EXPECT_NE(set.findKeyEntry(i), nullptr);
}

TEST(ConSet, KeysAreCaseSensitiveAndUnique) {
    con_set<const char *, int> set;
    set.addKeyEntry("thread")->value = 1;
    EXPECT_EQ(set.findKeyEntry("Thread"), nullptr);
    std::string copy = "thread";  // a different pointer with the same text
    auto *e = set.addKeyEntry(copy.c_str());
    EXPECT_EQ(e->value, 1);
    EXPECT_EQ(set.NumEntries(), 1u);

    con_set<str, int> s;
    s.addKeyEntry(str());
    EXPECT_NE(s.findKeyEntry(str("")), nullptr);  // a null str is ""
    EXPECT_EQ(s.NumEntries(), 1u);
}

TEST(ConSet, ClearReturnsToNew) {
    {
        con_set<str, Tracked> set;
        for (int i = 0; i < 30; i++) set.addKeyEntry(str(i));
        EXPECT_EQ(Tracked::live, 30);
        set.Clear();
        EXPECT_EQ(Tracked::live, 0);
        EXPECT_EQ(set.NumBuckets(), 1u);
        EXPECT_EQ(set.NumEntries(), 0u);
        EXPECT_EQ(set.findKeyEntry(str(3)), nullptr);
        // Grows again exactly as a new set.
        std::vector<uint32_t> buckets;
        for (int i = 0; i < 5; i++) {
            set.addKeyEntry(str(i));
            buckets.push_back(set.NumBuckets());
        }
        EXPECT_EQ(buckets, (std::vector<uint32_t>{1, 2, 3, 5, 8}));
    }
    EXPECT_EQ(Tracked::live, 0);  // the destructor clears too
}

TEST(ConMap, FindOrAdd) {
    con_map<str, int> map;
    EXPECT_EQ(map.find("missing"), nullptr);
    map["a"] = 1;
    map["b"] += 5;  // a missing key starts at its default value
    map["a"] += 10;
    EXPECT_EQ(*map.find("a"), 11);
    EXPECT_EQ(*map.find("b"), 5);
    EXPECT_EQ(map.find("A"), nullptr);
    EXPECT_EQ(map.NumEntries(), 2u);

    // Values keep their addresses while the table grows.
    int *a = map.find("a");
    for (int i = 0; i < 1000; i++) map[str(i)] = i;
    EXPECT_EQ(map.find("a"), a);
    EXPECT_EQ(*map.find("999"), 999);
    EXPECT_EQ(map.Find("999"), map.find("999"));
    EXPECT_EQ(map.Find("1000"), nullptr);
    map.Clear();
    EXPECT_EQ(map.NumEntries(), 0u);
    EXPECT_EQ(map.find("a"), nullptr);
}

TEST(ConArraySet, NumbersInInsertionOrder) {
    con_arrayset<str, str> set;
    EXPECT_EQ(set.findKeyIndex("x"), 0);
    std::vector<std::string> names;
    for (int i = 0; i < 200; i++) names.push_back("name" + std::to_string(i * 7));
    for (size_t i = 0; i < names.size(); i++) {
        EXPECT_EQ(set.addKeyIndex(names[i].c_str()), (int)i + 1);
        EXPECT_EQ(set.addKeyIndex(names[0].c_str()), 1);  // existing: same number
    }
    EXPECT_EQ(set.NumEntries(), 200u);
    for (size_t i = 0; i < names.size(); i++) {
        EXPECT_STREQ(set[(uint32_t)i + 1].key.c_str(), names[i].c_str());
        EXPECT_EQ(set[(uint32_t)i + 1].index, (int)i + 1);
        EXPECT_EQ(set.findKeyIndex(names[i].c_str()), (int)i + 1);
    }

    set.Clear();
    EXPECT_EQ(set.NumEntries(), 0u);
    EXPECT_EQ(set.findKeyIndex(names[3].c_str()), 0);
    EXPECT_EQ(set.addKeyIndex("again"), 1);
    EXPECT_STREQ(set[1].key.c_str(), "again");
    EXPECT_EQ(set.addKeyIndex("more"), 2);
    EXPECT_STREQ(set[1].key.c_str(), "again");
    EXPECT_STREQ(set[2].key.c_str(), "more");
}

TEST(ConMapEnum, WalksBucketsFromTheLast) {
    con_map<str, int> empty;
    con_map_enum<str, int> e0(empty);
    EXPECT_EQ(e0.NextElement(), nullptr);
    EXPECT_EQ(e0.NextElement(), nullptr);

    con_map<str, int> one;
    one["only"] = 4;
    con_map_enum<str, int> e1(one);
    int *v = e1.NextValue();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, 4);
    EXPECT_EQ(e1.NextValue(), nullptr);

    // Keys of chosen hashes: with 5 buckets, "a" (97) and "f" (102) share
    // bucket 2, "b" (98) is in 3 and "d" (100) in 0.
    con_set<const char *, int> set;
    for (const char *k : {"a", "b", "d", "f"}) set.addKeyEntry(k);
    ASSERT_EQ(set.NumBuckets(), 5u);
    con_map_enum<const char *, int> walk(set);
    std::string order;
    while (const char **k = walk.NextKey()) order += *k;
    EXPECT_EQ(order, "bfad");  // newest first within a bucket

    // Every entry of a big map exactly once.
    con_map<int, int> big;
    for (int i = 0; i < 777; i++) big[i * 13] = i;
    con_map_enum<int, int> all(big);
    std::map<int, int> got;
    while (auto *en = all.NextElement()) got[en->key] = en->value;
    EXPECT_EQ(got.size(), 777u);
    for (int i = 0; i < 777; i++) EXPECT_EQ(got[i * 13], i);
}

// Random adds, finds and removals against std::map, across many growths.
TEST(ConMap, AgreesWithStdMap) {
    con_map<str, int> map;
    std::map<std::string, int> ref;
    uint32_t seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int step = 0; step < 20000; step++) {
        std::string key = "k" + std::to_string(next() % 700);
        switch (next() % 4) {
        case 0:
        case 1:
            map[key.c_str()] = step;
            ref[key] = step;
            break;
        case 2:
            EXPECT_EQ(map.Remove(key.c_str()), (int)ref.erase(key)) << key;
            break;
        default: {
            int *v = map.find(key.c_str());
            auto it = ref.find(key);
            ASSERT_EQ(v != nullptr, it != ref.end()) << key;
            if (v) {
                EXPECT_EQ(*v, it->second);
            }
        }
        }
        if (step % 5000 == 4999) {
            ASSERT_EQ(map.NumEntries(), ref.size());
            con_map_enum<str, int> walk(map);
            size_t seen = 0;
            while (auto *e = walk.NextElement()) {
                EXPECT_EQ(ref.at(e->key.c_str()), e->value);
                seen++;
            }
            EXPECT_EQ(seen, ref.size());
        }
    }
    EXPECT_EQ(map.Remove("absent"), 0);
}
