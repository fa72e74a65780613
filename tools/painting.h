// Painting a list into a picture file and picking from it, as render and pick show it.
#pragma once

#include <cstddef>
#include <string>

#include "arguments.h"
#include "dl/display_list.h"

namespace DL::cairo {
class CairoDevice;
class CairoText;
struct TextSettings;
}  // namespace DL::cairo

namespace dltool {

// The picture side that render and pick give the longer side of the box without --size.
inline constexpr int kDefaultPictureSide = 1600;

// What the words of render and pick ask to see: a world box (else the extents of what the list
// holds) at a size (else kDefaultPictureSide along the box's longer side).
struct ViewRequest {
    bool has_box = false;
    DL::Bounds box;
    bool has_size = false;
    PictureSize size{0, 0};
};

// Reads the box from words `box_at` to `box_at + 3`, when there are that many words, and the
// --size option. False (after a message) when either is wrong.
bool parse_view(const Arguments& arguments, std::size_t box_at, ViewRequest& request);

// Makes `list` show what `request` asks for: the box fitted to the picture without stretching,
// on the device box of the picture's pixels. Answers the picture's size.
PictureSize show_view(DL::DisplayList& list, const ViewRequest& request);

// How a picture is painted.
struct PaintOptions {
    int workers = 0;     // drawing threads of a pool; 0: on the calling thread alone
    int bands = 0;       // bands of a PNG painted at once, each on a thread of its own; 0: none
    bool exact = false;  // every shape through Cairo, as small as it is
};

// The most bands a picture is cut into.
inline constexpr int kMostBands = 256;

// Paints `list`, as it shows now on a picture of `size`, into the picture file `path` (PNG, SVG
// or PDF by its extension), as `options` ask, with a progress line on a terminal. Prints what it
// painted, or why it could not, naming the path and the reason; answers whether it did.
bool paint_picture(const Arguments& arguments, DL::DisplayList& list, PictureSize size,
                   const std::string& path, const PaintOptions& options);

// The text settings of a picture painted exactly (every text outlined, no glyph kept between
// draws) or fast (texts too small to read greeked, glyphs cached).
DL::cairo::TextSettings text_settings_for(bool exact);

// Paints `list`, as it shows, into the image of `device` in `bands` bands of rows at once, each
// on a thread of its own through a band of the device, a text context of its own that shares
// the faces and glyphs `fonts` keeps (or has its settings, where it keeps none; no texts when
// null) and a view of the list. The list must stay unchanged meanwhile.
void draw_in_bands(const DL::DisplayList& list, DL::cairo::CairoDevice& device, int bands,
                   const DL::cairo::CairoText* fonts);

// Has what the painting device keeps for the whole process freed at its exit, so that leak
// checkers see nothing left.
void release_painting_at_exit();

// False, after a message, when `path` does not name a picture format the tool writes.
bool check_picture_name(const Arguments& arguments, const std::string& path);

}  // namespace dltool
