// The part of every drawable record that the base writes: the common header and the chain.
#pragma once

#include <utility>
#include <vector>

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
    explicit LeftOutTally(std::vector<LeftOutDrawables>& counts)
        : m_previous(std::exchange(t_counts, &counts)) {}
    ~LeftOutTally() { t_counts = m_previous; }
    LeftOutTally(const LeftOutTally&) = delete;
    LeftOutTally& operator=(const LeftOutTally&) = delete;

    // Counts `drawable`, which the writer leaves out, when a tally is running on this thread.
    static void note(const Drawable& drawable);

private:
    static inline thread_local std::vector<LeftOutDrawables>* t_counts = nullptr;
    std::vector<LeftOutDrawables>* m_previous;
};

class DrawableStream {
public:
    // Writes `first`'s header, then the record and header of every later drawable of the chain
    // that has a record, then the end tag. Iterative, so a chain of any length is written in
    // constant stack.
    static void write_chain(Drawable& first, KvFsStream* stream, DisplayList& list);
    // Writes the record of the first drawable from `from` on that has one, then the chain after
    // it. False, having written nothing, when no drawable of the chain has a record.
    static bool write_records(Drawable* from, KvFsStream* stream, DisplayList& list);
    // Reads `first`'s header, then the records of the drawables that follow, linking each as
    // it is made, up to the end tag. False when the stream ends early or holds an unknown tag
    // or class; what was linked so far stays linked for its owner to delete.
    static bool read_chain(Drawable& first, KvFsStream* stream, DisplayList& list);

    // Reads the payload of `first` (its tag already read), then the chain after it; false when
    // its class has no record or the stream ends early or holds nonsense.
    static bool read_record_and_chain(Drawable& first, KvFsStream* stream, DisplayList& list);

    // True for the eight classes with a palettized form; subclasses of their own type
    // (ColorizedDot, GouraudPolyline, ColorizedEllipse ...) have none.
    static bool has_palettized_form(const Drawable& drawable);

private:
    // Writes the drawable's record; false, having noted it as left out, when its class has none.
    static bool write_record(Drawable& drawable, KvFsStream* stream, DisplayList& list);
    static void write_header(Drawable& drawable, KvFsStream* stream, DisplayList& list);
    static bool read_header(Drawable& drawable, KvFsStream* stream, DisplayList& list);
};

}  // namespace DL
