// The debug dump of a group tree: one line per group and drawable.
#include <cstdint>
#include <ostream>

#include "dl/display_list.h"
#include "dl/drawable.h"
#include "dl/group.h"

namespace DL {

namespace {

// Prints a group tree depth first, one indented line per group, and adds group and drawable totals
// to the caller's debug record as it goes. The counters are only ever added to here, so they must
// be set up before the dump starts.
const char* label_of(const Group& group) {
    switch (group.group_class()) {
        case GroupClass::interior:
            return "Group: level  ";
        case GroupClass::bottom:
            return "BottomGroup: level  ";
        case GroupClass::open:
            break;
    }
    return "*OpenBottomGroup*: level  ";
}

std::uintptr_t address_of(const void* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer);
}

}  // namespace

// Every group counts itself once, with the size of a group object.
void Group::dump_subtree(std::ostream& out, int indent, DisplayListDebug& debug) const {
    for (int i = 0; i < indent; ++i) {
        out << "    ";
    }
    // Addresses print in hex; the switch back to decimal keeps later levels and counts readable,
    // since the stream remembers its base.
    out << label_of(*this) << get_level() << ", this = " << std::hex << address_of(this)
        << ", sibling = " << address_of(sibling) << std::dec << '\n';
    debug.groups += 1;
    debug.group_bytes += static_cast<std::int32_t>(sizeof(OpenBottomGroup));
    // Subgroups come before the group's own drawables, both one step deeper: a root at indent 0
    // puts its children at 1 and theirs at 2.
    for (const Group* child = first_child(); child; child = child->sibling) {
        child->dump_subtree(out, indent + 1, debug);
    }
    for (Drawable* drawable = first_drawable(); drawable; drawable = drawable->next) {
        debug.drawables += 1;
        drawable->dump(out, indent + 1, debug);
    }
}

void DisplayList::dump(std::ostream& out, DisplayListDebug& debug) const {
    if (m_pRootGroup) {
        m_pRootGroup->dump_subtree(out, 0, debug);
    }
}

}  // namespace DL
