// Strings of text drawables, held as 16-bit Unicode units or as multibyte bytes.
#pragma once

#include <cstddef>

#include "dl/export.h"

namespace DL {

class KvFsStream;

// The string of a text drawable, in one of two forms chosen when it is made: Unicode (16-bit
// units) or multibyte (bytes of the current locale's multibyte encoding, where a lead byte and
// its trail bytes form one character). Either kind of source, wide or narrow, can be kept in
// either form; conversions follow the locale set at the time of the call.
//
// The rule it keeps: a text with a positive length always holds a zero-filled buffer of at
// least length + 1 elements, whatever converted, so that no character request and no writer
// reads outside it. A text of length 0 holds no buffer, or (as a copy) only a terminator.
// Strings live on the host heap, and so do texts made with new (null when memory runs out).
class DL_EXPORT EncodedText {
public:
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // An empty text, to be filled by serialize_in.
    EncodedText();
    // `length` counts the source's characters: 16-bit units of a wide source, multibyte
    // characters of a narrow one, a terminating zero included or not. A narrow source is
    // zero-terminated or holds `length` whole characters. Units with no multibyte form become
    // "?". A narrow source kept in multibyte form keeps every byte of its first `length`
    // characters, each byte of an invalid sequence counting as one character; kept in Unicode
    // form it keeps what converts up to its first invalid sequence.
    EncodedText(const unsigned short* text, int length, bool unicode);
    EncodedText(const char* text, int length, bool unicode);
    EncodedText(const EncodedText& other);
    EncodedText& operator=(const EncodedText&) = delete;
    virtual ~EncodedText();

    // Stream payload: the form byte, the count and the first count elements, one write each.
    virtual void serialize_out(KvFsStream* stream) const;
    // Reads what serialize_out wrote. False, holding no string, when the stream ends early, its
    // count is more than the stream still holds, or memory runs out.
    virtual bool serialize_in(KvFsStream* stream);

    bool isUnicode() const { return m_bUnicode; }
    // Characters held, not counting the terminator.
    int length() const { return m_cLength; }
    const unsigned short* unicodeString() const {
        return static_cast<const unsigned short*>(m_pString);
    }
    const unsigned char* multiByteString() const {
        return static_cast<const unsigned char*>(m_pString);
    }
    // The unit at `index` of a Unicode text; 0 outside [0, length()) or in multibyte form.
    unsigned short unicodeCharacter(int index) const;
    // The character at `index` of a multibyte text as a code: lead byte × 256 + trail byte for a
    // double-byte character, the byte itself for a single byte, "?" for a longer character, 0 at
    // the terminator; an index below 1 gives the first character. 0 in Unicode form.
    unsigned short multiByteCharacter(int index) const;
    // Writes that character into `out` (room for three bytes) as a zero-terminated string.
    void getMultiByteCharacter(int index, char* out) const;
    // The character at `index` as a Unicode code in either form: what a text context draws
    // for it. "?" for a character without a 16-bit code or one that does not convert.
    unsigned short character_code(int index) const;

    // 1 when both have the same form, length and string (compared up to the terminators), else
    // 0.
    int operator==(const EncodedText& other) const;

private:
    // Replaces the buffer with a zero-filled one of `count` elements of `size` bytes; false when
    // memory runs out (the text then holds nothing).
    bool allocate(std::size_t count, std::size_t size);
    void release();
    // The first character of the multibyte string after `index` characters.
    const unsigned char* multibyte_at(int index) const;

    bool m_bUnicode;
    int m_cLength;
    void* m_pString;  // owned, host heap; null when no string is held
};

}  // namespace DL
