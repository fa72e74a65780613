// Multibyte characters in the current locale: the C runtime's conversions (mbrtowc), read one
// byte at a time so that nothing past a zero byte is ever looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dl/export.h"

namespace DL {

// One character of a multibyte string.
struct MultibyteCharacter {
    int size;       // bytes taken; 0 at the terminator
    char32_t code;  // its Unicode code when valid, else the first byte's value
    bool valid;     // the bytes form a character of the current locale
};

// The character at `text`, never reading a byte past a zero byte. A sequence that is invalid, or
// cut short by a zero byte, is not valid; its size is then 1.
DL_EXPORT MultibyteCharacter read_multibyte_character(const unsigned char* text);

// True when `byte` begins a character of more than one byte in the current locale.
DL_EXPORT bool is_lead_byte(unsigned char byte);

// The bytes that the first `characters` characters of `text` take, stopping early at the
// terminator. Each byte of an invalid sequence is a character of its own, so that no byte before
// the terminator is ever lost.
DL_EXPORT std::size_t multibyte_prefix_bytes(const unsigned char* text, int characters);

// The Unicode codes of the first `count` characters of the zero-terminated multibyte string
// `text`, as a text context draws them: each byte of an invalid sequence is a character "?".
// Fewer codes when the string ends first.
DL_EXPORT std::u32string decode_multibyte(const unsigned char* text, int count);

}  // namespace DL
