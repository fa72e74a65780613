// Group-code pairs out of text and binary DXF.
#include "pairs_p.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace DL::dxf {

namespace {

// Turns the bytes of a text or binary file into group-code pairs, one per call, without copying
// the values: the text of a pair is a view into the file's bytes. The constructor settles the form
// from the first bytes, and each later call follows that choice. Both forms look up a value's type
// in one table of code ranges and move one shared position forward. A call returns false both at
// the end of the file and on bytes it cannot read; only the second fills in the failure's message,
// so callers must pass in an empty failure to tell them apart.
constexpr std::string_view kBinarySentinel("AutoCAD Binary DXF\r\n\x1a\0", 22);
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// How far into a text file its line ends are looked for.
constexpr std::size_t kLineEndProbe = 4096;

struct CodeRange {
    int first;
    int last;
    ValueType type;
    int bytes;  // of a binary value; 0 for strings, -1 for length-prefixed chunks
};

// The ranges are inclusive, do not overlap and leave gaps, such as 80 to 89. The byte width
// matters only to the binary form, where a wrong one would shift the reading of everything after
// that value.
constexpr CodeRange kRanges[] = {
    {0, 9, ValueType::text, 0},          {10, 59, ValueType::real, 8},
    {60, 79, ValueType::integer, 2},     {90, 99, ValueType::integer, 4},
    {100, 109, ValueType::text, 0},      {110, 149, ValueType::real, 8},
    {160, 169, ValueType::integer, 8},   {170, 179, ValueType::integer, 2},
    {210, 239, ValueType::real, 8},      {270, 289, ValueType::integer, 2},
    {290, 299, ValueType::boolean, 1},   {300, 309, ValueType::text, 0},
    {310, 319, ValueType::chunk, -1},    {320, 369, ValueType::text, 0},
    {370, 389, ValueType::integer, 2},   {390, 399, ValueType::text, 0},
    {400, 409, ValueType::integer, 2},   {410, 419, ValueType::text, 0},
    {420, 429, ValueType::integer, 4},   {430, 439, ValueType::text, 0},
    {440, 459, ValueType::integer, 4},   {460, 469, ValueType::real, 8},
    {470, 481, ValueType::text, 0},      {999, 999, ValueType::text, 0},
    {1000, 1003, ValueType::text, 0},    {1004, 1004, ValueType::chunk, -1},
    {1005, 1009, ValueType::text, 0},    {1010, 1059, ValueType::real, 8},
    {1060, 1070, ValueType::integer, 2}, {1071, 1071, ValueType::integer, 4},
};

// Codes in a gap of the table, and negative ones, give null. A text file carries on with such a
// code, since its value is still one line; a binary file cannot, since the length of the value is
// unknown.
const CodeRange* range_of(int code) {
    for (const CodeRange& range : kRanges) {
        if (code >= range.first && code <= range.last) {
            return &range;
        }
    }
    return nullptr;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A number as from_chars reads it, also with a leading '+'.
template <typename Number>
bool parse_whole(std::string_view text, Number& value) {
    // from_chars accepts a minus sign but no plus sign, and skips no blanks, so callers trim the
    // text first.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end pointer is compared because from_chars succeeds on a numeric prefix: "1.0" read as
    // an integer gives 1 and stops at the point, which counts as a failure here.
    return !text.empty() && parsed.ec == std::errc() && parsed.ptr == text.data() + text.size();
}

template <typename Word>
Word little_endian(const unsigned char* bytes) {
    std::uint64_t value = 0;
    // Runs from the last byte to the first, so the result does not depend on the byte order of the
    // machine: bytes 34 12 give 0x12, then 0x1234. The final cast to a signed type restores the
    // sign, so FF FF as 16 bits is -1.
    for (std::size_t i = sizeof(Word); i-- > 0;) {
        value = value << 8 | bytes[i];
    }
    return static_cast<Word>(value);
}

}  // namespace

ValueType value_type(int code) {
    const CodeRange* range = range_of(code);
    return range ? range->type : ValueType::unknown;
}

std::string Pair::where() const {
    return line > 0 ? "line " + std::to_string(line) : "byte " + std::to_string(offset);
}

// The limit counts bytes of the value, not of the result, where an escaped byte takes four
// characters. The backslash is escaped too (\x5c), so that a real one cannot be confused with the
// start of an escape. A cut value has its dots after the closing quote.
std::string quoted(std::string_view value, std::size_t longest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown = "'";
    for (std::size_t i = 0; i < value.size() && i < longest; ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += static_cast<char>(byte);
        } else {
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xF];
        }
    }
    return shown + (value.size() > longest ? "'..." : "'");
}

