// The rest of an animation's bit stream decoded in one pass (see
// anim_stream.h).
//
// A prefix code falls back into step with itself a few codes after a
// decoder starts at an arbitrary bit. So the run is cut into equal bit
// ranges, each decoded by its own chain, all advanced together so the
// processor overlaps their table look-ups. Chain 0 starts at the true
// position; every later one starts at a guess and records where its first
// look-ups began. Stitching walks the true codes on from where the previous
// chain ended until it lands on one of those recorded starts: from there the
// later chain's bytes are the true ones. A chain that never comes into step
// is decoded again on the true path, so the result never depends on luck.
// A long run is shared out over worker threads, each with its own chains;
// since every chain's bytes follow from the data alone, the stitched result
// is the same whichever worker ends first.
//
// A look-up takes up to three codes at once where they fit its look-ahead.
// A code that is not a byte (the tree's not-yet-transmitted leaf) ends the
// data there, as it ends the message's reads. The last bytes before the
// buffer's end, where an 8-byte load would run over, go through the
// message's own reads.
#include "tiki/anim_stream.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "net/huffman.h"
#include "net/msg.h"

/* ---------------------------------------------------------------- types */

namespace {

// A look-up reads this many bits and gives every code wholly inside them,
// up to three.
constexpr int kLookBits = 13;
constexpr uint32_t kLookMask = (1u << kLookBits) - 1;
constexpr int kPerLoad = 57 / kLookBits;  // look-ups one shifted 8-byte load feeds
constexpr int kChains = 4;
constexpr int kRecorded = 64;          // look-ups each later chain records
constexpr int64_t kMinChainBits = 16384;
constexpr int kMarkEvery = 64;         // batches between position marks
// Runs this long are split over worker threads, each taking at least half
// of it, each on its own chains.
std::atomic<int64_t> threadedBytes{256 * 1024};
constexpr int64_t kMaxWorkers = 8;
constexpr int kSharesPerWorker = 4;

// bits used (0-5) | the bytes (6-29) | how many (30-31); 0 when the first
// code is not a byte. The bits used sit lowest, where a shift by the whole
// entry takes them, and the sum of one load's entries keeps their total
// there; the count sits highest, one shift away.
struct CodeTable {
    uint32_t e[1 << kLookBits];
    bool built;
};
CodeTable codes;

struct alignas(64) Chain {
    int64_t pos = 0, end = 0;
    size_t out = 0, base = 0;  // next byte and first byte in the buffer
    bool stopped = false;
    int recorded = 0;
    int64_t recPos[kRecorded];
    size_t recOut[kRecorded];
    std::vector<std::pair<size_t, int64_t>> marks;
};

/* -------------------------------------------------------------- helpers */

inline uint64_t Load64(const byte *p) {
    uint64_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

void BuildCodes() {
    const uint16_t *d = msgHuff.tables.decode;
    for (uint32_t i = 0; i <= kLookMask; i++) {
        uint32_t used = 0, count = 0, bytes = 0;
        // The bits not yet used, zero above: a code no longer than what is
        // known is fixed by them.
        while (count < 3) {
            const uint32_t e = d[(i >> used) & ((1u << HUFF_DECODE_BITS) - 1)];
            const uint32_t sym = e & 0x1FF, len = e >> 9;
            if (sym > 0xFF || used + len > (uint32_t)kLookBits) break;
            bytes |= sym << (8 * count);
            used += len;
            count++;
        }
        codes.e[i] = count ? used | bytes << 6 | count << 30 : 0;
    }
    codes.built = true;
}

// One look-up at a chain's position; false on a code that is not a byte.
[[gnu::always_inline]] inline bool Step(const byte *data, byte *buf, int64_t *pos, size_t *out) {
    const uint64_t w = Load64(data + (*pos >> 3)) >> (*pos & 7);
    const uint32_t e = codes.e[w & kLookMask];
    if (!(e & 63)) return false;
    const uint32_t bytes = e >> 6;
    memcpy(buf + *out, &bytes, 4);
    *out += e >> 30;
    *pos += e & 63;
    return true;
}

// Look-ups from one load. A non-byte code's entry moves nothing, so the
// chain stays on it.
[[gnu::always_inline]] inline void Batch(const byte *data, int64_t &pos, byte *&o) {
    uint64_t w = Load64(data + (pos >> 3)) >> (pos & 7);
    uint64_t sum = 0;
    for (int k = 0; k < kPerLoad; k++) {
        const uint32_t e = codes.e[w & kLookMask];
        const uint32_t bytes = e >> 6;
        memcpy(o, &bytes, 4);
        o += e >> 30;
        w >>= e & 63;
        sum += e;
    }
    pos += (int64_t)(sum & 63);
}

// Whether a chain stands on a code that is not a byte.
[[gnu::always_inline]] inline bool OnStop(const byte *data, int64_t pos) {
    const uint64_t w = Load64(data + (pos >> 3)) >> (pos & 7);
    return (codes.e[w & kLookMask] & 63) == 0;
}

// One code of the true path, as the message reads it; false on a non-byte.
inline bool TrueStep(const byte *data, int64_t *pos, byte *value) {
    const uint64_t w = Load64(data + (*pos >> 3)) >> (*pos & 7);
    const uint32_t e = msgHuff.tables.decode[w & ((1u << HUFF_DECODE_BITS) - 1)];
    if ((e & 0x1FF) > 0xFF) return false;
    *value = (byte)e;
    *pos += e >> 9;
    return true;
}

[[gnu::always_inline]] inline void RunChain(const byte *data, byte *buf, Chain *c) {
    int64_t pos = c->pos;
    byte *o = buf + c->out;
    int batches = 0;
    while (!c->stopped && pos < c->end) {
        if (batches++ % kMarkEvery == 0) c->marks.emplace_back((size_t)(o - buf), pos);
        Batch(data, pos, o);
        if (OnStop(data, pos)) c->stopped = true;
    }
    c->pos = pos;
    c->out = (size_t)(o - buf);
}

// All chains together while each has its range ahead of it; the four
// chains' positions are separate variables so they stay in registers.
[[gnu::always_inline]] inline void RunTogether(const byte *data, byte *buf, Chain *c) {
    static_assert(kChains == 4, "the chains are written out one by one");
    for (int j = 0; j < kChains; j++)
        if (c[j].stopped || c[j].pos >= c[j].end) return;
    int64_t p0 = c[0].pos, p1 = c[1].pos, p2 = c[2].pos, p3 = c[3].pos;
    byte *o0 = buf + c[0].out, *o1 = buf + c[1].out, *o2 = buf + c[2].out, *o3 = buf + c[3].out;
    const int64_t e0 = c[0].end, e1 = c[1].end, e2 = c[2].end, e3 = c[3].end;
    bool go = true;
    while (go) {
        c[0].marks.emplace_back((size_t)(o0 - buf), p0);
        c[1].marks.emplace_back((size_t)(o1 - buf), p1);
        c[2].marks.emplace_back((size_t)(o2 - buf), p2);
        c[3].marks.emplace_back((size_t)(o3 - buf), p3);
        for (int b = 0; b < kMarkEvery && go; b++) {
            Batch(data, p0, o0);
            Batch(data, p1, o1);
            Batch(data, p2, o2);
            Batch(data, p3, o3);
            go = p0 < e0 && p1 < e1 && p2 < e2 && p3 < e3;
        }
        // A chain stuck on a non-byte code ends the run together.
        go = go && !OnStop(data, p0) && !OnStop(data, p1) && !OnStop(data, p2) && !OnStop(data, p3);
    }
    const int64_t p[kChains] = {p0, p1, p2, p3};
    byte *const o[kChains] = {o0, o1, o2, o3};
    for (int j = 0; j < kChains; j++) {
        c[j].pos = p[j];
        c[j].out = (size_t)(o[j] - buf);
        if (OnStop(data, p[j])) c[j].stopped = true;
    }
}

// Worker threads kept from the first long run to the end of the program:
// starting threads for each load would cost more than the decoding they
// share. A run calls `work` on the caller and on every worker that wakes
// while the run lasts; `work` takes shares of the job until none is left,
// so the run never waits for a worker the system has not yet scheduled,
// only for those already working.
class WorkerPool {
  public:
    ~WorkerPool() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread &t : threads_) t.join();
    }

