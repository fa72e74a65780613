// The renditions an imported drawing draws with: one per colour and line weight.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>

#include "dl/display_list.h"
#include "dl/export.h"
#include "dl/rendition.h"

namespace DL::dxf {

// A palette of renditions, one per colour, line weight and unit of the list, that imported
// drawables are palettized with. A line weight is a width on paper, so the device width of a
// line follows the view: set_view works it out for every entry from the list's scale, as a CAD
// program does when it shows line weights. Each entry's stream index describes the entry
// itself (colour, weight and unit), so a list written with the palette's callbacks reads back
// through any palette. The palette must outlive every drawable that draws with its renditions.
class DL_EXPORT Palette {
public:
    // DXF line weights, in hundredths of a millimetre.
    static constexpr int kWeights[] = {0,  5,  9,  13, 15, 18,  20,  25,  30,  35,  40,  50,
                                       53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};
    // List units per millimetre are 10^(e - 2) for e from 0 to 7.
    static constexpr int kUnitExponents = 8;

    Palette() = default;
    Palette(const Palette&) = delete;
    Palette& operator=(const Palette&) = delete;

    // The entry for `color` and `weight` (hundredths of a millimetre, taken to the nearest
    // DXF weight; 0 is the thinnest line a device draws) in a list of 10^(unit_exponent - 2)
    // units per millimetre. Null when memory runs out or unit_exponent is out of range.
    OL_Rendition* rendition(OL_RGB32 color, int weight, int unit_exponent);

    // Device widths of every entry for a view `pixels_per_unit` device pixels per list unit
    // (the list's screen scale); at least one pixel each.
    void set_view(double pixels_per_unit);
    // The same for the list's current screen scale.
    void set_view(const DisplayList& list) { set_view(list.screen_scale().x); }

    // The stream index of an entry, or -1 for a rendition of another palette.
    int index_of(const OL_Rendition* rendition) const;
    // The entry an index describes, made when it is new; null for an index that describes
    // none.
    OL_Rendition* rendition_of_index(int index);

    std::size_t size() const { return m_entries.size(); }

    // Hundredths of a millimetre of the nearest DXF weight.
    static int nearest_weight(int weight);

private:
    struct Entry {
        std::unique_ptr<OL_Rendition> rendition;
        double width_in_units;  // the line weight in list units
    };

    std::map<std::uint32_t, Entry> m_entries;
    std::unordered_map<const OL_Rendition*, std::uint32_t> m_indices;
    double m_pixelsPerUnit = 0.0;  // the last view set, 0 before the first
};

}  // namespace DL::dxf
