// Importing DXF drawings into display lists.
//
//     DL::dxf::Importer importer;
//     DL::DisplayList list(setup);
//     const DL::dxf::ImportReport report = importer.import_file("part.dxf", list);
//     if (!report.ok) { std::cerr << report.error << "\n"; }
//     importer.palette().set_view(list);   // line weights for the list's current scale
//     list.draw();
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dl/display_list.h"
#include "dl/drawable_display_list.h"
#include "dl/dxf/palette.h"
#include "dl/export.h"
#include "dl/list_io.h"

namespace DL::dxf {

class Advances;
class MeasuredAdvances;

struct ImportOptions {
    // List units per millimetre as a power of ten, 10^(unit_exponent - 2); below 0 it is chosen
    // from the drawing's extents, as fine as the 32-bit plane allows. Drawings that are to be
    // shown side by side in one list are imported with one unit.
    int unit_exponent = -1;
    // For a viewer: entities on layers off or frozen are drawn as well, hidden, and listed with
    // their layer, so that they can be shown; the extents stay those of what is shown.
    bool keep_hidden_layers = false;
    // For a viewer: the report tells, for every drawable added to the list, the entity it
    // draws (ImportReport::entities).
    bool describe_entities = false;
};

// The geometry that defines an entity, in list coordinates, where the drawable that draws it
// holds other points: the dashes of a line type, the filled strip of a polyline with widths,
// the points along a circle drawn solid because its dashes were too fine.
struct EntityGeometry {
    enum class Form {
        none,  // the drawable's own points are the entity's
        path,  // a line or a polyline: its vertices (bulges left out)
        conic  // a circle, an arc, an ellipse or an elliptical arc
    };
    Form form = Form::none;
    std::vector<PointTemplate<double>> vertices;  // path: in order; a LINE's two ends
    bool closed = false;                          // path: the last vertex joins the first
    PointTemplate<double> centre;                 // conic
    PointTemplate<double> radii;                  // conic: along its own axes; a circle's are equal
    double tilt = 0.0;   // conic: its first axis, radians from the list's x axis
    bool whole = false;  // conic: a whole circle or ellipse; otherwise an arc from `start` to `end`
    PointTemplate<double> start;
    PointTemplate<double> middle;  // halfway along the arc
    PointTemplate<double> end;
};

// The entity a drawable of the list draws, as the file names it.
struct DrawnEntity {
    Drawable* drawable;    // owned by the list
    std::string kind;      // the DXF entity name: LINE, LWPOLYLINE, INSERT, TEXT ...
    std::string layer;     // as the file spells it
    std::string block;     // the block an INSERT shows; empty for other entities
    std::string linetype;  // BYLAYER resolved; empty when neither entity nor layer names one
    int weight = 0;        // hundredths of a millimetre, BYLAYER and BYBLOCK resolved
    EntityGeometry geometry;
};

// A layer of the drawing and the drawables of the list that were drawn on it (nested
// instances count on the layer of their insert), so that a viewer can hide and show it.
struct Layer {
    std::string name;
    OL_RGB32 color{0};
    bool off = false;                  // off or frozen: nothing of it was drawn
    std::vector<Drawable*> drawables;  // owned by the list
};

// What an import did. Every entity of the file is either drawn or counted in not_drawn, by
// kind and reason, so entities_drawn plus the counts of not_drawn is entities_read.
struct ImportReport {
    bool ok = false;
    std::string error;  // why the drawing was refused, naming the line or byte
    // Where reading stopped: the line of a text file, 1 for the first (0 when none), or the
    // byte offset in a binary file (-1 when none).
    long error_line = 0;
    long error_offset = -1;

    long entities_read = 0;
    long entities_drawn = 0;
    std::map<std::string, long> not_drawn;
    // Entities of a line type other than continuous, drawn solid, by line type.
    std::map<std::string, long> drawn_solid;
    // Pattern hatches, drawn as the parallel lines of their pattern (known patterns by name,
    // 45-degree lines otherwise), by pattern.
    std::map<std::string, long> hatch_patterns;