    template <typename Work> void Run(int workers, const Work &work) {
        std::lock_guard<std::mutex> one(running_);
        while ((int)threads_.size() < workers - 1) threads_.emplace_back([this] { Wait(); });
        {
            std::lock_guard<std::mutex> hold(lock_);
            job_ = [&work] { work(); };
            wanted_ = workers - 1;
            round_++;
        }
        wake_.notify_all();
        work();
        std::unique_lock<std::mutex> hold(lock_);
        wanted_ = 0;  // workers waking from now on find the run over
        done_.wait(hold, [this] { return inside_ == 0; });
        job_ = nullptr;
    }

  private:
    void Wait() {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [&] { return quit_ || round_ != seen; });
            if (quit_) return;
            seen = round_;
            if (wanted_ <= 0) continue;
            wanted_--;
            inside_++;
            hold.unlock();
            job_();
            hold.lock();
            if (--inside_ == 0) done_.notify_one();
        }
    }

    std::mutex running_;  // one run at a time
    std::mutex lock_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    std::function<void()> job_;
    uint64_t round_ = 0;
    int wanted_ = 0, inside_ = 0;  // workers still to join the run; in it
    bool quit_ = false;
};

WorkerPool &Pool() {
    static WorkerPool pool;
    return pool;
}

}  // namespace

