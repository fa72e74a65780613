// What `dltool view` shows: one drawing, read once, drawn for each view a page asks for.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dl/display_list.h"
#include "dl/drawable_display_list.h"
#include "dl/multithread.h"

namespace dltool::view {

// The largest image side a view is drawn at, in pixels: a 4096 x 4096 image takes 64 MB.
inline constexpr int kMaxViewSide = 4096;

// A view: the world box shown on an image of `width` x `height` pixels. World (min.x, min.y)
// lies at the centre of pixel (0, 0) and world (max.x, max.y) at the centre of pixel
// (width - 1, height - 1), as the list maps its world box onto its screen box.
// A view also says which layers it hides, so that every page (each tab) keeps a layer state
// of its own: without `layers_given`, those off in the drawing itself.
struct ViewBox {
    DL::Bounds world;
    int width = 0;
    int height = 0;
    bool layers_given = false;
    std::vector<std::size_t> hidden_layers;  // ascending
};

// A layer of a drawing that the page can hide and show: the drawables drawn on it.
struct ViewLayer {
    std::string name;
    DL::OL_RGB32 color{0};
    bool off = false;                      // off or frozen in the drawing itself
    std::vector<DL::Drawable*> drawables;  // owned by the list
    bool visible = true;                   // as the list shows it now
};

// How the page tells list coordinates in the drawing's own units: a drawing point is
// (x / list_per_unit + origin_x, origin_y - y / list_per_unit) when `y_up`, else
// (x / list_per_unit + origin_x, y / list_per_unit + origin_y). A list file keeps no units: its
// coordinates are shown as they are, in "list units", y downward as on a device.
struct ViewUnits {
    std::string name = "list units";
    double list_per_unit = 1.0;
    double origin_x = 0.0;
    double origin_y = 0.0;
    bool y_up = false;
    double millimetres_per_unit = 0.0;  // 0: a unit of no known length
};

// What a drawable draws, as the drawing it was imported from names it.
struct EntityDetails {
    std::string kind;  // LINE, CIRCLE, INSERT, TEXT ...
    std::string layer;
    std::string block;     // the block an INSERT shows
    std::string linetype;  // empty: none named
    int weight = 0;        // hundredths of a millimetre
    // The entity's own geometry as the JSON members of a pick ("points", "centre" ...), in
    // list coordinates, where its drawable holds other points; empty: the drawable's serve.
    std::string geometry;
};

// The picture formats a view is exported in.
enum class ExportFormat { png, svg, pdf };

// How the last drawing of a view went.
struct DrawFigures {
    double milliseconds = 0.0;   // from the start of the traversal to the last device call
    long long device_calls = 0;  // what the drawables sent to the device
    bool finished = false;       // false: a newer view stopped it
};

enum class RenderOutcome {
    drawn,       // the PNG is ready
    superseded,  // a newer view was asked for before this one was drawn
    failed,      // no image of that size could be made or encoded
};

// The drawing a viewer shows and the one lock that every use of its list takes: the list is
// drawn by one thread at a time. A view asked for while another is drawn stops that drawing
// through the list's interrupt callback, so fast panning never waits for stale pictures. A
// pick or a layer switch asked for during a drawing stops it too, and the drawing starts
// again once they are answered: they never wait for a long drawing. The figures take no lock
// of the list at all.
class ViewDocument {
public:
    // A document over a list read or made by the caller; `name` is what the page shows as the
    // drawing's name.
    ViewDocument(std::unique_ptr<DL::DisplayList> list, std::string name);
    ~ViewDocument();
    ViewDocument(const ViewDocument&) = delete;
    ViewDocument& operator=(const ViewDocument&) = delete;

    // Draws `view` into a PNG appended to `png`, telling in `figures` how the drawing went.
    // Every call is a newer view than all calls before it: one still drawing when this one is
    // asked for stops and answers superseded.
    RenderOutcome render(const ViewBox& view, std::vector<unsigned char>& png,
                         DrawFigures& figures);
    // The same for a tile of a view: it stops no other drawing, tiles being asked for many at
    // a time, and only a newer view (not a tile) stops it.
    RenderOutcome render_tile(const ViewBox& view, std::vector<unsigned char>& png,
                              DrawFigures& figures);
    // A tile for a quick picture while the exact ones are drawn: the texts are left out,
    // which take most of the time of a large drawing's whole view.
    RenderOutcome render_quick_tile(const ViewBox& view, std::vector<unsigned char>& png,
                                    DrawFigures& figures);

    // The drawing's layers, which the page lists with check boxes; each view shows those its
    // page has on (through the drawables' hidden forms).
    void set_layers(std::vector<ViewLayer> layers);
    std::size_t layer_count();
    // The units the page shows coordinates in.
    void set_units(ViewUnits units);
    // What each drawable of the list draws, for the picks' answers.
    void set_entities(std::unordered_map<const DL::Drawable*, EntityDetails> entities);
    // The box a fitted view shows, in place of everything the list holds (which includes
    // drawables hidden from the start).
    void set_extents(const DL::Bounds& extents);
    // Called with the list before each view is drawn or picked from, once the list shows the
    // view: what the drawables need to know of the scale (line weights of an imported drawing).
    void set_view_preparer(std::function<void(const DL::DisplayList&)> prepare);

    // Draws with a pool of `workers` drawing threads (0: none). Off by default: the Cairo
    // device paints one action at a time, so the workers would only wait for each other.
    void set_workers(int workers);

