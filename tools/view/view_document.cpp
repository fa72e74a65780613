// The viewer's drawing: reading it, drawing views of it, and its figures.
#include "view_document.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <new>
#include <sstream>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "dl/cairo/cairo_device.h"
#include "dl/cairo/cairo_text.h"
#include "dl/cairo/pick.h"
#include "dl/drawable_display_list.h"
#include "dl/group.h"
#include "dl/iterators.h"
#include "dl/rendition.h"
#include "list_figures.h"
#include "tool_support.h"
#include "tree_figures.h"
#include "view_json.h"

namespace dltool::view {

namespace {

using Clock = std::chrono::steady_clock;

// The paper the drawing is shown on.
constexpr DL::OL_RGB32 kBackground = DL::OL_RGB32::from_rgb(250, 250, 245);

// A text context that hands every call on to another one and counts the strings drawn; for a
// quick picture it measures them but draws none.
class CountingText final : public DL::OL_Text_Context {
public:
    // Takes a reference of its own on `inner`, given back in the destructor. `calls` is only
    // borrowed, so the counter behind it must outlive this object. The destructor is private: an
    // instance has to come from `new` and go through `release`.
    CountingText(DL::OL_Text_Context* inner, std::atomic<long long>& calls, bool draws)
        : m_inner(inner), m_calls(calls), m_draws(draws) {
        m_inner->retain();
    }

    // Font look-ups, measurements, outlines and metrics go through uncounted and are answered with
    // `m_draws` off too, so a caller gets the same answers for a quick picture as for an exact
    // one.
    DL::OL_Font realize_font(const DL::OL_Font& font) override {
        return m_inner->realize_font(font);
    }
    DL::OL_Font find_font(const DL::OL_Font_Description& description, int& status) override {
        return m_inner->find_font(description, status);
    }
    void draw_unicode_text(DL::OL_Rendition* rendition, const DL::OL_DCI_Point& at,
                           const unsigned short* text, int count) override {
        // Counted before `m_draws` is looked at: a string left out of a quick picture still shows
        // up in the number of calls.
        m_calls.fetch_add(1, std::memory_order_relaxed);
        if (m_draws) {
            m_inner->draw_unicode_text(rendition, at, text, count);
        }
    }
    void draw_multibyte_text(DL::OL_Rendition* rendition, const DL::OL_DCI_Point& at,
                             const unsigned char* text, int count) override {
        m_calls.fetch_add(1, std::memory_order_relaxed);
        if (m_draws) {
            m_inner->draw_multibyte_text(rendition, at, text, count);
        }
    }
    void measure_unicode_text(DL::OL_Rendition* rendition, const DL::OL_DCI_Point& at,
                              const unsigned short* text, int count, DL::OL_Point corners[4],
                              const DL::OL_Advance_Request* request) override {
        m_inner->measure_unicode_text(rendition, at, text, count, corners, request);
    }
    void measure_multibyte_text(DL::OL_Rendition* rendition, const DL::OL_DCI_Point& at,
                                const unsigned char* text, int count, DL::OL_Point corners[4],
                                const DL::OL_Advance_Request* request) override {
        m_inner->measure_multibyte_text(rendition, at, text, count, corners, request);
    }
    DL::OL_Ref<const DL::OL_Contour_Set> character_outline(
        DL::OL_Rendition* rendition, unsigned short code,
        DL::OL_Character_Metrics& metrics) override {
        return m_inner->character_outline(rendition, code, metrics);
    }
    void font_metrics(DL::OL_Rendition* rendition, DL::OL_Font_Metrics& metrics) override {
        m_inner->font_metrics(rendition, metrics);
    }

private:
    ~CountingText() override { m_inner->release(); }

