// Draw contexts, their device parts and option tables.
#include "dl/draw_context.h"

#include <new>

namespace DL {

// Looks options up by name and creates draw contexts that hold a counted device part. The option
// table is searched from the front, and set_boolean() goes through find(), so setting a name again
// changes its entry instead of adding a second one. create() makes a device part when the caller
// passes none.
OL_Option* OL_Option_Table::find(const OL_String& name) {
    for (OL_Option& option : m_options) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

const OL_Option* OL_Option_Table::find(const OL_String& name) const {
    return const_cast<OL_Option_Table*>(this)->find(name);
}

void OL_Option_Table::set_boolean(const OL_String& name, bool value) {
    if (OL_Option* option = find(name)) {
        option->value = value;
    } else {
        m_options.push_back(OL_Option{name, value});
    }
}

void OL_Selector_Data::set_selection_key(const void* key, int part) {
    m_key = key;
    m_part = part;
}

OL_Selector_Data::~OL_Selector_Data() = default;

OL_Device_Part::~OL_Device_Part() = default;

OL_Draw_Context* OL_Draw_Context::create(const OL_Device_Actions& actions,
                                         const OL_Renderer_Options& options,
                                         OL_Device_Part* device_part) {
    OL_Ref<OL_Device_Part> part(device_part);
    if (!part) {
        part = OL_Ref<OL_Device_Part>::adopt(new (std::nothrow) OL_Device_Part());
        if (!part) {
            return nullptr;
        }
    }
    // The constructor stores the bare pointer without taking a reference. If this allocation
    // fails, part still owns its reference and gives it up on return.
    OL_Draw_Context* context = new (std::nothrow) OL_Draw_Context(actions, options, part.get());
    if (context) {
        part.leak();  // the context now holds this reference
    }
    return context;
}

OL_Draw_Context::OL_Draw_Context(const OL_Device_Actions& actions,
                                 const OL_Renderer_Options& options, OL_Device_Part* device_part)
    : m_actions(actions), m_options(options), m_devicePart(device_part) {}

OL_Draw_Context::~OL_Draw_Context() {
    // Gives back the reference that create() left to the context with leak().
    m_devicePart->release();
}

}  // namespace DL
