// The common header of drawable records and the chain of records of one bottom group.
#include "drawables/drawable_stream_p.h"

#include "core/stream_words_p.h"
#include "dl/areas.h"
#include "dl/dot.h"
#include "dl/ellipse.h"
#include "dl/lines.h"
#include "dl/points.h"

namespace DL {

// The list's writer refuses a list with palettized drawables when it has no callback to
// turn their renditions into indices, so the callback is there whenever one is written.
void DrawableStream::write_header(Drawable& drawable, KvFsStream* stream, DisplayList& list) {
    if (drawable.is_palettized()) {
        write_word(stream, kPaletteHeaderTag);
        write_signed_word(stream, list.m_renditionToIndex(list.m_renditionToIndexContext,
                                                          drawable.color.rendition()));
        return;
    }
    write_word(stream, kColorHeaderTag);
    write_word(stream, drawable.color.color().value);
}

void LeftOutTally::note(const Drawable& drawable) {
    if (!t_counts) {
        return;
    }
    void* const type = drawable.type();
    for (LeftOutDrawables& entry : *t_counts) {
        if (entry.type == type) {
            ++entry.count;
            return;
        }
    }
    t_counts->push_back({type, 1});
}

bool DrawableStream::write_record(Drawable& drawable, KvFsStream* stream, DisplayList& list) {
    if (drawable.serialize_record_out(stream, list)) {
        return true;
    }
    LeftOutTally::note(drawable);
    return false;
}

void DrawableStream::write_chain(Drawable& first, KvFsStream* stream, DisplayList& list) {
    write_header(first, stream, list);
    for (Drawable* drawable = first.next; drawable; drawable = drawable->next) {
        // A drawable without a record is left out, and the chain goes on with the next one.
        if (write_record(*drawable, stream, list)) {
            write_header(*drawable, stream, list);
        }
    }
    write_word(stream, kEndTag);
}

bool DrawableStream::write_records(Drawable* from, KvFsStream* stream, DisplayList& list) {
    for (Drawable* drawable = from; drawable; drawable = drawable->next) {
        if (write_record(*drawable, stream, list)) {
            write_chain(*drawable, stream, list);
            return true;
        }
    }
    return false;
}

bool DrawableStream::read_header(Drawable& drawable, KvFsStream* stream, DisplayList& list) {
    std::uint32_t tag = 0;
    if (!read_word(stream, tag)) {
        return false;
    }
    if (tag == kColorHeaderTag) {
        std::uint32_t word = 0;
        const bool complete = read_word(stream, word);
        drawable.color = OL_RGB32{word};
        return complete;
    }
    if (tag != kPaletteHeaderTag || !list.m_indexToRendition) {
        return false;
    }
    std::int32_t index = 0;
    if (!read_signed_word(stream, index)) {
        return false;
    }
    OL_Rendition* rendition = list.m_indexToRendition(list.m_indexToRenditionContext, index);
    if (!rendition) {
        return false;  // a drawable with a null rendition could not draw
    }
    if (has_palettized_form(drawable)) {
        static_cast<FormDrawable&>(drawable).palettize(rendition);
        return true;
    }
    drawable.color = rendition;
    // Any other class can only take the rendition through the client's callback; without one
    // the rendition pointer would be drawn and written back as a colour.
    if (!list.m_drawableRead) {
        return false;
    }
    list.m_drawableRead(&drawable);
    return true;
}

bool DrawableStream::has_palettized_form(const Drawable& drawable) {
    static void* const palettized_types[] = {
        &Dot::_drawable_type_dummy,           &Polydot::_drawable_type_dummy,
        &Polyline::_drawable_type_dummy,      &Polysegment::_drawable_type_dummy,
        &Polytriangle::_drawable_type_dummy,  &Ellipse::_drawable_type_dummy,
        &EllipticalArc::_drawable_type_dummy, &EllipticalPie::_drawable_type_dummy};
    void* const type = drawable.type();
    for (void* palettized : palettized_types) {
        if (type == palettized) {
            return true;
        }
    }
    return false;
}

bool FormDrawable::palettize(OL_Rendition* palette_entry) {
    if (!palette_entry || !DrawableStream::has_palettized_form(*this)) {
        return false;
    }
    color = palette_entry;
    m_palettized = true;
    return true;
}

bool DrawableStream::read_chain(Drawable& first, KvFsStream* stream, DisplayList& list) {
    Drawable* drawable = &first;
    for (;;) {
        drawable->next = nullptr;
        std::uint32_t tag = 0;
        if (!read_header(*drawable, stream, list) || !read_word(stream, tag)) {
            return false;
        }
        if (tag == kEndTag) {
            return true;
        }
        Drawable* following = list.create_drawable(static_cast<int>(tag));
        if (!following) {
            return false;
        }
        drawable->next = following;
        if (!following->serialize_record_in(stream, list)) {
            return false;
        }
        drawable = following;
    }
}

// A drawable without a record is left out; the chain goes on with the next one that has one.
void Drawable::serialize_out(KvFsStream* stream, DisplayList& list) {
    DrawableStream::write_records(this, stream, list);
}

bool DrawableStream::read_record_and_chain(Drawable& first, KvFsStream* stream, DisplayList& list) {
    return first.serialize_record_in(stream, list) && read_chain(first, stream, list);
}

void Drawable::serialize_in(KvFsStream* stream, DisplayList& list) {
    DrawableStream::read_record_and_chain(*this, stream, list);
}

}  // namespace DL
