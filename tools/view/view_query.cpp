// Strict reading of request parameters.
#include "view_query.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "arguments.h"

namespace dltool::view {

namespace {

// What an error message quotes of a parameter: enough to recognise it, never the whole of a
// long one.
constexpr std::size_t kQuotedLength = 40;

// A text of 41 bytes comes out as its first 40 followed by "...", all within single quotes.
std::string quoted(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, kQuotedLength)) {
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return "'" + out + (text.size() > kQuotedLength ? "...'" : "'");
}

}  // namespace

// Returning false lets a check end with `return fail(...)`; a reason already held is kept, so the
// error names the first thing that went wrong.
bool QueryReader::fail(std::string reason) {
    if (m_error.empty()) {
        m_error = std::move(reason);
    }
    return false;
}

// With an empty list no name is known, so any parameter at all is refused. The set holds views of
// the names inside `m_params`, not copies.
bool QueryReader::only(std::initializer_list<std::string_view> names) {
    std::set<std::string_view> seen;
    for (const auto& [name, value] : m_params) {
        bool known = false;
        for (std::string_view allowed : names) {
            known = known || name == allowed;
        }
        if (!known) {
            return fail("unknown parameter " + quoted(name));
        }
        if (!seen.insert(name).second) {
            return fail("parameter " + quoted(name) + " given more than once");
        }
    }
    // Not simply true: a failure from an earlier check has to carry through this one.
    return ok();
}

// Both limits are allowed values, and `value` is written only on success. One entry is looked up
// by name, so `only` should run first to refuse a repeated parameter.
bool QueryReader::integer(const char* name, long long least, long long most, long long& value) {
    if (!ok()) {
        return false;
    }
    const auto found = m_params.find(name);
    if (found == m_params.end()) {
        return fail(std::string("missing parameter '") + name + "'");
    }
    long long parsed = 0;
    if (!parse_whole_integer(found->second, parsed) || parsed < least || parsed > most) {
        return fail(std::string("parameter '") + name + "' must be a whole number from " +
                    std::to_string(least) + " to " + std::to_string(most) + ", not " +
                    quoted(found->second));
    }
    value = parsed;
    return true;
}

bool QueryReader::integer(const char* name, int least, int most, int& value) {
    long long wide = 0;
    if (!integer(name, static_cast<long long>(least), static_cast<long long>(most), wide)) {
        return false;
    }
    // The narrowing loses nothing, since both limits are ints and `wide` lies between them.
    value = static_cast<int>(wide);
    return true;
}

// Compares case and all, and leaves `index` alone when nothing matches. For the words png, svg,
// pdf the value "svg" gives 1, while "SVG" fails with all three words listed in the message.
bool QueryReader::choice(const char* name, std::initializer_list<std::string_view> words,
                         int& index) {
    if (!ok()) {
        return false;
    }
    const auto found = m_params.find(name);
    if (found == m_params.end()) {
        return fail(std::string("missing parameter '") + name + "'");
    }
    int place = 0;
    std::string listed;
    for (std::string_view word : words) {
        if (found->second == word) {
            index = place;
            return true;
        }
        listed += (place++ > 0 ? ", " : "") + std::string(word);
    }
    return fail(std::string("parameter '") + name + "' must be one of " + listed + ", not " +
                quoted(found->second));
}

