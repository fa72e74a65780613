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
//
// The reader checks the tree's rules as it reads: each header against its parent, each
// drawable against its group's box and the root's, and at the end that the one open group (if
// any) ends the chain of last children. Groups left empty because all their drawables were
// left out when they were written are dropped as soon as they are known to be empty, so a tree
// read is never walked again.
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
    // Reads the tree below `root` (its tag already read) and checks it as it goes; false when
    // the stream ends early, holds what no valid record does or the tree breaks a rule. The
    // state the tree gives the list is then in `state`.
    static bool read_tree(Group& root, KvFsStream* stream, DisplayList& list, TreeState& state);

private:
    // A group whose contents are still to be read, or, `finishing`, an interior group whose
    // children have all been read, to drop when none of them was kept.
    struct Pending {
        Group* group;
        Group* previous;  // the sibling before it, to unlink it by
        bool finishing;
    };
    // What the reader of one tree knows as it goes.
    struct Reading {
        // A reader that checks nothing beyond the headers has no root box.
        explicit Reading(const Bounds* root) : root_box(root) {}

        const Bounds* root_box;
        std::vector<Pending> pending;
        OpenBottomGroup* open = nullptr;  // the open group met, if any
        int open_groups = 0;
        ChainCheck open_drawables{nullptr, nullptr};
    };

    static void write_header(const Group& group, StreamBuffer& out);
    static void write_chain(Group* first, StreamBuffer& out, std::vector<Group*>& pending);
    static void write_contents(Group& group, StreamBuffer& out, DisplayList& list,
                               std::vector<Group*>& pending);
    static bool write_tree(Group& first, StreamBuffer& out, DisplayList& list);

    static bool read_header_and_tag(Group& group, KvFsStream* stream, Group* parent,
                                    std::uint32_t& tag);
    static bool read_chain(Group& first, KvFsStream* stream, DisplayList& list, Group* parent,
                           Reading& reading);
    static bool read_pending(KvFsStream* stream, DisplayList& list, Reading& reading);
    static bool read_contents(const Pending& entry, KvFsStream* stream, DisplayList& list,
                              Reading& reading);
    static bool read_drawables(Group& group, KvFsStream* stream, DisplayList& list,
                               Reading& reading, bool& empty);
    static void drop(const Pending& entry);
};

void GroupStream::write_header(const Group& group, StreamBuffer& out) {
    out.put_word(tag_of(group));
    out.put_word(static_cast<std::uint32_t>(group.bounds.min.x));
    out.put_word(static_cast<std::uint32_t>(group.bounds.min.y));
    out.put_word(static_cast<std::uint32_t>(group.bounds.max.x));
    out.put_word(static_cast<std::uint32_t>(group.bounds.max.y));
    if (!group.is_open()) {
        out.put_word(static_cast<std::uint32_t>(group.level));
    }
    out.put_word(group.flags);
}

void GroupStream::write_chain(Group* first, StreamBuffer& out, std::vector<Group*>& pending) {
    for (Group* group = first; group; group = group->sibling) {
        write_header(*group, out);
        pending.push_back(group);
    }
    out.put_word(kEndTag);
}

void GroupStream::write_contents(Group& group, StreamBuffer& out, DisplayList& list,
                                 std::vector<Group*>& pending) {
    if (!group.contains_drawables()) {
        if (group.first) {
            write_chain(group.first, out, pending);
        } else {
            out.put_word(kEndTag);  // only an emptied root has no child
        }
        return;
    }
    // Drawables without a record are left out; a group left with none still ends its chain.
    // Without the callback, Group::serialize_out has made sure that none is palettized.
    const bool none_palettized = !list.m_renditionToIndex;
    if (!DrawableStream::write_records(group.first_item, out, list, none_palettized) &&
        !out.refused()) {
        out.put_word(kEndTag);
    }
}

