// The host device: its action table, renderer options and device part.
#pragma once

#include <string>
#include <vector>

#include "dl/export.h"
#include "dl/host_object.h"
#include "dl/host_types.h"

namespace DL {

class OL_Rendition;
struct OL_Image_Holder;

// One entry of a device action: a context word and the function it is passed back to.
template <typename Signature>
struct OL_Device_Entry;

template <typename... Args>
struct OL_Device_Entry<void(void*, OL_Rendition*, Args...)> {
    using Function = void(void*, OL_Rendition*, Args...);

    void* context;
    Function* function;

    void operator()(OL_Rendition* rendition, Args... args) const {
        function(context, rendition, args...);
    }

    static void ignore(void*, OL_Rendition*, Args...) {}
};

// A device action has an unclipped entry, called by draw_unclipped, and a clipped one, called
// by draw_clipped. A default action ignores its calls, so no entry is ever null.
template <typename Signature>
struct OL_Device_Action {
    using Entry = OL_Device_Entry<Signature>;

    Entry unclipped{nullptr, &Entry::ignore};
    Entry clipped{nullptr, &Entry::ignore};

    constexpr OL_Device_Action() = default;
    constexpr OL_Device_Action(void* context, Signature* unclipped_function,
                               Signature* clipped_function)
        : unclipped{context, unclipped_function}, clipped{context, clipped_function} {}

    const Entry& entry(bool clipped_entry) const { return clipped_entry ? clipped : unclipped; }
};

// Signatures of the actions; the arguments after the rendition are in device units.
using OL_Dot_Action = void(void* context, OL_Rendition* rendition, const OL_DCI_Point& point,
                           const OL_RGB32* color_override);
using OL_Points_Action = void(void* context, OL_Rendition* rendition, int count,
                              const OL_DCI_Point* points);
using OL_Polygon_Action = void(void* context, OL_Rendition* rendition, int count,
                               const OL_DCI_Point* points, int reserved);
using OL_Shaded_Action = void(void* context, OL_Rendition* rendition, int count,
                              const OL_DCI_Point* points, const OL_RGB32* colors);
using OL_Textured_Action = void(void* context, OL_Rendition* rendition, int count,
                                const OL_DCI_Point* points, const OL_RGB32* colors,
                                const OL_Texture_Triple* triples, int mode, const float* scalars,
                                const OL_Texture_Triple* extra_triples);
// Angles and tilt in radians; the radii travel as a device point.
using OL_Ellipse_Action = void(void* context, OL_Rendition* rendition, const OL_DCI_Point& center,
                               const OL_DCI_Point& radii, double start_angle, double end_angle,
                               double tilt, const OL_RGB32* color_override);
// `corner` is the device point of the image's least x and greatest y.
using OL_Image_Action = void(void* context, OL_Rendition* rendition, const OL_DCI_Point& corner,
                             const OL_Image_Holder* holder);

// Everything a device can be asked to draw. A device fills the slots it serves by name and
// leaves the rest ignoring their calls.
struct OL_Device_Actions {
    OL_Device_Action<OL_Dot_Action> draw_dc_dot;
    OL_Device_Action<OL_Points_Action> draw_dc_polyline;
    OL_Device_Action<OL_Points_Action> draw_dc_polymarker;
    OL_Device_Action<OL_Points_Action> draw_dc_polytriangle;
    OL_Device_Action<OL_Polygon_Action> draw_dc_polygon;
    OL_Device_Action<OL_Shaded_Action> draw_dc_gouraud_polyline;
    OL_Device_Action<OL_Shaded_Action> draw_dc_gouraud_polytriangle;
    OL_Device_Action<OL_Textured_Action> draw_dc_textured_polytriangle;
    OL_Device_Action<OL_Ellipse_Action> draw_dc_ellipse;
    OL_Device_Action<OL_Ellipse_Action> draw_dc_elliptical_arc;
    OL_Device_Action<OL_Image_Action> draw_dc_image;
};

// A table whose every action ignores its calls.
inline OL_Device_Actions null_device_actions() {
    return OL_Device_Actions{};
}

// What a device tells the traversals about the way it renders.
struct OL_Renderer_Options {
    // The device clips primitives to a complex clip itself, fast enough that the traversals
    // need not classify groups against it.
    bool supports_complex_clip = false;
};

// A host string, as the option table takes it.
class DL_EXPORT OL_String {
public:
    OL_String(const char* text) : m_text(text ? text : "") {}
    OL_String(std::string text) : m_text(std::move(text)) {}
    const std::string& text() const { return m_text; }
    friend bool operator==(const OL_String& a, const OL_String& b) { return a.m_text == b.m_text; }

private:
    std::string m_text;
};

// A named boolean device option.
struct OL_Option {
    OL_String name;
    bool value;
};

// The named boolean options of a device part ("Is Selector" and the device's own). It owns its
// options; find() answers a pointer into it that lives until the next set_boolean.
class DL_EXPORT OL_Option_Table {
public:
    // The option of that name, or null.
    OL_Option* find(const OL_String& name);
    const OL_Option* find(const OL_String& name) const;
    // Adds the option or changes its value.
    void set_boolean(const OL_String& name, bool value);

private:
    std::vector<OL_Option> m_options;
};

// What a selection device is told before each drawable draws for selection.
class DL_EXPORT OL_Selector_Data {
public:
    // `key` identifies the drawable about to draw; the library passes 0 as `part`.
    virtual void set_selection_key(const void* key, int part);
    const void* selection_key() const { return m_key; }
    int selection_part() const { return m_part; }

protected:
    virtual ~OL_Selector_Data();

private:
    const void* m_key = nullptr;
    int m_part = 0;
};

// The device part of a draw context: its options and, for a selection device, the selector
// the traversals give keys to (the boolean option "Is Selector" marks such a device).
class DL_EXPORT OL_Device_Part : public OL_Counted, public OL_Selector_Data {
public:
    OL_Device_Part() = default;
    OL_Option_Table& option_table() { return m_options; }
    const OL_Option_Table& option_table() const { return m_options; }

protected:
    ~OL_Device_Part() override;

private:
    OL_Option_Table m_options;
};

// A counted device context: the action table, renderer options and device part.
class DL_EXPORT OL_Draw_Context : public OL_Counted {
public:
    // Holds a reference to `device_part`; a null part gets a plain one of its own. Null when
    // memory runs out.
    static OL_Draw_Context* create(const OL_Device_Actions& actions,
                                   const OL_Renderer_Options& options, OL_Device_Part* device_part);

    const OL_Device_Actions& actions() const { return m_actions; }
    OL_Device_Actions& actions() { return m_actions; }
    const OL_Renderer_Options& renderer_options() const { return m_options; }
    OL_Renderer_Options& renderer_options() { return m_options; }
    OL_Device_Part* device_part() const { return m_devicePart; }

private:
    OL_Draw_Context(const OL_Device_Actions& actions, const OL_Renderer_Options& options,
                    OL_Device_Part* device_part);
    ~OL_Draw_Context() override;

    OL_Device_Actions m_actions;
    OL_Renderer_Options m_options;
    OL_Device_Part* m_devicePart;  // counted
};

}  // namespace DL