// The sentinel is tested first, as its bytes rule out a text file. In the binary form the second
// byte after it tells the code size: 00 'S' is a one-byte code 0 followed by its string, while 00
// 00 is a two-byte code 0.
PairReader::PairReader(std::string_view file) : m_file(file) {
    if (m_file.substr(0, kBinarySentinel.size()) == kBinarySentinel) {
        m_binary = true;
        m_position = kBinarySentinel.size();
        // The first pair is (0, "SECTION"): its code takes one byte or two.
        m_shortCodes = m_file.size() > m_position + 1 && m_file[m_position + 1] != '\0';
        return;
    }
    if (m_file.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        m_position = kByteOrderMark.size();
    }
    const std::string_view probe = m_file.substr(m_position, kLineEndProbe);
    // A file with CR LF also holds CRs, so CR alone is chosen only when the probe has no LF at
    // all. With CR LF the lines are cut at LF, and the CR left at their end is dropped later.
    if (probe.find('\n') == std::string_view::npos && probe.find('\r') != std::string_view::npos) {
        m_lineEnd = '\r';
    }
}

// In a text file the position is the last line taken, so a bad value is reported at its own line,
// one below its group code. In a binary file it is the current byte offset.
void PairReader::fail(ReadFailure& failure, const std::string& message) const {
    if (m_binary) {
        failure = {"byte " + std::to_string(m_position) + ": " + message, 0,
                   static_cast<long>(m_position)};
    } else {
        failure = {"line " + std::to_string(m_line) + ": " + message, m_line, -1};
    }
}

bool PairReader::next(Pair& pair, ReadFailure& failure) {
    return m_binary ? next_binary(pair, failure) : next_text(pair, failure);
}

bool PairReader::take_line(std::string_view& line) {
    if (m_position >= m_file.size()) {
        return false;
    }
    // A last line without a line end is still returned. A line end that closes the file leaves the
    // position at the file's size, so no empty line follows it.
    const std::size_t end = m_file.find(m_lineEnd, m_position);
    const std::size_t stop = end == std::string_view::npos ? m_file.size() : end;
    line = m_file.substr(m_position, stop - m_position);
    m_position = stop == m_file.size() ? stop : stop + 1;
    ++m_line;
    return true;
}

bool PairReader::next_text(Pair& pair, ReadFailure& failure) {
    std::string_view code_line;
    if (!take_line(code_line)) {
        return false;
    }
    // Set before the value is taken, because the pair is known by the line of its code.
    pair.line = m_line;
    pair.offset = -1;
    if (code_line.size() > kLongestLine) {
        fail(failure, "a line longer than " + std::to_string(kLongestLine) + " characters");
        return false;
    }
    const std::string_view code = trimmed(code_line);
    if (!parse_whole(code, pair.code)) {
        fail(failure, "group code " + quoted(code) + " is not a number");
        return false;
    }
    std::string_view value_line;
    if (!take_line(value_line)) {
        fail(failure,
             "group code " + std::to_string(pair.code) + " has no value (the file is truncated)");
        return false;
    }
    if (value_line.size() > kLongestLine) {
        fail(failure, "a value longer than " + std::to_string(kLongestLine) + " characters");
        return false;
    }
    // Strings keep their blanks (a long text is cut into chunks anywhere, a blank at the start
    // of one included); numbers and entity names are read without them.
    const ValueType type = value_type(pair.code);
    // The value of code 0 is trimmed although its type is text, since it is compared with names
    // such as SECTION. Chunks are trimmed as well and stay the characters of the line; in a binary
    // file a chunk is its raw bytes.
    if (pair.code == 0 || (type != ValueType::text && type != ValueType::unknown)) {
        pair.text = trimmed(value_line);
    } else {
        pair.text = value_line;
        if (!pair.text.empty() && pair.text.back() == '\r') {
            pair.text.remove_suffix(1);
        }
    }
    return parse_number(pair, type, failure);
}

// Text, chunks and unknown types pass with both numbers at 0. A real sets only the real member,
// while an integer or flag sets both.
bool PairReader::parse_number(Pair& pair, ValueType type, ReadFailure& failure) const {
    pair.real = 0.0;
    pair.integer = 0;
    if (type == ValueType::real) {
        if (parse_whole(pair.text, pair.real)) {
            return true;
        }
    } else if (type == ValueType::integer || type == ValueType::boolean) {
        if (parse_whole(pair.text, pair.integer)) {
            pair.real = static_cast<double>(pair.integer);
            return true;
        }
        // Some writers put integers as reals ("1.0"): taken when they are whole.
        double value = 0.0;
        // "1.0" becomes 1 and "1.5" is refused. The bound of 9.0e18 lies just under the largest
        // 64-bit integer, so the cast stays in range; it also shuts out infinity, which equals its
        // own truncation, while a NaN fails the comparison before it.
        if (parse_whole(pair.text, value) && std::trunc(value) == value &&
            std::abs(value) < 9.0e18) {
            pair.integer = static_cast<std::int64_t>(value);
            pair.real = value;
            return true;
        }
    } else {
        return true;
    }
    fail(failure, "the value " + quoted(pair.text) + " of group code " + std::to_string(pair.code) +
                      " is not a number");
    return false;
}

