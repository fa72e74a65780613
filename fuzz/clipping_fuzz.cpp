// Fuzz target for drawing under a complex clip that the device cannot apply: random sets of
// contours (empty ones, single points, self-crossing polygons, near-circles, coordinates that
// are huge, infinite or not a number) over a list of drawables, drawn by every traversal that
// works around the clip, whole and within boxes, also interrupted part-way. The rendition gets
// its clip back however a drawing ends; a group classified as wholly inside or outside the clip
// has no vertex of it inside its device box and lies on one side of it; and drawing through a
// pool of workers makes exactly the calls the calling thread makes alone, clip state included.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dl/complex_clip.h"
#include "dl/contour_set.h"
#include "dl/display_list.h"
#include "dl/dot.h"
#include "dl/group.h"
#include "dl/heap.h"
#include "dl/host_object.h"
#include "dl/lines.h"
#include "dl/multithread.h"
#include "dl/record/recording_device.h"
#include "dl/rendition.h"
#include "fuzz_input.h"

namespace DL::fuzz {
namespace {

constexpr char kTarget[] = "clipping_fuzz";
constexpr int kMostContours = 4;
constexpr int kMostContourPoints = 12;
constexpr int kMostDrawables = 200;

using Contours = std::vector<std::vector<OL_Point>>;

// One pool for every input: starting threads for each would cost more than the drawing.
DisplayListMultithread& pool() {
    static std::unique_ptr<DisplayListMultithread> workers(new DisplayListMultithread(2));
    return *workers;
}

std::vector<std::string> sorted_calls(const record::RecordingDevice& device) {
    std::vector<std::string> lines;
    for (const record::RecordedCall& call : device.calls()) {
        lines.push_back(record::to_string(call));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

void collect(const Group* group, std::vector<const Group*>& groups) {
    groups.push_back(group);
    for (const Group* child = group->first_child(); child; child = child->sibling) {
        collect(child, groups);
    }
}

// Stops an interruptible drawing at its n-th question.
struct Interrupter {
    int questions_left = 0;
    static bool go_on(void* context) {
        auto* self = static_cast<Interrupter*>(context);
        return self->questions_left-- > 0;
    }
};

class Run {
public:
    explicit Run(FuzzInput& input) : m_in(input) {
        m_setup.heap = &m_heap;
        m_setup.draw_context = m_device.context();
        m_setup.split_threshold = 1 + m_in.byte() % 8;
        // Plain contours are whole device units near the screen, over the usual transform, so
        // that where a box lies against them can be checked exactly; the others go anywhere.
        m_plain = m_in.flag();
        m_setup.world_bounds = {0, 0, 1000, 1000};
        m_setup.screen_bounds = {0, 0, 100, 100};
        if (!m_plain) {
            m_setup.world_bounds = m_in.box();
            m_setup.screen_bounds = m_in.box();
            m_setup.y_factor = m_in.flag() ? -1.0 : 1.0;
        }
        m_setup.interrupt_callback = &Interrupter::go_on;
        m_setup.interrupt_context = &m_interrupter;
        m_list = std::make_unique<DisplayList>(m_setup);
    }

    void go() {
        fill();
        OL_Ref<OL_Contour_Set> clip =
            OL_Ref<OL_Contour_Set>::adopt(OL_Contour_Set::create(contours()));
        if (!clip) {
            fail(kTarget, "no memory for a contour set");
        }
        m_list->rendition()->set_complex_clip(clip.get(), true);
        m_list->circular_complex_clip();
        for (int drawing = 0; drawing < 6 && !m_in.empty(); ++drawing) {
            draw(m_in.byte());
            if (m_list->rendition()->complex_clip() != clip.get()) {
                fail(kTarget, "a drawing did not give the rendition its clip back");
            }
        }
        if (m_plain) {
            check_classes();
        }
        compare_with_pool();
    }

private:
    // Dots and short lines over the world box, some groups closed.
    void fill() {
        const int count = m_in.byte() % kMostDrawables;
        for (int i = 0; i < count; ++i) {
            const Point at = m_plain ? Point(m_in.take<std::uint16_t>() % 1100 - 50,
                                             m_in.take<std::uint16_t>() % 1100 - 50)
                                     : m_in.point();
            Drawable* drawable = nullptr;
            Bounds box(at, at);
            if (i % 3 == 0 && at.x < INT32_MAX - 40) {
                const Point ends[2] = {at, Point(at.x + 40, at.y)};
                drawable = new (&m_heap)
                    Polyline(OL_RGB32{0x010203u * static_cast<unsigned>(i)}, 2, ends, &m_heap);
                box.merge(ends[1]);
            } else {
                drawable = new (&m_heap) Dot(OL_RGB32{0x000102u * static_cast<unsigned>(i)}, at);
            }
            if (!m_list->add(drawable, box)) {
                delete drawable;
            }
        }
        if (m_in.flag()) {
            m_list->root_group()->close();
        }
    }

    OL_Point contour_point() {
        if (m_plain) {
            return OL_Point{static_cast<float>(m_in.byte() % 201) - 50.0f,
                            static_cast<float>(m_in.byte() % 201) - 50.0f, 0.0f};
        }
        return OL_Point{m_in.angle(), m_in.angle(), 0.0f};
    }

    Contours contours() {
        Contours result(1 + m_in.byte() % kMostContours);
        for (auto& contour : result) {
            const int count = m_in.byte() % (kMostContourPoints + 1);
            for (int i = 0; i < count; ++i) {
                contour.push_back(contour_point());
            }
        }
        return result;
    }

    void draw(std::uint8_t way) {
        Group& root = *m_list->root_group();
        const Bounds box = m_in.box();
        Bounds inside = box;
        inside.intersect(m_list->world_bounds());
        m_interrupter.questions_left = m_in.byte();
        switch (way % 8) {
            case 0:
                m_list->draw();
                break;
            case 1:
                m_list->draw(box);
                break;
            case 2:
                root.draw_complex(*m_list);
                break;
            case 3:
                root.draw_circled(*m_list);
                break;
            case 4:
                root.draw_complex_bounded_interrupt(*m_list, inside, box);
                break;
            case 5:
                root.draw_circled_bounded_interrupt(*m_list, inside, box);
                break;
            case 6:
                root.draw_complex_interrupt(*m_list);
                break;
            default:
                root.draw_circled_interrupt(*m_list);
                break;
        }
        m_device.clear();
    }

    // Where a group's box lies on the device, corners in order, as classification sees it.
    Bounds device_box(const Group& group) const {
        OL_DCI_Point low;
        OL_DCI_Point high;
        m_list->display_to_screen_saturated(group.bounds.min, low);
        m_list->display_to_screen_saturated(group.bounds.max, high);
        return Bounds(std::min(low.x, high.x), std::min(low.y, high.y), std::max(low.x, high.x),
                      std::max(low.y, high.y));
    }

    void check_classes() {
        const OL_Contour_Set_Data& clip = m_list->rendition()->complex_clip()->data();
        std::vector<const Group*> groups;
        collect(m_list->root_group(), groups);
        for (const Group* group : groups) {
            if (group->bounds.is_empty()) {
                continue;
            }
            const int side = classify(*group, *m_list);
            if (side == clip_crossing) {
                continue;
            }
            const Bounds box = device_box(*group);
            const auto x0 = static_cast<float>(box.min.x);
            const auto y0 = static_cast<float>(box.min.y);
            const auto x1 = static_cast<float>(box.max.x);
            const auto y1 = static_cast<float>(box.max.y);
            const OL_Point* points = clip.points();
            for (int i = 0; i < clip.total_point_count(); ++i) {
                if (points[i].x >= x0 && points[i].x <= x1 && points[i].y >= y0 &&
                    points[i].y <= y1) {
                    fail(kTarget, "a group with a vertex of the clip in its box is not crossing");
                }
            }
            const bool corner_in = clip.point_inside(OL_Point{x0, y0, 0.0f});
            const bool centre_in =
                clip.point_inside(OL_Point{(x0 + x1) / 2.0f, (y0 + y1) / 2.0f, 0.0f});
            if (corner_in != centre_in || corner_in != (side == clip_inside)) {
                fail(kTarget, "a group classified as on one side of the clip lies on both");
            }
        }
    }

    void compare_with_pool() {
        m_device.clear();
        m_list->set_multithread(nullptr);
        m_list->draw();
        const std::vector<std::string> alone = sorted_calls(m_device);
        m_device.clear();
        pool().set_display_list(m_list.get());
        m_list->set_multithread(&pool());
        m_list->draw();
        pool().WaitForAllThreads();
        m_list->set_multithread(nullptr);
        pool().set_display_list(nullptr);
        if (sorted_calls(m_device) != alone) {
            fail(kTarget, "drawing through the pool made other calls than drawing alone");
        }
    }

    FuzzInput& m_in;
    CheckedHeap m_heap{kTarget};
    record::RecordingDevice m_device;
    Interrupter m_interrupter;
    DisplayListSetup m_setup;
    std::unique_ptr<DisplayList> m_list;
    bool m_plain = true;
};

}  // namespace
}  // namespace DL::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return DL::fuzz::run_input<DL::fuzz::Run>(data, size);
}
