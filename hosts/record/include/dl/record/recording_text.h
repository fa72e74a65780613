// A text context with fixed metrics that records every call made to it, for tests and traces.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dl/export.h"
#include "dl/font.h"
#include "dl/host_types.h"
#include "dl/text_context.h"

namespace DL::record {

enum class TextAction {
    realize_font,
    find_font,
    draw_unicode_text,
    draw_multibyte_text,
    measure_unicode_text,
    measure_multibyte_text,
    character_outline,
    font_metrics,
};

// The operation's name ("draw_unicode_text", ...).
DL_EXPORT const char* text_action_name(TextAction action);

// The rendition's text state when the call was made.
struct TextStateSnapshot {
    OL_RGB32 color{0};
    float height = 0.0f;
    float rotation = 0.0f;
    float scale = 0.0f;
    bool has_font = false;
    std::string face_name;  // of the font, when it has one
};

// One call with copies of its arguments. Fields an operation does not take keep their
// defaults.
struct RecordedTextCall {
    TextAction action;
    const OL_Rendition* rendition = nullptr;
    TextStateSnapshot state;
    OL_DCI_Point point{0, 0, 0};
    int count = 0;                     // the character count argument
    std::u32string characters;         // the characters passed, decoded
    std::vector<unsigned char> bytes;  // a multibyte string's bytes, up to its terminator
    bool has_request = false;          // a measure asked for advance widths
    unsigned short code = 0;           // character_outline's character
    OL_Font_Description description;   // find_font's, or realize_font's font's
    std::thread::id thread;
};

// One line describing the call, as the trace tool prints it.
DL_EXPORT std::string to_string(const RecordedTextCall& call);

// The fixed metrics, in device units at the font's own height; everything scales with the
// magnitude of the rendition's text height over `font_height`, and widths with its text scale.
struct RecordingTextOptions {
    float font_height = 10.0f;
    float ascent = 8.0f;
    float descent = 2.0f;
    float advance = 6.0f;  // of every character without one of its own
};

// A text context with fixed metrics. Each character advances by its own width (set_advance)
// or the default one; every character but a space and the zero character has an outline: a
// rectangle 80% as wide as its advance and as high as the ascent, unless set_outline gives it
// another. A string's box runs from the descent below the baseline to the ascent above it, over
// the sum of the advances. Every call is recorded. Safe to call from several threads.
class DL_EXPORT RecordingText {
public:
    explicit RecordingText(const RecordingTextOptions& options = {});
    ~RecordingText();
    RecordingText(const RecordingText&) = delete;
    RecordingText& operator=(const RecordingText&) = delete;

    // The text context to give a display list. The object holds one reference for its life and
    // must outlive every use of the context.
    OL_Text_Context* context() const { return m_context; }

    // The advance of `code` at the font's own height.
    void set_advance(char32_t code, float advance);
    // The outline of `code` at the font's own height, in the device's orientation (y grows
    // downward, so the ascent lies at negative y); an empty list gives the character none.
    void set_outline(char32_t code, std::vector<std::vector<OL_Point>> contours);

    std::vector<RecordedTextCall> calls() const;
    std::size_t call_count() const;
    // The calls of one operation, in order.
    std::vector<RecordedTextCall> calls_of(TextAction action) const;
    void clear();

private:
    class Context;
    friend class Context;

    void record(RecordedTextCall call);

    const RecordingTextOptions m_options;
    mutable std::mutex m_lock;
    std::vector<RecordedTextCall> m_calls;
    std::map<char32_t, float> m_advances;
    std::map<char32_t, std::vector<std::vector<OL_Point>>> m_outlines;
    OL_Text_Context* m_context = nullptr;  // counted
};

}  // namespace DL::record
