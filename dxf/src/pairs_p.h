// The group-code pairs of a DXF file, ASCII or binary: the layer below everything else the
// importer reads. A pair is a group code and its value; the code says what type the value is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace DL::dxf {

// Where reading stopped and why. Text files are counted in lines (1 for the first), binary
// files in bytes from the start; the other is 0 (line) or -1 (offset).
struct ReadFailure {
    std::string message;
    long line = 0;
    long offset = -1;
};

// What the value of a group code is, as the format assigns it by ranges of codes.
enum class ValueType { text, real, integer, boolean, chunk, unknown };
ValueType value_type(int code);

// One group-code pair. `text` is the value's bytes as the file holds them (a line of a text
// file without its blanks, or a string of a binary file), valid while the file's bytes are;
// numbers are parsed once when the pair is read, by the type of the code: `real` for reals,
// `integer` (and `real`, converted) for integers and flags. Text values have both 0.
struct Pair {
    int code = 0;
    std::string_view text;
    double real = 0.0;
    std::int64_t integer = 0;
    long line = 0;     // of the group code, in a text file; 0 in a binary one
    long offset = -1;  // of the group code, in a binary file; -1 in a text one

    // "line N" or "byte N", for messages.
    std::string where() const;
};

// A value from a file, shown safely in a message: at most `longest` bytes, control characters
// and bytes outside printable ASCII as \xNN, so that no terminal acts on them.
std::string quoted(std::string_view value, std::size_t longest = 40);

// Hands out the pairs of a whole file, one at a time. A text file may start with a UTF-8
// byte-order mark; its lines end in LF, CR LF or (for the whole file) CR alone. A binary file
// starts with its 22-byte sentinel and has 1-byte group codes (with 255 before a 2-byte one)
// up to R12 and 2-byte codes since R13.
class PairReader {
public:
    // The longest value of a text file, as the format allows for names and strings.
    static constexpr std::size_t kLongestLine = 2049;

    explicit PairReader(std::string_view file);

    bool binary() const { return m_binary; }
    // False at the end of the file, or with `failure` set when the bytes are no pairs.
    bool next(Pair& pair, ReadFailure& failure);
    // Where the reader is: the last line read, or the offset of the next byte.
    long line() const { return m_line; }
    long offset() const { return static_cast<long>(m_position); }
    // Fails `failure` at the reader's position with `message`.
    void fail(ReadFailure& failure, const std::string& message) const;

private:
    bool next_text(Pair& pair, ReadFailure& failure);
    bool next_binary(Pair& pair, ReadFailure& failure);
    bool read_binary(Pair& pair, ReadFailure& failure);
    bool take_line(std::string_view& line);
    bool parse_number(Pair& pair, ValueType type, ReadFailure& failure) const;
    bool take_bytes(std::size_t count, const unsigned char*& bytes);

    std::string_view m_file;
    std::size_t m_position = 0;
    long m_line = 0;
    bool m_binary = false;
    bool m_shortCodes = false;  // binary with 1-byte group codes (R12 and before)
    char m_lineEnd = '\n';
};

}  // namespace DL::dxf