    DL::OL_Text_Context* m_inner;  // counted
    std::atomic<long long>& m_calls;
    const bool m_draws;
};

// A draw context and a text context that hand every call on to a device's and count the calls
// that draw: how much a view sent to the device, whatever the device does with it.
class DrawCounter {
public:
    // Copies the inner context's table of actions, then builds a context of its own with the same
    // renderer options and device part. The new actions carry `this` as their context, so the
    // counter must stay where it is while the list draws through it; that is why copying is
    // deleted.
    DrawCounter(DL::OL_Draw_Context* inner, DL::OL_Text_Context* text, bool draws_text = true)
        : m_inner(inner->actions()) {
        // Starts from the null device's table and replaces the entries listed below. An action
        // added to the device later needs a line here too, or it is neither passed on nor counted.
        DL::OL_Device_Actions actions = DL::null_device_actions();
        forward<&DL::OL_Device_Actions::draw_dc_dot>(actions);
        forward<&DL::OL_Device_Actions::draw_dc_polyline>(actions);
        forward<&DL::OL_Device_Actions::draw_dc_polymarker>(actions);
        forward<&DL::OL_Device_Actions::draw_dc_polytriangle>(actions);
        forward<&DL::OL_Device_Actions::draw_dc_polygon>(actions);
        forward<&DL::OL_Device_Actions::draw_dc_gouraud_polyline>(actions);
        forward<&DL::OL_Device_Actions::draw_dc_gouraud_polytriangle>(actions);
        forward<&DL::OL_Device_Actions::draw_dc_textured_polytriangle>(actions);
        forward<&DL::OL_Device_Actions::draw_dc_ellipse>(actions);
        forward<&DL::OL_Device_Actions::draw_dc_elliptical_arc>(actions);
        forward<&DL::OL_Device_Actions::draw_dc_image>(actions);
        m_context =
            DL::OL_Draw_Context::create(actions, inner->renderer_options(), inner->device_part());
        // Shares `m_calls` with the forwarded actions, so `calls()` is one total: 5 polylines and
        // 3 strings give 8. A failed allocation leaves null, which `ok()` reports.
        m_text = new (std::nothrow) CountingText(text, m_calls, draws_text);
    }
    ~DrawCounter() {
        if (m_context) {
            m_context->release();
        }
        if (m_text) {
            m_text->release();
        }
    }
    DrawCounter(const DrawCounter&) = delete;
    DrawCounter& operator=(const DrawCounter&) = delete;

    // False when memory ran out.
    bool ok() const { return m_context && m_text; }
    DL::OL_Draw_Context* context() const { return m_context; }
    DL::OL_Text_Context* text_context() const { return m_text; }
    long long calls() const { return m_calls.load(std::memory_order_relaxed); }

private:
    template <auto Member, typename Signature>
    struct Forwarder;

    // Takes the argument list from the action's own function type, so that one template serves all
    // the forwarded actions whatever their parameters.
    template <auto Member, typename... Args>
    struct Forwarder<Member, void(void*, DL::OL_Rendition*, Args...)> {
        // One instance for each of the action's two entries: `Clipped` is fixed at compile time
        // and picks the same entry of the inner action, so a call that came in clipped goes on
        // clipped.
        template <bool Clipped>
        static void call(void* context, DL::OL_Rendition* rendition, Args... args) {
            auto* counter = static_cast<DrawCounter*>(context);
            counter->m_calls.fetch_add(1, std::memory_order_relaxed);
            (counter->m_inner.*Member).entry(Clipped)(rendition, args...);
        }
    };

    // Fills one member of the table with the two forwarding functions. The types are deduced from
    // the member pointer, so an action whose function doesn't begin with a context and a rendition
    // fails to compile.
    template <auto Member>
    void forward(DL::OL_Device_Actions& actions) {
        using Action = std::remove_reference_t<decltype(actions.*Member)>;
        using Calls = Forwarder<Member, typename Action::Entry::Function>;
        actions.*Member = Action(this, &Calls::template call<false>, &Calls::template call<true>);
    }

