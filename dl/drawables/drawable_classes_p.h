// The library's drawable classes, one row each. The reader's factory, the test for a palettized
// form, the dump labels, the class names and the record tags all come from these rows, so a new
// class is one more row here.
#pragma once

#include <cstdint>

namespace DL {

// How a class's record comes back from a stream.
enum class Reading {
    none,     // the class has no record: writers leave it out
    library,  // DisplayList::create_drawable makes an empty one for its tag
    client,   // it has a tag, but only a client's factory makes one (a strip, a text)
};

// A class whose drawables can draw through a palette entry instead of a colour word of their
// own. Subclasses of their own type (ColorizedDot, GouraudPolyline ...) have no such form.
enum class Form { plain, palettized };

// DL_DRAWABLE_CLASSES(ROW) expands ROW(Class, label, tag, reading, form, blank) for every class:
//   label    the word that begins the class's dump line, spelt as readers of dumps match it (a
//            nested list has no line of its own: the base's is written for it)
//   tag      the first word of its record; 0 when it has none
//   reading  a Reading, form a Form
//   blank    for Reading::library, the constructor's arguments for an empty drawable, which its
//            record then fills: `list` is the reading list, `heap` its drawables' heap
#define DL_DRAWABLE_CLASSES(ROW)                                                                 \
    ROW(Dot, "Dot", 0x80000010u, library, palettized, (OL_RGB32{0}, Point(0, 0)))                \
    ROW(ColorizedDot, "ColorizedDot", 0u, none, plain, ())                                       \
    ROW(Polyline, "Polyline", 0x80000200u, library, palettized, (OL_RGB32{0}, 0, nullptr, heap)) \
    ROW(GouraudPolyline, "GoraudPolyline", 0u, none, plain, ())                                  \
    ROW(Polysegment, "Polysegment", 0x80000400u, library, palettized,                            \
        (OL_RGB32{0}, 0, nullptr, heap))                                                         \
    ROW(Polydot, "Polydot", 0x80000100u, library, palettized, (OL_RGB32{0}, 0, nullptr, heap))   \
    ROW(Polymarker, "Polymarker", 0u, none, plain, ())                                           \
    ROW(RowOfDots, "RowOfDots", 0u, none, plain, ())                                             \
    ROW(Polygon, "Polygon", 0u, none, plain, ())                                                 \
    ROW(PolytriangleWithNoBorder, "PolytriangleWithNoBorder", 0x80001000u, client, plain, ())    \
    ROW(Polytriangle, "Polytriangle", 0x80000800u, library, palettized,                          \
        (OL_RGB32{0}, 0, nullptr, heap))                                                         \
    ROW(GouraudPolytriangle, "GouraudPolytriange", 0u, none, plain, ())                          \
    ROW(TexturedPolytriangle, "TexturedPolytriange", 0u, none, plain, ())                        \
    ROW(Ellipse, "Ellipse", 0x80000020u, library, palettized,                                    \
        (&list, OL_RGB32{0}, Point(0, 0), 0, 0, 0.0f))                                           \
    ROW(EllipticalArc, "EllipsticalArc", 0x80000040u, library, palettized,                       \
        (&list, OL_RGB32{0}, Point(0, 0), 0, 0, 0.0f, 0.0f, 0.0f))                               \
    ROW(EllipticalPie, "EllipticalPie", 0x80000080u, library, palettized,                        \
        (&list, OL_RGB32{0}, Point(0, 0), 0, 0, 0.0f, 0.0f, 0.0f))                               \
    ROW(ColorizedEllipse, "ColorizedEllipse", 0u, none, plain, ())                               \
    ROW(Image, "Image", 0u, none, plain, ())                                                     \
    ROW(DrawableDisplayList, "Drawable", 0u, none, plain, ())                                    \
    ROW(Text, "Text", 0x80002000u, client, plain, ())

#define DL_DECLARE_DRAWABLE_CLASS(Class, ...) class Class;
DL_DRAWABLE_CLASSES(DL_DECLARE_DRAWABLE_CLASS)
#undef DL_DECLARE_DRAWABLE_CLASS

// One row, for the class's own code: DrawableRow<Dot>::tag, DrawableRow<Dot>::dump_label ...
template <typename Class>
struct DrawableRow;

#define DL_DRAWABLE_ROW(Class, label_word, tag_word, reading_kind, form_kind, blank)  \
    template <>                                                                       \
    struct DrawableRow<Class> {                                                       \
        static constexpr const char* name = #Class;                                   \
        /* the start of the dump lines that show the level next, and of the others */ \
        static constexpr const char* dump_label = label_word ": level  ";             \
        static constexpr const char* dump_word = label_word ": ";                     \
        static constexpr std::uint32_t tag = tag_word;                                \
        static constexpr Reading reading = Reading::reading_kind;                     \
        static constexpr Form form = Form::form_kind;                                 \
    };
DL_DRAWABLE_CLASSES(DL_DRAWABLE_ROW)
#undef DL_DRAWABLE_ROW

}  // namespace DL