// The length is counted in bytes, so a letter of two UTF-8 bytes uses up two of `longest`.
bool QueryReader::text(const char* name, std::size_t longest, std::string& value) {
    if (!ok()) {
        return false;
    }
    const auto found = m_params.find(name);
    if (found == m_params.end()) {
        return fail(std::string("missing parameter '") + name + "'");
    }
    const std::string& given = found->second;
    const bool control = std::any_of(given.begin(), given.end(), [](char c) {
        // Without the cast, a signed char would make every byte of a non-ASCII letter negative and
        // so count it as a control character.
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    if (given.empty() || given.size() > longest || control) {
        return fail(std::string("parameter '") + name + "' must be text of 1 to " +
                    std::to_string(longest) + " bytes without control characters");
    }
    value = given;
    return true;
}

// An absent `hidden` leaves `layers_given` false, while an empty one sets it with no layer listed,
// so the document can tell the two apart. With `count` 10, "0,3-5,8" appends 0, 3, 4, 5, 8.
// Indices are appended, so `view` must come with an empty list, and after a failure it may hold
// part of one.
bool QueryReader::layers(std::size_t count, ViewBox& view) {
    const auto found = m_params.find("hidden");
    view.layers_given = found != m_params.end();
    if (!view.layers_given || found->second.empty()) {
        return ok();
    }
    // An index below `count` past those listed so far.
    const auto next_index = [&](std::string_view word, std::size_t& index) {
        long long parsed = 0;
        // The sign is tested before the cast to unsigned. Demanding more than the last index
        // refuses duplicates and overlaps, and keeps the list from growing past `count` entries.
        const bool read = parse_whole_integer(std::string(word), parsed) && parsed >= 0 &&
                          static_cast<unsigned long long>(parsed) < count &&
                          (view.hidden_layers.empty() ||
                           static_cast<std::size_t>(parsed) > view.hidden_layers.back());
        index = static_cast<std::size_t>(parsed);
        return read;
    };
    std::string_view rest = found->second;
    for (;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view word = rest.substr(0, comma);
        // The search starts at 1 so that a leading '-' stays part of the number: "-3" is then
        // refused as negative, not taken for a run without a start.
        const std::size_t dash = word.find('-', 1);
        std::size_t first = 0;
        long long last = 0;
        bool read = next_index(word.substr(0, dash), first);
        if (read && dash == std::string_view::npos) {
            last = static_cast<long long>(first);
        } else if (read) {
            // A run needs at least two layers, so "4-4" is refused. Its end is checked against
            // `count` before the loop below expands it, which bounds the work a request can ask
            // for.
            read = parse_whole_integer(std::string(word.substr(dash + 1)), last) &&
                   last > static_cast<long long>(first) &&
                   static_cast<unsigned long long>(last) < count;
        }
        if (!read) {
            return fail("parameter 'hidden' must list ascending layer indices below " +
                        std::to_string(count) + " (or runs FIRST-LAST) separated by commas, not " +
                        quoted(found->second));
        }
        // The run's end becomes the last index listed, so after "3-5" the next word must be 6 or
        // more.
        for (std::size_t index = first; index <= static_cast<std::size_t>(last); ++index) {
            view.hidden_layers.push_back(index);
        }
        if (comma == std::string_view::npos) {
            return ok();
        }
        rest.remove_prefix(comma + 1);
    }
}

// Fields are filled as the checks pass, so `view` is fit for use only when this returns true.
bool QueryReader::view(ViewBox& view, std::size_t layer_count) {
    DL::Coord x0 = 0;
    DL::Coord y0 = 0;
    DL::Coord x1 = 0;
    DL::Coord y1 = 0;
    const bool read =
        integer("x0", INT32_MIN, INT32_MAX, x0) && integer("y0", INT32_MIN, INT32_MAX, y0) &&
        integer("x1", INT32_MIN, INT32_MAX, x1) && integer("y1", INT32_MIN, INT32_MAX, y1) &&
        integer("w", 1, kMaxViewSide, view.width) && integer("h", 1, kMaxViewSide, view.height);
    if (!read) {
        return false;
    }
    // Compared only once all four corners have been read; before that some would still be 0. Equal
    // sides are refused too, so the box has width and height.
    if (x0 >= x1 || y0 >= y1) {
        return fail("the world box must have x0 < x1 and y0 < y1");
    }
    view.world = DL::Bounds(x0, y0, x1, y1);
    return layers(layer_count, view);
}

}  // namespace dltool::view