    const DL::OL_Device_Actions m_inner;
    std::atomic<long long> m_calls{0};         // the pool's workers count too
    DL::OL_Draw_Context* m_context = nullptr;  // counted
    CountingText* m_text = nullptr;            // counted
};

// Draws the list through a device and its text context for as long as the scope lives, then
// puts back what the list had: the device drawn through goes away before the list does.
class DeviceScope {
public:
    // Reads the list's present contexts before replacing them. The references taken here keep both
    // alive until the destructor, whether or not the list holds on to them. The list is expected
    // to have a draw context already, as that one is retained without a test.
    DeviceScope(DL::DisplayList& list, DL::OL_Draw_Context* context, DL::OL_Text_Context* text)
        : m_list(list), m_previous(list.draw_context()), m_previousText(list.text_context()) {
        m_previous->retain();
        if (m_previousText) {
            m_previousText->retain();
        }
        m_list.set_draw_context(context);
        m_list.set_text_context(text);
    }
    // Puts the former contexts back first and gives up the references after, so the list is never
    // handed a context this scope has already let go of.
    ~DeviceScope() {
        m_list.set_draw_context(m_previous);
        m_list.set_text_context(m_previousText);
        m_previous->release();
        if (m_previousText) {
            m_previousText->release();
        }
    }
    DeviceScope(const DeviceScope&) = delete;
    DeviceScope& operator=(const DeviceScope&) = delete;

private:
    DL::DisplayList& m_list;
    DL::OL_Draw_Context* m_previous;      // counted while the scope lives
    DL::OL_Text_Context* m_previousText;  // counted while the scope lives; may be null
};

// Builds a JSON object with its names in the map's sorted order. `out` holds just the brace before
// the first member, so a size above 1 means a comma is due: counts of 2 for A and 1 for B give
// {"A": 2, "B": 1}.
std::string json_counts(const std::map<std::string, long>& counts) {
    std::string out = "{";
    for (const auto& [name, count] : counts) {
        out += (out.size() > 1 ? ", " : "") + json_string(name) + ": " + std::to_string(count);
    }
    return out + "}";
}

// The box of everything below the root; the whole default world for an empty list.
DL::Bounds extents_of(const DL::DisplayList& list) {
    // Starts from the empty box, which the groups' bounds then widen. It stays empty both without
    // a root and with a root that adds nothing, and both cases fall back to 0 to 1023 on each
    // axis.
    DL::Bounds box = DL::Bounds::empty();
    if (list.root_group()) {
        list.root_group()->add_bounds(box);
    }
    return box.is_empty() ? DL::Bounds(0, 0, 1023, 1023) : box;
}

std::string json_rgb(DL::OL_RGB32 color) {
    // The text takes 10 bytes with its two quotes and the final null, so 16 is enough: (250, 250,
    // 245) becomes "#fafaf5".
    char text[16];
    std::snprintf(text, sizeof text, "\"#%02x%02x%02x\"", color.red(), color.green(), color.blue());
    return text;
}

// The colour the drawable draws with: the list's rendition coloured by it, or a rendition of its
// own. None for a nested list without one, whose drawables bring their own colours.
std::string json_color(DL::Drawable& drawable, DL::DisplayList& list) {
    const bool nested = drawable.type() == &DL::DrawableDisplayList::_drawable_type_dummy;
    const DL::OL_Rendition* rendition =
        nested ? drawable.color.rendition() : drawable.rendition(list);
    if (!rendition) {
        return "null";
    }
    return json_rgb(rendition->current_color());
}

// Whether `drawable` shows a nested list that holds, at any depth, one of `wanted`; what each
// nested list holds is looked up once (a block is shown by many inserts).
bool shows_any(DL::Drawable& drawable, const std::unordered_set<const DL::Drawable*>& wanted,
               std::unordered_map<const DL::DisplayList*, bool>& known) {
    if (drawable.type() != &DL::DrawableDisplayList::_drawable_type_dummy) {
        return false;
    }
    DL::DisplayList* nested = static_cast<DL::DrawableDisplayList&>(drawable).display_list();
    if (!nested) {
        return false;
    }
    // The list is entered as false before its contents are walked, so a list that is reached again
    // from within itself gets an answer at once instead of recursing without end.
    const auto [entry, fresh] = known.try_emplace(nested, false);
    if (fresh) {
        for (DL::Drawable* inner : DisplayListIterator(nested)) {
            if (wanted.count(inner) > 0 || shows_any(*inner, wanted, known)) {
                known[nested] = true;
                break;
            }
        }
    }
    // Looked up again rather than read through `entry`: the recursion above may have added lists
    // to the map, and a rehash makes its iterators invalid.
    return known[nested];
}

bool overlaps(const DL::Drawable& drawable, const DL::Bounds& box) {
    DL::Bounds bounds = DL::Bounds::empty();
    drawable.add_bounds(bounds);
    return bounds.overlaps(box);
}

// The world box that a box of a view's pixels shows, widened to whole world units.
DL::Bounds world_of(const ViewBox& view, const DL::BoundsTemplate<DL::Coord>& pixels) {
    // Pixel 0 falls on `min` and pixel `side - 1` on `max`, so there are `side - 1` steps between
    // them. With world 0 to 1023 on 800 pixels, pixels 10 to 12 lie at about 12.8 to 15.4, which
    // the floor and ceiling below widen to 12 to 16. The `std::max` keeps an image one pixel wide
    // from dividing by zero.
    const auto along = [](double min, double max, int side, double pixel) {
        return min + (max - min) * pixel / std::max(1, side - 1);
    };
    // A pixel outside the image, as at the edge of a pick's tolerance, can land beyond the range
    // of a 32-bit coordinate. Clamping comes before the cast because converting a double that
    // doesn't fit an integer is undefined.
    const auto coordinate = [](double value) {
        return static_cast<DL::Coord>(std::clamp(value, -2147483648.0, 2147483647.0));
    };
    const DL::Bounds& w = view.world;
    return {coordinate(std::floor(along(w.min.x, w.max.x, view.width, pixels.min.x))),
            coordinate(std::floor(along(w.min.y, w.max.y, view.height, pixels.min.y))),
            coordinate(std::ceil(along(w.min.x, w.max.x, view.width, pixels.max.x))),
            coordinate(std::ceil(along(w.min.y, w.max.y, view.height, pixels.max.y)))};
}

// Gives bare members without braces, since `figures_json` places them in the middle of its own
// object. It walks the list, so it is called once, from the constructor, before another thread can
// be using the list.
std::string tree_figures_json(const DL::DisplayList& list) {
    const TreeFigures figures = gather_tree_figures(list);
    const ListFigures nested = figures_of(list);
    std::ostringstream out;
    out << "\"drawables\": " << figures.drawable_count()
        << ", \"classes\": " << json_counts(figures.drawables)
        << ", \"groups\": " << figures.group_count() << ", \"levels\": " << figures.levels
        << ", \"nested_lists\": " << nested.nested.size()
        << ", \"nested_instances\": " << nested.instances;
    return out.str();
}

}  // namespace

// The extents and figures are taken from `*m_list`, not from `list`, which has been moved from by
// then. This relies on `m_list` being declared ahead of them, as members are initialized in the
// order of their declaration.
ViewDocument::ViewDocument(std::unique_ptr<DL::DisplayList> list, std::string name)
    : m_list(std::move(list)),
      m_name(std::move(name)),
      m_extents(extents_of(*m_list)),
      m_treeFigures(tree_figures_json(*m_list)) {
    m_list->set_interrupt_callback(&ViewDocument::keep_drawing, this);
}

ViewDocument::~ViewDocument() {
    // `m_pool` is declared after `m_list` and so is destroyed before it. The list is parted from
    // the pool here so that it doesn't keep a pointer to a pool that is gone.
    m_list->set_multithread(nullptr);
}

// Holding the list means that no drawing is under way while the pool is exchanged. The old pool is
// detached before it is destroyed, and the new one is attached only if it really has threads;
// otherwise the list goes on drawing without one.
void ViewDocument::set_workers(int workers) {
    const ListUse use(*this);
    m_list->set_multithread(nullptr);
    m_pool.reset();
    if (workers <= 0) {
        return;
    }
    m_pool.reset(new DL::DisplayListMultithread(workers));
    if (m_pool && m_pool->thread_count() > 0) {
        m_pool->set_display_list(m_list.get());
        m_list->set_multithread(m_pool.get());
    }
}

// The list's interrupt callback: true lets the drawing go on. It stops for a newer view or for a
// waiting `ListUse`, and `draw_ticket` then finds out which of the two it was.
bool ViewDocument::keep_drawing(void* document) {
    auto* self = static_cast<ViewDocument*>(document);
    return self->m_drawingView == self->m_newestView.load(std::memory_order_relaxed) &&
           self->m_usersWaiting.load(std::memory_order_relaxed) == 0;
}

// Needs `m_lock`, as it changes the list. The screen box is inclusive, so 800 pixels become 0 to
// 799. The preparer comes last because it works from the scale that the two boxes set.
void ViewDocument::show(const ViewBox& view) {
    show_layers(view);
    m_list->set_world_bounds(view.world);
    m_list->set_screen_bounds({0, 0, view.width - 1, view.height - 1});
    if (m_prepareView) {
        m_prepareView(*m_list);
    }
}

// Takes both locks, `m_lock` first as `draw_ticket` does; taking them the other way round could
// deadlock. With both held, a reader of `m_layers` needs only one of them: `show_layers` runs
// under `m_lock`, `layers_json` under `m_stateLock`.
void ViewDocument::set_layers(std::vector<ViewLayer> layers) {
    const ListUse use(*this);
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_layers = std::move(layers);
}

// Takes only the state lock, so it doesn't wait for a drawing or stop one.
std::size_t ViewDocument::layer_count() {
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_layers.size();
}

void ViewDocument::show_layers(const ViewBox& view) {
    for (std::size_t i = 0; i < m_layers.size(); ++i) {
        ViewLayer& layer = m_layers[i];
        // The binary search is why `hidden_layers` has to be ascending. With 0 and 2 hidden, layer
        // 1 is shown even if the drawing has it off, since a view that gives its layers overrides
        // `off`.
        const bool visible = view.layers_given ? !std::binary_search(view.hidden_layers.begin(),
                                                                     view.hidden_layers.end(), i)
                                               : !layer.off;
        // Views with the same layers cost nothing here: drawables are touched only when their
        // layer changes. It follows that `visible` must match the real state of the drawables when
        // the layers are first handed in.
        if (visible == layer.visible) {
            continue;
        }
        for (DL::Drawable* drawable : layer.drawables) {
            if (visible) {
                drawable->unhide();
            } else {
                drawable->hide();
            }
        }
        layer.visible = visible;
    }
}

void ViewDocument::set_units(ViewUnits units) {
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_units = std::move(units);
}

void ViewDocument::set_entities(std::unordered_map<const DL::Drawable*, EntityDetails> entities) {
    const ListUse use(*this);
    m_entities = std::move(entities);
}

void ViewDocument::set_extents(const DL::Bounds& extents) {
    const ListUse use(*this);
    m_extents = extents;
}

void ViewDocument::set_view_preparer(std::function<void(const DL::DisplayList&)> prepare) {
    const ListUse use(*this);
    m_prepareView = std::move(prepare);
}

// The whole view, interruptibly; the pool's queue is drawn out before the device goes.
bool ViewDocument::draw_view() {
    // A list without a root counts as finished: there is nothing to draw, and an answer of false
    // would send `draw_ticket` round its loop again and again.
    DL::Group* root = m_list->root_group();
    const bool finished = !root || root->draw_bounded_interrupt(*m_list, m_list->world_bounds(),
                                                                m_list->visible_bounds());
    if (m_pool) {
        m_pool->WaitForAllThreads();
    }
    return finished;
}

RenderOutcome ViewDocument::render(const ViewBox& view, std::vector<unsigned char>& png,
                                   DrawFigures& figures) {
    // Raising the number before waiting for the lock is what stops an older drawing:
    // `keep_drawing` sees the change at its next call. A failed view adds to neither count below,
    // so the views asked for can exceed those drawn and superseded together.
    const std::uint64_t ticket = m_newestView.fetch_add(1, std::memory_order_relaxed) + 1;
    const RenderOutcome outcome = draw_ticket(ticket, view, png, figures);
    if (outcome == RenderOutcome::drawn) {
        m_viewsDrawn.fetch_add(1, std::memory_order_relaxed);
    } else if (outcome == RenderOutcome::superseded) {
        m_viewsSuperseded.fetch_add(1, std::memory_order_relaxed);
    }
    return outcome;
}

RenderOutcome ViewDocument::render_tile(const ViewBox& view, std::vector<unsigned char>& png,
                                        DrawFigures& figures) {
    return draw_tile(view, png, figures, true);
}

RenderOutcome ViewDocument::render_quick_tile(const ViewBox& view, std::vector<unsigned char>& png,
                                              DrawFigures& figures) {
    return draw_tile(view, png, figures, false);
}

RenderOutcome ViewDocument::draw_tile(const ViewBox& view, std::vector<unsigned char>& png,
                                      DrawFigures& figures, bool with_text) {
    // Borrows the newest view's number instead of taking a new one. If the last view was 8, tiles
    // asked for now carry 8 as well and leave each other and that view alone, until view 9 makes
    // them all stale.
    const RenderOutcome outcome =
        draw_ticket(m_newestView.load(std::memory_order_relaxed), view, png, figures, with_text);
    if (outcome == RenderOutcome::drawn) {
        m_tilesDrawn.fetch_add(1, std::memory_order_relaxed);
    }
    return outcome;
}

RenderOutcome ViewDocument::draw_ticket(std::uint64_t ticket, const ViewBox& view,
                                        std::vector<unsigned char>& png, DrawFigures& figures,
                                        bool with_text) {
    // Declared outside the loop because the finished picture is encoded after the loop has ended
    // and the lock is released.
    std::unique_ptr<DL::cairo::CairoDevice> device;
    std::unique_lock<std::mutex> lock(m_lock);
    const auto superseded = [this, ticket] {
        return ticket != m_newestView.load(std::memory_order_relaxed);
    };
    // Drawn again from the start, on a fresh picture, for as long as picks and layer switches
    // stop it.
    for (bool finished = false; !finished;) {
        // Waiting gives up `m_lock`, which lets the picks and layer switches in. The test is made
        // again each time it wakes, and a view that has become stale meanwhile leaves before a
        // device is made for it.
        m_quiet.wait(lock, [&] { return superseded() || m_usersWaiting.load() == 0; });
        if (superseded()) {
            return RenderOutcome::superseded;
        }
        device = std::make_unique<DL::cairo::CairoDevice>(view.width, view.height, kBackground);
        if (!device->ok()) {
            return RenderOutcome::failed;
        }
        // The order of these locals matters. They are destroyed in reverse at the end of each
        // round, so the list has its former contexts back before the counter, and then the text,
        // go away.
        DL::cairo::CairoText text(device.get());
        DrawCounter counter(device->context(), text.context(), with_text);
        if (!counter.ok()) {
            return RenderOutcome::failed;
        }
        // Set under `m_lock` before drawing starts: `keep_drawing` compares it with the newest
        // view and would stop the drawing at once if an older number were left here.
        m_drawingView = ticket;
        DeviceScope scope(*m_list, counter.context(), counter.text_context());
        show(view);
        // The clock starts after the wait for the lock and the setting up of the view. The time
        // includes the pool's work, as `draw_view` returns only when its queue is empty.
        const auto start = Clock::now();
        finished = draw_view();
        // Stored for a stopped round too, with `finished` false, so the page can see drawings that
        // were broken off.
        figures = {std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                   counter.calls(), finished};
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_lastDraw = figures;
    }
    // Encoding needs only the device, so the list is freed for the next drawing or pick first. A
    // picture completed just before a newer view came is still delivered.
    lock.unlock();
    return device->write_png(png) ? RenderOutcome::drawn : RenderOutcome::failed;
}

bool ViewDocument::paint_file(const ViewBox& view, const std::string& path, std::string& error) {
    DL::cairo::CairoDevice device(path, view.width, view.height, kBackground);
    if (!device.ok()) {
        error = device.error();
        return false;
    }
    {
        // Declared first and so destroyed last: the list has its own contexts back before another
        // thread can take it.
        const ListUse use(*this);
        DL::cairo::CairoText text(&device);
        DeviceScope scope(*m_list, device.context(), text.context());
        show(view);
        // The whole picture: views asked for meanwhile wait rather than stop it.
        m_list->set_interrupt_callback(nullptr, nullptr);
        m_list->draw();
        if (m_pool) {
            m_pool->WaitForAllThreads();
        }
        // Put back while the list is still held, so that the next view drawn can be interrupted
        // again.
        m_list->set_interrupt_callback(&ViewDocument::keep_drawing, this);
    }
    // Runs once the block above has closed, when the list no longer draws through this device and
    // other threads may use it.
    if (!device.finish()) {
        error = device.error();
        return false;
    }
    return true;
}

std::string ViewDocument::drawable_json(DL::Drawable& drawable, bool with_dump,
                                        DL::Drawable* shown_by) {
    DL::Bounds bounds = DL::Bounds::empty();
    drawable.add_bounds(bounds);
    std::ostringstream out;
    out << "{\"class\": " << json_string(class_name(drawable.type()))
        << ", \"color\": " << json_color(drawable, *m_list) << ", \"bounds\": " << json_box(bounds);
    if (with_dump) {
        std::ostringstream line;
        DL::DisplayListDebug debug{};
        drawable.dump(line, 0, debug);
        std::string text = line.str();
        // A dump ends its line for a text listing; the line end and trailing blanks are cut so
        // that the JSON string holds the line alone.
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
            text.pop_back();
        }
        out << ", \"dump\": " << json_string(text) << details_json(drawable, shown_by);
    }
    out << "}";
    return out.str();
}

