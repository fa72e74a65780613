// The part of every drawable record that the base writes: the common header and the chain.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/stream_buffer_p.h"
#include "dl/display_list.h"
#include "dl/drawable.h"
#include "dl/list_io.h"
#include "dl/stream.h"

namespace DL {

// While one lives, the drawables that writes on its thread leave out for want of a record are
// counted into `counts`, by class. A thread-local hook, so that the writer's interface (fixed
// for every drawable and group class) need not carry it, and writes on other threads are not
// counted into it.
class LeftOutTally {
public:
    explicit LeftOutTally(WriteReport& report) : m_previous(std::exchange(t_report, &report)) {}
    ~LeftOutTally() { t_report = m_previous; }
    LeftOutTally(const LeftOutTally&) = delete;
    LeftOutTally& operator=(const LeftOutTally&) = delete;

    // Counts `drawable`, which the writer leaves out, when a tally is running on this thread.
    static void note(const Drawable& drawable);
    // The same for a palettized drawable whose rendition has no index.
    static void note_without_index(const Drawable& drawable);

private:
    static inline thread_local WriteReport* t_report = nullptr;
    WriteReport* m_previous;
};

// While one lives, the first reason a read on its thread gives for refusing its input is kept
// in `reason`: the readers' interface, fixed for every drawable and group class, answers only
// true or false.
class ReadFaultNote {
public:
    explicit ReadFaultNote(std::string& reason) : m_previous(std::exchange(t_reason, &reason)) {}
    ~ReadFaultNote() { t_reason = m_previous; }
    ReadFaultNote(const ReadFaultNote&) = delete;
    ReadFaultNote& operator=(const ReadFaultNote&) = delete;

    // Keeps `reason` when a note is running on this thread and nothing was noted before.
    static void note(const std::string& reason);

private:
    static inline thread_local std::string* t_reason = nullptr;
    std::string* m_previous;
};

// What a reader that checks as it reads asks of every drawable of a chain, and what it learns
// of the chain on the way.
struct ChainCheck {
    // Every drawable's own box is regular and lies inside both: its group's and the root's.
    // Without a root box nothing is checked (nor `held` worked out).
    const Bounds* group_box;
    const Bounds* root_box;
    Drawable* last = nullptr;       // the final drawable read
    int count = 0;                  // drawables read
    Bounds held = Bounds::empty();  // the union of their boxes
};

class DrawableStream {
public:
    // Writes the record and header of every drawable from `from` on that has a record, then
    // the end tag; the drawables without one are left out. False, having written nothing,
    // when none has a record. Iterative, so a chain of any length is written in constant
    // stack. A palettized drawable when the list has no rendition-to-index callback refuses
    // the write (out.refused()); the list's writer has looked for one before it started.
    // `none_palettized`: the writer has made sure that no drawable it writes is palettized.
    static bool write_records(Drawable* from, StreamBuffer& out, DisplayList& list,
                              bool none_palettized = false);
    // Reads `first`'s header, then the records of the drawables that follow, linking each as
    // it is made, up to the end tag. False when the stream ends early or holds an unknown tag
    // or class, or (given `check`) a drawable breaks its rules; what was linked so far stays
    // linked for its owner to delete.
    static bool read_chain(Drawable& first, KvFsStream* stream, DisplayList& list,
                           ChainCheck* check);

    // Reads the payload of `first` (its tag already read), then the chain after it; false when
    // its class has no record or the stream ends early or holds nonsense.
    static bool read_record_and_chain(Drawable& first, KvFsStream* stream, DisplayList& list,
                                      ChainCheck* check = nullptr);

    // An empty drawable for `tag` (DisplayList::create_drawable); null, the reason noted, when
    // no class the list or the client's factory knows has that tag.
    static Drawable* create_for_tag(DisplayList& list, std::uint32_t tag);

    // True for the classes with a palettized form (drawables/drawable_classes_p.h); subclasses
    // of their own type (ColorizedDot, GouraudPolyline, ColorizedEllipse ...) have none.
    static bool has_palettized_form(const Drawable& drawable);

private:
    // Writes the drawable's record; false, having noted it as left out, when its class has none.
    static bool write_record(Drawable& drawable, StreamBuffer& out, DisplayList& list);
    // The colour header, or the palette header with `index`.
    static void write_header(const Drawable& drawable, bool palettized, std::int32_t index,
                             StreamBuffer& out);
    // Reads the header of `drawable` and the tag after it with one read of the stream.
    static bool read_header_and_tag(Drawable& drawable, KvFsStream* stream, DisplayList& list,
                                    std::uint32_t& tag);
    // Gives `drawable` the rendition the palette header names.
    static bool take_palette_header(Drawable& drawable, std::int32_t index, DisplayList& list);
    // Counts `drawable`, read completely, into the chain; false when it breaks the rules
    // `check` asks for.
    static bool note_read(Drawable& drawable, ChainCheck& check);
};

}  // namespace DL
