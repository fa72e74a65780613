// The recording text context: fixed metrics, rectangles for outlines, every call copied.
#include "dl/record/recording_text.h"

#include <cmath>
#include <sstream>

#include "dl/multibyte.h"
#include "dl/rendition.h"

namespace DL::record {

// Gives the word that starts each line built by to_string. The switch has no default, so a
// compiler that checks enum switches can point out an enumerator left without a case; a value
// outside the enumeration falls through to "unknown".
const char* text_action_name(TextAction action) {
    switch (action) {
        case TextAction::realize_font:
            return "realize_font";
        case TextAction::find_font:
            return "find_font";
        case TextAction::draw_unicode_text:
            return "draw_unicode_text";
        case TextAction::draw_multibyte_text:
            return "draw_multibyte_text";
        case TextAction::measure_unicode_text:
            return "measure_unicode_text";
        case TextAction::measure_multibyte_text:
            return "measure_multibyte_text";
        case TextAction::character_outline:
            return "character_outline";
        case TextAction::font_metrics:
            return "font_metrics";
    }
    return "unknown";
}

namespace {

// Copies the text state at the moment of the call, so a later change to the rendition leaves the
// recorded call as it was. A null rendition yields a default snapshot, which is what realize_font
// and find_font record.
TextStateSnapshot snapshot_of(const OL_Rendition* rendition) {
    TextStateSnapshot state;
    if (!rendition) {
        return state;
    }
    state.color = rendition->current_color();
    state.height = rendition->text_height();
    state.rotation = rendition->text_rotation();
    state.scale = rendition->text_scale();
    const OL_Font_Description* font = rendition->text_font().description();
    state.has_font = font != nullptr;
    state.face_name = font ? font->face_name : std::string();
    return state;
}

// Widens each 16-bit unit to one entry without joining surrogate pairs, so the result keeps one
// entry per unit and stays in step with the widths that measure writes. A null text or a count of
// zero or less gives an empty string.
std::u32string units_of(const unsigned short* text, int count) {
    std::u32string characters;
    for (int i = 0; i < count && text; ++i) {
        characters.push_back(text[i]);
    }
    return characters;
}

// Held in double so that measure rounds to float once, at the finished corners.
struct Direction {
    double x;
    double y;
};

}  // namespace

// The context itself: every operation records its call and answers from the fixed metrics.
class RecordingText::Context : public OL_Text_Context {
public:
    // The context borrows its owner: the options, advances, outlines and recorded calls live in
    // the RecordingText, which must outlive every use of the context.
    explicit Context(RecordingText& owner) : m_owner(owner) {}

    // Hands the same font back unchanged. A font without a description is recorded too, with the
    // call's description left at its default.
    OL_Font realize_font(const OL_Font& font) override {
        RecordedTextCall call = begin(TextAction::realize_font, nullptr);
        if (font.description()) {
            call.description = *font.description();
        }
        m_owner.record(std::move(call));
        return font;
    }

    // Succeeds for whatever description comes in: status is set to 0 and the font returned is
    // built straight from the description, without any search.
    OL_Font find_font(const OL_Font_Description& description, int& status) override {
        RecordedTextCall call = begin(TextAction::find_font, nullptr);
        call.description = description;
        m_owner.record(std::move(call));
        status = 0;
        return OL_Font::described_by(description);
    }

    void draw_unicode_text(OL_Rendition* rendition, const OL_DCI_Point& at,
                           const unsigned short* text, int count) override {
        m_owner.record(string_call(TextAction::draw_unicode_text, rendition, at, count,
                                   units_of(text, count)));
    }

    void draw_multibyte_text(OL_Rendition* rendition, const OL_DCI_Point& at,
                             const unsigned char* text, int count) override {
        m_owner.record(multibyte_call(TextAction::draw_multibyte_text, rendition, at, text, count));
    }

    void measure_unicode_text(OL_Rendition* rendition, const OL_DCI_Point& at,
                              const unsigned short* text, int count, OL_Point corners[4],
                              const OL_Advance_Request* request) override {
        RecordedTextCall call = string_call(TextAction::measure_unicode_text, rendition, at, count,
                                            units_of(text, count));
        // Must run before the call is moved into the record, because it reads call.characters. It
        // also takes the owner's lock for each character's advance, and record takes the same
        // lock, so the two cannot be nested.
        measure(rendition, at, call.characters, count, corners, request);
        call.has_request = request != nullptr;
        m_owner.record(std::move(call));
    }

    void measure_multibyte_text(OL_Rendition* rendition, const OL_DCI_Point& at,
                                const unsigned char* text, int count, OL_Point corners[4],
                                const OL_Advance_Request* request) override {
        RecordedTextCall call =
            multibyte_call(TextAction::measure_multibyte_text, rendition, at, text, count);
        measure(rendition, at, call.characters, count, corners, request);
        call.has_request = request != nullptr;
        m_owner.record(std::move(call));
    }

