// The string class: shared text records with copy-on-write.
//
// A record's shareCount is the number of owners minus one, so a fresh record
// starts at 0 and is freed when a release takes it below 0. Anything that
// changes characters or the length first makes the record private
// (EnsureDataWritable). A record's first text block has exactly the size
// asked for; later growth rounds up to multiples of 20, which keeps short
// appends from reallocating every time.
//
// Assigning or appending a text that points into the string's own block
// copies the text before the old block can be released.

#include "objects/str.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <malloc.h>

/* -------------------------------------------------------------- helpers */

static constexpr size_t STR_GRANULARITY = 20;
static constexpr int STR_FORMAT_MAX = 65536;

const char str::emptyText[1] = "";

// Written through by out-of-range operator[]; never part of a string.
static char str_scratch;

// Text blocks are malloc'd so that growth can use realloc and see the real
// size of a block.
static char *AllocText(size_t size) {
    char *p = static_cast<char *>(std::malloc(size));
    if (!p) throw std::bad_alloc();
    return p;
}

// A record's first text lives in the record's own block, just after it:
// making a string from a text costs one allocation, and reading it one
// cache line. Growing moves the text to a block of its own.
static char *InlineText(StrBuffer *b) { return reinterpret_cast<char *>(b + 1); }
static bool HasInlineText(StrBuffer *b) { return b->text == InlineText(b); }

static StrBuffer *NewRecord(size_t capacity) {
    StrBuffer *b = static_cast<StrBuffer *>(std::malloc(sizeof(StrBuffer) + capacity));
    if (!b) throw std::bad_alloc();
    b->shareCount = 0;
    b->capacity = capacity;
    b->length = 0;
    b->text = capacity ? InlineText(b) : nullptr;
    if (b->text) b->text[0] = 0;
    return b;
}

static void FreeRecord(StrBuffer *b) {
    if (!HasInlineText(b)) std::free(b->text);
    std::free(b);
}

// Does p point into the record's text block?
static bool PointsInto(const StrBuffer *b, const char *p) {
    if (!b || !b->text || !p) return false;
    std::uintptr_t lo = reinterpret_cast<std::uintptr_t>(b->text);
    std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
    return at >= lo && at < lo + b->capacity;
}

void str::Release() {
    if (m_data && --m_data->shareCount < 0) FreeRecord(m_data);
    m_data = nullptr;
}

// Replaces the whole text; len characters of text are copied.
void str::SetText(const char *text, size_t len) {
    StrBuffer *fresh = nullptr;
    if (len) {
        // Built before the old record goes, so text may lie inside it.
        fresh = NewRecord(len + 1);
        std::memcpy(fresh->text, text, len);
        fresh->text[len] = 0;
        fresh->length = len;
    }
    Release();
    m_data = fresh;
}

// Appending that must grow the block or make it private first.
void str::AppendGrowing(const char *text, size_t len) {
    if (!len) return;
    size_t old = length();
    if (PointsInto(m_data, text)) {
        // Growth may free the block the text lives in: copy it first.
        str copy;
        copy.SetText(text, len);
        AppendText(copy.m_data->text, len);
        return;
    }
    EnsureAlloced(old + len + 1);
    std::memcpy(m_data->text + old, text, len);
    m_data->length = old + len;
    m_data->text[old + len] = 0;
}

void str::SetLength(size_t len) {
    if (!m_data) return;
    EnsureDataWritable();
    m_data->length = len;
    m_data->text[len] = 0;
}

/* ------------------------------------------------------------- lifetime */

str::str(const char *text) : m_data(nullptr) {
    if (text && *text) SetText(text, std::strlen(text));
}

str::str(const str &other) : m_data(other.m_data) {
    if (m_data) m_data->shareCount++;
}

str::str(char ch) : m_data(nullptr) {
    if (ch) SetText(&ch, 1);
}

str::str(int num) : m_data(nullptr) {
    char buf[32];
    int n = std::snprintf(buf, sizeof(buf), "%d", num);
    SetText(buf, (size_t)n);
}

str::str(float num) : m_data(nullptr) {
    char buf[64];
    int n = std::snprintf(buf, sizeof(buf), "%.3f", num);
    if (n < 0) n = 0;
    if (n >= (int)sizeof(buf)) n = sizeof(buf) - 1;
    SetText(buf, (size_t)n);
}

/* ----------------------------------------------------------- assignment */

str &str::operator=(const str &other) {
    if (other.m_data == m_data) return *this;  // itself, or already shared
    // Share first, release second.
    if (other.m_data) other.m_data->shareCount++;
    StrBuffer *keep = other.m_data;
    Release();
    m_data = keep;
    return *this;
}

str &str::operator=(str &&other) noexcept {
    if (this != &other) {
        Release();
        m_data = other.m_data;
        other.m_data = nullptr;
    }
    return *this;
}

str &str::operator=(const char *text) {
    if (m_data && text == m_data->text) return *this;
    SetText(text, text ? std::strlen(text) : 0);
    return *this;
}

/* --------------------------------------------------------------- access */

char str::operator[](int index) const {
    if (index < 0 || (size_t)index >= length()) return 0;
    return m_data->text[index];
}

