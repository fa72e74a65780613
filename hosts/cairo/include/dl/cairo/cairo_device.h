// A device that really draws: display lists painted through Cairo into an image in memory or
// into a PNG, SVG or PDF file.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "dl/draw_context.h"
#include "dl/export.h"
#include "dl/host_types.h"

namespace DL::cairo {

class Canvas;
class PictureFile;

// What a picture file holds.
enum class PictureFormat { png, svg, pdf };

// The format that the extension of `path` names: ".png", ".svg" or ".pdf", in any case. False
// for any other name.
DL_EXPORT bool picture_format_of(const std::string& path, PictureFormat& format);

// A device that paints every action of its draw context with Cairo, either into an ARGB32 image
// in memory, which a client reads back pixel by pixel or writes out as a PNG, or into a picture
// file of its own. Device pixel (x, y) is picture pixel (x, y): x grows to the right, y
// downward, and a device point stands for the centre of its pixel. Every colour is painted
// opaque (the flag byte of OL_RGB32 is not a transparency). Clipped entries clip to the
// rendition's clip rectangle; every entry clips to the rendition's complex clip while one is
// set. Safe to call from several drawing threads: one action paints at a time. The device
// owns its image or file; the rule it keeps: it outlives every drawing made through its
// context.
class DL_EXPORT CairoDevice {
public:
    // A `width` by `height` image in memory filled with `background`. When the image cannot be
    // made (a side not positive or too large, memory) the device still offers a context,
    // ignores what it is asked to draw and reports !ok().
    CairoDevice(int width, int height, OL_RGB32 background);
    // A device that paints the picture file `path`, `width` by `height` pixels (points in SVG
    // and PDF, where everything stays vectors), in the format the name's extension gives, on
    // `background`. The file is written beside `path` and takes its name only when finish()
    // completes it, so a failed write never leaves a truncated picture behind. When the file
    // cannot be created, the name has no known extension or the surface cannot be made, the
    // device reports !ok() and error() tells why.
    CairoDevice(const std::string& path, int width, int height, OL_RGB32 background);
    // A band of `picture`: a device that paints rows `first_row` to `first_row + rows - 1` of
    // its image, in the picture's own device pixels (a point of row y lands on row y), and
    // nothing beyond them, for painting one picture on several threads at once, each band
    // through a ListView of its own. It paints over what the picture holds, in the picture's
    // exact mode; width(), height() and pixel() are those of its rows. When the picture has no
    // image (SVG, PDF) or the rows do not lie within it, the band reports !ok() and paints
    // nothing. The rule it keeps: `picture` outlives it, and nothing else paints the picture
    // while its bands do.
    CairoDevice(CairoDevice& picture, int first_row, int rows);
    // Finishes a picture file that finish() was not called for; a band hands its rows back to
    // its picture.
    ~CairoDevice();
    CairoDevice(const CairoDevice&) = delete;
    CairoDevice& operator=(const CairoDevice&) = delete;

    // The surface, the draw context and, for a picture file, the file exist.
    bool ok() const;
    // Why the device is not ok, or why finish() failed, naming the path and the reason
    // ("cannot write /tmp/a/b.png: No such file or directory"); empty when all went well.
    std::string error() const;

    // The draw context to give a display list. The device holds one reference for its life.
    OL_Draw_Context* context() const { return m_context; }

    // Exact mode paints every shape through Cairo as it was given. Outside it (the default) a
    // shape that lies within a pixel or two of an image is set into the pixels directly, its
    // colour blended by how much of each pixel it covers, and a line loses the points it
    // repeats in a row before Cairo strokes it: nearly the same picture (dots and single pixels
    // exactly, other small shapes within a few levels of colour, the joins of their lines left
    // out), in a fraction of the time. Pictures of files (SVG, PDF) are always exact. Set it
    // while no drawing runs.
    void set_exact(bool exact);
    bool exact() const;

    // The actions painted so far. Safe to read from another thread while a drawing runs, to show
    // how far it has got.
    std::size_t actions_painted() const;

    // Device pixels.
    int width() const;
    int height() const;

    // The colour painted at (x, y), with a zero flag byte; 0 outside the image, and on devices
    // without an image (SVG and PDF files).
    OL_RGB32 pixel(int x, int y) const;

    // Writes the image as a PNG file; false when the device has no image or the file cannot be
    // written.
    bool write_png(const std::string& path) const;
    // Appends the image, encoded as a PNG, to `bytes`: what a server sends. False, `bytes` as
    // it was, when the device has no image or the encoding fails.
    bool write_png(std::vector<unsigned char>& bytes) const;

    // Fills closed contours of device points (a point stands for the centre of its pixel, as
    // in every action) under the nonzero rule in `color`, clipped to the rendition's clip
    // rectangle and complex clip. The text context paints glyphs through it.
    void fill_contours(const OL_Rendition& rendition, OL_RGB32 color,
                       const std::vector<std::vector<OL_Point>>& contours);
    // Fills thin bars that do not overlap one another, as fill_contours would; outside exact
    // mode a bar a few pixels long is set into the image directly. The text context paints
    // small text through it, one bar a word.
    void fill_bars(const OL_Rendition& rendition, OL_RGB32 color,
                   const std::vector<std::vector<OL_Point>>& bars);

    // Completes the picture file and gives it its name; the device paints nothing afterwards.
    // False, with error() telling why and no file left behind, when it could not be written.
    // A device painting in memory has nothing to complete and answers ok().
    bool finish();

private:
    std::unique_ptr<PictureFile> m_file;  // null for an image in memory
    std::unique_ptr<Canvas> m_canvas;
    PictureFormat m_format = PictureFormat::png;
    std::string m_error;
    OL_Draw_Context* m_context = nullptr;  // counted
    Canvas* m_picture = nullptr;           // the picture a band paints rows of
};

}  // namespace DL::cairo
