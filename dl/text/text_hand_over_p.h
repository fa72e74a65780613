// A text read with a rendition, while the client's drawable-read callback has it.
#pragma once

#include "dl/drawable.h"
#include "dl/text.h"

namespace DL {

// While one lives, the fields of the text it was made for are kept aside on this thread. A
// callback may turn the text into a rendition text by making it again in place with
// Text(OL_Rendition*); that constructor then takes the kept fields (font, string, list,
// position, height, rotation, bounds) instead of starting empty, so nothing the text owned is
// lost. Made for a drawable of any other class it keeps nothing.
class TextHandOver {
public:
    explicit TextHandOver(Drawable& drawable);
    ~TextHandOver();
    TextHandOver(const TextHandOver&) = delete;
    TextHandOver& operator=(const TextHandOver&) = delete;

    // The fields kept for the text whose storage is `storage`; null when none are.
    static const TextHandOver* kept_for(const void* storage);

    DisplayList* list = nullptr;
    OL_Font* font = nullptr;
    EncodedText* string = nullptr;
    PointTemplate<double> position;
    double height = 0.0;
    double rotation = 0.0;
    Bounds bounds = Bounds::empty();

private:
    const void* m_storage = nullptr;  // the text's address; null when the drawable is no text
    const TextHandOver* m_previous;
    static inline thread_local const TextHandOver* t_current = nullptr;
};

}  // namespace DL
