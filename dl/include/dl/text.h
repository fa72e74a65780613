// Text: a string drawn, measured and outlined through the host's text context.
#pragma once

#include <cstdint>
#include <string_view>

#include "dl/contour_set.h"
#include "dl/drawable.h"
#include "dl/font.h"
#include "dl/matrix.h"
#include "dl/vector_iterator.h"

namespace DL {

class EncodedText;
class OL_Text_Context;
struct OL_Advance_Request;

// A string at a world position, with a world height and a rotation, and the world bounds its
// maker computed (never recomputed). It draws nothing itself: the text context of the list it
// is drawn in draws it, and the text context of its own list (`m_pDisplayList`) measures and
// outlines it. A colour text draws through the list's rendition in its colour; a rendition text
// draws through a rendition of the client's. Either can be hidden: a hidden text draws nothing,
// yet still fills its bounds when drawn for selection.
//
// Coordinates go to the device through the list's second transform when the list selects it
// (second_transform()), else through the primary one. Device heights above 32767 are drawn at
// 32767; a text whose device height is above 1e15 is not drawn at all.
class DL_EXPORT Text : public FormDrawable {
public:
    // A colour text of `length` characters of `text`, kept in Unicode form when `unicode` is
    // true, else in multibyte form. The text shares the font's data.
    Text(const OL_RGB32& color_word, OL_Font& font, PointTemplate<double> position,
         const unsigned short* text, int length, double height, double rotation,
         const Bounds& bounds, DisplayList* list, bool unicode);
    Text(const OL_RGB32& color_word, OL_Font& font, PointTemplate<double> position,
         const char* text, int length, double height, double rotation, const Bounds& bounds,
         DisplayList* list, bool unicode);
    // The same as rendition texts, drawn with `rendition` (the client's; never released here).
    Text(OL_Rendition* rendition, OL_Font& font, PointTemplate<double> position,
         const unsigned short* text, int length, double height, double rotation,
         const Bounds& bounds, DisplayList* list, bool unicode);
    Text(OL_Rendition* rendition, OL_Font& font, PointTemplate<double> position, const char* text,
         int length, double height, double rotation, const Bounds& bounds, DisplayList* list,
         bool unicode);
    // An empty text, made to be filled by a stream: no list, font or string, position (0, 0),
    // height and rotation 0, empty bounds. The second is a rendition text.
    explicit Text(const OL_RGB32& color_word);
    // Made in place over a text that a stream reader hands to its drawable-read callback
    // (`::new (drawable) Text(drawable->color.rendition())`), it turns that text into a
    // rendition text and keeps its font, string, list, position, height, rotation and bounds;
    // become_rendition_text does the same without remaking the object.
    explicit Text(OL_Rendition* rendition);
    // A colour text of the UTF-8 string `utf8` for `list`, held in Unicode form whatever the
    // locale, its bounds measured through the list's text context at its height and rotation
    // under the list's transform; add it with list.add(text), which takes those bounds. A
    // byte that is no UTF-8 becomes U+FFFD, a character beyond 16 bits "?". Null, with nothing
    // made, when the list has no text context, for a height too great to draw, or without
    // memory.
    static Text* from_utf8(DisplayList& list, const OL_RGB32& color_word, OL_Font& font,
                           PointTemplate<double> position, std::string_view utf8, double height,
                           double rotation = 0.0);
    // A copy with its own font handle (sharing the font's data) and its own copy of the
    // string; no drawable info and no successor. clone() gives it the original's form.
    Text(const Text& other);
    ~Text() override;

    static int _drawable_type_dummy;

    // Makes this text a rendition text drawn with `rendition`, keeping everything else. A
    // stream's drawable-read callback does this for a text read with a rendition.
    void become_rendition_text(OL_Rendition* rendition);

    // Stream callbacks for clients that keep texts in their lists: the factory makes an empty
    // text for the text tag on the heap given as its context (an OlvaneHeap*, null for the
    // default one) and null for any other tag; the drawable-read callback makes a text read
    // with a rendition a rendition text.
    static Drawable* make_for_stream(void* heap, int tag);
    static void read_with_rendition(Drawable* drawable);

    void draw_unclipped_selection(DisplayList& list) override;
    void draw_clipped_selection(DisplayList& list) override;
    void add_bounds(Bounds& box) const override;
    // Matches a text holding the very same string object (not an equal one) with equal bounds.
    bool remove(Search& key) override;
    void* type() const override;
    Drawable* clone() override;
    bool supports_fast_vector_iterator() const override;
    int get_vector_count() const override;
    // Box-only: the bounds' edges, middle lines and diagonals. Otherwise the character outlines
    // one after another, or the text box's edges when the text is too small to read (greeked).
    // Null when memory runs out.
    DrawableVectorIterator* create_vector_iterator(bool box_only) override;
    DisplayListDebug& dump(std::ostream& out, int level, DisplayListDebug& debug) override;

