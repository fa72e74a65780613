// Names of the library's drawable classes, for reports and tools.
#include "dl/areas.h"
#include "dl/dot.h"
#include "dl/drawable.h"
#include "dl/drawable_display_list.h"
#include "dl/ellipses.h"
#include "dl/image.h"
#include "dl/lines.h"
#include "dl/points.h"
#include "dl/text.h"
#include "drawables/drawable_classes_p.h"

namespace DL {

// Finds the name of a drawable class from the address its type() returns, by searching a static
// table built from the rows of DL_DRAWABLE_CLASSES; an address not in the table, such as a client
// class's, gives null.
const char* class_name(const void* type) {
    struct Named {
        const void* type;
        const char* name;
    };
#define DL_NAMED(Class, ...) {&Class::_drawable_type_dummy, DrawableRow<Class>::name},
    static const Named names[] = {DL_DRAWABLE_CLASSES(DL_NAMED)};
#undef DL_NAMED
    for (const Named& entry : names) {
        if (entry.type == type) {
            return entry.name;
        }
    }
    return nullptr;
}

}  // namespace DL