    long drawables = 0;          // added to the list and to nested lists
    long drawables_refused = 0;  // that the list would not take (outside its root box)
    long nested_lists = 0;       // one per block shown through nested instances
    long nested_instances = 0;   // inserts shown as nested lists
    long flattened_inserts = 0;  // inserts drawn into the list that holds them

    // List coordinates = ((x - origin x) scale, (origin y - y) scale): y grows downward in the
    // list, as on a device.
    int unit_exponent = 0;  // list units per millimetre = 10^(unit_exponent - 2)
    double scale = 0.0;     // list units per drawing unit
    double origin_x = 0.0;  // drawing point at list (0, 0)
    double origin_y = 0.0;
    double millimetres_per_unit = 1.0;  // from the drawing's $INSUNITS (unitless: millimetres)
    Bounds extents = Bounds::empty();   // of what was drawn, in list coordinates

    std::vector<Layer> layers;
    // With ImportOptions::describe_entities, in the order the drawables were added.
    std::vector<DrawnEntity> entities;
};

// Reads DXF drawings (text or binary, R12 to R2018) and turns them into drawables of a display
// list: lines, polylines (bulges as arcs), circles, arcs, ellipses, points, solids and faces,
// splines, hatches, texts and block inserts (nested lists, one per block), in the colours and line
// weights of the drawing. Drawables draw with renditions of the importer's palette, so the
// importer must outlive the lists it filled. Nothing is added to the list until the whole
// drawing is read and built, so a refused file (with the line where reading stopped) leaves the
// list as it was. Import on one thread at a time per importer.
class DL_EXPORT Importer {
public:
    Importer();
    ~Importer();
    Importer(const Importer&) = delete;
    Importer& operator=(const Importer&) = delete;

    ImportReport import_file(const std::string& path, DisplayList& list,
                             const ImportOptions& options = {});
    ImportReport import_text(std::string_view text, DisplayList& list,
                             const ImportOptions& options = {});

    Palette& palette() { return m_palette; }

    // Texts are laid out (wrapped, aligned, spanned) by the advances of their faces that
    // `context` measures, or, without one, that the text context of the list a drawing is read
    // into measures; with neither, by an average advance. Null forgets the context.
    void measure_texts_with(OL_Text_Context* context);

private:
    // A drawing whose file lies in `directory` (empty: not known), where the images it refers
    // to are looked for.
    ImportReport import_drawing(std::string_view text, DisplayList& list,
                                const ImportOptions& options, const std::string& directory);
    Advances& advances_for(OL_Text_Context* list_context, Advances& otherwise);

    Palette m_palette;
    OL_Ref<OL_Text_Context> m_measuring;
    // The advances measured so far, kept from one import to the next for the one context.
    std::unique_ptr<MeasuredAdvances> m_advances;
};

// One write or one read of lists that hold imported drawables: its callbacks give the
// palette's rendition indices and make the importer's own records (solid hatches, block
// instances) and texts. A block's list is written once, with the first of its instances, and the
// instances after it refer to it; so each write and each read takes a session of its own:
//
//     DL::dxf::StreamSession session(importer.palette());
//     DL::write_list_to_file(list, "part.dl", session.callbacks());
class DL_EXPORT StreamSession {
public:
    explicit StreamSession(Palette& palette);
    ~StreamSession();
    StreamSession(const StreamSession&) = delete;
    StreamSession& operator=(const StreamSession&) = delete;

    const StreamCallbacks& callbacks() const { return m_callbacks; }

    struct State;
    State& state() { return *m_state; }

private:
    StreamCallbacks m_callbacks;
    std::unique_ptr<State> m_state;
};

// A nested instance of `list` (a share of it) within `bounds`, at `scale` and `offset`, that a
// StreamSession writes with the list and reads back: how a client lays out imported drawings
// in a list of its own that reopens. Null when memory runs out.
DL_EXPORT DrawableDisplayList* new_instance(DisplayList* list, const Bounds& bounds,
                                            const PointTemplate<double>& scale,
                                            const PointTemplate<double>& offset);

// Hides (or shows again) every drawable of a layer.
DL_EXPORT void set_layer_visible(Layer& layer, bool visible);

}  // namespace DL::dxf