bool PairReader::take_bytes(std::size_t count, const unsigned char*& bytes) {
    // Compares with what is left instead of adding count to the position, so the sum cannot
    // overflow; the position does not pass the size, so the difference cannot wrap. On failure
    // neither the position nor the pointer changes.
    if (m_file.size() - m_position < count) {
        return false;
    }
    bytes = reinterpret_cast<const unsigned char*>(m_file.data() + m_position);
    m_position += count;
    return true;
}

// A binary pair that cannot be read is refused at the byte where it starts.
bool PairReader::next_binary(Pair& pair, ReadFailure& failure) {
    if (m_position >= m_file.size()) {
        return false;
    }
    const std::size_t start = m_position;
    if (read_binary(pair, failure)) {
        return true;
    }
    // read_binary leaves a bare message and a position somewhere inside the pair. Going back first
    // makes fail() put the offset of the pair's group code in front of that message.
    m_position = start;
    fail(failure, failure.message);
    return false;
}

bool PairReader::read_binary(Pair& pair, ReadFailure& failure) {
    pair.line = 0;
    pair.offset = static_cast<long>(m_position);
    const unsigned char* bytes = nullptr;
    if (m_shortCodes) {
        // The result needs no check: next_binary has made sure that at least one byte is left.
        take_bytes(1, bytes);
        pair.code = bytes[0];
        // 255 announces a two-byte code: FF E8 03 is code 1000.
        if (pair.code == 255) {
            if (!take_bytes(2, bytes)) {
                failure.message = "the file ends inside a group code";
                return false;
            }
            pair.code = little_endian<std::int16_t>(bytes);
        }
    } else {
        if (!take_bytes(2, bytes)) {
            failure.message = "the file ends inside a group code";
            return false;
        }
        pair.code = little_endian<std::int16_t>(bytes);
    }
    const CodeRange* range = range_of(pair.code);
    if (!range) {
        failure.message = "group code " + std::to_string(pair.code) + " has no known value type";
        return false;
    }
    pair.real = 0.0;
    pair.integer = 0;
    // Numbers of a binary file leave the text empty; only strings and chunks fill it in.
    pair.text = {};
    if (range->bytes == 0) {
        // The string ends at its NUL, which is skipped but not part of the value. Unlike in a text
        // file, the value of code 0 is not trimmed.
        const std::size_t end = m_file.find('\0', m_position);
        if (end == std::string_view::npos || end - m_position > kLongestLine) {
            failure.message = "the string of group code " + std::to_string(pair.code) +
                              " has no end within " + std::to_string(kLongestLine) + " bytes";
            return false;
        }
        pair.text = m_file.substr(m_position, end - m_position);
        m_position = end + 1;
        return true;
    }
    if (range->bytes < 0) {
        if (!take_bytes(1, bytes)) {
            failure.message =
                "the file ends inside the value of group code " + std::to_string(pair.code);
            return false;
        }
        // A single length byte limits a chunk to 255 bytes; a length of 0 gives an empty value and
        // is no failure.
        const std::size_t length = bytes[0];
        const std::size_t start = m_position;
        if (!take_bytes(length, bytes)) {
            failure.message =
                "the file ends inside the value of group code " + std::to_string(pair.code);
            return false;
        }
        pair.text = m_file.substr(start, length);
        return true;
    }
    if (!take_bytes(static_cast<std::size_t>(range->bytes), bytes)) {
        failure.message =
            "the file ends inside the value of group code " + std::to_string(pair.code);
        return false;
    }
    switch (range->bytes) {
        case 1:
            pair.integer = bytes[0];
            break;
        case 2:
            pair.integer = little_endian<std::int16_t>(bytes);
            break;
        case 4:
            pair.integer = little_endian<std::int32_t>(bytes);
            break;
        default:
            // Integers and reals can both take eight bytes, so the type decides. A real keeps the
            // bits as they are and returns early, leaving the integer at 0.
            if (range->type == ValueType::real) {
                pair.real = std::bit_cast<double>(little_endian<std::uint64_t>(bytes));
                return true;
            }
            pair.integer = little_endian<std::int64_t>(bytes);
            break;
    }
    pair.real = static_cast<double>(pair.integer);
    return true;
}

}  // namespace DL::dxf
