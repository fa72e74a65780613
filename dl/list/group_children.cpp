// An interior group's side of its children: the chain kept in step with the side index, the
// handles that name the indexes, and the walks that use them.
#include "core/handle_table_p.h"
#include "dl/group.h"
#include "list/child_index_p.h"
#include "list/view_drawing_p.h"

namespace DL {

namespace {

// The indexes of every list, by handle: a group keeps a 32-bit handle rather than a pointer.
using ChildIndexTable = HandleTable<ChildIndex, 1024, 1 << 16>;

// Never destroyed: lists deleted while the program ends still give their handles back.
ChildIndexTable& child_indexes() {
    static ChildIndexTable* const table = new ChildIndexTable;
    return *table;
}

}  // namespace

ChildIndex* Group::child_index() const noexcept {
    const std::uint32_t handle = group_class() == GroupClass::interior ? index_handle() : 0;
    return handle ? child_indexes().at(handle) : nullptr;
}

void Group::link_last_child(Group* child) {
    (last ? last->sibling : first) = child;
    last = child;
    ChildIndex* index = child_index();
    if (index && !index->appended(*child)) {
        drop_index();
    }
}

void Group::unlink_child(Group* child, Group* previous) {
    (previous ? previous->sibling : first) = child->sibling;
    if (last == child) {
        last = previous;
    }
    child->sibling = nullptr;
    if (ChildIndex* index = child_index()) {
        index->removed(*child);
    }
}

Group* Group::previous_child(const Group* child) const {
    if (const ChildIndex* index = child_index()) {
        return index->previous_of(*child);
    }
    Group* previous = nullptr;
    for (Group* walked = first; walked && walked != child; walked = walked->sibling) {
        previous = walked;
    }
    return previous;
}

void Group::note_box_changed() const {
    const Group* const owner = parent;
    if (ChildIndex* index = owner ? owner->child_index() : nullptr) {
        index->box_changed(*this);
    }
}

// A thread that draws a view of the list neither consults nor builds an index: views of one
// list draw at once, and an index keeps the answer to its last question.
const std::vector<Group*>* Group::indexed_children(const Bounds& box) const {
    if (ViewDrawing::on_this_thread()) {
        return nullptr;
    }
    ChildIndex* index = child_index();
    return index ? index->overlapping(box) : nullptr;
}

void Group::index_children_after_walk(int count, int missed) const {
    if (group_class() != GroupClass::interior || index_handle() || count < ChildIndex::kFanOut ||
        static_cast<std::uint32_t>(count) > kIndexedChildren || missed < count - missed ||
        ViewDrawing::on_this_thread()) {
        return;
    }
    ChildIndex* index = ChildIndex::build(const_cast<Group&>(*this));
    if (!index) {
        return;
    }
    set_index_handle(child_indexes().add(index));
    if (!index_handle()) {
        delete index;
    }
}

bool Group::child_index_agrees() const {
    const ChildIndex* index = child_index();
    return !index || index->agrees_with(*this);
}

std::size_t Group::child_index_bytes() const {
    const ChildIndex* index = child_index();
    return index ? index->bytes() : 0;
}

void Group::drop_index() const {
    ChildIndex* index = child_index();
    if (!index) {
        return;
    }
    delete index;
    child_indexes().remove(index_handle());
    set_index_handle(0);
}

Group* Group::first_child_overlapping(const Bounds& box) const {
    if (group_class() != GroupClass::interior) {
        return nullptr;
    }
    if (const std::vector<Group*>* hits = indexed_children(box)) {
        for (Group* child : *hits) {
            if (child->bounds.overlaps(box)) {
                return child;
            }
        }
        return nullptr;
    }
    int count = 0;
    Group* child = first;
    while (child && !child->bounds.overlaps(box)) {
        child = child->sibling;
        ++count;
    }
    index_children_after_walk(count, count);
    return child;
}

Group* Group::next_sibling_overlapping(const Bounds& box) const {
    if (ChildIndex* index = parent ? parent->child_index() : nullptr) {
        return index->next_overlapping(this, box);
    }
    int count = 0;
    Group* following = sibling;
    while (following && !following->bounds.overlaps(box)) {
        following = following->sibling;
        ++count;
    }
    if (parent) {
        parent->index_children_after_walk(count, count);
    }
    return following;
}

}  // namespace DL
