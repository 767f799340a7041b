// The engine's string class: one pointer to a shared, reference-counted text
// record, copied on write.
//
// Names, event arguments, script values and map keys are copied far more
// often than they are changed, so a copy only bumps a count and the text is
// duplicated when one owner first writes. The null pointer is the empty
// string, so an empty str costs no allocation. Records and texts come from
// the general heap, not from zone memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/common.h"

struct StrBuffer {
    char *text;          // zero-terminated, owned by the record
    int32_t shareCount;  // owners minus one
    size_t capacity;     // bytes allocated for text
    size_t length;       // characters before the terminator
};

class str {
public:
    // --- construction and lifetime ---
    str() : m_data(nullptr) {}
    str(const char *text);
    str(const str &other);
    str(str &&other) noexcept : m_data(other.m_data) { other.m_data = nullptr; }
    explicit str(char ch);
    explicit str(int num);
    explicit str(float num);
    ~str() { Release(); }

    // --- assignment ---
    str &operator=(const str &other);
    str &operator=(str &&other) noexcept;
    str &operator=(const char *text);

    // --- access ---
    const char *c_str() const { return m_data ? m_data->text : emptyText; }
    size_t length() const { return m_data ? m_data->length : 0; }
    char operator[](int index) const;
    char &operator[](int index);
    // Bytes held for the text and the record's owners minus one (-1 when
    // there is no record): what copy-on-write decisions are made from.
    size_t capacity() const { return m_data ? m_data->capacity : 0; }
    int32_t shareCount() const { return m_data ? m_data->shareCount : -1; }

    // --- growing and appending ---
    void Append(const str &other);
    void Append(const char *text) {
        if (text) AppendText(text, std::strlen(text));
    }
    str &operator+=(const str &other) { Append(other); return *this; }
    str &operator+=(const char *text) { Append(text); return *this; }
    str &operator+=(char ch);
    str &operator+=(int num);
    str &operator+=(unsigned num);
    str &operator+=(float num);

    void EnsureAlloced(size_t size, bool keepText = true);
    void EnsureDataWritable();

    // --- comparison of plain texts (case-sensitive unless I) ---
    static int Cmp(const char *a, const char *b);
    static int Cmpn(const char *a, const char *b, int n);
    static int Icmp(const char *a, const char *b);
    static int Icmpn(const char *a, const char *b, int n);

    // --- operations on plain character buffers ---
    static char *ToLower(char *text);
    static char *ToUpper(char *text);
    static bool IsNumber(const char *text);
    static int FormatBounded(char *buffer, int size, const char *format, ...) PRINTF_LIKE(3, 4);
    static char *TrimText(char *text);

    // --- path and text edits (each makes the text private first) ---
    void Trim();
    void Truncate(size_t n);
    void DropLast(size_t n);
    void DropLast() { DropLast(1); }
    void ToForwardSlashes();
    void ToBackSlashes();
    void AddExtensionIfMissing(const char *ext);
    str ExtensionOf() const;
    void RemoveExtension();
    void DirectoryPart();
    void FileNamePart();

    // Exercises construction, sharing, assignment, appending, access and
    // comparison; true when every check held.
    static bool SelfTest();

private:
    // What the empty string reads as; its size is left out here so that
    // compilers do not take every c_str() for a one-byte array.
    static const char emptyText[];

    void Release();
    void SetText(const char *text, size_t len);
    // Room in a private block: nothing moves, so even a text from this
    // block stays valid (memmove, as it may sit just behind the end).
    void AppendText(const char *text, size_t len) {
        if (m_data && m_data->shareCount == 0 && m_data->length + len + 1 < m_data->capacity) {
            std::memmove(m_data->text + m_data->length, text, len);
            m_data->length += len;
            m_data->text[m_data->length] = 0;
            return;
        }
        AppendGrowing(text, len);
    }
    void AppendGrowing(const char *text, size_t len);
    void SetLength(size_t len);

    StrBuffer *m_data;
};

/* -------------------------------------------------------- concatenation */
str operator+(const str &a, const str &b);
str operator+(const char *a, const str &b);
str operator+(const str &a, const char *b);
str operator+(const str &a, int b);
str operator+(const str &a, unsigned b);
str operator+(const str &a, float b);

/* --------------------------------- equality (a null text equals no str) */
bool operator==(const str &a, const str &b);
bool operator==(const str &a, const char *b);
bool operator==(const char *a, const str &b);
bool operator!=(const str &a, const str &b);
bool operator!=(const str &a, const char *b);
bool operator!=(const char *a, const str &b);
