// The common header of drawable records and the chain of records of one bottom group.
#include "drawables/drawable_stream_p.h"

#include <cstdio>
#include <string>

#include "core/prefetch_p.h"
#include "core/stream_words_p.h"
#include "dl/areas.h"
#include "dl/dot.h"
#include "dl/ellipses.h"
#include "dl/lines.h"
#include "dl/points.h"
#include "drawables/drawable_classes_p.h"
#include "text/text_hand_over_p.h"

namespace DL {

namespace {

// What rendition_to_index answers for a rendition it cannot name.
constexpr std::int32_t kNoRenditionIndex = -1;

std::string hexadecimal_tag(std::uint32_t tag) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", tag);
    return text;
}

}  // namespace

void DrawableStream::write_header(const Drawable& drawable, bool palettized, std::int32_t index,
                                  StreamBuffer& out) {
    if (palettized) {
        out.put_word(kPaletteHeaderTag);
        out.put_word(static_cast<std::uint32_t>(index));
        return;
    }
    out.put_word(kColorHeaderTag);
    out.put_word(drawable.color.color().value);
}

void LeftOutTally::note(const Drawable& drawable) {
    if (!t_report) {
        return;
    }
    void* const type = drawable.type();
    for (LeftOutDrawables& entry : t_report->left_out) {
        if (entry.type == type) {
            ++entry.count;
            return;
        }
    }
    t_report->left_out.push_back({type, 1});
}

void LeftOutTally::note_without_index(const Drawable& drawable) {
    note(drawable);
    if (t_report) {
        ++t_report->without_rendition_index;
    }
}

bool DrawableStream::write_record(Drawable& drawable, StreamBuffer& out, DisplayList& list) {
    if (drawable.serialize_record_out(&out, list)) {
        return true;
    }
    LeftOutTally::note(drawable);
    return false;
}

bool DrawableStream::write_records(Drawable* from, StreamBuffer& out, DisplayList& list,
                                   bool none_palettized) {
    bool wrote = false;
    for (Drawable* drawable = from; drawable; drawable = drawable->next) {
        // The next drawable loads while this one's record is written.
        prefetch_drawable(drawable->next);
        // Without the callback a palettized drawable has no index to be written as; the whole
        // write is refused, whether or not its class has a record.
        const bool palettized = !none_palettized && drawable->is_palettized();
        if (palettized && !list.m_renditionToIndex) {
            out.refuse();
            return wrote;
        }
        // The index is asked for before the record is written: a drawable whose rendition has
        // none is left out as a whole, as one without a record is, and the chain goes on.
        const std::int32_t index = palettized
                                       ? list.m_renditionToIndex(list.m_renditionToIndexContext,
                                                                 drawable->color.rendition())
                                       : 0;
        if (index == kNoRenditionIndex) {
            LeftOutTally::note_without_index(*drawable);
            continue;
        }
        if (write_record(*drawable, out, list)) {
            write_header(*drawable, palettized, index, out);
            wrote = true;
        }
    }
    if (wrote) {
        out.put_word(kEndTag);
    }
    return wrote;
}

void ReadFaultNote::note(const std::string& reason) {
    if (t_reason && t_reason->empty()) {
        *t_reason = reason;
    }
}

Drawable* DrawableStream::create_for_tag(DisplayList& list, std::uint32_t tag) {
    Drawable* made = list.create_drawable(static_cast<int>(tag));
    if (!made) {
        ReadFaultNote::note("unknown drawable class: tag " + hexadecimal_tag(tag) +
                            ", which no drawable factory makes");
    }
    return made;
}