struct AnimChains {
    std::vector<Chain> c;
};

/* --------------------------------------------------------- the decoding */

// Room for `n` bytes, keeping the first `used`.
static byte *Room(AnimStream *s, size_t n) {
    if (n > s->room) {
        const size_t room = std::max(n, s->room + s->room / 2);
        std::unique_ptr<byte[]> grown(new byte[room]);
        if (s->used) memcpy(grown.get(), s->bytes.get(), s->used);
        s->bytes = std::move(grown);
        s->room = room;
    }
    return s->bytes.get();
}

// Appends `n` decoded bytes after the last piece.
static void Append(AnimStream *s, const byte *in, size_t n) {
    if (!n) return;
    byte *buf = Room(s, s->used + n);
    memcpy(buf + s->used, in, n);
    if (s->pieces.empty() || s->pieces.back().from + s->pieces.back().count != s->used)
        s->pieces.push_back({s->length, s->used, 0, 0});
    s->pieces.back().count += n;
    s->used += n;
    s->length += n;
}

// Bytes through the message's own reads, from `pos`, to the end of the data.
static void DecodeTail(const msg_t *msg, int64_t pos, AnimStream *s) {
    msg_t m = *msg;
    m.bit = (int32_t)pos;  // a read sets the read count from the position
    byte run[256];
    size_t n = 0;
    for (;;) {
        s->marks.emplace_back(s->length + n, (int64_t)m.bit);
        const int c = MSG_ReadByte(&m);
        if (c < 0) break;
        run[n++] = (byte)c;
        if (n == sizeof(run)) {
            Append(s, run, n);
            n = 0;
        }
    }
    Append(s, run, n);
    s->valid = s->length;
}

// Moves the pieces together, so the bytes lie in order from the start.
static void Compact(AnimStream *s) {
    if (s->pieces.size() == 1 && s->pieces[0].from == 0) return;
    byte *buf = s->bytes.get();
    // Every piece lies at or after its place, and they come in order.
    for (const AnimStream::Piece &p : s->pieces)
        if (p.from != p.at) memmove(buf + p.at, buf + p.from, p.count);
    s->pieces.clear();
    if (s->length) s->pieces.push_back({0, 0, s->length, 0});
    s->used = s->length;
}

// The chains a later chain notes its first look-ups, then all of them run
// to the ends of their ranges. A range shorter than the noted look-ups ends
// them early: a chain never starts a look-up past its range's end, which
// lies well inside the data. `c` holds `count` chains; the first of them is
// the true one when `first` is set.
[[gnu::always_inline]] static inline void RunGroupOn(const byte *data, byte *buf, Chain *c, int count, bool first) {
    for (int j = first ? 1 : 0; j < count; j++) {
        Chain &k = c[j];
        while (k.recorded < kRecorded && k.pos < k.end) {
            k.recPos[k.recorded] = k.pos;
            k.recOut[k.recorded] = k.out;
            k.recorded++;
            if (!Step(data, buf, &k.pos, &k.out)) {
                k.stopped = true;
                break;
            }
        }
    }
    if (count == kChains) RunTogether(data, buf, c);
    for (int j = 0; j < count; j++) RunChain(data, buf, &c[j]);
}

// The same code built twice: once for any x86-64, once where shifts by a
// register take one instruction, which the look-ups spend most of their
// time on. Which one runs is picked from the processor.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
static const bool canShift = [] {
    __builtin_cpu_init();  // this runs among the static constructors
    return __builtin_cpu_supports("bmi2") != 0;
}();

__attribute__((target("bmi2"))) static void RunGroupShifting(const byte *data, byte *buf, Chain *c, int count,
                                                             bool first) {
    RunGroupOn(data, buf, c, count, first);
}
#else
static const bool canShift = false;

