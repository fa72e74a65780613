// The character encoding of a DXF file's strings.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace DL::dxf {

// Turns string values into UTF-8. Drawings of R2007 ($ACADVER AC1021) and later are UTF-8;
// older ones are in the code page their $DWGCODEPAGE names (Windows Latin-1 when it names
// none or one not known). Writers that put UTF-8 into an older file regardless are common, so
// a value that is valid UTF-8 is taken as UTF-8 in any file.
class TextEncoding {
public:
    TextEncoding();
    ~TextEncoding();
    TextEncoding(const TextEncoding&) = delete;
    TextEncoding& operator=(const TextEncoding&) = delete;

    // From the header: $ACADVER and $DWGCODEPAGE.
    void set_version(std::string_view acadver);
    void set_code_page(std::string_view name);

    std::string to_utf8(std::string_view bytes) const;

private:
    struct Converter;
    bool m_unicode = false;
    std::unique_ptr<Converter> m_converter;  // for code pages other than Windows Latin-1
};

// `text` with its \U+XXXX escapes (the way older drawings write characters beyond their code
// page, in names as in texts) as the UTF-8 of their characters.
std::string with_escapes_decoded(std::string text);

// Whether `bytes` are valid UTF-8 (ASCII included).
bool is_utf8(std::string_view bytes);

}  // namespace DL::dxf
