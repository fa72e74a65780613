// Text values decoded, and lines of text laid out on their baselines.
#include "lettering_p.h"

#include <cctype>
#include <cmath>
#include <cstdint>

namespace DL::dxf {

namespace {

// An average advance of the sans faces, in ems, and their ascender and descender.
constexpr double kAdvancePerEm = 0.58;
constexpr double kAscentPerEm = 0.93;
// The descent does more than size the boxes: it also lifts bottom-aligned blocks in lay_out, so
// changing it moves text.
constexpr double kDescentPerEm = 0.24;
constexpr char16_t kUnknown = u'?';

// Gives exactly one 16-bit unit for a code point, so the length of a decoded line is its count of
// characters. Halves of surrogate pairs (D800 to DFFF) become '?' just as codes above FFFF do,
// since neither stands for a character in a single unit.
char16_t unit_of(std::uint32_t code) {
    return code > 0xFFFF || (code >= 0xD800 && code <= 0xDFFF) ? kUnknown
                                                               : static_cast<char16_t>(code);
}

// The code points of UTF-8 text; false for bytes that are not UTF-8.
bool decode_utf8(const std::string& bytes, std::u32string& codes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // The count of bytes that follow the lead, from its top bits: 0xC3 >> 5 is 6, so one
        // follows. A continuation byte in the lead's place matches no row and gives -1.
        const int extra = lead < 0x80         ? 0
                          : (lead >> 5) == 6  ? 1
                          : (lead >> 4) == 14 ? 2
                          : (lead >> 3) == 30 ? 3
                                              : -1;
        // For a sequence of several bytes, its last byte must lie inside the text, so the loop
        // below can read without checking. The added 1 keeps this test from refusing a single
        // byte.
        if (extra < 0 ||
            i + static_cast<std::size_t>(extra) >= bytes.size() + (extra == 0 ? 1 : 0)) {
            return false;
        }
        // The mask keeps the lead's payload: five, four or three bits for one, two or three
        // following bytes. Bytes C3 A9 give 3, then 3 << 6 | 0x29 = 0xE9.
        std::uint32_t code = extra == 0 ? lead : lead & (0x3Fu >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto follow = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            if ((follow >> 6) != 2) {
                return false;
            }
            code = code << 6 | (follow & 0x3Fu);
        }
        codes.push_back(code);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// Values reach here in UTF-8; bytes that are not are taken one character each.
std::u32string code_points(const std::string& bytes) {
    std::u32string codes;
    if (decode_utf8(bytes, codes)) {
        return codes;
    }
    // A failed decode leaves the codes it read before the bad byte; without this they would stand
    // before the whole text again.
    codes.clear();
    // A byte's value serves as its code point, which is how Latin-1 maps. The cast keeps bytes
    // above 0x7F from turning negative.
    for (const char byte : bytes) {
        codes.push_back(static_cast<unsigned char>(byte));
    }
    return codes;
}

int hex_value(char32_t c) {
    if (c >= U'0' && c <= U'9') {
        return static_cast<int>(c - U'0');
    }
    if (c >= U'a' && c <= U'f') {
        return static_cast<int>(c - U'a') + 10;
    }
    if (c >= U'A' && c <= U'F') {
        return static_cast<int>(c - U'A') + 10;
    }
    return -1;
}

// \U+XXXX at `i`: the character, and `i` past it; false when it is none.
bool take_unicode_escape(const std::u32string& codes, std::size_t& i, char16_t& out) {
    // Makes sure that the three marks can be read, but lets through a text one digit short; the
    // loop's own bounds check catches that.
    if (i + 6 >= codes.size() + 1 || codes[i] != U'\\' ||
        (codes[i + 1] != U'U' && codes[i + 1] != U'u') || codes[i + 2] != U'+') {
        return false;
    }
    std::uint32_t value = 0;
    for (std::size_t k = i + 3; k < i + 7; ++k) {
        if (k >= codes.size() || hex_value(codes[k]) < 0) {
            return false;
        }
        // Four hex digits never pass FFFF, so unit_of only has surrogates to replace here: 00B0
        // gives 176, the degree sign.
        value = value << 4 | static_cast<std::uint32_t>(hex_value(codes[k]));
    }
    out = unit_of(value);
    // Moved only on success, so a caller can try another reading at the same place.
    i += 7;
    return true;
}

// %% codes at `i`: the character (0 for a dropped switch), and `i` past it; false when none.
bool take_percent_code(const std::u32string& codes, std::size_t& i, char16_t& out) {
    if (i + 2 >= codes.size() || codes[i] != U'%' || codes[i + 1] != U'%') {
        return false;
    }
    // The codes by letter: degree, plus-minus and diameter signs, a percent sign, and the
    // underline, overline and strike-through switches, which show nothing.
    struct Named {
        char32_t letter;
        char16_t shown;
    };
    static constexpr Named kNamed[] = {{U'd', u'\u00B0'}, {U'p', u'\u00B1'}, {U'c', u'\u2300'},
                                       {U'%', u'%'},      {U'u', 0},         {U'o', 0},
                                       {U'k', 0}};
    // Upper case letters are folded by adding 32, so %%D and %%d find the same row.
    const char32_t code =
        codes[i + 2] >= U'A' && codes[i + 2] <= U'Z' ? codes[i + 2] + 32 : codes[i + 2];
    for (const Named& named : kNamed) {
        if (named.letter == code) {
            out = named.shown;
            i += 3;
            return true;
        }
    }
    // What is left is a character number in decimal, which needs exactly three digits: %%065 gives
    // 65, an 'A'. With %%65 the loop stops early, `i` stays put and the percent signs are kept as
    // text.
    std::uint32_t number = 0;
    std::size_t k = i + 2;
    for (; k < codes.size() && k < i + 5 && codes[k] >= U'0' && codes[k] <= U'9'; ++k) {
        number = number * 10 + static_cast<std::uint32_t>(codes[k] - U'0');
    }
    if (k == i + 5) {
        out = unit_of(number);
        i = k;
        return true;
    }
    return false;
}

}  // namespace

// Tries the two kinds of code at each position and copies the character when neither fits. Both
// move `i` themselves when they succeed, hence the `continue`. MTEXT formatting such as \P is not
// known here and stays as written.
std::u16string decode_text(const std::string& value) {
    const std::u32string codes = code_points(value);
    std::u16string text;
    for (std::size_t i = 0; i < codes.size();) {
        char16_t unit = 0;
        if (take_unicode_escape(codes, i, unit) || take_percent_code(codes, i, unit)) {
            // Zero marks a switch, which is consumed but shows nothing.
            if (unit != 0) {
                text.push_back(unit);
            }
            continue;
        }
        text.push_back(unit_of(codes[i]));
        ++i;
    }
    return text;
}

std::vector<std::u16string> decode_mtext(const std::string& value) {
    const std::u32string codes = code_points(value);
    // Starts with one empty line, so lines.back() is valid from the first character on and the
    // result never is an empty list.
    std::vector<std::u16string> lines(1);
    for (std::size_t i = 0; i < codes.size();) {
        const char32_t c = codes[i];
        char16_t unit = 0;
        // Must come before the backslash handling below, whose default case would take \U+00B0 for
        // a formatting code and drop text up to a semicolon.
        if (take_unicode_escape(codes, i, unit) || take_percent_code(codes, i, unit)) {
            if (unit != 0) {
                lines.back().push_back(unit);
            }
            continue;
        }
        // Only bare braces get here; \{ and \} are met at their backslash and kept by the switch.
        if (c == U'{' || c == U'}') {
            ++i;
            continue;
        }
        if (c == U'\n') {
            lines.emplace_back();
            ++i;
            continue;
        }
        // A backslash that ends the value has no code letter after it and is shown as it is.
        if (c != U'\\' || i + 1 >= codes.size()) {
            lines.back().push_back(unit_of(c));
            ++i;
            continue;
        }
        const char32_t code = codes[i + 1];
        // Steps past the backslash and the letter, so that each case starts at the code's
        // argument, if it has one.
        i += 2;
        switch (code) {
            case U'P':
            case U'X':
                lines.emplace_back();
                break;
            // A no-break space: wrap_lines splits only at plain spaces, so the words on both sides
            // stay together.
            case U'~':
                lines.back().push_back(u'\u00A0');
                break;
            case U'\\':
            case U'{':
            case U'}':
                lines.back().push_back(static_cast<char16_t>(code));
                break;
            case U'S': {
                // A stacked fraction a^b; (or a/b;, a#b;) shows as a/b.
                while (i < codes.size() && codes[i] != U';') {
                    const char32_t part = codes[i++];
                    lines.back().push_back(part == U'^' || part == U'#' ? u'/' : unit_of(part));
                }
                i += i < codes.size() ? 1 : 0;
                break;
            }
            // These take no argument, so nothing beyond the letter may be skipped; in the default
            // case they would swallow the text that follows.
            case U'L':
            case U'l':
            case U'O':
            case U'o':
            case U'K':
            case U'k':
                break;  // underline, overline and strike-through switches
            default:
                // Every other code (font, height, colour, width, tracking, alignment, paragraph)
                // runs to its semicolon.
                while (i < codes.size() && codes[i] != U';') {
                    ++i;
                }
                i += i < codes.size() ? 1 : 0;
                break;
        }
    }
    // Empty lines at the end would count in the block's height and shift bottom and middle
    // alignment. Those between texts stay and keep their space.
    while (lines.size() > 1 && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

// Counts each unit alike, spaces included, whatever the face: ten characters make 5.8 ems.
double EstimatedAdvances::ems(const std::u16string& text, const std::string&) {
    return kAdvancePerEm * static_cast<double>(text.size());
}

namespace {

// Lines broken at spaces so that each fits `width` (in ems); a word wider than that keeps a
// line of its own, and spaces at the start of a line (an indent) stay.
std::vector<std::u16string> wrap_lines(const std::vector<std::u16string>& lines, double width,
                                       const std::string& face, Advances& advances) {
    std::vector<std::u16string> wrapped;
    for (const std::u16string& line : lines) {
        // A line of spaces alone finds no other character; the minimum then makes all of it
        // indent, the loop is skipped and the line is kept.
        const std::size_t indent = std::min(line.find_first_not_of(u' '), line.size());
        std::u16string current = line.substr(0, indent);
        bool has_word = false;
        std::size_t start = indent;
        while (start < line.size()) {
            std::size_t space = line.find(u' ', start);
            if (space == std::u16string::npos) {
                space = line.size();
            }
            const std::u16string word = line.substr(start, space - start);
            const std::u16string longer = has_word ? current + u' ' + word : current + word;
            // The whole longer line is measured, not the word alone. At 0.58 ems a character and a
            // width of 3, "AB CD" takes 2.9 and stays, while "AB CD EF" would take 4.64, so "EF"
            // starts a new line. The first word is never sent on, which leaves a too wide one on
            // its own line.
            if (has_word && advances.ems(longer, face) > width) {
                wrapped.push_back(current);
                current = word;
            } else {
                current = longer;
            }
            has_word = true;
            start = space + 1;
        }
        // Also reached by an empty line, which keeps its place in the block.
        wrapped.push_back(current);
    }
    return wrapped;
}

}  // namespace

// Works in a fixed order: wrap, fit to the span, find the first baseline, then place each line.
// Fitting may change the height, so everything measured in ems or heights comes after it.
std::vector<LetteringLine> lay_out(const Lettering& lettering, const std::string& face,
                                   Advances& advances) {
    double height = lettering.height;
    double width_factor = lettering.width_factor;
    Vec along{std::cos(lettering.angle), std::sin(lettering.angle)};
    std::vector<std::u16string> wrapped;
    const std::vector<std::u16string>* lines = &lettering.lines;
    // The width is turned from drawing units into ems: at height 7.3 an em is 10 units, so a width
    // of 100 is 10 ems. The height test keeps the division from zero.
    if (lettering.wrap_width > 0.0 && height > 0.0) {
        wrapped = wrap_lines(lettering.lines, lettering.wrap_width * kCapitalsPerEm / height, face,
                             advances);
        lines = &wrapped;
    }
    const Vec chord = lettering.span_to - lettering.at;
    // The first line alone sets the fit, and the chord's direction replaces the angle. If it is 29
    // units long over a chord of 58, the ratio is 2: aligned text doubles its height, fitted text
    // its width factor, and either way the line ends at `span_to`.
    if (lettering.spanning != 0 && !lines->empty() && length(chord) > 0.0) {
        const double natural =
            advances.ems(lines->front(), face) * width_factor * height / kCapitalsPerEm;
        if (natural > 0.0) {
            along = (1.0 / length(chord)) * chord;
            (lettering.spanning == 1 ? height : width_factor) *= length(chord) / natural;
        }
    }
    const double em = height / kCapitalsPerEm;
    const Vec up{-along.y, along.x};
    const double spacing = height * lettering.line_spacing;
    // From the top of the first line's capitals to the last baseline: three lines of height 3 at a
    // spacing of 5 make 13.
    const double block = height + spacing * static_cast<double>(lines->size() - 1);
    // Where the first baseline lies above the point the block is aligned on.
    double first = 0.0;
    switch (lettering.vertical) {
        // Puts the last baseline one descender above the point, so the descenders rest on it.
        case 1:
            first = block - height + kDescentPerEm * em;
            break;  // bottom
        // For that block of 13 the first baseline is 3.5 above the point and the last 6.5 below
        // it, with the capitals' top 6.5 above.
        case 2:
            first = block / 2.0 - height;
            break;  // middle
        case 3:
            first = -height;
            break;  // top
        // The last baseline passes through the point; a single line starts on it.
        default:
            first = spacing * static_cast<double>(lines->size() - 1);
            break;
    }
    std::vector<LetteringLine> laid;
    for (std::size_t i = 0; i < lines->size(); ++i) {
        const std::u16string& text = (*lines)[i];
        // An empty line yields no entry, but the rise is counted from `i`, so the lines after it
        // do not move up.
        if (text.empty()) {
            continue;
        }
        const double width = advances.ems(text, face) * em * width_factor;
        // Taken from each line's own width, so lines of unequal length are centred or set right
        // one by one.
        const double shift = lettering.horizontal == 1   ? -width / 2.0
                             : lettering.horizontal == 2 ? -width
                                                         : 0.0;
        const double rise = first - spacing * static_cast<double>(i);
        LetteringLine line;
        line.text = text;
        line.height = height;
        line.start = lettering.at + shift * along + rise * up;
        line.along = along;
        // Both edges are moved along `up`, so the box turns with the baseline. Corners run round
        // it from the start of the descender edge.
        const Vec low = line.start + (-kDescentPerEm * em) * up;
        const Vec high = line.start + (kAscentPerEm * em) * up;
        line.corners[0] = low;
        line.corners[1] = low + width * along;
        line.corners[2] = high + width * along;
        line.corners[3] = high;
        laid.push_back(line);
    }
    return laid;
}

std::string face_for_font_file(const std::string& file) {
    std::string name = file;
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) {
        name = name.substr(slash + 1);
    }
    // The lower case copy serves the comparison only. It has the same length as `name`, so a
    // position found in it holds for both, and fonts/Body.TTF gives Body with its capital.
    std::string lower = name;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::size_t dot = lower.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : lower.substr(dot);
    if (extension == ".ttf" || extension == ".otf" || extension == ".ttc") {
        return name.substr(0, dot);
    }
    return kStrokeFontFace;
}

}  // namespace DL::dxf
