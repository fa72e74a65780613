// Multibyte characters read through the C runtime in the current locale.
#include "dl/multibyte.h"

#include <cwchar>

namespace DL {

MultibyteCharacter read_multibyte_character(const unsigned char* text) {
    // Size 0 is returned for the terminator alone, and callers use it to detect the end.
    if (text[0] == 0) {
        return {0, 0, false};
    }
    std::mbstate_t state{};
    // Feeding one byte at a time keeps the read from passing the terminator. For a two-byte
    // character the first call returns -2 and the second completes it, so `taken` is 1 and the
    // size 2.
    for (std::size_t taken = 0;; ++taken) {
        // A zero byte inside a sequence ends it unfinished; it is not read as part of it.
        if (taken > 0 && text[taken] == 0) {
            break;
        }
        wchar_t wide = 0;
        const std::size_t result =
            std::mbrtowc(&wide, reinterpret_cast<const char*>(text + taken), 1, &state);
        if (result == static_cast<std::size_t>(-2)) {
            continue;  // the sequence goes on in the next byte
        }
        if (result == static_cast<std::size_t>(-1)) {
            break;
        }
        return {static_cast<int>(taken + 1), static_cast<char32_t>(wide), true};
    }
    // An unreadable sequence counts as one byte, so a walk still advances and tries again at the
    // next byte.
    return {1, text[0], false};
}

bool is_lead_byte(unsigned char byte) {
    std::mbstate_t state{};
    wchar_t wide = 0;
    const char single = static_cast<char>(byte);
    // A lone byte is a lead byte when the runtime reports the sequence as incomplete.
    return byte != 0 && std::mbrtowc(&wide, &single, 1, &state) == static_cast<std::size_t>(-2);
}

std::size_t multibyte_prefix_bytes(const unsigned char* text, int characters) {
    std::size_t bytes = 0;
    for (int i = 0; i < characters; ++i) {
        const MultibyteCharacter character = read_multibyte_character(text + bytes);
        if (character.size == 0) {
            break;
        }
        bytes += static_cast<std::size_t>(character.size);
    }
    return bytes;
}

std::u32string decode_multibyte(const unsigned char* text, int count) {
    std::u32string codes;
    std::size_t at = 0;
    for (int i = 0; i < count && text; ++i) {
        const MultibyteCharacter character = read_multibyte_character(text + at);
        if (character.size == 0) {
            break;
        }
        // One "?" stands for each byte that does not convert.
        codes.push_back(character.valid ? character.code : U'?');
        at += static_cast<std::size_t>(character.size);
    }
    return codes;
}

}  // namespace DL