char &str::operator[](int index) {
    if (index < 0 || (size_t)index >= length()) {
        str_scratch = 0;
        return str_scratch;
    }
    EnsureDataWritable();
    return m_data->text[index];
}

/* --------------------------------------------------------------- growth */

void str::EnsureAlloced(size_t size, bool keepText) {
    if (!m_data) {
        if (size <= 1) return;
        m_data = NewRecord(size);
        return;
    }
    EnsureDataWritable();
    if (size < m_data->capacity) return;

    size_t cap = size;
    if (cap != 1 && cap % STR_GRANULARITY) cap += STR_GRANULARITY - cap % STR_GRANULARITY;
    char *text;
    if (keepText && m_data->capacity) {
        // The capacity follows the rule above, but the block under it grows
        // geometrically, so a string built by many appends is not copied
        // again at every step of 20.
        text = m_data->text;
        if (HasInlineText(m_data)) {
            size_t usable = m_data->capacity;
            text = AllocText(cap > usable * 2 ? cap : usable * 2);
            std::memcpy(text, m_data->text, m_data->length + 1);
        } else {
            size_t usable = malloc_usable_size(text);
            if (usable < cap) {
                text = static_cast<char *>(std::realloc(text, cap > usable * 2 ? cap : usable * 2));
                if (!text) throw std::bad_alloc();
            }
        }
    } else {
        if (!HasInlineText(m_data)) std::free(m_data->text);
        text = AllocText(cap);
        text[0] = 0;
    }
    m_data->text = text;
    m_data->capacity = cap;
}

void str::EnsureDataWritable() {
    if (!m_data || m_data->shareCount == 0) return;

    StrBuffer *old = m_data;
    str priv;
    priv.m_data = NewRecord(0);
    priv.EnsureAlloced(old->length + 1, false);
    std::memcpy(priv.m_data->text, old->text, old->length + 1);
    priv.m_data->length = old->length;

    old->shareCount--;  // another owner still holds it
    m_data = priv.m_data;
    priv.m_data = nullptr;
}

void str::Append(const str &other) {
    if (!other.m_data) return;
    if (other.m_data == m_data) {
        // s += s: the record is ours and is about to grow.
        str copy(other);
        copy.EnsureDataWritable();
        AppendText(copy.c_str(), copy.length());
        return;
    }
    AppendText(other.m_data->text, other.m_data->length);
}

str &str::operator+=(char ch) {
    if (ch) AppendText(&ch, 1);
    return *this;
}

str &str::operator+=(int num) {
    char buf[32];
    int n = std::snprintf(buf, sizeof(buf), "%d", num);
    AppendText(buf, (size_t)n);
    return *this;
}

str &str::operator+=(unsigned num) {
    char buf[32];
    int n = std::snprintf(buf, sizeof(buf), "%u", num);
    AppendText(buf, (size_t)n);
    return *this;
}

str &str::operator+=(float num) {
    char buf[64];
    int n = std::snprintf(buf, sizeof(buf), "%f", num);
    if (n < 0) n = 0;
    if (n >= (int)sizeof(buf)) n = sizeof(buf) - 1;
    AppendText(buf, (size_t)n);
    return *this;
}

/* -------------------------------------------------------- concatenation */

str operator+(const str &a, const str &b) {
    str r(a);
    r.Append(b);
    return r;
}

str operator+(const char *a, const str &b) {
    str r(a);
    r.Append(b);
    return r;
}

str operator+(const str &a, const char *b) {
    str r(a);
    r.Append(b);
    return r;
}

str operator+(const str &a, int b) {
    str r(a);
    r += b;
    return r;
}

str operator+(const str &a, unsigned b) {
    str r(a);
    r += b;
    return r;
}

str operator+(const str &a, float b) {
    str r(a);
    r += b;
    return r;
}

/* ----------------------------------------------------------- comparison */

bool operator==(const str &a, const str &b) {
    if (a.length() != b.length()) return false;
    return std::memcmp(a.c_str(), b.c_str(), a.length()) == 0;
}

bool operator==(const str &a, const char *b) {
    return b && std::strcmp(a.c_str(), b) == 0;
}

bool operator==(const char *a, const str &b) { return b == a; }
bool operator!=(const str &a, const str &b) { return !(a == b); }
bool operator!=(const str &a, const char *b) { return !(a == b); }
bool operator!=(const char *a, const str &b) { return !(b == a); }

