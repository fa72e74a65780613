// Renditions by colour and line weight, and their self-describing stream indices.
#include "dl/dxf/palette.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <new>

namespace DL::dxf {

namespace {

// An index: the colour in its low 24 bits, the slot of the weight in kWeights in the next 5 and
// the unit exponent in the top 3.
constexpr int kWeightShift = 24;
constexpr int kUnitShift = 29;
constexpr std::uint32_t kColorMask = 0x00FFFFFFu;
constexpr std::uint32_t kWeightMask = 0x1Fu;
constexpr int kWeightCount = static_cast<int>(std::size(Palette::kWeights));
// A device line wider than this is no longer a line; it only costs the device time.
constexpr double kWidestLine = 4096.0;
// The rendition's end style for round line ends.
constexpr int kRoundEnds = 1;

int weight_slot(int weight) {
    const auto nearest = std::min_element(
        std::begin(Palette::kWeights), std::end(Palette::kWeights),
        [weight](int a, int b) { return std::abs(a - weight) < std::abs(b - weight); });
    return static_cast<int>(nearest - std::begin(Palette::kWeights));
}

int device_width(double width_in_units, double pixels_per_unit) {
    return static_cast<int>(
        std::clamp(std::round(width_in_units * pixels_per_unit), 1.0, kWidestLine));
}

}  // namespace

int Palette::nearest_weight(int weight) {
    return kWeights[weight_slot(weight)];
}

OL_Rendition* Palette::rendition(OL_RGB32 color, int weight, int unit_exponent) {
    if (unit_exponent < 0 || unit_exponent >= kUnitExponents) {
        return nullptr;
    }
    const std::uint32_t index = (color.value & kColorMask) |
                                static_cast<std::uint32_t>(weight_slot(weight)) << kWeightShift |
                                static_cast<std::uint32_t>(unit_exponent) << kUnitShift;
    return rendition_of_index(static_cast<int>(index));
}

OL_Rendition* Palette::rendition_of_index(int index) {
    const auto word = static_cast<std::uint32_t>(index);
    const auto found = m_entries.find(word);
    if (found != m_entries.end()) {
        return found->second.rendition.get();
    }
    const int slot = static_cast<int>(word >> kWeightShift & kWeightMask);
    if (slot >= kWeightCount) {
        return nullptr;
    }
    const int unit_exponent = static_cast<int>(word >> kUnitShift);
    std::unique_ptr<OL_Rendition> made(new (std::nothrow) OL_Rendition);
    if (!made) {
        return nullptr;
    }
    made->set_color(OL_RGB32{word & kColorMask}, true);
    // Round ends, so that the lines and arcs of one outline join without notches when wide.
    made->set_line_ends(kRoundEnds, true);
    // Hundredths of a millimetre times list units per millimetre.
    const double width_in_units = kWeights[slot] / 100.0 * std::pow(10.0, unit_exponent - 2);
    if (m_pixelsPerUnit > 0.0) {
        made->set_line_weight(device_width(width_in_units, m_pixelsPerUnit), true);
    }
    OL_Rendition* entry = made.get();
    m_indices.emplace(entry, word);
    m_entries.emplace(word, Entry{std::move(made), width_in_units});
    return entry;
}

void Palette::set_view(double pixels_per_unit) {
    m_pixelsPerUnit = std::abs(pixels_per_unit);
    for (auto& [index, entry] : m_entries) {
        entry.rendition->set_line_weight(device_width(entry.width_in_units, m_pixelsPerUnit), true);
    }
}

int Palette::index_of(const OL_Rendition* rendition) const {
    const auto found = m_indices.find(rendition);
    return found == m_indices.end() ? -1 : static_cast<int>(found->second);
}

}  // namespace DL::dxf
