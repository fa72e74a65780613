// Image.
#include "dl/image.h"

#include <ostream>

#include "dl/display_list.h"
#include "dl/heap.h"
#include "dl/host_image.h"
#include "drawables/device_transform_p.h"
#include "drawables/drawable_classes_p.h"

namespace DL {

// Draws a picture placed by a rectangle and answers the list's questions about bounds, matching,
// copying and outline from that rectangle alone. The picture sits in a separately allocated
// holder, which render passes to the draw action. The drawable keeps one reference on the picture
// from construction to destruction, and a copy takes its own.
int Image::_drawable_type_dummy;

Image::Image(OL_RGB32 color_word, const Bounds& rectangle, OL_Image* image)
    : FormDrawable(color_word),
      bounds(rectangle),
      image_holder(static_cast<OL_Image_Holder*>(OX_AllocateMemory(sizeof(OL_Image_Holder)))) {
    if (image_holder) {
        // The holder is null when its allocation failed, so later uses of the picture test the
        // holder first.
        image_holder->image = image;
        if (image) {
            image->retain();
        }
    }
}

Image::~Image() {
    if (image_holder && image_holder->image) {
        image_holder->image->release();
    }
    OX_ReleaseMemory(image_holder);
}

OL_Image* Image::image() const {
    return image_holder ? image_holder->image : nullptr;
}

void Image::add_bounds(Bounds& box) const {
    box.merge(bounds);
}

bool Image::remove(Search& key) {
    // The type test must come first, as the cast is valid only for a key of this class. The
    // picture itself is not compared.
    return key.drawable_type == &_drawable_type_dummy &&
           static_cast<const Image*>(key.drawable)->bounds == bounds;
}

void* Image::type() const {
    return &_drawable_type_dummy;
}

Drawable* Image::clone() {
    Image* copy = new Image(color.color(), bounds, image());
    // A constructor cannot report failure, so a missing holder is how a failed copy shows.
    if (copy && !copy->image_holder) {
        delete copy;
        return nullptr;
    }
    return with_form_of_this(copy);
}

int Image::get_vector_count() const {
    return 4;
}

bool Image::get_vector(int index, Vector& segment) const {
    const Point corners[4] = {{bounds.min.x, bounds.min.y},
                              {bounds.max.x, bounds.min.y},
                              {bounds.max.x, bounds.max.y},
                              {bounds.min.x, bounds.max.y}};
    if (index < 0 || index > 3) {
        return false;
    }
    segment.start = corners[index];
    // The modulo closes the outline: index 3 runs from corner 3 to corner (3 + 1) % 4 = 0.
    segment.end = corners[(index + 1) % 4];
    return true;
}

DisplayListDebug& Image::dump(std::ostream& out, int level, DisplayListDebug& debug) {
    begin_dump_line(out, level, DrawableRow<Image>::dump_label) << level;
    return end_dump_line(out, debug, sizeof(Image), 0);
}

void Image::render(DisplayList& list, bool clipped) {
    OL_DCI_Point corner;
    DeviceTransform(list).point(Point(bounds.min.x, bounds.max.y), corner);
    OL_Rendition* drawn_with = rendition(list);
    list.draw_context()->actions().draw_dc_image.entry(clipped)(drawn_with, corner, image_holder);
}

}  // namespace DL
