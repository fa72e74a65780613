// The base of everything a display list holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>

#include "dl/export.h"
#include "dl/host_types.h"
#include "dl/types.h"

namespace DL {

class DisplayList;
class DrawableVectorIterator;
class KvFsStream;
class OL_Rendition;
class OlvaneHeap;
struct FormDrawing;

// The abstract base of every drawable. A drawable is linked into its bottom group's list
// through `next`, carries a colour word and, optionally, the client's info object. Groups,
// iterators and the stream code call its virtual operations blindly; a list owns the drawables
// added to it and deletes them through the virtual destructor.
//
// Drawables live on the host heap: `new Dot(...)` allocates from the default heap and yields
// null when memory runs out; `new (heap) Dot(...)` allocates from `heap`.
class DL_EXPORT Drawable {
public:
    // The colour word: an OL_RGB32 (upper bits zero) for ordinary drawables, or the
    // OL_Rendition* of a palettized drawable or nested list. It is pointer-sized and is copied
    // and compared as one word.
    class ColorData {
    public:
        constexpr ColorData() = default;
        constexpr ColorData(OL_RGB32 color) : m_word(color.value) {}
        ColorData(OL_Rendition* rendition) : m_word(reinterpret_cast<std::uintptr_t>(rendition)) {}

        constexpr OL_RGB32 color() const { return OL_RGB32{static_cast<std::uint32_t>(m_word)}; }
        OL_Rendition* rendition() const { return reinterpret_cast<OL_Rendition*>(m_word); }
        constexpr std::uintptr_t word() const { return m_word; }

        friend constexpr bool operator==(ColorData a, ColorData b) { return a.m_word == b.m_word; }

    private:
        std::uintptr_t m_word = 0;
    };

    static void* operator new(std::size_t size) noexcept;
    static void* operator new(std::size_t size, OlvaneHeap* heap) noexcept;
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, OlvaneHeap* heap) noexcept;

    Drawable(const Drawable&) = delete;
    Drawable& operator=(const Drawable&) = delete;

    // Inline: a walk that draws many drawables then tests for this body and runs it in place,
    // calling only where a class overrides it.
    virtual Extra_Drawable_Info* drawable_info() { return info; }
    virtual void set_drawable_info(Extra_Drawable_Info* info);
    virtual void draw_unclipped(DisplayList& list) = 0;
    virtual void draw_clipped(DisplayList& list) = 0;
    // Selection drawing is ordinary drawing unless a class draws something else for it; the
    // traversal has set the selection key to this drawable before the call.
    virtual void draw_unclipped_selection(DisplayList& list);
    virtual void draw_clipped_selection(DisplayList& list);
    // Widens `box` to include this drawable.
    virtual void add_bounds(Bounds& box) const = 0;
    // True when this drawable matches the search key; removes nothing itself.
    virtual bool remove(Search& key) = 0;
    // The address of the class's _drawable_type_dummy: two drawables are of one class when
    // their type() values are equal.
    virtual void* type() const = 0;
    // A copy that belongs to nobody yet, or null when memory runs out.
    virtual Drawable* clone() = 0;
    // A copy of part of the drawable, or null where the class offers none.
    virtual Drawable* partial_clone(int first, int last);
    virtual void hide();
    virtual void unhide();
    virtual bool is_hidden();
    virtual bool is_palettized();
    virtual bool has_fixed_representation() const;
    virtual bool supports_fast_vector_iterator() const;
    // Segments of the drawable's outline, for hit testing and snapping.
    virtual int get_vector_count() const;
    virtual bool get_vector(int index, Vector& segment) const;
    virtual bool reserved_query(std::uint32_t value);
    // A new iterator over the segments, owned by the caller; null when memory runs out.
    virtual DrawableVectorIterator* create_vector_iterator(bool unused);
    virtual ~Drawable();
    // The rendition to draw with: the list's own, coloured with this drawable's colour.
    virtual OL_Rendition* rendition(DisplayList& list);
    // Writes this drawable's line, indented by `level`, and adds to `debug`.
    virtual DisplayListDebug& dump(std::ostream& out, int level, DisplayListDebug& debug);
    // Writes this drawable's record (class tag and payload through serialize_record_out, then
    // the common header), then the records of the drawables that follow it and the end tag. A
    // drawable without a record is left out and the chain goes on with the next one. Final:
    // a class, the client's included, gives its record through serialize_record_out and
    // serialize_record_in, so that the chain code writes and reads chains of any length
    // without recursion and never drops what a class writes.
    virtual void serialize_out(KvFsStream* stream, DisplayList& list) final;
    // Reads this drawable's payload (its tag already consumed), its header, then the drawables
    // that follow, into this drawable's chain.
    virtual void serialize_in(KvFsStream* stream, DisplayList& list) final;