bool DrawableStream::take_palette_header(Drawable& drawable, std::int32_t index,
                                         DisplayList& list) {
    if (!list.m_indexToRendition) {
        ReadFaultNote::note(
            "palettized drawables, and no index_to_rendition callback to find their renditions");
        return false;
    }
    OL_Rendition* rendition = list.m_indexToRendition(list.m_indexToRenditionContext, index);
    if (!rendition) {
        // A drawable with a null rendition could not draw.
        ReadFaultNote::note("unknown palette index: " + std::to_string(index) +
                            ", which the index_to_rendition callback does not know");
        return false;
    }
    if (has_palettized_form(drawable)) {
        static_cast<FormDrawable&>(drawable).palettize(rendition);
        return true;
    }
    drawable.color = rendition;
    // Any other class can only take the rendition through the client's callback; without one
    // the rendition pointer would be drawn and written back as a colour.
    if (!list.m_drawableRead) {
        ReadFaultNote::note(
            "a drawable read with a rendition but no palettized form, and no drawable_read "
            "callback to take it");
        return false;
    }
    const TextHandOver kept(drawable);
    list.m_drawableRead(&drawable);
    return true;
}

// A header is two words and a tag always follows it (the next drawable's or the end tag), so
// the three come in one read. A stream that ends inside the tag still has the header taken, as
// a reader of one word at a time would have.
bool DrawableStream::read_header_and_tag(Drawable& drawable, KvFsStream* stream, DisplayList& list,
                                         std::uint32_t& tag) {
    unsigned char bytes[12];
    unsigned count = sizeof bytes;
    stream->read(bytes, &count);
    if (count < 4) {
        return false;
    }
    const std::uint32_t header = word_at(bytes);
    const std::uint32_t value = word_at(bytes + 4);  // zero-filled where the stream ended
    if (header == kColorHeaderTag) {
        drawable.color = OL_RGB32{value};
        if (count < 8) {
            return false;
        }
    } else if (header != kPaletteHeaderTag || count < 8 ||
               !take_palette_header(drawable, static_cast<std::int32_t>(value), list)) {
        return false;
    }
    tag = word_at(bytes + 8);
    return count == sizeof bytes;
}

bool DrawableStream::note_read(Drawable& drawable, ChainCheck& check) {
    check.last = &drawable;
    ++check.count;
    if (!check.root_box) {
        return true;
    }
    Bounds own = Bounds::empty();
    drawable.add_bounds(own);
    // add refuses a drawable with an empty or inverted box: a group closed or shrunk around it
    // alone would be left with an inverted box.
    if (!own.is_regular() || !own.inside(*check.group_box) || !own.inside(*check.root_box)) {
        return false;
    }
    check.held.merge(own);
    return true;
}

bool DrawableStream::has_palettized_form(const Drawable& drawable) {
#define DL_PALETTIZED_palettized(Class) &Class::_drawable_type_dummy,
#define DL_PALETTIZED_plain(Class)
#define DL_PALETTIZED(Class, label, tag, reading, form, blank) DL_PALETTIZED_##form(Class)
    static void* const palettized_types[] = {DL_DRAWABLE_CLASSES(DL_PALETTIZED)};
#undef DL_PALETTIZED
#undef DL_PALETTIZED_plain
#undef DL_PALETTIZED_palettized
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

bool DrawableStream::read_chain(Drawable& first, KvFsStream* stream, DisplayList& list,
                                ChainCheck* check) {
    Drawable* drawable = &first;
    for (;;) {
        drawable->next = nullptr;
        std::uint32_t tag = 0;
        if (!read_header_and_tag(*drawable, stream, list, tag) ||
            (check && !note_read(*drawable, *check))) {
            return false;
        }
        if (tag == kEndTag) {
            return true;
        }
        Drawable* following = create_for_tag(list, tag);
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
// Without the rendition-to-index callback the words are held back until the chain is done, so
// that a palettized drawable on the way leaves the stream untouched.
void Drawable::serialize_out(KvFsStream* stream, DisplayList& list) {
    StreamBuffer out(*stream, list.stream_rendition_to_index() ? StreamBuffer::Mode::pass_on
                                                               : StreamBuffer::Mode::hold_back);
    DrawableStream::write_records(this, out, list);
    out.finish();
}

bool DrawableStream::read_record_and_chain(Drawable& first, KvFsStream* stream, DisplayList& list,
                                           ChainCheck* check) {
    return first.serialize_record_in(stream, list) && read_chain(first, stream, list, check);
}

void Drawable::serialize_in(KvFsStream* stream, DisplayList& list) {
    DrawableStream::read_record_and_chain(*this, stream, list);
}

}  // namespace DL