static void RunGroupShifting(const byte *data, byte *buf, Chain *c, int count, bool first) {
    RunGroupOn(data, buf, c, count, first);
}
#endif
static std::atomic<bool> shifting{canShift};

static void RunGroup(const byte *data, byte *buf, Chain *c, int count, bool first) {
    if (shifting.load(std::memory_order_relaxed))
        RunGroupShifting(data, buf, c, count, first);
    else
        RunGroupOn(data, buf, c, count, first);
}

bool AnimStream_UseShiftInstructions(bool use) {
    shifting.store(use && canShift, std::memory_order_relaxed);
    return use && canShift;
}

// Workers a run of `bytes` is decoded on: one below the threshold, then one
// per share, as many as the processors allow.
static int Workers(int64_t bytes) {
    const int64_t threaded = threadedBytes.load(std::memory_order_relaxed);
    if (bytes < threaded) return 1;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int64_t share = std::max<int64_t>(threaded / 2, 1);
    const int64_t want = std::min<int64_t>({bytes / share, kMaxWorkers, (int64_t)cores});
    return (int)std::max<int64_t>(want, 1);
}

void AnimStream_DecodeInPieces(const msg_t *msg, AnimStream *out) {
    AnimStream &s = *out;
    s.length = 0;
    s.used = 0;
    s.pieces.clear();
    s.workers = 1;
    s.shares = 1;
    s.marks.clear();
    s.valid = 0;
    s.startBit = msg->bit;
    s.startReadcount = msg->readcount;
    s.cursize = msg->cursize;
    s.data = msg->data;
    if (!msgHuff.initialized) MSG_InitHuffman();

    const int64_t start = msg->bit;
    const size_t size = std::min(msg->cursize, msg->maxsize);
    // Codes starting before `fastEnd` end well inside the data, where an
    // 8-byte load from any of them stays in the buffer.
    const int64_t fastEnd = size > 16 ? (int64_t)(size - 16) * 8 : 0;
    // Positions must fit the message's 32-bit bit count, as its reads keep them.
    const bool fast = !msg->oob && msgHuff.tables.usable && start >= 0 && start < fastEnd &&
                      size < (size_t)(INT32_MAX / 8);
    if (!fast) {
        DecodeTail(msg, start, &s);
        return;
    }
    if (!codes.built) BuildCodes();

    const byte *data = msg->data;
    const int64_t bits = fastEnd - start;
    const int workers = Workers(bits / 8);
    const int shares = workers > 1 ? workers * kSharesPerWorker : 1;
    const int chains = shares > 1 ? shares * kChains : bits >= kChains * kMinChainBits ? kChains : 1;
    // The chains of the last run, whose marks keep their room.
    if (!s.chains) s.chains = std::make_shared<AnimChains>();
    std::vector<Chain> &c = s.chains->c;
    if (c.size() < (size_t)chains) c.resize((size_t)chains);
    size_t room = 0;
    for (int j = 0; j < chains; j++) {
        c[j].stopped = false;
        c[j].recorded = 0;
        c[j].marks.clear();
        c[j].pos = start + bits * j / chains;
        c[j].end = start + bits * (j + 1) / chains;
        c[j].base = c[j].out = room;
        // Two bits per code at least, with room for the batch that crosses
        // the end and for
        // the walk into the next chain's range while stitching.
        room += (size_t)((c[j].end - c[j].pos) / 2) + 512;
    }
    s.used = 0;
    byte *buf = Room(&s, room + 16);
    s.workers = workers;
    s.shares = shares;

    // A share is a few chains; the results depend on the data alone, never
    // on which thread took a share or finished first.
    const int per = chains / shares;
    if (workers == 1) {
        RunGroup(data, buf, c.data(), per, true);
    } else {
        std::atomic<int> next{0};
        Pool().Run(workers, [&] {
            for (int g; (g = next.fetch_add(1, std::memory_order_relaxed)) < shares;)
                RunGroup(data, buf, &c[(size_t)(g * per)], per, g == 0);
        });
    }

    // Stitch: chain 0 is true; walk on from each chain's end into the next.
    // Walked bytes follow the piece before them in the buffer; a chain that
    // comes into step gives its bytes as a piece where they lie.
    size_t length = c[0].out, at = c[0].out;  // in order; in the buffer
    int64_t pos = c[0].pos;
    bool ended = c[0].stopped;
    // Into the marks kept from the last run, whose room is already there.
    s.marks.assign(c[0].marks.begin(), c[0].marks.end());
    std::vector<AnimStream::Piece> &pieces = s.pieces;
    pieces.push_back({0, 0, length, 0});
    for (int j = 1; j < chains && !ended; j++) {
        Chain &k = c[j];
        int r = 0;
        bool inStep = false;
        int walked = 0;
        for (;;) {
            while (r < k.recorded && k.recPos[r] < pos) r++;
            if (r < k.recorded && k.recPos[r] == pos) {
                inStep = true;
                break;
            }
            if (r == k.recorded || pos >= k.end) break;
            if (walked++ % 64 == 0) s.marks.emplace_back(length, pos);
            if (!TrueStep(data, &pos, &buf[at])) {
                ended = true;
                break;
            }
            at++;
            length++;
            pieces.back().count++;
        }
        if (ended) break;
        if (inStep) {
            const size_t from = k.recOut[r];
            s.marks.emplace_back(length, pos);
            for (const auto &m : k.marks)
                if (m.first > from) s.marks.emplace_back(length + (m.first - from), m.second);
            pieces.push_back({length, from, k.out - from, j / per});
            length += k.out - from;
            at = k.out;
            pos = k.pos;
            ended = k.stopped;
            continue;
        }
        // Never in step: this range on the true path alone.
        while (pos < k.end) {
            if (walked++ % 64 == 0) s.marks.emplace_back(length, pos);
            if (!TrueStep(data, &pos, &buf[at])) {
                ended = true;
                break;
            }
            at++;
            length++;
            pieces.back().count++;
        }
    }
    s.length = length;
    s.used = at;
    if (ended) {
        s.marks.emplace_back(length, pos);
        s.valid = length;
        return;
    }
    DecodeTail(msg, pos, &s);
}

