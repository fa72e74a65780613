// Text: construction, measuring and outlining, drawing, matching, copying and the stream record.
#include "dl/text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/stream_buffer_p.h"
#include "core/stream_words_p.h"
#include "dl/display_list.h"
#include "dl/encoded_text.h"
#include "dl/heap.h"
#include "dl/rendition.h"
#include "dl/text_context.h"
#include "drawables/drawable_classes_p.h"
#include "text/text_hand_over_p.h"
#include "text/text_transform_p.h"

namespace DL {

namespace {

// A device height beyond this is not drawn at all; one beyond kTallestDrawn is drawn at that.
constexpr double kTallestAccepted = 1e15;
// The largest height the host draws, in device units.
constexpr double kTallestDrawn = 32767.0;
// Greeking thresholds in device units: below them a text is too small to read, and its
// outline iterator gives its box instead. The second transform serves a finer device.
constexpr std::int32_t kGreekingHeight = 5;
constexpr std::int32_t kSecondGreekingHeight = 75;

PointTemplate<double> plus(const PointTemplate<double>& a, const PointTemplate<double>& b) {
    return PointTemplate<double>(a.x + b.x, a.y + b.y);
}

PointTemplate<double> minus(const PointTemplate<double>& a, const PointTemplate<double>& b) {
    return PointTemplate<double>(a.x - b.x, a.y - b.y);
}

PointTemplate<double> times(double factor, const PointTemplate<double>& a) {
    return PointTemplate<double>(factor * a.x, factor * a.y);
}

double length_of(const PointTemplate<double>& a) {
    return std::hypot(a.x, a.y);
}

// What a UTF-8 string holds, as 16-bit units: a byte that starts no sequence, or a sequence cut
// short or too long for its code, is U+FFFD; a code beyond 16 bits is "?", as a wide source of
// any other kind gives it.
std::vector<unsigned short> units_of_utf8(std::string_view utf8) {
    constexpr unsigned short kReplacement = 0xFFFD;
    std::vector<unsigned short> units;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int extra = lead < 0x80         ? 0
                          : (lead >> 5) == 6  ? 1
                          : (lead >> 4) == 14 ? 2
                          : (lead >> 3) == 30 ? 3
                                              : -1;
        std::uint32_t code = extra <= 0 ? lead : lead & (0x3Fu >> extra);
        int taken = 1;
        for (; extra > 0 && taken <= extra && i + taken < utf8.size(); ++taken) {
            const auto follow =
                static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(taken)]);
            if ((follow >> 6) != 2) {
                break;
            }
            code = code << 6 | (follow & 0x3Fu);
        }
        constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        const bool whole = extra >= 0 && taken == extra + 1 && code >= kLeast[extra] &&
                           !(code >= 0xD800 && code <= 0xDFFF) && code <= 0x10FFFF;
        units.push_back(!whole          ? kReplacement
                        : code > 0xFFFF ? static_cast<unsigned short>('?')
                                        : static_cast<unsigned short>(code));
        i += static_cast<std::size_t>(whole ? taken : std::max(taken, 1));
    }
    return units;
}

