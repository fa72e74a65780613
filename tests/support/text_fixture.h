// The fixture of text tests: a display list over the recording device and the recording text
// context, and a font.
#pragma once

#include <string>
#include <vector>

#include "dl/font.h"
#include "dl/record/recording_text.h"
#include "dl/text.h"
#include "record_fixture.h"

namespace DL::testing {

inline OL_Font test_font(const char* face = "Test Sans") {
    OL_Font_Description description;
    description.set_face_name(face);
    return OL_Font::described_by(description);
}

using Units = std::vector<unsigned short>;

// 16-bit units of an ASCII string, without terminator.
inline Units units(const std::string& text) {
    return Units(text.begin(), text.end());
}

// The recording device and text context behind a list whose world box (0, 0)-(1000, 1000)
// maps onto the device box (0, 0)-(100, 100): a scale of 0.1.
class TextFixture : public RecordFixture {
protected:
    explicit TextFixture(const record::RecordingTextOptions& options = {}) : text_service(options) {
        setup.text_context = text_service.context();
    }

    // A colour text of `string` in Unicode form at `position`, `height` world units high,
    // owned by the caller.
    Text* make_text(const std::string& string, PointTemplate<double> position, double height,
                    double rotation = 0.0, Bounds bounds = Bounds(0, 0, 100, 100)) {
        const Units text = units(string);
        return new Text(OL_RGB32{0x332211}, font, position, text.data(),
                        static_cast<int>(text.size()), height, rotation, bounds, &list(), true);
    }

    record::RecordingText text_service;
    OL_Font font = test_font();
};

}  // namespace DL::testing