    // Records the call, then answers with the advance and the contours scaled to the rendition,
    // which must not be null. The metrics are filled in even when the character has no contours
    // and the result is an empty reference.
    OL_Ref<const OL_Contour_Set> character_outline(OL_Rendition* rendition, unsigned short code,
                                                   OL_Character_Metrics& metrics) override {
        RecordedTextCall call = begin(TextAction::character_outline, rendition);
        call.code = code;
        m_owner.record(std::move(call));
        const double size = size_of(rendition);
        metrics.advance = static_cast<float>(advance_of(code) * size * rendition->text_scale());
        const std::vector<std::vector<OL_Point>> contours = outline_of(code);
        if (contours.empty()) {
            return {};
        }
        std::vector<std::vector<OL_Point>> scaled = contours;
        for (std::vector<OL_Point>& contour : scaled) {
            for (OL_Point& point : contour) {
                // text_scale stretches x alone, just as it does the advance above, so outline and
                // advance stay in proportion; y follows the text height only.
                point.x = static_cast<float>(point.x * size * rendition->text_scale());
                point.y = static_cast<float>(point.y * size);
            }
        }
        // The new contour set's first reference passes to the returned OL_Ref, so nothing here has
        // to release it.
        return OL_Ref<const OL_Contour_Set>::adopt(OL_Contour_Set::create(scaled));
    }

    // height is the options' own font_height whatever the rendition says, while ascent and descent
    // are scaled by size_of: at twice the font height, an ascent of 8 is reported as 16.
    void font_metrics(OL_Rendition* rendition, OL_Font_Metrics& metrics) override {
        m_owner.record(begin(TextAction::font_metrics, rendition));
        const double size = size_of(rendition);
        metrics.height = m_owner.m_options.font_height;
        metrics.ascent = static_cast<float>(m_owner.m_options.ascent * size);
        metrics.descent = static_cast<float>(m_owner.m_options.descent * size);
    }

private:
    // Common start of every record. The empty braces clear the fields an action does not set, and
    // the thread id is that of the caller, so calls made from several drawing threads can be told
    // apart.
    RecordedTextCall begin(TextAction action, const OL_Rendition* rendition) const {
        RecordedTextCall call{};
        call.action = action;
        call.rendition = rendition;
        call.state = snapshot_of(rendition);
        call.thread = std::this_thread::get_id();
        return call;
    }

    RecordedTextCall string_call(TextAction action, const OL_Rendition* rendition,
                                 const OL_DCI_Point& at, int count,
                                 std::u32string characters) const {
        RecordedTextCall call = begin(action, rendition);
        call.point = at;
        call.count = count;
        call.characters = std::move(characters);
        return call;
    }

    RecordedTextCall multibyte_call(TextAction action, const OL_Rendition* rendition,
                                    const OL_DCI_Point& at, const unsigned char* text,
                                    int count) const {
        RecordedTextCall call =
            string_call(action, rendition, at, count, text ? decode_multibyte(text, count) : U"");
        // The raw bytes are copied up to the terminating zero, not up to count, so a text that is
        // not null must end in a zero byte.
        for (const unsigned char* byte = text; byte && *byte; ++byte) {
            call.bytes.push_back(*byte);
        }
        return call;
    }

    // The factor from the font's own height to the rendition's.
    double size_of(const OL_Rendition* rendition) const {
        // The sign of the height is dropped: with a font_height of 12, text heights of 24 and -24
        // both give 2. The rendition must not be null and font_height must not be zero.
        return std::fabs(rendition->text_height()) / m_owner.m_options.font_height;
    }

    // Takes the lock for one lookup. Code that already holds m_lock must call advance_of_unlocked
    // instead, since locking a std::mutex twice on one thread is undefined.
    double advance_of(char32_t code) const {
        std::lock_guard<std::mutex> guard(m_owner.m_lock);
        return advance_of_unlocked(code);
    }

    // Returns a copy in the font's own units, made under the lock, so the caller can scale it
    // while set_outline runs elsewhere. A contour given through set_outline comes first, even for
    // a space.
    std::vector<std::vector<OL_Point>> outline_of(char32_t code) const {
        std::lock_guard<std::mutex> guard(m_owner.m_lock);
        const auto found = m_owner.m_outlines.find(code);
        if (found != m_owner.m_outlines.end()) {
            return found->second;
        }
        if (code == U' ' || code == 0) {
            return {};
        }
        const float width = static_cast<float>(0.8 * advance_of_unlocked(code));
        const float top = -m_owner.m_options.ascent;
        return {{{0.0f, 0.0f, 0.0f}, {width, 0.0f, 0.0f}, {width, top, 0.0f}, {0.0f, top, 0.0f}}};
    }

    double advance_of_unlocked(char32_t code) const {
        const auto found = m_owner.m_advances.find(code);
        return found != m_owner.m_advances.end() ? found->second : m_owner.m_options.advance;
    }