    // Fields shared by every drawable.
    Drawable* next;             // the following drawable of the same bottom group, or null
    ColorData color;            // see ColorData
    Extra_Drawable_Info* info;  // the client's, never deleted here; null when unset

protected:
    explicit Drawable(ColorData color_word);

    // Every dump line starts with the indentation (four spaces per level) and the label; the
    // class then writes its fields, and end_dump_line writes ", this = " and this drawable's
    // address, ends the line, and counts an object of `object_bytes` owning `array_bytes` more.
    static std::ostream& begin_dump_line(std::ostream& out, int level, const char* label);
    DisplayListDebug& end_dump_line(std::ostream& out, DisplayListDebug& debug,
                                    std::size_t object_bytes, std::size_t array_bytes) const;

    // A class with a stream record overrides these two. The first writes the class tag and the
    // payload and answers true (false: the class has no record and is left out of the chain);
    // the second reads the payload after the tag, which the reader has already consumed, and
    // answers false when the stream ended early or held nonsense. The chain code calls them for
    // every drawable, so a chain of any length is written and read without recursion. A client
    // class uses a tag of its own (at or above 0x40000000, outside the library's) and makes
    // its drawables for that tag in the factory it gives the reader.
    virtual bool serialize_record_out(KvFsStream* stream, DisplayList& list);
    virtual bool serialize_record_in(KvFsStream* stream, DisplayList& list);

private:
    friend class DrawableStream;
};

// A drawable of the library's own classes: its hidden and palettized forms are state of the
// object. Hidden, it draws nothing (nor for selection), yet it keeps its place, bounds, type,
// matching and stream record. Palettized (by reading a stream, or by a client that builds a
// list from a palette of its own, for eight classes), its colour word holds a rendition of the
// client's, which it draws with instead of the list's. A clone has the form of its original.
class DL_EXPORT FormDrawable : public Drawable {
public:
    void draw_unclipped(DisplayList& list) final;
    void draw_clipped(DisplayList& list) final;
    void hide() final;
    void unhide() final;
    bool is_hidden() final;
    bool is_palettized() final;
    // The held rendition when palettized (nothing on the list's rendition changes); else the
    // list's rendition coloured with this drawable's colour.
    OL_Rendition* rendition(DisplayList& list) final;

    // Switches a Dot, Polydot, Polyline, Polysegment, Polytriangle, Ellipse, EllipticalArc or
    // EllipticalPie to its palettized form drawn with `palette_entry`, which the client keeps
    // alive while the drawable exists; it is written to a stream as the index that the
    // writer's rendition-to-index callback gives for it. False, changing nothing, for a null
    // rendition or a class without a palettized form (subclasses of those eight included).
    bool palettize(OL_Rendition* palette_entry);

protected:
    explicit FormDrawable(ColorData color_word) : Drawable(color_word) {}

    // Draws through the unclipped (false) or clipped (true) device entries.
    virtual void render(DisplayList& list, bool clipped) = 0;

    // Makes the drawable draw with `held` instead of the list's rendition, as a palettized
    // drawable does.
    void draw_with_rendition(OL_Rendition* held) {
        color = held;
        m_palettized = true;
    }

    // A clone is a whole copy and takes the hidden form too; a partial copy is a new, visible
    // drawable (yet palettized like its original).
    enum class CopyKind { whole, partial };

    // Gives a fresh copy this drawable's colour word and form; returns the copy (null stays
    // null).
    template <typename T>
    T* with_form_of_this(T* copy, CopyKind kind = CopyKind::whole) const {
        if (copy) {
            FormDrawable& target = *copy;
            target.color = color;
            target.m_hidden = kind == CopyKind::whole && m_hidden;
            target.m_palettized = m_palettized;
        }
        return copy;
    }

private:
    friend class DrawableStream;
    friend struct FormDrawing;

    bool m_hidden = false;
    bool m_palettized = false;
};

// The name of one of the library's drawable classes ("Dot", "EllipticalArc" ...) from a
// drawable's type(); null for a class of the client's.
DL_EXPORT const char* class_name(const void* type);

}  // namespace DL
