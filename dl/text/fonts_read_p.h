// The fonts that texts read from one stream take when no text context finds one for them.
#pragma once

#include <utility>

#include "dl/font.h"

namespace DL {

// While one lives, the texts read on its thread that carry their font's description alone
// share one font for each run of equal descriptions, instead of a font apiece: the texts of a
// drawing mostly name a handful of fonts, and a font of its own per text would cost every text
// read two more blocks. A thread-local hook, so that the record reader's interface (fixed for
// every drawable class) need not carry it. Font data never changes once made, so sharing it
// changes nothing a text draws or writes.
class FontsRead {
public:
    FontsRead() : m_previous(std::exchange(t_current, this)) {}
    ~FontsRead() { t_current = m_previous; }
    FontsRead(const FontsRead&) = delete;
    FontsRead& operator=(const FontsRead&) = delete;

    // A font that carries `description` alone: the one made for the text read before when it
    // carries the same, else a new one. Holds no font when memory runs out.
    static OL_Font described_by(const OL_Font_Description& description) {
        FontsRead* const reading = t_current;
        if (!reading) {
            return OL_Font::described_by(description);
        }
        if (!reading->m_last || *reading->m_last.description() != description) {
            reading->m_last = OL_Font::described_by(description);
        }
        return reading->m_last;
    }

private:
    static inline thread_local FontsRead* t_current = nullptr;
    FontsRead* m_previous;
    OL_Font m_last;  // the font the text read last took
};

}  // namespace DL
