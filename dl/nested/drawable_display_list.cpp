// DrawableDisplayList: a display list shown inside a rectangle of another.
#include "dl/drawable_display_list.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <typeinfo>
#include <vector>

#include "core/saturate_p.h"
#include "dl/display_list.h"
#include "dl/iterators.h"
#include "dl/rendition.h"
#include "list/view_drawing_p.h"
#include "nested/clip_intersection_p.h"

namespace DL {

namespace {

// The box with corners (x0, y0) and (x1, y1) in either order. A negative scale (a mirrored
// insert, or a container whose y axis points up) swaps the corners of every box it maps.
Bounds ordered_box(Coord x0, Coord y0, Coord x1, Coord y1) {
    return Bounds(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

PointTemplate<double> exact(const Point& point) {
    return {static_cast<double>(point.x), static_cast<double>(point.y)};
}

// An affine map per axis, p × scale + offset, and its inverse.
PointTemplate<double> mapped(const PointTemplate<double>& point, const PointTemplate<double>& scale,
                             const PointTemplate<double>& offset) {
    return {scale.x * point.x + offset.x, scale.y * point.y + offset.y};
}

PointTemplate<double> unmapped(const PointTemplate<double>& point,
                               const PointTemplate<double>& scale,
                               const PointTemplate<double>& offset) {
    return {(point.x - offset.x) / scale.x, (point.y - offset.y) / scale.y};
}

// The device rectangle of a box of the nested list, through its primary transform. Corners
// beyond the device range stop at its limits, so that a box seen at a great magnification
// still meets the screen.
BoundsTemplate<Coord> device_rectangle(const DisplayList& nested, const Bounds& box) {
    OL_DCI_Point low;
    OL_DCI_Point high;
    nested.display_to_screen_saturated(box.min, low);
    nested.display_to_screen_saturated(box.max, high);
    return ordered_box(low.x, low.y, high.x, high.y);
}

// The part of the content that a device rectangle shows through the nested list's primary
// transform, in drawable coordinates, its sides moved half a unit inward before they are
// truncated toward zero.
Bounds visible_part(const DisplayList& nested, const BoundsTemplate<Coord>& screen) {
    const PointTemplate<double> scale = nested.screen_scale();
    const PointTemplate<double> offset = nested.screen_offset();
    const PointTemplate<double> a = unmapped(exact(screen.min), scale, offset);
    const PointTemplate<double> b = unmapped(exact(screen.max), scale, offset);
    return Bounds(
        truncate_saturated(std::min(a.x, b.x) + 0.5), truncate_saturated(std::min(a.y, b.y) + 0.5),
        truncate_saturated(std::max(a.x, b.x) - 0.5), truncate_saturated(std::max(a.y, b.y) - 0.5));
}

// What of the container's clip and the nested list's own both keep.
struct SharedClip {
    OL_Device_Rectangle rectangle;
    ClipIntersection region;
};

// The nested content lies on the container's device inside the container's clip, as a drawable
// of the container drawn there would, and inside its own clip too. Nothing when the two have
// nothing in common.
std::optional<SharedClip> shared_clip(DisplayList& list, DisplayList& nested) {
    OL_Rendition& container = *list.rendition();
    OL_Rendition& own = *nested.rendition();
    SharedClip clip{intersect_clip_rectangles(own.clip_rectangle(), container.clip_rectangle()),
                    intersect_complex_clips(container.complex_clip(), own.complex_clip())};
    if (clip_rectangle_is_empty(clip.rectangle) || clip.region.empty) {
        return std::nullopt;
    }
    return clip;
}

// Points the nested list at the container's devices and second-transform choice, under `clip`.
void follow_container(DisplayList& list, DisplayList& nested, const SharedClip& clip) {
    nested.set_second_transform(list.second_transform());
    nested.set_draw_context(list.draw_context());
    nested.set_text_context(list.text_context());
    OL_Rendition& own = *nested.rendition();
    own.set_clip_rectangle(clip.rectangle, true);
    own.set_complex_clip(clip.region.clip.get(), true);
}

// A nested list is pointed at another transform and screen at every draw, so none of its
// groups may wait in a pool's queue to be drawn at a later flush: while a drawable shows it,
// it draws everything on this thread.
class PoolSetAside {
public:
    explicit PoolSetAside(DisplayList& list) : m_list(list), m_pool(list.multithread()) {
        m_list.set_multithread(nullptr);
    }
    ~PoolSetAside() { m_list.set_multithread(m_pool); }
    PoolSetAside(const PoolSetAside&) = delete;
    PoolSetAside& operator=(const PoolSetAside&) = delete;

private:
    DisplayList& m_list;
    DisplayListMultithread* m_pool;
};

// The inserts this thread is drawing through, outermost first.
thread_local std::vector<const DrawableDisplayList*> t_drawing_path;

// Keeps `shown` on this thread's drawing path while its nested list draws.
class OnDrawingPath {
public:
    explicit OnDrawingPath(const DrawableDisplayList& shown) { t_drawing_path.push_back(&shown); }
    ~OnDrawingPath() { t_drawing_path.pop_back(); }
    OnDrawingPath(const OnDrawingPath&) = delete;
    OnDrawingPath& operator=(const OnDrawingPath&) = delete;
};

}  // namespace

int DrawableDisplayList::_drawable_type_dummy;

std::span<const DrawableDisplayList* const> DrawableDisplayList::drawing_path() {
    return t_drawing_path;
}

DrawableDisplayList::DrawableDisplayList(OL_Rendition* rendition, DisplayList* list,
                                         const Bounds* bounds)
    : FormDrawable(rendition),
      m_pDisplayList(nullptr),
      m_bounds(Bounds::empty()),
      m_displayBounds(Bounds::empty()),
      m_scale(1.0, 1.0),
      m_offset(0.0, 0.0),
      m_bSelector(false) {
    show(list);
    set_bounds(bounds);
}

DrawableDisplayList::~DrawableDisplayList() {
    let_go();
}

// The share of the new list is taken first, so that showing the same list again never lets go
// of it.
void DrawableDisplayList::show(DisplayList* list) {
    if (list) {
        list->take_nested_share();
    }
    if (m_pDisplayList) {
        m_pDisplayList->drop_nested_share();
    }
    m_pDisplayList = list;
}

void DrawableDisplayList::let_go() {
    if (m_pDisplayList && m_pDisplayList->drop_nested_share()) {
        delete m_pDisplayList;
    }
    m_pDisplayList = nullptr;
}

// The previous list is never deleted here: whoever gave it may still hold it, and once no
// drawable shows it, it is theirs again.
void DrawableDisplayList::set_display_list(DisplayList* list, const Bounds* bounds) {
    show(list);
    set_bounds(bounds);
}

void DrawableDisplayList::set_scale(const PointTemplate<double>& scale) {
    m_scale = scale;
    set_bounds(&m_bounds);
}

void DrawableDisplayList::set_offset(const PointTemplate<double>& offset) {
    m_offset = offset;
    set_bounds(&m_bounds);
}

void DrawableDisplayList::set_bounds(const Bounds* bounds) {
    if (bounds) {
        m_bounds = *bounds;
    } else {
        m_bounds.set_empty();
        if (m_pDisplayList) {
            for (Drawable* drawable : DisplayListIterator(m_pDisplayList)) {
                drawable->add_bounds(m_bounds);
            }
        }
    }
    if (m_bounds.min.x <= m_bounds.max.x) {
        const PointTemplate<double> low = drawable_to_display(exact(m_bounds.min));
        const PointTemplate<double> high = drawable_to_display(exact(m_bounds.max));
        m_displayBounds = ordered_box(truncate_saturated(low.x), truncate_saturated(low.y),
                                      truncate_saturated(high.x), truncate_saturated(high.y));
    }
}

PointTemplate<double> DrawableDisplayList::drawable_to_display(
    const PointTemplate<double>& point) const {
    return mapped(point, m_scale, m_offset);
}

PointTemplate<double> DrawableDisplayList::display_to_drawable(
    const PointTemplate<double>& point) const {
    return unmapped(point, m_scale, m_offset);
}

// Without a nested list there is no transform to go through: points stay as they are.
PointTemplate<double> DrawableDisplayList::drawable_to_screen(
    const PointTemplate<double>& point) const {
    return m_pDisplayList
               ? mapped(point, m_pDisplayList->screen_scale(), m_pDisplayList->screen_offset())
               : point;
}

PointTemplate<double> DrawableDisplayList::screen_to_drawable(
    const PointTemplate<double>& point) const {
    return m_pDisplayList
               ? unmapped(point, m_pDisplayList->screen_scale(), m_pDisplayList->screen_offset())
               : point;
}

bool DrawableDisplayList::push_transform(DisplayList& list, BoundsTemplate<Coord>& screen) {
    if (!m_pDisplayList || !aim_at_container(list, *m_pDisplayList, screen)) {
        return false;
    }
    m_bSelector = list.device_is_selector();
    return true;
}

bool DrawableDisplayList::aim_at_container(DisplayList& list, DisplayList& nested,
                                           BoundsTemplate<Coord>& screen) const {
    const PointTemplate<double> s = list.screen_scale();
    const PointTemplate<double> o = list.screen_offset();
    const PointTemplate<double> scale(m_scale.x * s.x, m_scale.y * s.y);
    const PointTemplate<double> offset = mapped(m_offset, s, o);
    nested.set_screen_transform(scale, offset);
    // An inverted box would come out of device_rectangle ordered, as if it held content.
    if (!m_bounds.is_regular()) {
        return false;
    }

    const BoundsTemplate<Coord> whole = device_rectangle(nested, m_bounds);
    screen = whole;
    screen.intersect(list.screen_bounds());
    if (screen.is_empty()) {
        return false;
    }
    Bounds visible = m_bounds;
    if (!(screen == whole)) {
        visible = visible_part(nested, screen);
        if (!visible.is_regular()) {
            return false;
        }
        screen = device_rectangle(nested, visible);
        screen.intersect(list.screen_bounds());
        if (screen.is_empty()) {
            return false;
        }
    }

    nested.set_screen_bounds(screen);
    if (!(nested.world_bounds() == visible)) {
        nested.set_world_bounds(visible);
    }
    // The boxes' own transform gave the nested list its visible box and second transform; the
    // primary transform is the composed one.
    nested.set_screen_transform(scale, offset);
    return true;
}

bool DrawableDisplayList::push_view(DisplayList& list) {
    BoundsTemplate<Coord> screen;
    if (!push_transform(list, screen)) {
        return false;
    }
    DisplayList& nested = *m_pDisplayList;
    give_back_own_clip();  // a pop_view that never came
    const std::optional<SharedClip> clip = shared_clip(list, nested);
    if (!clip) {
        return false;
    }
    const OL_Rendition& own = *nested.rendition();
    m_ownClipRectangle = own.clip_rectangle();
    m_ownComplexClip = OL_Ref<const OL_Contour_Set>(own.complex_clip());
    m_bOwnClipKept = true;
    follow_container(list, nested, *clip);
    return true;
}

void DrawableDisplayList::pop_view(DisplayList& list) {
    pop_transform(list);
    give_back_own_clip();
}

void DrawableDisplayList::give_back_own_clip() {
    if (!m_bOwnClipKept || !m_pDisplayList) {
        return;
    }
    OL_Rendition& own = *m_pDisplayList->rendition();
    own.set_clip_rectangle(m_ownClipRectangle, true);
    own.set_complex_clip(m_ownComplexClip.get(), true);
    m_ownComplexClip = OL_Ref<const OL_Contour_Set>();
    m_bOwnClipKept = false;
}

void DrawableDisplayList::pop_transform(DisplayList&) {}

// Views of a list draw at once. A view draws the nested list through a list of its own that
// borrows the nested one's tree, so that nothing the views share is pointed anywhere. A client
// class may have its own view protocol, which works on the shared nested list: views draw those
// one at a time.
void DrawableDisplayList::render(DisplayList& list, bool clipped) {
    if (!m_pDisplayList) {
        return;
    }
    std::unique_lock<std::recursive_mutex> one_view_at_a_time;
    if (ViewDrawing::on_this_thread()) {
        if (typeid(*this) == typeid(DrawableDisplayList)) {
            render_in_view(list, clipped);
            return;
        }
        one_view_at_a_time = std::unique_lock<std::recursive_mutex>(ViewDrawing::nested_lists());
    }
    if (!push_view(list)) {
        return;
    }
    draw_nested(*m_pDisplayList, m_bSelector, clipped);
    pop_view(list);
}

// The view protocol on a borrowed list, whose clip and selector choice need no putting back.
void DrawableDisplayList::render_in_view(DisplayList& list, bool clipped) const {
    const DisplayList& nested = *m_pDisplayList;
    DisplayList borrowed(DisplayListSetup{.draw_context = list.draw_context(),
                                          .text_context = list.text_context(),
                                          .heap = nested.heap()});
    borrowed.borrow_tree_of(nested);
    BoundsTemplate<Coord> screen;
    if (!aim_at_container(list, borrowed, screen)) {
        return;
    }
    const std::optional<SharedClip> clip = shared_clip(list, borrowed);
    if (!clip) {
        return;
    }
    follow_container(list, borrowed, *clip);
    draw_nested(borrowed, list.device_is_selector(), clipped);
}

// These are the nested list's own entry points: the whole view when drawn unclipped, within its
// world box when drawn clipped. A world box without width or height (the content is a line or
// a point) gives the list no visible box of its own, so the world box bounds that walk too.
void DrawableDisplayList::draw_nested(DisplayList& nested, bool selector, bool clipped) const {
    PoolSetAside on_this_thread(nested);
    const OnDrawingPath on_path(*this);
    const Bounds world = nested.world_bounds();
    const bool within_world = clipped || world.min.x == world.max.x || world.min.y == world.max.y;
    if (selector) {
        if (within_world) {
            nested.draw_selection(world);
        } else {
            nested.draw_selection();
        }
        return;
    }
    if (within_world) {
        nested.draw(world);
    } else {
        nested.draw();
    }
}

void DrawableDisplayList::add_bounds(Bounds& box) const {
    box.merge(m_displayBounds);
}

bool DrawableDisplayList::remove(Search& key) {
    if (key.drawable_type != &_drawable_type_dummy) {
        return false;
    }
    const auto& other = static_cast<const DrawableDisplayList&>(*key.drawable);
    return other.m_pDisplayList == m_pDisplayList && other.m_scale == m_scale &&
           other.m_offset == m_offset;
}

void* DrawableDisplayList::type() const {
    return &_drawable_type_dummy;
}

Drawable* DrawableDisplayList::clone() {
    return make_instance(m_scale, m_offset);
}

DrawableDisplayList* DrawableDisplayList::make_instance(const PointTemplate<double>& scale,
                                                        const PointTemplate<double>& offset) const {
    auto* instance = new DrawableDisplayList(color.rendition(), nullptr, nullptr);
    if (!instance) {
        return nullptr;
    }
    instance->copy(*this);
    instance->m_scale = scale;
    instance->m_offset = offset;
    instance->set_bounds(&instance->m_bounds);
    return with_form_of_this(instance);
}

void DrawableDisplayList::copy(const DrawableDisplayList& other) {
    color = other.color;
    show(other.m_pDisplayList);
    m_bounds = other.m_bounds;
    m_displayBounds = other.m_displayBounds;
    m_scale = other.m_scale;
    m_offset = other.m_offset;
    m_bSelector = other.m_bSelector;
}

}  // namespace DL