    // The box: along the rotated x axis over the advances, from the descent below the baseline
    // to the ascent above it (toward the rotated negative y axis).
    void measure(const OL_Rendition* rendition, const OL_DCI_Point& at,
                 const std::u32string& characters, int count, OL_Point corners[4],
                 const OL_Advance_Request* request) const {
        const double size = size_of(rendition);
        double total = 0.0;
        for (int i = 0; i < count; ++i) {
            // count may exceed the characters at hand, as with a null text. The surplus entries
            // get a width of zero, so request->widths is filled up to count and must have room for
            // that many.
            const double advance = i < static_cast<int>(characters.size())
                                       ? advance_of(characters[static_cast<std::size_t>(i)]) *
                                             size * rendition->text_scale()
                                       : 0.0;
            if (request) {
                request->widths[i] = static_cast<float>(advance);
            }
            total += advance;
        }
        const double angle = rendition->text_rotation();
        const Direction along{std::cos(angle), std::sin(angle)};
        // A quarter turn from the text direction. Unrotated text has along = (1, 0) and up = (0,
        // -1), because y grows downward.
        const Direction up{along.y, -along.x};
        const double ascent = m_owner.m_options.ascent * size;
        const double descent = m_owner.m_options.descent * size;
        auto corner = [&](double run, double rise) {
            return OL_Point{static_cast<float>(at.x + run * along.x + rise * up.x),
                            static_cast<float>(at.y + run * along.y + rise * up.y), 0.0f};
        };
        // Corners run from the start below the baseline to the end below it, the end above, the
        // start above. At (10, 20), unrotated, with a total of 30, an ascent of 8 and a descent of
        // 2, they are (10, 22), (40, 22), (40, 12) and (10, 12).
        corners[0] = corner(0.0, -descent);
        corners[1] = corner(total, -descent);
        corners[2] = corner(total, ascent);
        corners[3] = corner(0.0, ascent);
    }

    RecordingText& m_owner;
};

RecordingText::RecordingText(const RecordingTextOptions& options)
    : m_options(options), m_context(new Context(*this)) {}

RecordingText::~RecordingText() {
    // Gives up the reference held since construction. The context still refers to this object, so
    // no text call may reach it afterwards.
    m_context->release();
}

void RecordingText::set_advance(char32_t code, float advance) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_advances[code] = advance;
}

// Replaces any earlier outline for the code. An empty list counts as an outline too: outline_of
// finds it and the character then has no contours instead of the default rectangle.
void RecordingText::set_outline(char32_t code, std::vector<std::vector<OL_Point>> contours) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_outlines[code] = std::move(contours);
}

// Calls from several threads are stored in the order in which they obtain the lock.
void RecordingText::record(RecordedTextCall call) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.push_back(std::move(call));
}

// Returns a copy made under the lock, so the caller can walk it while drawing goes on.
std::vector<RecordedTextCall> RecordingText::calls() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
}

std::size_t RecordingText::call_count() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls.size();
}

// Works on the copy that calls() returns, so moving the matches out leaves m_calls intact, and the
// lock is not held during the filtering.
std::vector<RecordedTextCall> RecordingText::calls_of(TextAction action) const {
    std::vector<RecordedTextCall> matching;
    for (RecordedTextCall& call : calls()) {
        if (call.action == action) {
            matching.push_back(std::move(call));
        }
    }
    return matching;
}

// Forgets the calls only; advances and outlines that were set remain in force.
void RecordingText::clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.clear();
}

std::string to_string(const RecordedTextCall& call) {
    std::ostringstream out;
    out << text_action_name(call.action);
    if (call.rendition) {
        out << " height=" << call.state.height << " rotation=" << call.state.rotation
            << " scale=" << call.state.scale << " font=\"" << call.state.face_name << "\"";
    }
    switch (call.action) {
        case TextAction::draw_unicode_text:
        case TextAction::draw_multibyte_text:
        case TextAction::measure_unicode_text:
        case TextAction::measure_multibyte_text: {
            out << " at=(" << call.point.x << "," << call.point.y << ") count=" << call.count
                << " text=\"";
            for (char32_t character : call.characters) {
                // Anything but printable ASCII becomes a question mark, one per character, so the
                // line stays plain text and its length still shows how many characters were
                // recorded.
                out << (character >= 0x20 && character < 0x7F ? static_cast<char>(character) : '?');
            }
            out << "\"";
            break;
        }
        case TextAction::character_outline:
            out << " code=" << call.code;
            break;
        case TextAction::find_font:
        case TextAction::realize_font:
            // These two actions carry no rendition, so the face is taken from the call's
            // description and not from the state snapshot.
            out << " face=\"" << call.description.face_name << "\"";
            break;
        case TextAction::font_metrics:
            break;
    }
    return out.str();
}

}  // namespace DL::record