void AnimStream_SetThreadedBytes(size_t bytes) {
    const size_t at = std::min<size_t>(std::max<size_t>(bytes, 1), INT64_MAX);
    threadedBytes.store((int64_t)at, std::memory_order_relaxed);
}

void AnimStream_Decode(const msg_t *msg, AnimStream *out) {
    AnimStream_DecodeInPieces(msg, out);
    Compact(out);
}

/* ---------------------------------------------------------- the readers */

int64_t AnimStream_BitBefore(const AnimStream *s, size_t index) {
    auto it = std::upper_bound(s->marks.begin(), s->marks.end(), index,
                               [](size_t i, const std::pair<size_t, int64_t> &m) { return i < m.first; });
    if (it == s->marks.begin()) return s->startBit;
    --it;
    int64_t pos = it->second;
    byte value;
    // Marks lie at most a few hundred codes apart inside the fast range, and
    // at every byte after it.
    for (size_t i = it->first; i < index; i++) TrueStep(s->data, &pos, &value);
    return pos;
}

int64_t AnimStream_BitBound(const AnimStream *s, size_t index) {
    // Marks come in the order of both bytes and bits.
    auto it = std::lower_bound(s->marks.begin(), s->marks.end(), index,
                               [](const std::pair<size_t, int64_t> &m, size_t i) { return m.first < i; });
    return it == s->marks.end() ? AnimStream_BitBefore(s, index) : it->second;
}

const byte *AnimStream_Bytes(AnimStream *s, size_t at, size_t n) {
    Compact(s);
    if (at + n > s->length) {
        byte *buf = Room(s, at + n);
        memset(buf + s->length, 0xFF, at + n - s->length);
        if (s->pieces.empty()) s->pieces.push_back({0, 0, 0, 0});
        s->pieces.back().count += at + n - s->length;
        s->length = s->used = at + n;
    }
    return s->bytes.get() + at;
}

// The piece holding byte `at` (which lies before `length`).
static const AnimStream::Piece *PieceOf(const AnimStream *s, size_t at) {
    auto it = std::upper_bound(s->pieces.begin(), s->pieces.end(), at,
                               [](size_t i, const AnimStream::Piece &p) { return i < p.at; });
    return &*(it - 1);
}

void AnimStream_Read(const AnimStream *s, size_t at, size_t n, byte *to) {
    while (n && at < s->valid) {
        const AnimStream::Piece *p = PieceOf(s, at);
        const size_t take = std::min(n, std::min(p->at + p->count, s->valid) - at);
        memcpy(to, s->bytes.get() + p->from + (at - p->at), take);
        to += take;
        at += take;
        n -= take;
    }
    memset(to, 0xFF, n);
}

int AnimStream_Short(const AnimStream *s, size_t at) {
    if (at + 2 > s->valid) return -1;
    byte b[2];
    AnimStream_Read(s, at, 2, b);
    return (int16_t)(b[0] | b[1] << 8);
}

