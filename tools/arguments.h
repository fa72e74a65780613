// The words a dltool command is given, checked strictly before the command does anything.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "dl/types.h"

namespace dltool {

// Exit statuses of the tool.
inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;     // the work could not be done (a file, a write)
inline constexpr int kUsageError = 2;  // the words given make no sense

// The most drawables a sample drawing may ask for: enough for any test of speed, little enough
// to fit in memory (each drawable takes about a hundred bytes with its group).
inline constexpr long long kMaxDrawables = 10'000'000;
// The longest side of a picture in pixels: a picture of 10000 x 10000 pixels takes 400 MB.
inline constexpr int kMaxPictureSide = 10'000;

// A picture's size in pixels.
struct PictureSize {
    int width;
    int height;
};

// One command's words. A check that fails prints "dltool COMMAND: ..." on stderr, naming the
// argument at fault, and answers false; the command then ends with kUsageError. Numbers must be
// whole arguments in decimal, within the range the check states.
class Arguments {
public:
    // `synopsis` is the command's arguments as the usage text shows them.
    Arguments(std::string command, std::string synopsis, std::vector<std::string> words);

    const std::string& command() const { return m_command; }

    // Separates the options in `options` ("--name VALUE" or "--name=VALUE", each at most once;
    // a word "--" ends the options) and the flags in `flags` ("--name", without a value)
    // from the positional words, which must number one of `counts`. False for an unknown
    // option, an option without its value, a flag with one, a repeated option or a wrong
    // number of words.
    bool parse(std::initializer_list<const char*> options,
               std::initializer_list<std::size_t> counts,
               std::initializer_list<const char*> flags = {});

    // The positional words after parse.
    std::size_t count() const { return m_words.size(); }
    const std::string& word(std::size_t index) const { return m_words[index]; }
    // The value of an option, or null when it was not given.
    const std::string* option(const char* name) const;
    // Whether the flag was given.
    bool flag(const char* name) const { return option(name) != nullptr; }

    // Word `index` as an integer from `least` to `most`; `what` names it in the message.
    bool integer(std::size_t index, const char* what, long long least, long long most,
                 long long& value) const;
    // Words `first` to `first + 3` as the world box x0 y0 x1 y1, each a 32-bit coordinate, with
    // x0 <= x1 and y0 <= y1.
    bool box(std::size_t first, DL::Bounds& box) const;
    // The option `name` as WIDTHxHEIGHT, each side from 1 to kMaxPictureSide; `size` is left
    // as it is when the option was not given.
    bool picture_size(const char* name, PictureSize& size) const;
    // The option `name` as an integer from `least` to `most`; `value` is left as it is when
    // the option was not given.
    bool integer_option(const char* name, long long least, long long most, long long& value) const;

    // Prints "dltool COMMAND: message" on stderr, made printable, and answers false.
    bool fail(const std::string& message) const;
    // The message of the last failure, as printed after "dltool COMMAND: "; empty before one.
    const std::string& last_failure() const { return m_last_failure; }

private:
    bool check_integer(const std::string& text, const std::string& what, long long least,
                       long long most, long long& value) const;
    bool take_option(const std::string& word, std::size_t& index,
                     std::initializer_list<const char*> options,
                     std::initializer_list<const char*> flags);

    std::string m_command;
    std::string m_synopsis;
    std::vector<std::string> m_given;
    std::vector<std::string> m_words;
    std::vector<std::pair<std::string, std::string>> m_options;
    mutable std::string m_last_failure;
};

// `text` with its control characters (a file name or a file's text may bring them) shown as
// '?', so that printing it cannot drive the terminal; tabs are kept.
std::string printable(std::string text);

// Reads `text` as a whole decimal integer; false when it is not one or lies outside the range
// of long long.
bool parse_whole_integer(const std::string& text, long long& value);

}  // namespace dltool