    // The drawable under pixel (x, y) of `view`, or the one drawn last within `tolerance`
    // pixels of it, as JSON: {"drawable": null} or its class, colour, bounds and dump line. A
    // drawable of a nested list is answered by the instance that shows it, with the drawable
    // itself "inside".
    std::string pick_json(const ViewBox& view, int x, int y, int tolerance);
    // Every drawable showing a pixel of the box of `view`'s pixels, as JSON: how many, how many
    // of each class, and the first `listed` of them in drawing order; nested instances stand
    // for what they show.
    std::string pick_box_json(const ViewBox& view, const DL::BoundsTemplate<DL::Coord>& box,
                              int listed);

    // The texts whose string holds `needle` (ASCII letters in either case), those of nested
    // lists included, as JSON: how many, and the first `listed` with their strings and bounds in
    // the list's coordinates, in drawing order.
    std::string find_texts_json(std::string_view needle, int listed);

    // Paints `view` into a picture of `format` through the device the render command paints
    // with (vectors in SVG and PDF), appended to `bytes`. False, with `error` telling why,
    // when the picture could not be made.
    bool export_view(const ViewBox& view, ExportFormat format, std::string& bytes,
                     std::string& error);

    // The drawing's figures as JSON: its name and extents, drawables by class, groups, depth,
    // nested lists, its layers, and how the last drawing went.
    std::string figures_json();

    // The box of everything the drawing holds (the world box of a "fit" view).
    const DL::Bounds& extents() const { return m_extents; }
    DrawFigures last_draw();
    // Views asked for so far, and of those the ones drawn and the ones a newer view stopped
    // or skipped.
    std::uint64_t views_asked() const { return m_newestView.load(std::memory_order_relaxed); }
    std::uint64_t views_drawn() const { return m_viewsDrawn.load(std::memory_order_relaxed); }
    std::uint64_t views_superseded() const {
        return m_viewsSuperseded.load(std::memory_order_relaxed);
    }
    std::uint64_t tiles_drawn() const { return m_tilesDrawn.load(std::memory_order_relaxed); }

private:
    class ListUse;

    static bool keep_drawing(void* document);
    // Maps the view's world box onto its image and shows the view's layers.
    void show(const ViewBox& view);
    std::string layers_json();
    void show_layers(const ViewBox& view);
    std::string units_json();
    // Paints `view` whole into the picture file `path` (its format by its extension); false,
    // with `error` telling why, when it could not.
    bool paint_file(const ViewBox& view, const std::string& path, std::string& error);
    // What the top list shows of `picked` within `world`, in drawing order: a picked drawable
    // of the list itself, or the nested instance that shows a picked drawable of a nested list
    // (whose bounds are the nested list's own). Under m_lock.
    std::vector<DL::Drawable*> shown_by(const std::vector<DL::Drawable*>& picked,
                                        const DL::Bounds& world);
    // A drawable as JSON, under m_lock.
    // With the dump go the details: what it draws and where, in the top list's coordinates
    // through `shown_by`, the instance of the top list that shows it (null for one of the top
    // list itself).
    std::string drawable_json(DL::Drawable& drawable, bool with_dump,
                              DL::Drawable* shown_by = nullptr);
    // What a picked drawable is and where it lies, as JSON members after a comma: the entity
    // it draws, its string, and its points. Under m_lock.
    std::string details_json(DL::Drawable& drawable, DL::Drawable* shown_by);
    bool draw_view();
    RenderOutcome draw_tile(const ViewBox& view, std::vector<unsigned char>& png,
                            DrawFigures& figures, bool with_text);
    RenderOutcome draw_ticket(std::uint64_t ticket, const ViewBox& view,
                              std::vector<unsigned char>& png, DrawFigures& figures,
                              bool with_text = true);

    std::unique_ptr<DL::DisplayList> m_list;
    std::string m_name;
    DL::Bounds m_extents;       // set before serving
    std::string m_treeFigures;  // the JSON members of the tree's shape, gathered once

    std::mutex m_lock;  // held by whatever uses m_list
    // Picks and layer switches waiting for m_lock: while there are any, a drawing stops and
    // waits on m_quiet before it starts again.
    std::atomic<int> m_usersWaiting{0};
    std::condition_variable m_quiet;
    std::unique_ptr<DL::DisplayListMultithread> m_pool;
    std::atomic<std::uint64_t> m_newestView{0};  // the last view asked for
    std::uint64_t m_drawingView = 0;             // the view being drawn, under m_lock
    // The layers: which of them the list shows now under m_lock, the rest under m_stateLock.
    std::vector<ViewLayer> m_layers;
    std::mutex m_stateLock;  // held for what the figures tell, never for long
    DrawFigures m_lastDraw;  // under m_stateLock
    ViewUnits m_units;       // under m_stateLock
    std::unordered_map<const DL::Drawable*, EntityDetails> m_entities;  // set before serving
    std::function<void(const DL::DisplayList&)> m_prepareView;
    std::atomic<std::uint64_t> m_viewsDrawn{0};
    std::atomic<std::uint64_t> m_viewsSuperseded{0};
    std::atomic<std::uint64_t> m_tilesDrawn{0};
};

// The list held for a pick, a search or an export: a drawing under way stops for it, and
// waits until it is done.
class ViewDocument::ListUse {
public:
    explicit ListUse(ViewDocument& document) : m_document(document) {
        m_document.m_usersWaiting.fetch_add(1);
        m_lock = std::unique_lock<std::mutex>(m_document.m_lock);
    }
    ~ListUse() {
        // Counted down under the lock, so that a drawing waiting on m_quiet cannot miss it.
        m_document.m_usersWaiting.fetch_sub(1);
        m_lock.unlock();
        m_document.m_quiet.notify_all();
    }
    ListUse(const ListUse&) = delete;
    ListUse& operator=(const ListUse&) = delete;

private:
    ViewDocument& m_document;
    std::unique_lock<std::mutex> m_lock;
};

}  // namespace dltool::view
