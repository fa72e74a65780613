// EncodedText: making strings in either form, reading their characters, the stream payload.
#include "dl/encoded_text.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "core/stream_buffer_p.h"
#include "core/stream_words_p.h"
#include "dl/heap.h"
#include "dl/multibyte.h"

namespace DL {

namespace {

using Unit = unsigned short;

// A source length with one terminating zero dropped: the caller may count it or not.
template <typename Element>
int without_terminator(const Element* text, int length) {
    // A negative count or a null source counts as empty, so the constructors return before they
    // allocate and leave a null string of length 0.
    if (length < 0 || !text) {
        return 0;
    }
    // The count is tested first, so index -1 is never read. For "abc" counted as 4, text[3] is
    // zero and the result is 3; counted as 3, it stays 3.
    return length > 0 && text[length - 1] == 0 ? length - 1 : length;
}

// Units copied up to `length` or the first zero unit; the rest of the buffer stays zero.
void copy_units(const Unit* from, int length, Unit* to) {
    for (int i = 0; i < length && from[i] != 0; ++i) {
        to[i] = from[i];
    }
}

// A 16-bit unit for a Unicode code; "?" for one beyond 16 bits.
Unit unit_for(char32_t code) {
    return code <= 0xFFFF ? static_cast<Unit>(code) : Unit{'?'};
}

}  // namespace

// Being noexcept, a null result makes the new-expression yield null without running a constructor.
// Text relies on this when it tests its string pointer after `new`.
void* EncodedText::operator new(std::size_t size) noexcept {
    return OX_AllocateMemory(size, nullptr);
}

void EncodedText::operator delete(void* block) noexcept {
    OX_ReleaseMemory(block);
}

EncodedText::EncodedText() : m_bUnicode(false), m_cLength(0), m_pString(nullptr) {}

// The source is 16-bit units in either case; `unicode` only picks the form stored. If memory runs
// out the object is left empty with its form still set, so a caller can tell only by the length.
EncodedText::EncodedText(const unsigned short* text, int length, bool unicode)
    : m_bUnicode(unicode), m_cLength(0), m_pString(nullptr) {
    const int kept = without_terminator(text, length);
    if (kept == 0) {
        return;
    }
    if (unicode) {
        if (allocate(static_cast<std::size_t>(kept) + 1, sizeof(Unit))) {
            copy_units(text, kept, static_cast<Unit*>(m_pString));
            // The length stays the source's count even when a zero unit stopped the copy early:
            // for 5 units with a zero at index 2, two are copied, the length is 5 and the rest
            // reads as zero.
            m_cLength = kept;
        }
        return;
    }
    // No character takes more than MB_CUR_MAX bytes, and "?" takes one.
    const std::size_t most = MB_CUR_MAX;
    if (!allocate(most * static_cast<std::size_t>(kept) + 1, 1)) {
        return;
    }
    auto* bytes = static_cast<char*>(m_pString);
    std::size_t used = 0;
    for (int i = 0; i < kept && text[i] != 0; ++i) {
        // A fresh state for each unit keeps a failed conversion from affecting the next one.
        std::mbstate_t state{};
        const std::size_t written =
            std::wcrtomb(bytes + used, static_cast<wchar_t>(text[i]), &state);
        if (written == static_cast<std::size_t>(-1)) {
            bytes[used++] = '?';
        } else {
            used += written;
        }
    }
    m_cLength = kept;
}

// Here `length` counts characters, not bytes, so the source may be read beyond `length` bytes when
// characters take several.
EncodedText::EncodedText(const char* text, int length, bool unicode)
    : m_bUnicode(unicode), m_cLength(0), m_pString(nullptr) {
    const int kept = without_terminator(text, length);
    if (kept == 0) {
        return;
    }
    const auto* source = reinterpret_cast<const unsigned char*>(text);
    if (unicode) {
        if (!allocate(static_cast<std::size_t>(kept) + 1, sizeof(Unit))) {
            return;
        }
        auto* units = static_cast<Unit*>(m_pString);
        std::size_t at = 0;
        for (int i = 0; i < kept; ++i) {
            const MultibyteCharacter character = read_multibyte_character(source + at);
            if (!character.valid) {
                break;  // the terminator, or the first sequence that does not convert
            }
            // `i` counts characters and `at` counts bytes: each character fills one unit, however
            // many bytes it took in the source.
            units[i] = unit_for(character.code);
            at += static_cast<std::size_t>(character.size);
        }
        m_cLength = kept;
        return;
    }
    const std::size_t bytes = multibyte_prefix_bytes(source, kept);
    // The larger of the two sizes is taken. Three two-byte characters need 6 + 1 bytes; a source
    // that ends early still gets `kept` + 1, because serialize_out reads as many bytes as the
    // length says.
    if (allocate((bytes > static_cast<std::size_t>(kept) ? bytes : kept) + 1, 1)) {
        std::memcpy(m_pString, source, bytes);
        m_cLength = kept;
    }
}

// An empty source still gets a buffer of one zero element. When memory runs out the length stays
// 0, and Text::clone finds a failed copy of a non-empty string by comparing lengths.
EncodedText::EncodedText(const EncodedText& other)
    : m_bUnicode(other.m_bUnicode), m_cLength(0), m_pString(nullptr) {
    const auto length = static_cast<std::size_t>(other.m_cLength);
    if (m_bUnicode) {
        if (allocate(length + 1, sizeof(Unit))) {
            if (other.m_pString) {
                copy_units(other.unicodeString(), other.m_cLength, static_cast<Unit*>(m_pString));
            }
            m_cLength = other.m_cLength;
        }
        return;
    }
    const std::size_t bytes =
        other.m_pString ? multibyte_prefix_bytes(other.multiByteString(), other.m_cLength) : 0;
    if (allocate((bytes > length ? bytes : length) + 1, 1)) {
        if (bytes > 0) {
            std::memcpy(m_pString, other.m_pString, bytes);
        }
        m_cLength = other.m_cLength;
    }
}

EncodedText::~EncodedText() {
    release();
}

// Callers set m_cLength only after this succeeds, since release() resets it. The zero fill
// supplies the terminator, which is why they ask for one element more than they store.
bool EncodedText::allocate(std::size_t count, std::size_t size) {
    release();
    m_pString = OX_AllocateMemory(count * size, nullptr);
    if (m_pString) {
        std::memset(m_pString, 0, count * size);
    }
    return m_pString != nullptr;
}

// Pointer and length are cleared together, so no length outlives its buffer. The form flag is
// kept, as the constructors set it before they allocate.
void EncodedText::release() {
    OX_ReleaseMemory(m_pString);
    m_pString = nullptr;
    m_cLength = 0;
}

// The record is a form byte, a signed count and then the elements without a terminator;
// serialize_in must read the same layout.
void EncodedText::serialize_out(KvFsStream* stream) const {
    RecordWriter out(stream);
    out.byte(m_bUnicode ? 1 : 0);
    out.signed_word(m_cLength);
    if (!m_bUnicode) {
        out.bytes(multiByteString(), m_cLength > 0 ? static_cast<std::size_t>(m_cLength) : 0);
        return;
    }
    for (int i = 0; i < m_cLength; ++i) {
        out.unit(unicodeString()[i]);
    }
}

bool EncodedText::serialize_in(KvFsStream* stream) {
    release();
    unsigned char head[1 + 4];  // the form and the count in one read
    if (!read_bytes(stream, head, sizeof head)) {
        return false;
    }
    const std::int32_t count = static_cast<std::int32_t>(word_at(head + 1));
    // The form is taken before the count is tested, so an empty string keeps its form too.
    m_bUnicode = head[0] != 0;
    if (count <= 0) {
        return true;
    }
    const std::size_t size = m_bUnicode ? sizeof(Unit) : 1;
    // The count is checked against the stream before memory is asked for, so a damaged count
    // cannot cause a huge allocation.
    if (!stream_holds(stream, count, size) ||
        !allocate(static_cast<std::size_t>(count) + 1, size)) {
        return false;
    }
    // The elements come in one read, the count being one the stream can hold; units are
    // little-endian pairs of bytes, each decoded where it landed.
    auto* bytes = static_cast<unsigned char*>(m_pString);
    if (!read_bytes(stream, bytes, static_cast<std::size_t>(count) * size)) {
        release();
        return false;
    }
    if (m_bUnicode) {
        auto* units = static_cast<Unit*>(m_pString);
        for (std::int32_t i = 0; i < count; ++i) {
            // Unit i occupies exactly bytes 2i and 2i + 1, and both are read before it is stored,
            // so decoding in place is sound. Bytes 0x41, 0x30 give 0x3041.
            units[i] = static_cast<Unit>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        }
    }
    // Set last, so a read that failed leaves an empty string.
    m_cLength = count;
    return true;
}

unsigned short EncodedText::unicodeCharacter(int index) const {
    if (!m_bUnicode || !m_pString || index < 0 || index >= m_cLength) {
        return 0;
    }
    return unicodeString()[index];
}

// A walk stops at the terminator and takes every byte that starts no character as one, so
// it never leaves the buffer, whatever bytes a stream put there.
const unsigned char* EncodedText::multibyte_at(int index) const {
    if (m_bUnicode || !m_pString) {
        return nullptr;
    }
    const unsigned char* string = multiByteString();
    // Characters vary in size, so each call walks from the start. An index past the end lands on
    // the terminator, which the callers turn into 0.
    return string + multibyte_prefix_bytes(string, index);
}

unsigned short EncodedText::multiByteCharacter(int index) const {
    const unsigned char* at = multibyte_at(index);
    if (!at) {
        return 0;
    }
    const MultibyteCharacter character = read_multibyte_character(at);
    // A two-byte character is packed lead byte first: 0x82, 0xA0 gives 0x82A0. Longer ones do not
    // fit 16 bits and become "?", while at the terminator at[0] is itself the 0 returned.
    if (character.size == 2) {
        return static_cast<unsigned short>(at[0] << 8 | at[1]);
    }
    return character.size > 2 ? Unit{'?'} : at[0];
}

// `out` needs room for three bytes: a lead byte, a second byte and the zero.
void EncodedText::getMultiByteCharacter(int index, char* out) const {
    const unsigned short code = multiByteCharacter(index);
    const auto high = static_cast<unsigned char>(code >> 8);
    int written = 0;
    // A one-byte character has a high byte of 0, which is_lead_byte refuses, so only its low byte
    // is written.
    if (is_lead_byte(high)) {
        out[written++] = static_cast<char>(high);
    }
    out[written++] = static_cast<char>(code & 0xFF);
    out[written] = 0;
}

// Gives a Unicode code for either form, unlike multiByteCharacter, which gives the raw bytes; Text
// asks for character outlines with it.
unsigned short EncodedText::character_code(int index) const {
    if (m_bUnicode) {
        return unicodeCharacter(index);
    }
    const unsigned char* at = multibyte_at(index);
    if (!at) {
        return 0;
    }
    const MultibyteCharacter character = read_multibyte_character(at);
    if (character.size == 0) {
        return 0;
    }
    return character.valid ? unit_for(character.code) : Unit{'?'};
}

// Strings in different forms are unequal even if they spell the same text. A missing buffer
// compares as an empty string.
int EncodedText::operator==(const EncodedText& other) const {
    if (m_bUnicode != other.m_bUnicode || m_cLength != other.m_cLength) {
        return 0;
    }
    if (m_bUnicode) {
        const Unit* a = m_pString ? unicodeString() : nullptr;
        const Unit* b = other.m_pString ? other.unicodeString() : nullptr;
        // No bound is needed: the buffers end in a zero unit, so the loop stops at the first
        // difference or at a zero both share.
        for (int i = 0;; ++i) {
            const Unit x = a ? a[i] : 0;
            const Unit y = b ? b[i] : 0;
            if (x != y) {
                return 0;
            }
            if (x == 0) {
                return 1;
            }
        }
    }
    const char* a = m_pString ? static_cast<const char*>(m_pString) : "";
    const char* b = other.m_pString ? static_cast<const char*>(other.m_pString) : "";
    return std::strcmp(a, b) == 0 ? 1 : 0;
}

}  // namespace DL
