// Host images placed in a rectangle of the drawing.
#pragma once

#include "dl/drawable.h"

namespace DL {

class OL_Image;
struct OL_Image_Holder;

// A host image in a rectangle of the display list. The rectangle gives bounds, matching and
// outline; the host receives the image at the rectangle's corner of least x and greatest y and
// decides its size on the device. It has no stream record.
class DL_EXPORT Image : public FormDrawable {
public:
    // Takes a reference of its own to `image`.
    Image(OL_RGB32 color, const Bounds& rectangle, OL_Image* image);
    ~Image() override;

    static int _drawable_type_dummy;

    void add_bounds(Bounds& box) const override;
    // Matches an Image with the same rectangle, whatever its host image.
    bool remove(Search& key) override;
    void* type() const override;
    // A new Image with its own reference to the same host image; null when memory runs out.
    Drawable* clone() override;
    // The rectangle's four edges, counter-clockwise from the corner of least x and y.
    int get_vector_count() const override;
    bool get_vector(int index, Vector& segment) const override;
    DisplayListDebug& dump(std::ostream& out, int level, DisplayListDebug& debug) override;

    OL_Image* image() const;

    Bounds bounds;                  // the rectangle, display-list coordinates
    OL_Image_Holder* image_holder;  // owned, host heap; holds one reference; null without memory

protected:
    void render(DisplayList& list, bool clipped) override;
};

}  // namespace DL
