// What the reader keeps of a DXF drawing: layers, blocks and their entities, in drawing
// coordinates, before anything becomes a drawable.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "geometry_p.h"
#include "lettering_p.h"
#include "linetypes_p.h"

namespace DL::dxf {

// DXF colour numbers with a meaning of their own.
inline constexpr int kColorByBlock = 0;
inline constexpr int kColorByLayer = 256;
// DXF line weights with a meaning of their own.
inline constexpr int kWeightByLayer = -1;
inline constexpr int kWeightByBlock = -2;
inline constexpr int kWeightDefault = -3;

// How an entity is drawn: its layer, colour, line weight and line type as the file gives them,
// BYLAYER and BYBLOCK still unresolved.
struct Look {
    std::string layer;
    int color = kColorByLayer;  // ACI number, 0 BYBLOCK, 256 BYLAYER
    int true_color = -1;        // 0xRRGGBB, or -1 when the entity has none
    int weight = kWeightByLayer;
    std::string linetype;
    double linetype_scale = -1.0;  // group 48; below zero when the entity gives none
};

struct LayerEntry {
    std::string name;
    int color = 7;
    int true_color = -1;
    int weight = kWeightDefault;
    std::string linetype;
    bool off = false;
    bool frozen = false;
};

// One piece of a polyline: the segment from a vertex to the next, straight or an arc.
// The widths are those of the segment that starts at the vertex, in drawing units; a segment
// with either width above zero is drawn as a filled area.
struct Vertex {
    Vec at;
    double bulge = 0.0;
    double start_width = 0.0;
    double end_width = 0.0;
};

struct HatchLoop {
    std::vector<Vec> points;  // the closed outline, the closing point not repeated
    // Edges as read, in any order and either direction, until they are chained into points.
    std::vector<std::vector<Vec>> edges;
    bool complete = true;  // false when an edge could not be followed (a spline edge)
};

// A family of parallel lines of a hatch pattern, in drawing coordinates: the line through
// `base` at `angle` (radians) and its copies moved by every multiple of `offset`, dashed
// from where each copy passes its base point (no dashes: solid).
struct PatternLine {
    double angle = 0.0;
    Vec base;
    Vec offset;
    DashPattern dashes;
};

// A gradient fill: its two colours (each an ACI number and a true colour, -1 where not
// given), the direction of its change and its kind by name (LINEAR, CYLINDER ...).
struct Gradient {
    bool on = false;
    std::string name;
    double angle = 0.0;  // radians
    int aci[2] = {7, 7};
    int rgb[2] = {-1, -1};
    bool one_color = false;  // the second colour is the first tinted
    double tint = 0.0;       // towards white from 0 to 1
};

struct Placement {
    std::string block;
    Vec at;
    double scale_x = 1.0;
    double scale_y = 1.0;
    double angle = 0.0;  // radians
    int columns = 1;
    int rows = 1;
    double column_spacing = 0.0;
    double row_spacing = 0.0;
};

enum class Shape {
    path,    // vertices with bulges; closed or open
    conic,   // circle, arc, ellipse or elliptical arc
    points,  // one point
    strip,   // a triangle strip (solids, traces, faces)
    curve,   // a flattened spline: points
    hatch,   // solid fill of loops
    insert,
    text,
    image,     // a raster image: corner, one pixel's u and v, and the size in pixels
    lines,     // separate open runs of points: the edges of a face, the lines of a multiline
    infinite,  // a line through a point in a direction, both ways or (a ray) one way only
};

// An entity as read, with the outcome of drawing it.
struct Entity {
    std::string kind;  // the DXF entity name
    Look look;
    Shape shape = Shape::path;
    Affine ocs;  // from the entity's own coordinates to the drawing's (a mirror for -Z)

    std::vector<Vertex> vertices;        // path, points, strip, curve; infinite: point, direction
    std::vector<std::vector<Vec>> runs;  // lines
    bool ray = false;                    // infinite: one way only
    std::string image;                   // the handle of an image's definition
    bool closed = false;
    Conic conic;
    std::vector<HatchLoop> loops;
    bool solid_fill = true;
    std::string pattern;  // of a pattern fill
    double pattern_scale = 1.0;
    double pattern_angle = 0.0;              // radians
    std::vector<PatternLine> pattern_lines;  // as the file defines them, if it does
    Gradient gradient;
    Placement placement;
    Lettering lettering;
    std::string style;  // the text style of a text

    // Why the entity is never drawn, from what the file says of it (paper space, a mesh, text
    // that has no drawable); empty for an entity that can be drawn.
    std::string reason;
    // Set once drawn; otherwise `missed` says why it was not (its layer was off, its block
    // unknown ...). Both are counted under "KIND: reason".
    mutable bool drawn = false;
    mutable std::string missed;
};

struct Block {
    std::string name;
    Vec base;
    std::vector<Entity> entities;
    bool paper_space = false;
};

// Layer, block and line type names are compared without regard to case.
inline std::string upper_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

struct Model {
    std::map<std::string, LayerEntry> layers;
    std::map<std::string, std::string> styles;     // text style name to face name
    std::map<std::string, DashPattern> linetypes;  // by upper case name, as the file defines them
    std::map<std::string, Block> blocks;
    Block entities;  // model space
    int insunits = 0;
    double linetype_scale = 1.0;         // $LTSCALE, of every pattern
    double entity_linetype_scale = 1.0;  // $CELTSCALE, of entities that give no scale of their own
    bool metric = false;                 // $MEASUREMENT: patterns not defined are taken in mm
    long entities_read = 0;
    std::map<std::string, std::string> image_files;  // by the handle of their definition
    std::string directory;  // where the drawing's file lies; empty when it was given as text
};

}  // namespace DL::dxf
