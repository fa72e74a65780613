// Code pages to UTF-8: Windows Latin-1 by table, the others through the C library's iconv.
#include "encoding_p.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

namespace DL::dxf {

namespace {

// Windows Latin-1 from 0x80 to 0x9F; the rest of the page is Latin-1 itself. The unassigned
// bytes show as '?'.
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0x003F, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x003F, 0x017D, 0x003F, 0x003F, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x003F, 0x017E, 0x0178};

// Writes one to three bytes by the size of the code, so a caller must stay below 0x10000; table
// entries, single bytes and four-digit escapes all do. 0x20AC takes the last branch and becomes
// 0xE2 0x82 0xAC.
void append_utf8(char32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string from_windows_1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        // Only 0x80 to 0x9F go through the table. Any other byte is its own code: 0xE9 comes out
        // as 0xC3 0xA9. The byte was made unsigned first, as a negative char would miss the range.
        append_utf8(value >= 0x80 && value < 0xA0 ? kWindows1252[value - 0x80] : value, out);
    }
    return out;
}

// The iconv name of a $DWGCODEPAGE value: ANSI_1251 is CP1251, DOS850 is CP850, and the few
// names of their own.
std::string iconv_name(std::string_view page) {
    std::string name(page);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const std::string_view prefix : {"ANSI_", "DOS"}) {
        // A digit must follow the prefix, so a name that merely begins like one gets no CP number
        // made of its letters and falls through to the names below.
        if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() &&
            std::isdigit(static_cast<unsigned char>(name[prefix.size()]))) {
            return "CP" + name.substr(prefix.size());
        }
    }
    if (name == "BIG5" || name == "GB2312" || name == "JOHAB" || name == "MACINTOSH") {
        return name;
    }
    if (name == "KSC5601") {
        return "CP949";
    }
    if (name.rfind("ISO8859-", 0) == 0) {
        return "ISO-8859-" + name.substr(8);
    }
    // An empty name tells set_code_page to open no converter, which leaves the Windows Latin-1
    // table in use.
    return {};
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::string with_escapes_decoded(std::string text) {
    std::size_t at = text.find("\\U+");
    if (at == std::string::npos) {
        return text;
    }
    std::string out = text.substr(0, at);
    while (at < text.size()) {
        char32_t code = 0;
        // An escape is seven characters long and must fit whole, which also keeps the digit loop
        // inside the text. That loop ends at the first character that is not a hex digit.
        bool escape = text.compare(at, 3, "\\U+") == 0 && at + 7 <= text.size();
        for (std::size_t k = at + 3; escape && k < at + 7; ++k) {
            const int digit = hex_digit(text[k]);
            escape = digit >= 0;
            code = code << 4 | static_cast<char32_t>(digit < 0 ? 0 : digit);
        }
        // Surrogate codes are not characters and have no UTF-8 form, so their escapes stay as
        // written. \U+00B0 passes and becomes 0xC2 0xB0.
        if (escape && (code < 0xD800 || code > 0xDFFF)) {
            append_utf8(code, out);
            at += 7;
        } else {
            // Only one character is copied, so an escape that starts inside a broken one is still
            // found: \U+00\U+00B0 keeps its first five characters and decodes the rest.
            out += text[at++];
        }
    }
    return out;
}

bool is_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The high bits of the lead byte give the number of bytes to follow: 110 one, 1110 two,
        // 11110 three. A continuation byte in the lead's place gets 0 and is refused.
        const std::size_t extra = (lead >> 5) == 6    ? 1
                                  : (lead >> 4) == 14 ? 2
                                  : (lead >> 3) == 30 ? 3
                                                      : 0;
        // A sequence cut off by the end of the value is refused here, before the loop below could
        // read past it.
        if (extra == 0 || i + extra >= bytes.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            // This is what usually tells code page text from UTF-8: 0xE9 followed by plain letters
            // fails, since a letter does not start with the bits 10.
            if ((static_cast<unsigned char>(bytes[i + k]) >> 6) != 2) {
                return false;
            }
        }
        i += extra + 1;
    }
    return true;
}

// An open conversion from one code page; iconv keeps state, so it is reset for each value.
struct TextEncoding::Converter {
    // Owned: closed once by the destructor, hence no copies.
    iconv_t handle;
    explicit Converter(iconv_t opened) : handle(opened) {}
    ~Converter() { iconv_close(handle); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    std::string convert(std::string_view bytes) const {
        iconv(handle, nullptr, nullptr, nullptr, nullptr);
        // Four bytes is the longest UTF-8 character, so this leaves room for one per input byte;
        // the unused rest is cut off at the end.
        std::string out(bytes.size() * 4 + 4, '\0');
        char* in = const_cast<char*>(bytes.data());
        std::size_t in_left = bytes.size();
        char* to = out.data();
        std::size_t out_left = out.size();
        while (in_left > 0) {
            // On failure iconv has already moved `in` and `to` past what it could convert, so `in`
            // stands at the offending byte. A character cut off at the end of the value also lands
            // here.
            if (iconv(handle, &in, &in_left, &to, &out_left) != static_cast<std::size_t>(-1)) {
                break;
            }
            // A byte the code page does not know shows as '?', and reading goes on after it.
            if (out_left == 0) {
                break;
            }
            *to++ = '?';
            --out_left;
            ++in;
            --in_left;
        }
        out.resize(out.size() - out_left);
        return out;
    }
};

TextEncoding::TextEncoding() = default;

TextEncoding::~TextEncoding() = default;

void TextEncoding::set_version(std::string_view acadver) {
    // AC1021 is R2007; the versions sort as their names do.
    m_unicode = acadver.size() == 6 && acadver.substr(0, 2) == "AC" && acadver >= "AC1021";
}

void TextEncoding::set_code_page(std::string_view name) {
    // The previous converter goes first, so that naming Windows Latin-1 or an unknown page later
    // does not leave the old page in force.
    m_converter.reset();
    const std::string page = iconv_name(name);
    if (page.empty() || page == "CP1252") {
        return;
    }
    const iconv_t handle = iconv_open("UTF-8", page.c_str());
    // iconv_open reports failure as -1, not null. A page the library lacks then falls back to the
    // table.
    if (handle != reinterpret_cast<iconv_t>(-1)) {
        m_converter = std::make_unique<Converter>(handle);
    }
}

std::string TextEncoding::to_utf8(std::string_view bytes) const {
    // This test must come first, or UTF-8 in an older file would be converted a second time. In a
    // file marked as Unicode, a value that fails it is read as Windows Latin-1, whatever code page
    // was named.
    if (is_utf8(bytes)) {
        return std::string(bytes);
    }
    if (m_converter && !m_unicode) {
        return m_converter->convert(bytes);
    }
    return from_windows_1252(bytes);
}

}  // namespace DL::dxf
