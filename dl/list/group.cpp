// Group nodes: allocation, what a group currently is, and the operations every class shares.
#include "dl/group.h"

#include "dl/display_list.h"
#include "dl/drawable.h"
#include "dl/heap.h"
#include "list/child_index_p.h"
#include "list/group_arena_p.h"

namespace DL {

namespace {

// A group on a heap is preceded by its header, which keeps the group on the heap's 16-byte
// alignment.
using HeapNodeHeader = GroupMemoryHeader;
static_assert(sizeof(HeapNodeHeader) == 16);

void* heap_node(std::size_t size, OlvaneHeap* heap) noexcept {
    auto* block =
        static_cast<HeapNodeHeader*>(OX_AllocateMemory(sizeof(HeapNodeHeader) + size, heap));
    if (!block) {
        return nullptr;
    }
    *block = {nullptr, nullptr};
    return block + 1;
}

HeapNodeHeader* heap_header_of(const void* node) noexcept {
    return const_cast<HeapNodeHeader*>(static_cast<const HeapNodeHeader*>(node)) - 1;
}

void release_heap_node(void* node) noexcept {
    if (node) {
        OX_ReleaseMemory(heap_header_of(node));
    }
}

}  // namespace

void* Group::operator new(std::size_t size) noexcept {
    return heap_node(size, nullptr);
}

void* Group::operator new(std::size_t size, OlvaneHeap* heap) noexcept {
    return heap_node(size, heap);
}

void* Group::operator new(std::size_t size, DisplayList& list) noexcept {
    return size <= GroupArena::kSlotBytes ? allocate_node(list) : nullptr;
}

void Group::operator delete(Group* group, std::destroying_delete_t) noexcept {
    const bool in_arena = group->m_in_arena;
    static_cast<OpenBottomGroup*>(group)->~OpenBottomGroup();
    if (in_arena) {
        GroupArena::release_slot(group);
    } else {
        release_heap_node(group);
    }
}

void Group::operator delete(void* block, DisplayList& list) noexcept {
    release_node(&list, block);
}

void* Group::allocate_node(DisplayList& list) noexcept {
    if (list.m_pGroupArena) {
        return list.m_pGroupArena->allocate();
    }
    return heap_node(sizeof(OpenBottomGroup), list.m_pHeap);
}

// A group made with the heap overloads of operator new lives on a heap whatever its list.
GroupArena* Group::arena_holding(const DisplayList* list, const void* memory) noexcept {
    GroupArena* arena = list ? list->m_pGroupArena : nullptr;
    return arena && arena->owns(memory) ? arena : nullptr;
}

void Group::release_node(const DisplayList* list, void* memory) noexcept {
    if (GroupArena* arena = arena_holding(list, memory)) {
        arena->release(memory);
    } else {
        release_heap_node(memory);
    }
}

void Group::belong_to(DisplayList& list) noexcept {
    m_in_arena = list.m_pGroupArena && list.m_pGroupArena->owns_soon(this);
    if (!m_in_arena) {
        heap_header_of(this)->list = &list;
    }
}

std::size_t Group::node_bytes() const {
    if (m_in_arena) {
        return GroupArena::kSlotBytes;
    }
    // A heap block this small carries no header of its own: its span names its heap.
    return (sizeof(HeapNodeHeader) + sizeof(OpenBottomGroup) + 15) / 16 * 16;
}

void Group::operator delete(void* block) noexcept {
    release_heap_node(block);
}

void Group::operator delete(void* block, OlvaneHeap*) noexcept {
    release_heap_node(block);
}

namespace {

void delete_drawables(Drawable* drawable) {
    while (drawable) {
        Drawable* following = drawable->next;
        delete drawable;
        drawable = following;
    }
}

}  // namespace

Group::~Group() = default;

// Every node is made as an OpenBottomGroup, so this destructor runs first for every class of
// group, while the node is still whole.
OpenBottomGroup::~OpenBottomGroup() {
    let_go_of_designations();
    if (group_class() == GroupClass::interior) {
        for (Group* child = first; child;) {
            Group* following = child->sibling;
            delete child;
            child = following;
        }
        drop_index();
        return;
    }
    delete_drawables(first_item);
}

// The list keeps designating its last open group after that group closed (and the client may
// make any group the follow group), so a group of any class may be designated as it goes. A
// group of a tree being built elsewhere (a stream being read) is designated by nothing.
void OpenBottomGroup::let_go_of_designations() {
    DisplayList& owner = *display_list();
    if (owner.m_pOpenGroup == this) {
        owner.set_open_group(nullptr);
        owner.m_cOpenDrawables = 0;
    }
    if (owner.m_pFollowGroup == this) {
        owner.m_pFollowGroup = nullptr;
    }
}

bool Group::contains_drawables() const {
    return m_class != GroupClass::interior;
}

bool Group::is_open() const {
    return m_class == GroupClass::open;
}

void Group::assert_valid() const {
    switch (m_class) {
        case GroupClass::interior:
            for (const Group* child = first; child; child = child->sibling) {
                child->assert_valid();
            }
            break;
        case GroupClass::open:
            for (const Drawable* drawable = first_item; drawable && drawable != last_item;) {
                drawable = drawable->next;
            }
            break;
        case GroupClass::bottom:
            break;
    }
}

void Group::add_bounds(Bounds& box) const {
    if (m_class == GroupClass::interior) {
        for (const Group* child = first; child; child = child->sibling) {
            child->add_bounds(box);
        }
        return;
    }
    for (const Drawable* drawable = first_item; drawable; drawable = drawable->next) {
        drawable->add_bounds(box);
    }
}

int Group::get_level() const {
    return m_class == GroupClass::open ? display_list()->m_openLevel : level;
}

void Group::unhide() {
    m_hidden = false;
}

void Group::hide() {
    m_hidden = true;
}

bool Group::is_hidden() const {
    return m_hidden;
}

void Group::become(GroupClass new_class) {
    level = static_cast<std::int8_t>(get_level());
    m_class = new_class;
}

Group* Group::empty_child_notify(Group* child) {
    if (m_class != GroupClass::interior) {
        return nullptr;  // a bottom group's links are drawables: no group is its child
    }
    Group* group = this;
    for (;;) {
        Group* previous = nullptr;
        if (const ChildIndex* index = group->child_index()) {
            if (!index->holds(*child)) {
                return nullptr;
            }
            previous = index->previous_of(*child);
        } else {
            Group* found = group->first;
            while (found && found != child) {
                previous = found;
                found = found->sibling;
            }
            if (!found) {
                return nullptr;
            }
        }
        group->unlink_child(child, previous);
        delete child;
        if (group->first || !group->parent) {
            return group;
        }
        child = group;
        group = group->parent;
    }
}

Bounds Group::cell_bounds(const Bounds& box, int level) {
    // Level 0 blocks span the whole plane; a level of 32 or more would be a block of one unit.
    const std::uint32_t mask = level <= 0 ? 0xFFFFFFFFu : level >= 32 ? 0u : 0xFFFFFFFFu >> level;
    const auto low = [mask](Coord value) {
        return static_cast<Coord>(static_cast<std::uint32_t>(value) & ~mask);
    };
    const auto high = [mask](Coord value) {
        return static_cast<Coord>(static_cast<std::uint32_t>(value) | mask);
    };
    return Bounds(low(box.min.x), low(box.min.y), high(box.max.x), high(box.max.y));
}

BottomGroup& Group::as_bottom() {
    return static_cast<BottomGroup&>(*this);
}
const BottomGroup& Group::as_bottom() const {
    return static_cast<const BottomGroup&>(*this);
}
OpenBottomGroup& Group::as_open() {
    return static_cast<OpenBottomGroup&>(*this);
}
const OpenBottomGroup& Group::as_open() const {
    return static_cast<const OpenBottomGroup&>(*this);
}

int BottomGroup::count_and_set_last_drawable() {
    int count = 0;
    for (Drawable* drawable = first_item; drawable; drawable = drawable->next) {
        last_item = drawable;
        ++count;
    }
    return count;
}

// Below the root a group's box lies inside its parent's, which is what lets an add trust the
// open group's box: whatever lands in it lands in every ancestor's. A cell is an aligned block
// and lies inside the cell of its parent, but a parent widened to hold drawables beyond its own
// cell (add_before, or a split that found no memory for their groups) is no longer one, so the
// cell is clipped to it. The root's box is whatever the list was made with, and cells may reach
// beyond it.
OpenBottomGroup::OpenBottomGroup(DisplayList& list, const Bounds& container,
                                 const Bounds& drawable_bounds, Group* parent_group,
                                 int group_level) {
    parent = parent_group;
    level = static_cast<std::int8_t>(group_level);
    bounds = cell_bounds(drawable_bounds, group_level);
    if (parent_group && parent_group->parent) {
        bounds.intersect(container);
    }
    initialise(list);
}

OpenBottomGroup::OpenBottomGroup(DisplayList& list, const Bounds& box) {
    parent = nullptr;
    level = 0;
    bounds = box;
    initialise(list);
}

OpenBottomGroup::OpenBottomGroup(DisplayList& list, const Bounds& box, Detached) {
    sibling = parent = first = last = nullptr;
    bounds = box;
    level = 0;
    flags = 0;
    belong_to(list);
}

void OpenBottomGroup::initialise(DisplayList& list) {
    sibling = nullptr;
    flags = 0;
    first = last = nullptr;
    belong_to(list);
    list.m_openLevel = level;
    list.m_cOpenDrawables = 0;
    list.m_openBounds.set_empty();
    list.set_open_group(this);
}

void DisplayList::set_open_group(OpenBottomGroup* group) {
    if (m_pFollowGroup == m_pOpenGroup) {
        m_pFollowGroup = group;
    }
    m_pOpenGroup = group;
}

}  // namespace DL
