// Strict checks of the tool's arguments.
#include "arguments.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace dltool {

// Turns the raw words given to a command into checked values. parse must run first: it sorts
// m_given into m_words and m_options, and the other checks read from those two. Numbers all pass
// through parse_whole_integer, which accepts text only if from_chars uses it up, so "12x", "+5"
// and " 5" are refused. Failures go through fail, whose false result callers return directly.
// check_integer, box and picture_size write their output only after all tests pass, so a caller's
// default survives a failure.
bool parse_whole_integer(const std::string& text, long long& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last && !text.empty();
}

std::string printable(std::string text) {
    for (char& c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the "below 0x20"
        // test, so UTF-8 letters would turn into '?'. The unsigned copy prevents that.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
            c = '?';
        }
    }
    return text;
}

Arguments::Arguments(std::string command, std::string synopsis, std::vector<std::string> words)
    : m_command(std::move(command)), m_synopsis(std::move(synopsis)), m_given(std::move(words)) {}

bool Arguments::fail(const std::string& message) const {
    // Messages quote the user's own words, so they are cleaned before being printed. The member is
    // mutable because the const checks record their failures here too.
    m_last_failure = printable(message);
    std::fprintf(stderr, "dltool %s: %s\n", m_command.c_str(), m_last_failure.c_str());
    return false;
}

bool Arguments::take_option(const std::string& word, std::size_t& index,
                            std::initializer_list<const char*> options,
                            std::initializer_list<const char*> flags) {
    const std::size_t equals = word.find('=');
    // Without an '=', equals is npos and substr takes the whole word; "--size=8x6" gives "--size".
    const std::string name = word.substr(0, equals);
    auto named = [&](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(),
                           [&](const char* known) { return name == known; });
    };
    const bool is_flag = named(flags);
    if (!is_flag && !named(options)) {
        return fail("unknown option '" + name + "'");
    }
    // Flags and options share m_options, so this one lookup catches a repeat of either, in either
    // spelling.
    if (option(name.c_str())) {
        return fail(name + " is given twice");
    }
    std::string value;
    if (is_flag) {
        if (equals != std::string::npos) {
            return fail(name + " takes no value");
        }
    } else if (equals != std::string::npos) {
        // Only the first '=' splits the word: "--a=b=c" has the value "b=c".
        value = word.substr(equals + 1);
    } else if (index + 1 < m_given.size()) {
        // The next word is taken whatever it looks like, even "-5" or "--". index refers to
        // parse's loop counter, so advancing it keeps the value from being read again as a word of
        // its own.
        value = m_given[++index];
    } else {
        return fail(name + " needs a value");
    }
    // A flag is stored too, with its value left empty, because flag() only asks whether option()
    // finds an entry.
    m_options.emplace_back(name, value);
    return true;
}

bool Arguments::parse(std::initializer_list<const char*> options,
                      std::initializer_list<std::size_t> counts,
                      std::initializer_list<const char*> flags) {
    m_words.clear();
    m_options.clear();
    bool options_end = false;
    for (std::size_t index = 0; index < m_given.size(); ++index) {
        const std::string& word = m_given[index];
        if (word == "--" && !options_end) {
            options_end = true;  // the words after it are positional, whatever they look like
            continue;
        }
        // A word that starts with a dash and a letter is an option; "-5" is a number.
        const bool is_option = !options_end && word.size() > 1 && word[0] == '-' &&
                               !(word[1] >= '0' && word[1] <= '9');
        // A lone "-" is too short to be an option and stays positional.
        if (is_option) {
            if (!take_option(word, index, options, flags)) {
                return false;
            }
        } else {
            m_words.push_back(word);
        }
    }
    // The count is known only after the loop, since an option may have consumed the word after it.
    // Later calls index m_words unchecked and rely on this test.
    if (std::find(counts.begin(), counts.end(), m_words.size()) == counts.end()) {
        return fail("wrong number of arguments; usage: dltool " + m_command + " " + m_synopsis);
    }
    return true;
}

const std::string* Arguments::option(const char* name) const {
    for (const auto& [option_name, value] : m_options) {
        if (option_name == name) {
            return &value;
        }
    }
    // A pointer returned above points into m_options, so it holds only until the next parse.
    return nullptr;
}

bool Arguments::check_integer(const std::string& text, const std::string& what, long long least,
                              long long most, long long& value) const {
    // Parsing into a local keeps value untouched when the text is bad or out of range.
    long long parsed = 0;
    if (!parse_whole_integer(text, parsed) || parsed < least || parsed > most) {
        return fail(what + " must be a whole number from " + std::to_string(least) + " to " +
                    std::to_string(most) + ", not '" + text + "'");
    }
    value = parsed;
    return true;
}

bool Arguments::integer(std::size_t index, const char* what, long long least, long long most,
                        long long& value) const {
    return check_integer(m_words[index], what, least, most, value);
}

bool Arguments::integer_option(const char* name, long long least, long long most,
                               long long& value) const {
    const std::string* text = option(name);
    // An option that was not given counts as success and leaves the caller's default in value.
    return !text || check_integer(*text, name, least, most, value);
}

bool Arguments::box(std::size_t first, DL::Bounds& box) const {
    static const char* const names[] = {"x0", "y0", "x1", "y1"};
    // The order is x0, y0, x1, y1, so corner[axis + 2] is the far side of corner[axis]. The 32-bit
    // limits below are checked before the casts to DL::Coord.
    long long corner[4] = {};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!check_integer(m_words[first + i], std::string("the box's ") + names[i], INT32_MIN,
                           INT32_MAX, corner[i])) {
            return false;
        }
    }
    for (std::size_t axis = 0; axis < 2; ++axis) {
        // Equal sides pass, so a box may have no width or height.
        if (corner[axis] > corner[axis + 2]) {
            return fail(std::string("the box's ") + names[axis] + " (" +
                        std::to_string(corner[axis]) + ") is above its " + names[axis + 2] + " (" +
                        std::to_string(corner[axis + 2]) + ")");
        }
    }
    box = DL::Bounds(static_cast<DL::Coord>(corner[0]), static_cast<DL::Coord>(corner[1]),
                     static_cast<DL::Coord>(corner[2]), static_cast<DL::Coord>(corner[3]));
    return true;
}

bool Arguments::picture_size(const char* name, PictureSize& size) const {
    const std::string* text = option(name);
    if (!text) {
        return true;
    }
    const std::size_t cross = text->find('x');
    long long width = 0;
    long long height = 0;
    // The npos test must come first, because npos + 1 wraps to 0. "800x600" splits into "800" and
    // "600"; "8x6x4" leaves "6x4", which is not a whole number and fails.
    if (cross == std::string::npos || !parse_whole_integer(text->substr(0, cross), width) ||
        !parse_whole_integer(text->substr(cross + 1), height) || width < 1 ||
        width > kMaxPictureSide || height < 1 || height > kMaxPictureSide) {
        return fail(std::string(name) + " must be WIDTHxHEIGHT with each side from 1 to " +
                    std::to_string(kMaxPictureSide) + ", not '" + *text + "'");
    }
    size = {static_cast<int>(width), static_cast<int>(height)};
    return true;
}

}  // namespace dltool