// The integer box around four world corners.
Bounds box_around(const PointTemplate<double>* corners) {
    double low_x = corners[0].x, high_x = corners[0].x, low_y = corners[0].y, high_y = corners[0].y;
    for (int i = 1; i < 4; ++i) {
        low_x = std::min(low_x, corners[i].x);
        high_x = std::max(high_x, corners[i].x);
        low_y = std::min(low_y, corners[i].y);
        high_y = std::max(high_y, corners[i].y);
    }
    const auto coord = [](double value) {
        return static_cast<Coord>(
            std::clamp(value, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
    };
    return Bounds(coord(std::floor(low_x)), coord(std::floor(low_y)), coord(std::ceil(high_x)),
                  coord(std::ceil(high_y)));
}

}  // namespace

int Text::_drawable_type_dummy;

Text* Text::from_utf8(DisplayList& list, const OL_RGB32& color_word, OL_Font& font,
                      PointTemplate<double> position, std::string_view utf8, double height,
                      double rotation) {
    if (!list.text_context()) {
        return nullptr;
    }
    const std::vector<unsigned short> units = units_of_utf8(utf8);
    auto* text = new Text(color_word, font, position, units.data(), static_cast<int>(units.size()),
                          height, rotation, Bounds::empty(), &list, true);
    if (!text) {
        return nullptr;
    }
    if (!text->m_pFont || !text->m_pText || !text->set_text_attributes(list)) {
        delete text;
        return nullptr;
    }
    PointTemplate<double> corners[4];
    text->get_text_bbox(corners);
    text->m_bounds = box_around(corners);
    return text;
}

// --- Construction -----------------------------------------------------------------------------

Text::Text(const OL_RGB32& color_word)
    : FormDrawable(color_word),
      m_pDisplayList(nullptr),
      m_pFont(nullptr),
      m_pText(nullptr),
      m_position(0.0, 0.0),
      m_height(0.0),
      m_rotation(0.0),
      m_bounds(Bounds::empty()) {}

// Made again in place over a text that the stream reader hands to the client, it takes back
// the fields that text held; they were kept aside before the client was called, since a new
// object's fields cannot be read for the old one's.
Text::Text(OL_Rendition* rendition) : Text(OL_RGB32{0}) {
    if (const TextHandOver* kept = TextHandOver::kept_for(this)) {
        m_pDisplayList = kept->list;
        m_pFont = kept->font;
        m_pText = kept->string;
        m_position = kept->position;
        m_height = kept->height;
        m_rotation = kept->rotation;
        m_bounds = kept->bounds;
    }
    become_rendition_text(rendition);
}

TextHandOver::TextHandOver(Drawable& drawable) : m_previous(t_current) {
    if (drawable.type() == &Text::_drawable_type_dummy) {
        const auto& text = static_cast<const Text&>(drawable);
        m_storage = &text;
        list = text.m_pDisplayList;
        font = text.m_pFont;
        string = text.m_pText;
        position = text.m_position;
        height = text.m_height;
        rotation = text.m_rotation;
        bounds = text.m_bounds;
    }
    t_current = this;
}

TextHandOver::~TextHandOver() {
    t_current = m_previous;
}

const TextHandOver* TextHandOver::kept_for(const void* storage) {
    return t_current && t_current->m_storage == storage ? t_current : nullptr;
}

Text::Text(const OL_RGB32& color_word, OL_Font& font, PointTemplate<double> position, double height,
           double rotation, const Bounds& bounds, DisplayList* list)
    : Text(color_word) {
    m_pDisplayList = list;
    m_pFont = new OL_Font(font);
    m_position = position;
    m_height = height;
    m_rotation = rotation;
    m_bounds = bounds;
}

Text::Text(const OL_RGB32& color_word, OL_Font& font, PointTemplate<double> position,
           const unsigned short* text, int length, double height, double rotation,
           const Bounds& bounds, DisplayList* list, bool unicode)
    : Text(color_word, font, position, height, rotation, bounds, list) {
    m_pText = new EncodedText(text, length, unicode);
}

Text::Text(const OL_RGB32& color_word, OL_Font& font, PointTemplate<double> position,
           const char* text, int length, double height, double rotation, const Bounds& bounds,
           DisplayList* list, bool unicode)
    : Text(color_word, font, position, height, rotation, bounds, list) {
    m_pText = new EncodedText(text, length, unicode);
}

Text::Text(OL_Rendition* rendition, OL_Font& font, PointTemplate<double> position,
           const unsigned short* text, int length, double height, double rotation,
           const Bounds& bounds, DisplayList* list, bool unicode)
    : Text(OL_RGB32{0}, font, position, text, length, height, rotation, bounds, list, unicode) {
    become_rendition_text(rendition);
}

Text::Text(OL_Rendition* rendition, OL_Font& font, PointTemplate<double> position, const char* text,
           int length, double height, double rotation, const Bounds& bounds, DisplayList* list,
           bool unicode)
    : Text(OL_RGB32{0}, font, position, text, length, height, rotation, bounds, list, unicode) {
    become_rendition_text(rendition);
}

Text::Text(const Text& other)
    : FormDrawable(other.color),
      m_pDisplayList(other.m_pDisplayList),
      m_pFont(other.m_pFont ? new OL_Font(*other.m_pFont) : nullptr),
      m_pText(other.m_pText ? new EncodedText(*other.m_pText) : nullptr),
      m_position(other.m_position),
      m_height(other.m_height),
      m_rotation(other.m_rotation),
      m_bounds(other.m_bounds) {}

Text::~Text() {
    delete m_pText;
    delete m_pFont;
}

void Text::become_rendition_text(OL_Rendition* rendition) {
    draw_with_rendition(rendition);
}

Drawable* Text::make_for_stream(void* heap, int tag) {
    if (static_cast<std::uint32_t>(tag) != DrawableRow<Text>::tag) {
        return nullptr;
    }
    return new (static_cast<OlvaneHeap*>(heap)) Text(OL_RGB32{0});
}

void Text::read_with_rendition(Drawable* drawable) {
    if (drawable && drawable->type() == &_drawable_type_dummy) {
        static_cast<Text*>(drawable)->become_rendition_text(drawable->color.rendition());
    }
}

void Text::set_text_string(const char* text, int length, bool unicode) {
    delete m_pText;
    m_pText = new EncodedText(text, length, unicode);
}

void Text::set_text_string(const unsigned short* text, int length, bool unicode) {
    delete m_pText;
    m_pText = new EncodedText(text, length, unicode);
}

// --- Layout and metrics -----------------------------------------------------------------------

std::int32_t Text::greeking_height(bool second_transform) {
    return second_transform ? kSecondGreekingHeight : kGreekingHeight;
}

bool Text::is_text_greeked(std::int32_t device_height, bool second_transform) {
    return device_height < greeking_height(second_transform);
}

std::int32_t Text::height(DisplayList& list) {
    return TextTransform::device_integer(TextTransform::of(list).scale.y * m_height);
}

// A height that is not a number is refused like one that is too tall.
bool Text::set_text_attributes(DisplayList& list) {
    const double device_height = TextTransform::of(list).scale.y * m_height;
    if (!(device_height <= kTallestAccepted)) {
        return false;
    }
    OL_Rendition* drawn_with = rendition(list);
    drawn_with->set_text_height(narrow_to_float(std::min(device_height, kTallestDrawn)), false);
    drawn_with->set_text_rotation(narrow_to_float(m_rotation), false);
    drawn_with->set_text_scale(1.0f, false);
    return true;
}

void Text::measure(OL_Text_Context& context, OL_Rendition* rendition, const OL_DCI_Point& at,
                   OL_Point corners[4], const OL_Advance_Request* request) {
    if (m_pText->isUnicode()) {
        context.measure_unicode_text(rendition, at, m_pText->unicodeString(), m_pText->length(),
                                     corners, request);
    } else {
        context.measure_multibyte_text(rendition, at, m_pText->multiByteString(), m_pText->length(),
                                       corners, request);
    }
}

// Measured at the font's own height, so that the widths do not depend on how large the text is
// shown; the rendition's height is put back afterwards.
void Text::accumulated_normalized_widths(float* widths) {
    const int count = m_pText ? m_pText->length() : 0;
    if (count == 0 || !m_pDisplayList || !m_pDisplayList->text_context() || !m_pFont) {
        return;
    }
    OL_Ref<OL_Text_Context> context(m_pDisplayList->text_context());
    OL_Rendition* measured_with = rendition(*m_pDisplayList);
    const float height_before = measured_with->text_height();
    measured_with->set_text_font(*m_pFont, true);
    OL_Font_Metrics metrics{};
    context->font_metrics(measured_with, metrics);
    measured_with->set_text_height(metrics.height, true);
    OL_Point corners[4];
    const OL_Advance_Request request{widths};
    measure(*context, measured_with, OL_DCI_Point{0, 0, 0}, corners, &request);
    for (int i = 1; i < count; ++i) {
        widths[i] += widths[i - 1];
    }
    const float factor = widths[count - 1] != 0.0f ? 1.0f / widths[count - 1] : 1.0f;
    for (int i = 0; i < count; ++i) {
        widths[i] *= factor;
    }
    measured_with->set_text_height(height_before, true);
}

OL_Font* Text::get_font() {
    return m_pFont;
}

PointTemplate<double> Text::get_position() {
    return m_position;
}

// Without a text context to measure with, all four corners are the position.
void Text::get_text_bbox(PointTemplate<double>* corners) {
    std::fill(corners, corners + 4, m_position);
    if (!m_pDisplayList || !m_pDisplayList->text_context() || !m_pFont || !m_pText) {
        return;
    }
    OL_Ref<OL_Text_Context> context(m_pDisplayList->text_context());
    OL_Rendition* measured_with = rendition(*m_pDisplayList);
    const TextTransform transform = TextTransform::of(*m_pDisplayList);
    measured_with->set_text_font(*m_pFont, true);
    OL_Point device[4];
    measure(*context, measured_with, transform.to_device_point(m_position), device, nullptr);
    for (int i = 0; i < 4; ++i) {
        corners[i] = transform.to_world(device[i]);
    }
}

void Text::get_character_bbox(int index, const float* widths, const PointTemplate<double>& pen,
                              const PointTemplate<double>* corners, PointTemplate<double>* box,
                              PointTemplate<double>& next_pen) {
    const double start = index > 0 ? widths[index - 1] : 0.0;
    const double end = widths[index];
    const PointTemplate<double> bottom = minus(corners[1], corners[0]);
    const PointTemplate<double> top = minus(corners[2], corners[3]);
    box[0] = plus(corners[0], times(start, bottom));
    box[1] = plus(corners[0], times(end, bottom));
    box[2] = plus(corners[3], times(end, top));
    box[3] = plus(corners[3], times(start, top));
    next_pen = plus(pen, minus(box[1], box[0]));
}

// The outline is asked for unrotated; the matrix turns it by the text's rotation about the
// character's origin and moves that origin to the pen. The pen then moves along the text box's
// bottom edge by the character's advance, taken to the world.
OL_Ref<const OL_Contour_Set> Text::get_character_contour(int index, const float*,
                                                         const PointTemplate<double>& pen,
                                                         const PointTemplate<double>* corners,
                                                         PointTemplate<double>& next_pen,
                                                         OL_Matrix& matrix) {
    next_pen = pen;
    matrix.set_identity();
    if (!m_pDisplayList || !m_pDisplayList->text_context() || !m_pFont || !m_pText) {
        return {};
    }
    OL_Ref<OL_Text_Context> context(m_pDisplayList->text_context());
    OL_Rendition* outlined_with = rendition(*m_pDisplayList);
    const float rotation_before = outlined_with->text_rotation();
    outlined_with->set_text_rotation(0.0f, true);
    outlined_with->set_text_font(*m_pFont, true);
    OL_Character_Metrics metrics{};
    OL_Ref<const OL_Contour_Set> outline =
        context->character_outline(outlined_with, m_pText->character_code(index), metrics);
    outlined_with->set_text_rotation(rotation_before, true);

    if (m_rotation != 0.0) {
        matrix.rotate_x(0.0);
        matrix.rotate_y(0.0);
        matrix.rotate_z(narrow_to_float(m_rotation));
    }
    const TextTransform transform = TextTransform::of(*m_pDisplayList);
    OL_Point advance{metrics.advance, 0.0f, 0.0f};
    matrix.transform(1, &advance, &advance);
    const double world_advance = length_of(
        minus(transform.to_world(advance), transform.to_world(OL_Point{0.0f, 0.0f, 0.0f})));
    const PointTemplate<double> bottom = minus(corners[1], corners[0]);
    const double bottom_length = length_of(bottom);
    if (bottom_length > 0.0) {
        next_pen = plus(pen, times(world_advance / bottom_length, bottom));
    }
    const OL_Point origin = transform.to_float_device(pen);
    matrix.translate(origin.x, origin.y, 0.0);
    return outline;
}

// --- Drawing ----------------------------------------------------------------------------------

void Text::draw_string(DisplayList& list) {
    if (!list.text_context() || !m_pFont || !m_pText) {
        return;
    }
    OL_Ref<OL_Text_Context> context(list.text_context());
    OL_Rendition* drawn_with = rendition(list);
    context->realize_font(*m_pFont);
    if (!set_text_attributes(list)) {
        return;
    }
    drawn_with->set_text_font(*m_pFont, true);
    const OL_DCI_Point at = TextTransform::of(list).to_device_point(m_position);
    if (m_pText->isUnicode()) {
        context->draw_unicode_text(drawn_with, at, m_pText->unicodeString(), m_pText->length());
    } else {
        context->draw_multibyte_text(drawn_with, at, m_pText->multiByteString(), m_pText->length());
    }
}

bool Text::inside_clip(DisplayList& list) {
    const OL_Device_Rectangle clip = rendition(list)->clip_rectangle();
    return m_bounds.overlaps(list.world_bounds_around(
        BoundsTemplate<Coord>(clip.min_x, clip.min_y, clip.max_x, clip.max_y)));
}

// The host clips; the clipped draw only leaves out a text that cannot show.
void Text::render(DisplayList& list, bool clipped) {
    if (!clipped || inside_clip(list)) {
        draw_string(list);
    }
}

// A strip of two triangles over the bounds.
void Text::fill_bounds(DisplayList& list, bool clipped) {
    Bounds box = Bounds::empty();
    add_bounds(box);
    if (!box.is_regular()) {
        return;
    }
    const Point corners[4] = {{box.min.x, box.min.y},
                              {box.max.x, box.min.y},
                              {box.min.x, box.max.y},
                              {box.max.x, box.max.y}};
    OL_DCI_Point device[4];
    list.convert_points(4, corners, device);
    OL_Rendition* drawn_with = rendition(list);
    list.draw_context()->actions().draw_dc_polytriangle.entry(clipped)(drawn_with, 4, device);
}

// Hidden or not, a text answers selection with its bounds, so that it can still be picked.
void Text::draw_unclipped_selection(DisplayList& list) {
    fill_bounds(list, false);
}

void Text::draw_clipped_selection(DisplayList& list) {
    fill_bounds(list, true);
}

// --- Drawable operations ----------------------------------------------------------------------

void Text::add_bounds(Bounds& box) const {
    box.merge(m_bounds);
}

bool Text::remove(Search& key) {
    if (key.drawable_type != &_drawable_type_dummy) {
        return false;
    }
    const auto* pattern = static_cast<const Text*>(key.drawable);
    return pattern->m_pText == m_pText && pattern->m_bounds == m_bounds;
}

void* Text::type() const {
    return &_drawable_type_dummy;
}

// A copy that could not get its own string or font handle is no copy.
Drawable* Text::clone() {
    Text* copy = new Text(*this);
    if (copy && ((m_pFont && !copy->m_pFont) ||
                 (m_pText && (!copy->m_pText || copy->m_pText->length() != m_pText->length())))) {
        delete copy;
        return nullptr;
    }
    return with_form_of_this(copy);
}

bool Text::supports_fast_vector_iterator() const {
    return false;
}

int Text::get_vector_count() const {
    return 1;
}

DrawableVectorIterator* Text::create_vector_iterator(bool box_only) {
    auto* iterator = new DrawableVectorIteratorText(this, box_only);
    if (iterator && !iterator->complete()) {
        delete iterator;
        return nullptr;
    }
    return iterator;
}

// Only the object is counted: its string and font handle are not.
DisplayListDebug& Text::dump(std::ostream& out, int level, DisplayListDebug& debug) {
    begin_dump_line(out, level, DrawableRow<Text>::dump_label) << level;
    return end_dump_line(out, debug, sizeof(Text), 0);
}

// --- Stream record ----------------------------------------------------------------------------

// A text without a font is written with the description of none: no face name.
bool Text::serialize_record_out(KvFsStream* stream, DisplayList&) {
    static const OL_Font_Description none;
    const OL_Font_Description* font = m_pFont ? m_pFont->description() : nullptr;
    const OL_Font_Description& description = font ? *font : none;
    RecordWriter out(stream);
    out.word(DrawableRow<Text>::tag);
    out.signed_word(static_cast<std::int32_t>(description.face_name.size()));
    out.bytes(description.face_name.data(), description.face_name.size());
    out.byte(description.bold);
    out.byte(description.italic);
    out.signed_word(description.character_set);
    out.signed_word(description.family);
    out.signed_word(description.variant);
    if (m_pText) {
        m_pText->serialize_out(stream);
    } else {
        EncodedText().serialize_out(stream);
    }
    out.real64(m_position.x);
    out.real64(m_position.y);
    out.real64(m_height);
    out.real64(m_rotation);
    out.signed_word(m_bounds.min.x);
    out.signed_word(m_bounds.min.y);
    out.signed_word(m_bounds.max.x);
    out.signed_word(m_bounds.max.y);
    return true;
}

namespace {

// The bytes after a face name: the two style bytes and the three values.
constexpr std::size_t kStyleBytes = 2 + 3 * 4;
// Face names up to this long come in one read with the style after them.
constexpr std::size_t kShortFaceName = 64;

void take_style(const unsigned char* bytes, OL_Font_Description& description) {
    description.bold = bytes[0];
    description.italic = bytes[1];
    description.character_set = static_cast<std::int32_t>(word_at(bytes + 2));
    description.family = static_cast<std::int32_t>(word_at(bytes + 6));
    description.variant = static_cast<std::int32_t>(word_at(bytes + 10));
}

// The font description of a record, as far as the record holds it.
bool read_font_description(KvFsStream* stream, OL_Font_Description& description) {
    std::int32_t name_length = 0;
    if (!read_signed_word(stream, name_length)) {
        return false;
    }
    if (name_length > 0 && !stream_holds(stream, name_length, 1)) {
        return false;
    }
    const std::size_t name_size = name_length > 0 ? static_cast<std::size_t>(name_length) : 0;
    std::string name;
    unsigned char bytes[kShortFaceName + kStyleBytes];
    const unsigned char* style = bytes;
    if (name_size <= kShortFaceName) {
        if (!read_bytes(stream, bytes, name_size + kStyleBytes)) {
            return false;
        }
        name.assign(reinterpret_cast<const char*>(bytes), name_size);
        style += name_size;
    } else {
        name.resize(name_size);
        if (!read_bytes(stream, name.data(), name.size()) ||
            !read_bytes(stream, bytes, kStyleBytes)) {
            return false;
        }
    }
    description.set_face_name(std::move(name));
    description.mask |= OL_Font_Description::kBold | OL_Font_Description::kItalic |
                        OL_Font_Description::kCharacterSet | OL_Font_Description::kFamily |
                        OL_Font_Description::kVariant;
    take_style(style, description);
    return true;
}

// The double whose eight little-endian bytes start at `bytes`.
double double_at(const unsigned char* bytes) {
    const std::uint64_t pattern = word_at(bytes) | static_cast<std::uint64_t>(word_at(bytes + 4))
                                                       << 32;
    return std::bit_cast<double>(pattern);
}

// The reading list's text context finds the font. Without a context, or when it finds none, the
// font carries the description alone, so that the text still writes what it read.
OL_Font font_for(DisplayList& list, const OL_Font_Description& description) {
    OL_Font found;
    if (list.text_context()) {
        OL_Ref<OL_Text_Context> context(list.text_context());
        int status = 0;
        found = context->find_font(description, status);
    }
    return found ? found : OL_Font::described_by(description);
}

}  // namespace

// What the text held before is released, so that a factory may hand out a used text too.
bool Text::serialize_record_in(KvFsStream* stream, DisplayList& list) {
    m_pDisplayList = &list;
    OL_Font_Description description;
    if (!read_font_description(stream, description)) {
        return false;
    }
    delete m_pFont;
    m_pFont = new OL_Font(font_for(list, description));
    delete m_pText;
    m_pText = new EncodedText();
    if (!m_pFont || !m_pText || !m_pText->serialize_in(stream)) {
        return false;
    }
    // The place, size, turn and bounds in one read.
    unsigned char bytes[4 * 8 + 4 * 4];
    if (!read_bytes(stream, bytes, sizeof bytes)) {
        return false;
    }
    m_position.x = double_at(bytes);
    m_position.y = double_at(bytes + 8);
    m_height = double_at(bytes + 16);
    m_rotation = double_at(bytes + 24);
    m_bounds.min.x = static_cast<std::int32_t>(word_at(bytes + 32));
    m_bounds.min.y = static_cast<std::int32_t>(word_at(bytes + 36));
    m_bounds.max.x = static_cast<std::int32_t>(word_at(bytes + 40));
    m_bounds.max.y = static_cast<std::int32_t>(word_at(bytes + 44));
    return true;
}

}  // namespace DL
