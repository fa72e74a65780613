// The fixture every drawing test starts from: a display list over the recording device.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dl/display_list.h"
#include "dl/drawable.h"
#include "dl/heap.h"
#include "dl/record/recording_device.h"

namespace DL::testing {

// A display list over a recording device, with a heap of its own so that tests can count and
// fail allocations. The world box (0, 0)-(1000, 1000) maps onto the device box (0, 0)-(100, 100);
// a test may change `setup` (or the device) before its first call of list().
class RecordFixture : public ::testing::Test {
protected:
    RecordFixture() {
        setup.world_bounds = {0, 0, 1000, 1000};
        setup.screen_bounds = {0, 0, 100, 100};
        setup.draw_context = device.context();
        setup.heap = &heap;
    }

    // Draws one drawable through the list's unclipped or clipped path and returns the calls it
    // made, and only those.
    std::vector<record::RecordedCall> draw(Drawable& drawable, bool clipped) {
        list();
        device.clear();
        if (clipped) {
            drawable.draw_clipped(list());
        } else {
            drawable.draw_unclipped(list());
        }
        return device.calls();
    }

    DisplayList& list() {
        if (!m_list) {
            m_list = std::make_unique<DisplayList>(setup);
        }
        return *m_list;
    }

    OlvaneHeap heap;
    record::RecordingDevice device{{.selector = true}};
    DisplayListSetup setup;

private:
    std::unique_ptr<DisplayList> m_list;
};

}  // namespace DL::testing