// The pick may find a drawable deep in a nested list, so `shown_by` looks for what the top list
// shows of it in the pixels around the point: x 100 with tolerance 3 searches 97 to 103. If
// several instances qualify, the last in drawing order is the answer. If none does, the picked
// drawable answers for itself.
std::string ViewDocument::pick_json(const ViewBox& view, int x, int y, int tolerance) {
    const ListUse use(*this);
    show(view);
    DL::Drawable* picked = DL::cairo::pick(*m_list, x, y, tolerance);
    if (!picked) {
        return "{\"drawable\": null}";
    }
    const std::vector<DL::Drawable*> shown = shown_by(
        {picked}, world_of(view, {x - tolerance, y - tolerance, x + tolerance, y + tolerance}));
    DL::Drawable* answer = shown.empty() ? picked : shown.back();
    std::string json = drawable_json(*answer, true);
    if (answer != picked) {
        // Takes off the closing brace to add one more member, then closes the object again. This
        // relies on `drawable_json` ending in its brace.
        json.pop_back();
        json += ", \"inside\": " + drawable_json(*picked, true, answer) + "}";
    }
    return "{\"drawable\": " + json + "}";
}

std::string ViewDocument::pick_box_json(const ViewBox& view,
                                        const DL::BoundsTemplate<DL::Coord>& box, int listed) {
    const ListUse use(*this);
    show(view);
    // Counts, classes and the listing are taken from what the top list shows, not from the raw
    // picks: ten lines picked within one instance count as one drawable.
    const std::vector<DL::Drawable*> picked =
        shown_by(DL::cairo::pick_box(*m_list, box), world_of(view, box));
    std::map<std::string, long> classes;
    std::string drawables;
    for (std::size_t i = 0; i < picked.size(); ++i) {
        // Every drawable is counted by class, while only the first `listed` are written out, so
        // the totals stay complete when the listing is cut short.
        classes[class_name(picked[i]->type())] += 1;
        if (i < static_cast<std::size_t>(listed)) {
            drawables += (i > 0 ? ", " : "") + drawable_json(*picked[i], false);
        }
    }
    return "{\"count\": " + std::to_string(picked.size()) +
           ", \"classes\": " + json_counts(classes) + ", \"drawables\": [" + drawables + "]}";
}