bool GroupStream::write_tree(Group& first, StreamBuffer& out, DisplayList& list) {
    try {
        std::vector<Group*> pending;
        write_chain(&first, out, pending);
        while (!pending.empty() && !out.refused()) {
            Group* group = pending.back();
            pending.pop_back();
            write_contents(*group, out, list, pending);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return !out.refused();
}

// The words go through a buffer that passes them on in large writes.
bool GroupStream::write(Group& first, KvFsStream* stream, DisplayList& list) {
    StreamBuffer out(*stream, StreamBuffer::Mode::pass_on);
    return write_tree(first, out, list) && out.finish();
}

bool GroupStream::read_header_and_tag(Group& group, KvFsStream* stream, Group* parent,
                                      std::uint32_t& tag) {
    const int expected_level = parent ? parent->level + 1 : 0;
    group.parent = parent;
    group.level = expected_level & Group::kLevelMask;  // a level too deep is refused below
    unsigned char bytes[7 * 4];
    const unsigned wanted = group.is_open() ? 6 * 4 : 7 * 4;
    unsigned count = wanted;
    stream->read(bytes, &count);
    if (count != wanted) {
        return false;
    }
    const unsigned char* at = bytes;
    const auto next = [&at] {
        const std::uint32_t word = word_at(at);
        at += 4;
        return word;
    };
    Bounds& box = group.bounds;
    box.min.x = static_cast<std::int32_t>(next());
    box.min.y = static_cast<std::int32_t>(next());
    box.max.x = static_cast<std::int32_t>(next());
    box.max.y = static_cast<std::int32_t>(next());
    const std::int32_t stored_level =
        group.is_open() ? expected_level : static_cast<std::int32_t>(next());
    group.flags = next();
    tag = next();
    // Each generation sits one level below its parent, so a sound tree is at most 32 deep.
    // Below the root a group lies inside its parent, whose header came first: adding trusts the
    // open group's box to lie inside every ancestor's.
    return stored_level == expected_level && expected_level <= kDeepestLevel && box.is_valid() &&
           (!parent || !parent->parent || box.inside(parent->bounds));
}

bool GroupStream::read_chain(Group& first, KvFsStream* stream, DisplayList& list, Group* parent,
                             Reading& reading) {
    Group* previous = nullptr;
    for (Group* group = &first;;) {
        group->sibling = nullptr;
        std::uint32_t tag = 0;
        if (!read_header_and_tag(*group, stream, parent, tag)) {
            return false;
        }
        if (parent) {
            parent->last = group;
        }
        // Only one open group can end the chain of last children.
        if (reading.root_box && group->is_open()) {
            reading.open = &group->as_open();
            if (++reading.open_groups > 1) {
                return false;
            }
        }
        reading.pending.push_back({group, previous, false});
        if (tag == kEndTag) {
            return true;
        }
        // The root stands alone; only groups below it have siblings.
        Group* following = parent ? Group::make_group(list, tag) : nullptr;
        if (!following) {
            return false;
        }
        group->sibling = following;
        previous = group;
        group = following;
    }
}

bool GroupStream::read_drawables(Group& group, KvFsStream* stream, DisplayList& list,
                                 Reading& reading, bool& empty) {
    std::uint32_t tag = 0;
    if (!read_word(stream, tag)) {
        return false;
    }
    if (tag == kEndTag) {
        empty = true;  // every drawable of it was left out, or it is open
        return true;
    }
    Drawable* first = DrawableStream::create_for_tag(list, tag);
    if (!first) {
        return false;
    }
    group.first_item = group.last_item = first;
    ChainCheck check{&group.bounds, reading.root_box};
    if (!DrawableStream::read_record_and_chain(*first, stream, list, &check)) {
        return false;
    }
    group.last_item = check.last;
    if (group.is_open()) {
        reading.open_drawables = check;
    }
    return true;
}

// Unlinks and deletes a group that holds nothing; only the root and the open group may.
void GroupStream::drop(const Pending& entry) {
    entry.group->parent->unlink_child(entry.group, entry.previous);
    delete entry.group;
}

bool GroupStream::read_contents(const Pending& entry, KvFsStream* stream, DisplayList& list,
                                Reading& reading) {
    Group& group = *entry.group;
    const bool drops = reading.root_box && group.parent;
    if (entry.finishing) {
        if (!group.first) {
            drop(entry);  // none of its children was kept
        }
        return true;
    }
    if (group.contains_drawables()) {
        bool empty = false;
        if (!read_drawables(group, stream, list, reading, empty)) {
            return false;
        }
        if (empty && drops && !group.is_open()) {
            drop(entry);
        }
        return true;
    }
    std::uint32_t tag = 0;
    if (!read_word(stream, tag)) {
        return false;
    }
    if (tag == kEndTag) {
        if (drops) {
            drop(entry);  // an emptied interior group; only a root may stay so
        }
        return true;
    }
    Group* first = Group::make_group(list, tag);
    if (!first) {
        return false;
    }
    group.first = group.last = first;
    // Taken up again once everything below it has been read, before its earlier siblings.
    if (drops) {
        reading.pending.push_back({&group, entry.previous, true});
    }
    return read_chain(*first, stream, list, &group, reading);
}

bool GroupStream::read_pending(KvFsStream* stream, DisplayList& list, Reading& reading) {
    while (!reading.pending.empty()) {
        const Pending entry = reading.pending.back();
        reading.pending.pop_back();
        if (!read_contents(entry, stream, list, reading)) {
            return false;
        }
    }
    return true;
}

bool GroupStream::read(Group& first, KvFsStream* stream, DisplayList& list, Group* parent) {
    try {
        Reading reading(nullptr);
        return read_chain(first, stream, list, parent, reading) &&
               read_pending(stream, list, reading);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool GroupStream::read_tree(Group& root, KvFsStream* stream, DisplayList& list, TreeState& state) {
    Reading reading(&root.bounds);
    try {
        if (!read_chain(root, stream, list, nullptr, reading) ||
            !read_pending(stream, list, reading)) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    state = TreeState{&root, nullptr, nullptr, 0, 0, Bounds::empty()};
    if (!reading.open) {
        return true;
    }
    // The open group ends the chain of last children, which is at most 32 groups long. Its
    // record holds neither its level nor the union of its drawables: the reader worked out
    // both.
    const Group* end = &root;
    while (end->last_child()) {
        end = end->last_child();
    }
    if (end != reading.open) {
        return false;
    }
    state.open = reading.open;
    state.follow = reading.open;
    state.open_level = reading.open->level;
    state.open_drawables = reading.open_drawables.count;
    state.open_bounds = reading.open_drawables.held;
    return true;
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

Group* Group::make_group(DisplayList& list, std::uint32_t tag) {
    GroupClass made = GroupClass::open;
    if (tag == kGroupTag) {
        made = GroupClass::interior;
    } else if (tag == kBottomGroupTag) {
        made = GroupClass::bottom;
    } else if (tag != kOpenGroupTag) {
        return nullptr;
    }
    auto* group = new (list) OpenBottomGroup(list, list.m_worldBounds, OpenBottomGroup::Detached{});
    if (group) {
        group->set_class(made);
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
    GroupStream::TreeState state{};
    std::uint32_t tag = 0;
    bool sound = read_word(stream, tag);
    if (sound && tag == kEndTag) {
        // A list written without a tree reads back as a fresh, empty list (whose box, like that
        // of any root read, is in order).
        auto* root = new (*this) OpenBottomGroup(*this, m_rootBounds, OpenBottomGroup::Detached{});
        read.root = root;
        state = GroupStream::TreeState{root, root, root, 0, 0, Bounds::empty()};
        sound = root && m_rootBounds.is_valid();
    } else if (sound) {
        read.root = Group::make_group(*this, tag);
        if (!read.root && tag != kGroupTag && tag != kBottomGroupTag && tag != kOpenGroupTag) {
            ReadFaultNote::note("not a display list: it does not begin with a group");
        }
        sound = read.root && GroupStream::read_tree(*read.root, stream, *this, state);
    }
    if (!sound) {
        std::tie(m_indexToRendition, m_indexToRenditionContext, m_drawableFactory,
                 m_drawableFactoryContext, m_drawableRead) = saved_callbacks;
        return false;
    }
    const GroupStream::TreeState before = GroupStream::state_of(*this);
    GroupStream::install(*this, state);
    // The old tree goes; the list no longer names its open group, so its destructor leaves the
    // list alone.
    delete before.root;
    read.root = nullptr;
    return true;
}

}  // namespace DL
