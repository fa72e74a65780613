// Looking values up in a record's pairs.
#include "entity_record_p.h"

#include <algorithm>
#include <limits>

namespace DL::dxf {

const Pair* PairSpan::find(int code) const {
    // Walking back from the end makes the first match the last one in the file. The heading pair
    // is outside begin() and never matches.
    for (const Pair* pair = end(); pair != begin();) {
        if ((--pair)->code == code) {
            return pair;
        }
    }
    return nullptr;
}

double PairSpan::real(int code, double otherwise) const {
    const Pair* pair = find(code);
    return pair ? pair->real : otherwise;
}

std::int64_t PairSpan::integer(int code, std::int64_t otherwise) const {
    const Pair* pair = find(code);
    return pair ? pair->integer : otherwise;
}

int PairSpan::small(int code, int otherwise) const {
    const Pair* pair = find(code);
    if (!pair) {
        return otherwise;
    }
    // Clamped while still 64 bits wide: 3000000000 gives 2147483647 instead of wrapping to a
    // negative number.
    return static_cast<int>(std::clamp<std::int64_t>(pair->integer, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

// A missing pair and an empty value both give an empty view; `has` tells them apart.
std::string_view PairSpan::bytes(int code) const {
    const Pair* pair = find(code);
    return pair ? pair->text : std::string_view{};
}

std::string EntityRecord::text(const Pair* pair, std::string_view otherwise) const {
    if (!pair) {
        return std::string(otherwise);
    }
    // Without an encoding the file's bytes pass through unchanged.
    return encoding ? encoding->to_utf8(pair->text) : std::string(pair->text);
}

}  // namespace DL::dxf