/* ------------------------------------------------------- the spreading */

// Records of `stride` bytes into records of `size`, the rest of each 0;
// the common shapes are known when compiled, so each copy is a few moves.
template <size_t Stride, size_t Size>
static void SpreadRecords(const byte *in, size_t count, size_t stride, size_t size, byte *to) {
    const size_t n = Stride ? Stride : stride, m = Size ? Size : size;
    if (n == m) {
        memcpy(to, in, count * n);
        return;
    }
    for (size_t k = 0; k < count; k++, in += n, to += m) {
        memcpy(to, in, n);
        memset(to + n, 0, m - n);
    }
}

// The spreads' bytes that lie in one piece; whole records are checked here,
// records cut by the piece's edges by the caller.
static void SpreadPiece(const AnimStream *s, const AnimStream::Piece &p, const AnimSpread *spreads, size_t n,
                        const AnimSpreadCheck &check) {
    const size_t lo = p.at, hi = p.at + p.count;
    const byte *src = s->bytes.get() + p.from;  // byte `lo` on
    size_t i = (size_t)(std::upper_bound(spreads, spreads + n, lo,
                                         [](size_t at, const AnimSpread &d) {
                                             return at < d.at + d.count * d.stride;
                                         }) -
                        spreads);
    for (; i < n && spreads[i].at < hi; i++) {
        const AnimSpread &d = spreads[i];
        const size_t from = std::max(lo, d.at), to = std::min(hi, d.at + d.count * d.stride);
        if (from >= to) continue;
        // Whole records [first, last); the cut ones around them.
        const size_t first = (from - d.at + d.stride - 1) / d.stride, last = (to - d.at) / d.stride;
        const auto part = [&](size_t a, size_t b) {
            if (a >= b) return;
            const size_t record = (a - d.at) / d.stride, in = (a - d.at) % d.stride;
            memcpy(d.to + record * d.size + in, src + (a - lo), b - a);
            if (in == 0) memset(d.to + record * d.size + d.stride, 0, d.size - d.stride);
        };
        if (first >= last) {
            // One record, cut on both sides or on one.
            part(from, to);
            continue;
        }
        part(from, d.at + first * d.stride);
        const byte *in = src + (d.at + first * d.stride - lo);
        byte *out = d.to + first * d.size;
        if (d.stride == 16 && d.size == 20)
            SpreadRecords<16, 20>(in, last - first, d.stride, d.size, out);
        else if (d.stride == 8 && d.size == 20)
            SpreadRecords<8, 20>(in, last - first, d.stride, d.size, out);
        else
            SpreadRecords<0, 0>(in, last - first, d.stride, d.size, out);
        if (check) check(i, first, last - first);
        part(d.at + last * d.stride, to);
    }
}

void AnimStream_Spread(AnimStream *s, const AnimSpread *spreads, size_t n, const AnimSpreadCheck &check) {
    // The pieces of each share together, taken in turn as they were decoded.
    std::atomic<int> next{0};
    const auto share = [&] {
        for (int g; (g = next.fetch_add(1, std::memory_order_relaxed)) < s->shares;)
            for (const AnimStream::Piece &p : s->pieces)
                if (p.share == g) SpreadPiece(s, p, spreads, n, check);
    };
    if (s->workers > 1)
        Pool().Run(s->workers, share);
    else
        share();
    if (!check) return;
    // Records cut by an edge between pieces.
    size_t i = 0;
    for (size_t e = 1; e < s->pieces.size(); e++) {
        const size_t edge = s->pieces[e].at;
        while (i < n && spreads[i].at + spreads[i].count * spreads[i].stride <= edge) i++;
        if (i == n) break;
        const AnimSpread &d = spreads[i];
        if (edge > d.at && (edge - d.at) % d.stride) check(i, (edge - d.at) / d.stride, 1);
    }
}

void AnimStream_Seek(const AnimStream *s, size_t count, msg_t *msg) {
    if (count == 0) {
        msg->bit = (int32_t)s->startBit;
        msg->readcount = s->startReadcount;
        return;
    }
    if (count <= s->valid) {
        msg->bit = (int32_t)AnimStream_BitBefore(s, count);
        msg->readcount = (int32_t)(msg->bit >> 3) + 1;
        return;
    }
    // Past the data every later read gives -1, wherever the position lies.
    msg->bit = (int32_t)AnimStream_BitBefore(s, s->valid);
    MSG_ReadByte(msg);
}