std::vector<DL::Drawable*> ViewDocument::shown_by(const std::vector<DL::Drawable*>& picked,
                                                  const DL::Bounds& world) {
    // A nested list can be shown by many instances, and each of them holds the picked drawable.
    // The overlap test keeps those lying in the box, and it comes before the search through nested
    // lists because it is the cheaper one. Walking the top list rather than `picked` gives the
    // result in drawing order and names each instance once.
    const std::unordered_set<const DL::Drawable*> wanted(picked.begin(), picked.end());
    std::unordered_map<const DL::DisplayList*, bool> nested_shows;
    std::vector<DL::Drawable*> shown;
    for (DL::Drawable* drawable : DisplayListBoundedIterator(m_list.get(), world)) {
        if (wanted.count(drawable) > 0 ||
            (overlaps(*drawable, world) && shows_any(*drawable, wanted, nested_shows))) {
            shown.push_back(drawable);
        }
    }
    return shown;
}

DrawFigures ViewDocument::last_draw() {
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_lastDraw;
}

// Reads only what `m_stateLock` covers. The "visible" member therefore comes from the drawing's
// own `off` flag and not from `layer.visible`, which belongs to `m_lock` and follows whichever
// view was shown last.
std::string ViewDocument::layers_json() {
    std::lock_guard<std::mutex> guard(m_stateLock);
    std::string out = "[";
    for (const ViewLayer& layer : m_layers) {
        out += (out.size() > 1 ? ", " : "") + std::string("{\"name\": ") + json_string(layer.name) +
               ", \"color\": " + json_rgb(layer.color) +
               ", \"off\": " + (layer.off ? "true" : "false") +
               ", \"visible\": " + (!layer.off ? "true" : "false") +
               ", \"drawables\": " + std::to_string(layer.drawables.size()) + "}";
    }
    return out + "]";
}

// The tree's figures were made in the constructor, so the list isn't touched here and a long
// drawing doesn't delay the answer. `last_draw` and `layers_json` each take `m_stateLock`
// themselves; it isn't recursive, so it must not be held around them. The parts are read one after
// another and may differ by a drawing that ends in between.
std::string ViewDocument::figures_json() {
    const DrawFigures draw = last_draw();
    std::ostringstream out;
    out << "{\"name\": " << json_string(m_name) << ", \"extents\": " << json_box(extents()) << ", "
        << m_treeFigures << ", \"units\": " << units_json() << ", \"layers\": " << layers_json()
        << ", \"last_draw\": {\"milliseconds\": " << draw.milliseconds
        << ", \"device_calls\": " << draw.device_calls
        << ", \"finished\": " << (draw.finished ? "true" : "false")
        << "}, \"views\": {\"asked\": " << views_asked() << ", \"drawn\": " << views_drawn()
        << ", \"superseded\": " << views_superseded() << ", \"tiles\": " << tiles_drawn() << "}}";
    return out.str();
}

}  // namespace dltool::view
