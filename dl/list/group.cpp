// Group nodes: allocation, what a group currently is, and the operations every class shares.
#include "dl/group.h"

#include "core/handle_table_p.h"
#include "dl/display_list.h"
#include "dl/drawable.h"
#include "dl/heap.h"
#include "list/child_index_p.h"
#include "list/group_arena_p.h"
#include "list/group_space_p.h"

namespace DL {

namespace {

// A group on a heap is preceded by its header, which keeps the group on the heap's 16-byte
// alignment; its `owner` word holds the group's name in the table of far groups.
using HeapNodeHeader = GroupMemoryHeader;
static_assert(sizeof(HeapNodeHeader) == 16);

// The groups outside the arenas' range, by name less GroupLink's first far name.
using FarGroups = HandleTable<Group, 1u << 16, 1u << 15>;

// Never destroyed: groups may be deleted while the program ends.
FarGroups& far_groups() {
    static FarGroups* const table = new FarGroups;
    return *table;
}

HeapNodeHeader* heap_header_of(const void* node) noexcept {
    return const_cast<HeapNodeHeader*>(static_cast<const HeapNodeHeader*>(node)) - 1;
}

// The handle of the group whose memory follows `header` in the table of far groups.
std::uint32_t far_handle(const HeapNodeHeader& header) noexcept {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(header.owner));
}

// A heap block for a group, named in the table of far groups before the group is made in it.
void* heap_node(std::size_t size, OlvaneHeap* heap) noexcept {
    GroupSpace::reserve();  // the range whose groups are not far must be known first
    auto* block =
        static_cast<HeapNodeHeader*>(OX_AllocateMemory(sizeof(HeapNodeHeader) + size, heap));
    if (!block) {
        return nullptr;
    }
    const std::uint32_t handle = far_groups().add(reinterpret_cast<Group*>(block + 1));
    if (handle == 0) {
        OX_ReleaseMemory(block);
        return nullptr;
    }
    *block = {reinterpret_cast<void*>(std::uintptr_t{handle}), nullptr};
    return block + 1;
}

void release_heap_node(void* node) noexcept {
    if (node) {
        HeapNodeHeader* header = heap_header_of(node);
        far_groups().remove(far_handle(*header));
        OX_ReleaseMemory(header);
    }
}

}  // namespace

std::uintptr_t GroupLink::s_base = 0;
std::uintptr_t GroupLink::s_bytes = 0;

std::uint32_t GroupLink::far_name_of(const Group* group) noexcept {
    return kFarNames + far_handle(*heap_header_of(group));
}

Group* GroupLink::far_group_named(std::uint32_t name) noexcept {
    return far_groups().at(name - kFarNames);
}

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
    const bool in_arena = GroupLink::in_arena_range(group);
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

// Where the arena's range is full, or could not be reserved, groups go on the heap.
void* Group::allocate_node(DisplayList& list) noexcept {
    if (list.m_pGroupArena) {
        if (void* slot = list.m_pGroupArena->allocate()) {
            return slot;
        }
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
    if (!GroupLink::in_arena_range(this)) {
        heap_header_of(this)->list = &list;
    }
}

std::size_t Group::node_bytes() const {
    if (GroupLink::in_arena_range(this)) {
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
    return group_class() != GroupClass::interior;
}

bool Group::is_open() const {
    return group_class() == GroupClass::open;
}

void Group::assert_valid() const {
    switch (group_class()) {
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
    if (group_class() == GroupClass::interior) {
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
    return group_class() == GroupClass::open ? display_list()->m_openLevel : level;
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
    level = get_level() & kLevelMask;
    set_class(new_class);
}

void Group::set_class(GroupClass new_class) {
    const bool held_children = group_class() == GroupClass::interior;
    m_class = static_cast<std::uint32_t>(new_class) & 3u;
    if (held_children != (new_class == GroupClass::interior)) {
        first_item = last_item = nullptr;  // no child, no drawable and no index
    }
}

Group* Group::empty_child_notify(Group* child) {
    if (group_class() != GroupClass::interior) {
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
    level = group_level & kLevelMask;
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
    sibling = parent = nullptr;
    first_item = last_item = nullptr;
    bounds = box;
    level = 0;
    flags = 0;
    belong_to(list);
}

void OpenBottomGroup::initialise(DisplayList& list) {
    sibling = nullptr;
    flags = 0;
    first_item = last_item = nullptr;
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