static int Sign(int d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

static int Upper(signed char c) {
    return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

int str::Cmp(const char *a, const char *b) {
    for (;; a++, b++) {
        int d = (signed char)*a - (signed char)*b;
        if (d) return Sign(d);
        if (!*a) return 0;
    }
}

int str::Cmpn(const char *a, const char *b, int n) {
    for (; n > 0; n--, a++, b++) {
        int d = (signed char)*a - (signed char)*b;
        if (d) return Sign(d);
        if (!*a) return 0;
    }
    return 0;
}

int str::Icmp(const char *a, const char *b) {
    for (;; a++, b++) {
        int d = Upper((signed char)*a) - Upper((signed char)*b);
        if (d) return Sign(d);
        if (!*a) return 0;
    }
}

int str::Icmpn(const char *a, const char *b, int n) {
    for (; n > 0; n--, a++, b++) {
        int d = Upper((signed char)*a) - Upper((signed char)*b);
        if (d) return Sign(d);
        if (!*a) return 0;
    }
    return 0;
}

/* -------------------------------------------------------- plain buffers */

char *str::ToLower(char *text) {
    for (char *p = text; *p; p++) *p = (char)std::tolower((unsigned char)*p);
    return text;
}

char *str::ToUpper(char *text) {
    for (char *p = text; *p; p++) *p = (char)std::toupper((unsigned char)*p);
    return text;
}

bool str::IsNumber(const char *text) {
    bool dot = false;
    if (!text) return false;
    if (*text == '-') text++;
    for (; *text; text++) {
        if (*text == '.') {
            if (dot) return false;
            dot = true;
        } else if (*text < '0' || *text > '9') {
            return false;
        }
    }
    return true;
}

int str::FormatBounded(char *buffer, int size, const char *format, ...) {
    if (!buffer || size <= 0) return 0;
    // Output is bounded by the work size as well as the caller's buffer.
    int limit = size < STR_FORMAT_MAX ? size : STR_FORMAT_MAX;
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buffer, (size_t)limit, format, ap);
    va_end(ap);
    if (n < 0) {
        buffer[0] = 0;
        return 0;
    }
    return n < limit ? n : limit - 1;
}

char *str::TrimText(char *text) {
    char *end = text + std::strlen(text);
    while (end > text && std::isspace((unsigned char)end[-1])) end--;
    *end = 0;
    while (*text && std::isspace((unsigned char)*text)) text++;
    return text;
}

/* ---------------------------------------------------------------- edits */

void str::Trim() {
    if (!m_data) return;
    EnsureDataWritable();
    char *t = m_data->text;
    size_t end = m_data->length, start = 0;
    while (end > 0 && std::isspace((unsigned char)t[end - 1])) end--;
    while (start < end && std::isspace((unsigned char)t[start])) start++;
    std::memmove(t, t + start, end - start);
    SetLength(end - start);
}

void str::Truncate(size_t n) {
    if (n < length()) SetLength(n);
}

void str::DropLast(size_t n) {
    if (n > length()) n = length();
    if (n) SetLength(length() - n);
}

void str::ToForwardSlashes() {
    if (!m_data) return;
    EnsureDataWritable();
    for (size_t i = 0; i < m_data->length; i++)
        if (m_data->text[i] == '\\') m_data->text[i] = '/';
}

void str::ToBackSlashes() {
    if (!m_data) return;
    EnsureDataWritable();
    for (size_t i = 0; i < m_data->length; i++)
        if (m_data->text[i] == '/') m_data->text[i] = '\\';
}

// Position of the extension's '.': after the last '/', never the first
// character; 0 when there is none.
static size_t ExtensionDot(const char *t, size_t len) {
    for (size_t i = len; i-- > 1;) {
        if (t[i] == '/') return 0;
        if (t[i] == '.') return i;
    }
    return 0;
}

void str::AddExtensionIfMissing(const char *ext) {
    if (ExtensionDot(c_str(), length())) return;
    AppendText(".", 1);
    Append(ext);
}

str str::ExtensionOf() const {
    size_t dot = ExtensionDot(c_str(), length());
    if (!dot) return str();
    return str(c_str() + dot + 1);
}

void str::RemoveExtension() {
    size_t dot = ExtensionDot(c_str(), length());
    if (dot) SetLength(dot);
}

static const char *LastSeparator(const char *t, size_t len) {
    for (size_t i = len; i-- > 0;)
        if (t[i] == '/' || t[i] == '\\') return t + i;
    return nullptr;
}

void str::DirectoryPart() {
    const char *sep = LastSeparator(c_str(), length());
    if (!sep) {
        Release();
        return;
    }
    SetLength((size_t)(sep - c_str()));
}

void str::FileNamePart() {
    const char *sep = LastSeparator(c_str(), length());
    if (!sep) return;
    size_t start = (size_t)(sep - c_str()) + 1;
    EnsureDataWritable();
    char *t = m_data->text;
    std::memmove(t, t + start, m_data->length - start);
    SetLength(m_data->length - start);
}

/* ------------------------------------------------------------ self test */

bool str::SelfTest() {
    bool ok = true;
    str a;
    ok &= a.length() == 0 && a == "";
    str b("test");
    ok &= b.length() == 4 && b == "test";
    str c(b);
    ok &= c.m_data == b.m_data && b.shareCount() == 1;
    c = "this";
    ok &= b == "test" && c == "this" && b.shareCount() == 0;
    a = b;
    a += " ";
    a += c;
    ok &= a == "test this" && b == "test";
    a[0] = 'b';
    ok &= a == "best this";
    str d = str("no") + "t";
    ok &= d == "not" && d != "no";
    str &same = d;
    d = same;
    ok &= d == "not";
    ok &= Cmp("no", "not") < 0 && Icmp("NOT", "not") == 0;
    return ok;
}
