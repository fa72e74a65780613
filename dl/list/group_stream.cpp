// Stream records of the display list and its groups: writing the tree and reading it back into
// a new tree that replaces the list's only when the whole record was sound.
#include <memory>
#include <new>
#include <tuple>
#include <vector>

#include "core/stream_words_p.h"
#include "dl/display_list.h"
#include "dl/drawable.h"
#include "dl/group.h"
#include "dl/tree_check.h"
#include "drawables/drawable_stream_p.h"

namespace DL {

namespace {

constexpr std::uint32_t kGroupTag = 0x80000001u;
constexpr std::uint32_t kBottomGroupTag = 0x80000002u;
constexpr std::uint32_t kOpenGroupTag = 0x80000004u;
constexpr int kDeepestLevel = 31;

std::uint32_t tag_of(const Group& group) {
    switch (group.group_class()) {
        case GroupClass::interior:
            return kGroupTag;
        case GroupClass::bottom:
            return kBottomGroupTag;
        case GroupClass::open:
            break;
    }
    return kOpenGroupTag;
}

// Whether a palettized drawable lies anywhere in the chain of siblings from `first` on or below
// it: everything a group's record takes with it.
bool chain_holds_palettized_drawable(const Group* first) {
    for (const Group* group = first; group; group = group->sibling) {
        if (chain_holds_palettized_drawable(group->first_child())) {
            return true;
        }
        for (Drawable* drawable = group->first_drawable(); drawable; drawable = drawable->next) {
            if (drawable->is_palettized()) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// The record of a group is its header, then the record of its next sibling (or the end tag),
// then what it holds: so along every chain of siblings all headers come first, and the contents
// follow in reverse order. Both directions keep the groups whose contents are still to come on
// an explicit stack, so that neither a wide tree nor a long chain recurses.
class GroupStream {
public:
    static bool write(Group& first, KvFsStream* stream, DisplayList& list);
    static bool read(Group& first, KvFsStream* stream, DisplayList& list, Group* parent);

    // The list's open state, saved and put back around a read.
    struct TreeState {
        Group* root;
        OpenBottomGroup* open;
        Group* follow;
        int open_level;
        int open_drawables;
        Bounds open_bounds;
    };
    static TreeState state_of(const DisplayList& list);
    static void install(DisplayList& list, const TreeState& state);
    // The state that a tree just read gives the list.
    static TreeState state_of_tree(Group* root);
    static void prune_empty_groups(Group& group);

private:
    static void write_header(const Group& group, KvFsStream* stream);
    static void write_chain(Group* first, KvFsStream* stream, std::vector<Group*>& pending);
    static void write_contents(Group& group, KvFsStream* stream, DisplayList& list,
                               std::vector<Group*>& pending);

    static bool read_header(Group& group, KvFsStream* stream, Group* parent);
    static bool read_chain(Group& first, KvFsStream* stream, DisplayList& list, Group* parent,
                           std::vector<Group*>& pending);
    static bool read_contents(Group& group, KvFsStream* stream, DisplayList& list,
                              std::vector<Group*>& pending);
    static bool read_drawables(Group& group, KvFsStream* stream, DisplayList& list);
};

void GroupStream::write_header(const Group& group, KvFsStream* stream) {
    write_word(stream, tag_of(group));
    write_signed_word(stream, group.bounds.min.x);
    write_signed_word(stream, group.bounds.min.y);
    write_signed_word(stream, group.bounds.max.x);
    write_signed_word(stream, group.bounds.max.y);
    if (!group.is_open()) {
        write_signed_word(stream, group.level);
    }
    write_word(stream, group.flags);
}

void GroupStream::write_chain(Group* first, KvFsStream* stream, std::vector<Group*>& pending) {
    for (Group* group = first; group; group = group->sibling) {
        write_header(*group, stream);
        pending.push_back(group);
    }
    write_word(stream, kEndTag);
}

void GroupStream::write_contents(Group& group, KvFsStream* stream, DisplayList& list,
                                 std::vector<Group*>& pending) {
    if (!group.contains_drawables()) {
        if (group.first) {
            write_chain(group.first, stream, pending);
        } else {
            write_word(stream, kEndTag);  // only an emptied root has no child
        }
        return;
    }
    // Drawables without a record are left out; a group left with none still ends its chain.
    if (!DrawableStream::write_records(group.first_item, stream, list)) {
        write_word(stream, kEndTag);
    }
}

bool GroupStream::write(Group& first, KvFsStream* stream, DisplayList& list) {
    try {
        std::vector<Group*> pending;
        write_chain(&first, stream, pending);
        while (!pending.empty()) {
            Group* group = pending.back();
            pending.pop_back();
            write_contents(*group, stream, list, pending);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool GroupStream::read_header(Group& group, KvFsStream* stream, Group* parent) {
    const int expected_level = parent ? parent->level + 1 : 0;
    group.parent = parent;
    group.level = expected_level;
    Bounds& box = group.bounds;
    if (!read_signed_word(stream, box.min.x) || !read_signed_word(stream, box.min.y) ||
        !read_signed_word(stream, box.max.x) || !read_signed_word(stream, box.max.y)) {
        return false;
    }
    std::int32_t stored_level = expected_level;
    if (!group.is_open() && !read_signed_word(stream, stored_level)) {
        return false;
    }
    // Each generation sits one level below its parent, so a sound tree is at most 32 deep.
    // Below the root a group lies inside its parent, whose header came first: adding trusts the
    // open group's box to lie inside every ancestor's.
    return stored_level == expected_level && expected_level <= kDeepestLevel && box.is_valid() &&
           (!parent || !parent->parent || box.inside(parent->bounds)) &&
           read_word(stream, group.flags);
}

bool GroupStream::read_chain(Group& first, KvFsStream* stream, DisplayList& list, Group* parent,
                             std::vector<Group*>& pending) {
    for (Group* group = &first;;) {
        group->sibling = nullptr;
        if (!read_header(*group, stream, parent)) {
            return false;
        }
        pending.push_back(group);
        std::uint32_t tag = 0;
        if (!read_word(stream, tag)) {
            return false;
        }
        if (tag == kEndTag) {
            return true;
        }
        // The root stands alone; only groups below it have siblings.
        Group* following = parent ? Group::make_group(list, tag) : nullptr;
        if (!following) {
            return false;
        }
        group->sibling = following;
        group = following;
    }
}

bool GroupStream::read_drawables(Group& group, KvFsStream* stream, DisplayList& list) {
    std::uint32_t tag = 0;
    if (!read_word(stream, tag)) {
        return false;
    }
    if (tag == kEndTag) {
        return true;  // an empty group: every drawable of it was left out, or it is open
    }
    Drawable* first = list.create_drawable(static_cast<int>(tag));
    if (!first) {
        return false;
    }
    group.first_item = group.last_item = first;
    if (!DrawableStream::read_record_and_chain(*first, stream, list)) {
        return false;
    }
    group.as_bottom().count_and_set_last_drawable();
    return true;
}

bool GroupStream::read_contents(Group& group, KvFsStream* stream, DisplayList& list,
                                std::vector<Group*>& pending) {
    if (group.contains_drawables()) {
        return read_drawables(group, stream, list);
    }
    std::uint32_t tag = 0;
    if (!read_word(stream, tag)) {
        return false;
    }
    if (tag == kEndTag) {
        return true;  // an emptied interior group; only a root may stay so
    }
    Group* first = Group::make_group(list, tag);
    if (!first) {
        return false;
    }
    group.first = group.last = first;
    if (!read_chain(*first, stream, list, &group, pending)) {
        return false;
    }
    while (group.last->sibling) {
        group.last = group.last->sibling;
    }
    return true;
}

bool GroupStream::read(Group& first, KvFsStream* stream, DisplayList& list, Group* parent) {
    try {
        std::vector<Group*> pending;
        if (!read_chain(first, stream, list, parent, pending)) {
            return false;
        }
        while (!pending.empty()) {
            Group* group = pending.back();
            pending.pop_back();
            if (!read_contents(*group, stream, list, pending)) {
                return false;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Groups whose drawables were all left out when they were written come back empty; they are
// dropped so that no group but the root and the open group is empty.
void GroupStream::prune_empty_groups(Group& group) {
    Group* previous = nullptr;
    for (Group* child = group.first_child(); child;) {
        Group* following = child->sibling;
        prune_empty_groups(*child);
        if (child->holds_nothing() && !child->is_open()) {
            group.unlink_child(child, previous);
            delete child;
        } else {
            previous = child;
        }
        child = following;
    }
}

GroupStream::TreeState GroupStream::state_of(const DisplayList& list) {
    return TreeState{list.m_pRootGroup, list.m_pOpenGroup,     list.m_pFollowGroup,
                     list.m_openLevel,  list.m_cOpenDrawables, list.m_openBounds};
}

void GroupStream::install(DisplayList& list, const TreeState& state) {
    list.m_pRootGroup = state.root;
    list.m_pOpenGroup = state.open;
    list.m_pFollowGroup = state.follow;
    list.m_openLevel = state.open_level;
    list.m_cOpenDrawables = state.open_drawables;
    list.m_openBounds = state.open_bounds;
}

// The open group ends the chain of last children. Its record holds neither its level nor the
// union of its drawables, so both are worked out here.
GroupStream::TreeState GroupStream::state_of_tree(Group* root) {
    Group* end = root;
    while (end->last_child()) {
        end = end->last_child();
    }
    TreeState state{root, nullptr, nullptr, 0, 0, Bounds::empty()};
    if (end->is_open()) {
        OpenBottomGroup& open = end->as_open();
        state.open = &open;
        state.follow = &open;
        state.open_level = open.level;
        state.open_drawables = open.count_and_set_last_drawable();
        open.add_bounds(state.open_bounds);
    }
    return state;
}

Group* Group::make_group(DisplayList& list, std::uint32_t tag) {
    GroupClass made = GroupClass::open;
    if (tag == kGroupTag) {
        made = GroupClass::interior;
    } else if (tag == kBottomGroupTag) {
        made = GroupClass::bottom;
    } else if (tag != kOpenGroupTag) {
        return nullptr;
    }
    auto* group =
        new (list) OpenBottomGroup(list, list.m_worldBounds, OpenBottomGroup::Detached{});
    if (group) {
        group->m_class = made;
    }
    return group;
}

// A group's record goes on with its later siblings, so the refusal covers them too.
bool Group::serialize_out(KvFsStream* stream, DisplayList& list) {
    if (!list.m_renditionToIndex && chain_holds_palettized_drawable(this)) {
        return false;
    }
    return GroupStream::write(*this, stream, list);
}

bool Group::serialize_in(KvFsStream* stream, DisplayList& list, Group* parent_group) {
    return GroupStream::read(*this, stream, list, parent_group);
}

bool DisplayList::serialize_out(KvFsStream* stream, RenditionToIndex rendition_to_index,
                                void* context) {
    m_renditionToIndex = rendition_to_index;
    m_renditionToIndexContext = context;
    if (!m_pRootGroup) {
        write_word(stream, kEndTag);
    } else if (!m_pRootGroup->serialize_out(stream, *this)) {
        return false;
    }
    return !stream->write_failed();
}

namespace {

// Deletes a tree that was read but not taken.
struct TreeOwner {
    Group* root = nullptr;
    ~TreeOwner() { delete root; }
};

}  // namespace

bool DisplayList::serialize_in(KvFsStream* stream, IndexToRendition index_to_rendition,
                               void* context, DrawableFactory factory, void* factory_context,
                               DrawableRead drawable_read) {
    const auto saved_callbacks =
        std::make_tuple(m_indexToRendition, m_indexToRenditionContext, m_drawableFactory,
                        m_drawableFactoryContext, m_drawableRead);
    m_indexToRendition = index_to_rendition;
    m_indexToRenditionContext = context;
    m_drawableFactory = factory;
    m_drawableFactoryContext = factory_context;
    m_drawableRead = drawable_read;

    TreeOwner read;
    std::uint32_t tag = 0;
    bool sound = read_word(stream, tag);
    if (sound && tag == kEndTag) {
        // A list written without a tree reads back as a fresh, empty list.
        read.root = new (*this) OpenBottomGroup(*this, m_rootBounds, OpenBottomGroup::Detached{});
        sound = read.root != nullptr;
    } else if (sound) {
        read.root = Group::make_group(*this, tag);
        sound = read.root && read.root->serialize_in(stream, *this, nullptr);
    }

    const GroupStream::TreeState before = GroupStream::state_of(*this);
    if (sound) {
        GroupStream::prune_empty_groups(*read.root);
        GroupStream::install(*this, GroupStream::state_of_tree(read.root));
        sound = check_tree(*this).empty();
        if (!sound) {
            GroupStream::install(*this, before);
        }
    }
    if (!sound) {
        std::tie(m_indexToRendition, m_indexToRenditionContext, m_drawableFactory,
                 m_drawableFactoryContext, m_drawableRead) = saved_callbacks;
        return false;
    }
    // The old tree goes; the list no longer names its open group, so its destructor leaves the
    // list alone.
    delete before.root;
    read.root = nullptr;
    return true;
}

}  // namespace DL
