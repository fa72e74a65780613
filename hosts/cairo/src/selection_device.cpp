// The Cairo selection device: drawables painted as ids into an RGB24 buffer.
#include "dl/cairo/selection_device.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "canvas_p.h"

namespace DL::cairo {

// The buffer, the ink and what is known of every key given so far. Guarded by the canvas lock.
struct CairoSelectionDevice::State {
    State(int x0, int y0, int width, int height) : canvas(x0, y0, width, height, ink) {}

    // The id buffer's word at surface pixel (x, y), its id in the low 24 bits.
    std::uint32_t id_at(int x, int y) const {
        const unsigned char* data = cairo_image_surface_get_data(canvas.surface.get());
        std::uint32_t word = 0;
        std::memcpy(&word,
                    data +
                        static_cast<std::ptrdiff_t>(y) *
                            cairo_image_surface_get_stride(canvas.surface.get()) +
                        static_cast<std::ptrdiff_t>(x) * 4,
                    sizeof word);
        return word & 0xFFFFFFu;
    }

    // Looks over what the current id may have touched, to learn whether it left a pixel there;
    // once the next key paints, its pixels could be covered and the answer lost.
    void settle() {
        if (ink.id == 0 || ink.painted.is_empty() || painted[ink.id]) {
            ink.painted = {};
            return;
        }
        cairo_surface_flush(canvas.surface.get());
        const int x0 = std::max(0, static_cast<int>(std::floor(ink.painted.min_x)));
        const int y0 = std::max(0, static_cast<int>(std::floor(ink.painted.min_y)));
        const int x1 = std::min(canvas.width - 1, static_cast<int>(std::ceil(ink.painted.max_x)));
        const int y1 = std::min(canvas.height - 1, static_cast<int>(std::ceil(ink.painted.max_y)));
        for (int y = y0; y <= y1 && !painted[ink.id]; ++y) {
            for (int x = x0; x <= x1; ++x) {
                if (id_at(x, y) == ink.id) {
                    painted[ink.id] = true;
                    break;
                }
            }
        }
        ink.painted = {};
    }

    // Makes `key` the one painted from now on.
    void begin(const void* key) {
        settle();
        const auto known = ids.find(key);
        if (known != ids.end()) {
            ink.id = known->second;
            return;
        }
        if (keys.size() >= kMaxKeys) {
            overflowed = true;
            ink.id = 0;  // paints nothing
            return;
        }
        keys.push_back(key);
        painted.push_back(false);
        ink.id = static_cast<std::uint32_t>(keys.size());
        ids.emplace(key, ink.id);
    }

    const void* key_of(std::uint32_t id) const { return id == 0 ? nullptr : keys[id - 1]; }

    FlatInk ink;
    Canvas canvas;
    std::vector<const void*> keys;                       // by id - 1
    std::vector<bool> painted = {false};                 // by id; id 0 is no drawable
    std::unordered_map<const void*, std::uint32_t> ids;  // by key
    bool overflowed = false;
};

// The device part that the traversals hand keys to.
class CairoSelectionDevice::Selector : public OL_Device_Part {
public:
    explicit Selector(State& state) : m_state(state) {
        option_table().set_boolean("Is Selector", true);
    }

    void set_selection_key(const void* key, int part) override {
        std::lock_guard<std::mutex> guard(m_state.canvas.lock);
        OL_Device_Part::set_selection_key(key, part);
        m_state.begin(key);
    }

private:
    State& m_state;
};

CairoSelectionDevice::CairoSelectionDevice(int x0, int y0, int width, int height)
    : m_state(std::make_unique<State>(x0, y0, width, height)) {
    OL_Ref<Selector> part = OL_Ref<Selector>::adopt(new Selector(*m_state));
    OL_Renderer_Options options;
    options.supports_complex_clip = false;
    m_context = OL_Draw_Context::create(painter_actions(&m_state->canvas), options, part.get());
}

CairoSelectionDevice::~CairoSelectionDevice() {
    if (m_context) {
        m_context->release();
    }
}

bool CairoSelectionDevice::ok() const {
    std::lock_guard<std::mutex> guard(m_state->canvas.lock);
    return m_context && m_state->canvas.ok();
}

const void* CairoSelectionDevice::key_at(int x, int y) const {
    return key_near(x, y, 0);
}

const void* CairoSelectionDevice::key_near(int x, int y, int radius) const {
    std::lock_guard<std::mutex> guard(m_state->canvas.lock);
    const State& state = *m_state;
    if (!state.canvas.ok() || radius < 0) {
        return nullptr;
    }
    cairo_surface_flush(state.canvas.surface.get());
    // Ids grow in drawing order, so the greatest id seen is the drawable drawn last.
    std::uint32_t top = 0;
    const long long cx = static_cast<long long>(x) - state.canvas.origin_x;
    const long long cy = static_cast<long long>(y) - state.canvas.origin_y;
    const long long r2 = static_cast<long long>(radius) * radius;
    for (long long sy = std::max(0LL, cy - radius);
         sy <= std::min<long long>(state.canvas.height - 1, cy + radius); ++sy) {
        for (long long sx = std::max(0LL, cx - radius);
             sx <= std::min<long long>(state.canvas.width - 1, cx + radius); ++sx) {
            if ((sx - cx) * (sx - cx) + (sy - cy) * (sy - cy) <= r2) {
                top = std::max(top, state.id_at(static_cast<int>(sx), static_cast<int>(sy)));
            }
        }
    }
    return state.key_of(top);
}

std::vector<const void*> CairoSelectionDevice::keys_painted() const {
    std::lock_guard<std::mutex> guard(m_state->canvas.lock);
    State& state = *m_state;
    std::vector<const void*> painted;
    if (!state.canvas.ok()) {
        return painted;
    }
    state.settle();
    for (std::size_t id = 1; id < state.painted.size(); ++id) {
        if (state.painted[id]) {
            painted.push_back(state.key_of(static_cast<std::uint32_t>(id)));
        }
    }
    return painted;
}

bool CairoSelectionDevice::overflowed() const {
    std::lock_guard<std::mutex> guard(m_state->canvas.lock);
    return m_state->overflowed;
}

}  // namespace DL::cairo