    // Replaces the string; nothing else changes (the bounds neither).
    virtual void set_text_string(const char* text, int length, bool unicode);
    virtual void set_text_string(const unsigned short* text, int length, bool unicode);
    // Sets the text height (capped at 32767 device units), rotation and scale 1 on the
    // rendition; false, changing nothing, when the device height is above 1e15.
    virtual bool set_text_attributes(DisplayList& list);
    // The device height below which a text is greeked: 75 with the second transform, else 5.
    virtual std::int32_t greeking_height(bool second_transform);
    virtual bool is_text_greeked(std::int32_t device_height, bool second_transform);
    // The text height in device units, truncated toward zero (negative for a negative y
    // scale).
    virtual std::int32_t height(DisplayList& list);
    // Fills one float per character with the share of the string's advance taken by it and
    // the characters before it (the last is 1, or all are 0 when no character advances).
    virtual void accumulated_normalized_widths(float* widths);
    virtual OL_Font* get_font();
    virtual PointTemplate<double> get_position();
    // The world corners of the text's box: 0 the start of the bottom edge, 1 its end, 2 the end
    // of the top edge, 3 its start.
    virtual void get_text_bbox(PointTemplate<double>* corners);
    // The box of character `index`, cut from the text box by the accumulated widths, and the
    // pen position after it.
    virtual void get_character_bbox(int index, const float* widths,
                                    const PointTemplate<double>& pen,
                                    const PointTemplate<double>* corners,
                                    PointTemplate<double>* box, PointTemplate<double>& next_pen);
    // The outline of character `index` with the matrix that maps it to device coordinates at
    // `pen`, and the pen position after it; null for a character without an outline.
    virtual OL_Ref<const OL_Contour_Set> get_character_contour(int index, const float* widths,
                                                               const PointTemplate<double>& pen,
                                                               const PointTemplate<double>* corners,
                                                               PointTemplate<double>& next_pen,
                                                               OL_Matrix& matrix);

    DisplayList* m_pDisplayList;       // measures and outlines the text; not owned
    OL_Font* m_pFont;                  // owned, host heap; shares the font's data; may be null
    EncodedText* m_pText;              // owned, host heap; may be null
    PointTemplate<double> m_position;  // world; where the first character starts
    double m_height;                   // world units
    double m_rotation;                 // radians, handed to the host as the text rotation
    Bounds m_bounds;                   // world

protected:
    void render(DisplayList& list, bool clipped) override;
    bool serialize_record_out(KvFsStream* stream, DisplayList& list) override;
    bool serialize_record_in(KvFsStream* stream, DisplayList& list) override;

private:
    // Everything but the string.
    Text(const OL_RGB32& color_word, OL_Font& font, PointTemplate<double> position, double height,
         double rotation, const Bounds& bounds, DisplayList* list);
    // Hands the string to the text context of `list`.
    void draw_string(DisplayList& list);
    // Fills the bounds through the polytriangle entry, for selection.
    void fill_bounds(DisplayList& list, bool clipped);
    // The bounds overlap what the rendition's clip rectangle shows of the world.
    bool inside_clip(DisplayList& list);
    // Measures the whole string at the device point `at` into device corners.
    void measure(OL_Text_Context& context, OL_Rendition* rendition, const OL_DCI_Point& at,
                 OL_Point corners[4], const OL_Advance_Request* request);
};

// The segments of a text: see Text::create_vector_iterator. An outline iterator measures the
// string once and asks for each character's outline once, at its first segment. It reads the
// text and its list while it lives; the text must outlive it.
class DL_EXPORT DrawableVectorIteratorText : public DrawableVectorIterator {
public:
    DrawableVectorIteratorText(Text* text, bool box_only);
    ~DrawableVectorIteratorText() override;

    // False when the widths could not be allocated.
    bool complete() const { return m_bComplete; }

protected:
    Vector* next() override;
    // Always null: the segments are given forward only.
    Vector* prev() override;

private:
    enum Phase { kBoxPhase = 0, kOutlinePhase = 1 };

    void start_outlines();
    Vector* next_of_box_only();
    // Makes the segment for m_phase, m_character and m_step; false when there is none.
    bool make_segment();
    bool make_outline_segment();
    // Loads the outline of m_character and moves the pen past it; false when it has no points.
    bool load_outline();
    void set_current(const OL_Point& start, const OL_Point& end);

    int m_step = 0;
    int m_phase = kBoxPhase;
    int m_character = 0;
    bool m_bGreeked = false;
    int m_contour = 0;
    int m_cSegments = 0;
    OL_Ref<const OL_Contour_Set> m_outline;
    Text* m_pTextDrawable;
    int m_cContours = 0;
    const int* m_pContourLengths = nullptr;
    int m_firstPoint = 0;
    int m_point = 0;
    int m_cContourPoints = 0;
    const OL_Point* m_pPoints = nullptr;
    bool m_bBoxOnly;
    PointTemplate<double> m_corners[4] = {};
    PointTemplate<double> m_pen{0.0, 0.0};
    OL_Matrix m_matrix;
    float* m_pWidths = nullptr;  // one per character; owned, host heap
    bool m_bComplete = true;
};

}  // namespace DL
