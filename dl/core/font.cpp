// Font descriptions and the counted font handle.
#include "dl/font.h"

#include <new>
#include <utility>

#include "dl/heap.h"

namespace DL {

// Fills in font descriptions, marking a face name as set in the mask, and wraps counted font data
// in handles. described_by() passes new data straight to adopt(); when memory runs out the font is
// empty and description() answers null.
void OL_Font_Description::set_face_name(std::string name) {
    face_name = std::move(name);
    mask |= kFaceName;
}

OL_Font_Data::OL_Font_Data(const OL_Font_Description& description) : m_description(description) {}

OL_Font_Data::~OL_Font_Data() = default;

OL_Font_Data* OL_Font_Data::create(const OL_Font_Description& description) {
    try {
        return new OL_Font_Data(description);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Being noexcept, a null result here makes the new expression yield null without running the
// constructor.
void* OL_Font::operator new(std::size_t size) noexcept {
    return OX_AllocateMemory(size, nullptr);
}

void OL_Font::operator delete(void* block) noexcept {
    OX_ReleaseMemory(block);
}

OL_Font OL_Font::adopt(const OL_Font_Data* data) {
    OL_Font font;
    font.m_data = OL_Ref<const OL_Font_Data>::adopt(data);
    return font;
}

OL_Font OL_Font::described_by(const OL_Font_Description& description) {
    return adopt(OL_Font_Data::create(description));
}

const OL_Font_Description* OL_Font::description() const {
    return m_data ? &m_data->description() : nullptr;
}

}  // namespace DL
