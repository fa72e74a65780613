// The peers measured beside the list on the same data: spatial indexes of the drawables' boxes
// (Boost.Geometry's rtree, packed or built by inserts), whose every query is followed by
// drawing its exact hits through our drawables, and a flat scan of every box.
#pragma once

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "data_sets.h"
#include "dl/group.h"

namespace bench {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

using BoxPoint = bg::model::point<std::int32_t, 2, bg::cs::cartesian>;
using Box = bg::model::box<BoxPoint>;
// A box and the position of what it stands for in a vector of the benchmark.
using Entry = std::pair<Box, std::uint32_t>;

inline Box to_box(const DL::Bounds& b) {
    return Box(BoxPoint(b.min.x, b.min.y), BoxPoint(b.max.x, b.max.y));
}

// Counts the bytes an index holds, so that its memory can be set beside the list's.
struct AllocationCount {
    std::int64_t bytes = 0;
};

template <typename T>
class CountingAllocator {
public:
    using value_type = T;

    explicit CountingAllocator(AllocationCount* count) : m_count(count) {}
    template <typename U>
    CountingAllocator(const CountingAllocator<U>& other) : m_count(other.count()) {}

    T* allocate(std::size_t n) {
        m_count->bytes += static_cast<std::int64_t>(n * sizeof(T));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* block, std::size_t n) {
        m_count->bytes -= static_cast<std::int64_t>(n * sizeof(T));
        std::allocator<T>().deallocate(block, n);
    }
    AllocationCount* count() const { return m_count; }

    template <typename U>
    friend bool operator==(const CountingAllocator& a, const CountingAllocator<U>& b) {
        return a.count() == b.count();
    }

private:
    AllocationCount* m_count;
};

template <typename Parameters>
using RTree = bgi::rtree<Entry, Parameters, bgi::indexable<Entry>, bgi::equal_to<Entry>,
                         CountingAllocator<Entry>>;

using PackedTree = RTree<bgi::quadratic<16>>;  // built by packing from a range
using QuadraticTree = RTree<bgi::quadratic<16>>;
using RStarTree = RTree<bgi::rstar<16>>;

template <typename Tree>
struct CountedTree {
    AllocationCount memory;
    std::unique_ptr<Tree> tree;
};

template <typename Tree>
std::unique_ptr<CountedTree<Tree>> packed_tree(const std::vector<DL::Bounds>& boxes) {
    auto counted = std::make_unique<CountedTree<Tree>>();
    std::vector<Entry> entries;
    entries.reserve(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        entries.emplace_back(to_box(boxes[i]), static_cast<std::uint32_t>(i));
    }
    counted->tree = std::make_unique<Tree>(entries.begin(), entries.end(), bgi::quadratic<16>(),
                                           bgi::indexable<Entry>(), bgi::equal_to<Entry>(),
                                           CountingAllocator<Entry>(&counted->memory));
    return counted;
}

// An empty tree that counts its bytes in `memory`.
template <typename Tree>
std::unique_ptr<Tree> empty_tree(AllocationCount& memory) {
    return std::make_unique<Tree>(typename Tree::parameters_type{}, bgi::indexable<Entry>{},
                                  bgi::equal_to<Entry>{}, CountingAllocator<Entry>(&memory));
}

template <typename Tree>
std::unique_ptr<CountedTree<Tree>> inserted_tree(const std::vector<DL::Bounds>& boxes) {
    auto counted = std::make_unique<CountedTree<Tree>>();
    counted->tree = empty_tree<Tree>(counted->memory);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        counted->tree->insert(Entry(to_box(boxes[i]), static_cast<std::uint32_t>(i)));
    }
    return counted;
}

// Draws a hit as the list's traversal would draw a group with that box: unclipped when it lies
// inside the part that needs no clipping, else clipped.
inline void draw_hit(DL::Drawable& drawable, const DL::Bounds& box, const DL::Bounds& unclipped,
                     DL::DisplayList& list) {
    if (box.inside(unclipped)) {
        drawable.draw_unclipped(list);
    } else {
        drawable.draw_clipped(list);
    }
}

// The drawables of the boxes a tree finds in `query`, each drawn once; returns how many.
template <typename Tree>
std::size_t query_and_draw(const Tree& tree, const std::vector<Placed>& placed,
                           const DL::Bounds& query, const DL::Bounds& unclipped,
                           DL::DisplayList& list, std::vector<Entry>& hits) {
    hits.clear();
    tree.query(bgi::intersects(to_box(query)), std::back_inserter(hits));
    for (const Entry& hit : hits) {
        const Placed& p = placed[hit.second];
        draw_hit(*p.drawable, p.box, unclipped, list);
    }
    return hits.size();
}

// The bottom groups of a list in tree order, with their boxes as they are now. Queries lie in
// the world box, so each box is cut to it (a group outside it is never found, and the peer's
// 32-bit arithmetic never meets the open group's cell at the edge of the plane).
struct BottomGroups {
    std::vector<const DL::Group*> groups;
    std::vector<DL::Bounds> boxes;

    BottomGroups(const DL::Group* root, const DL::Bounds& world) : m_world(world) { collect(root); }

private:
    void collect(const DL::Group* group) {
        if (group->contains_drawables()) {
            DL::Bounds box = group->bounds;
            box.intersect(m_world);
            if (!box.is_empty()) {
                groups.push_back(group);
                boxes.push_back(box);
            }
            return;
        }
        for (const DL::Group* child = group->first_child(); child; child = child->sibling) {
            collect(child);
        }
    }

    DL::Bounds m_world;
};

// A drawable the list's traversal draws, and whether it draws it unclipped.
struct Drawn {
    DL::Drawable* drawable;
    bool unclipped;
};

// What the list's traversal must draw, found by a packed index of its bottom groups' boxes:
// visit(drawable, unclipped) for the drawables of every overlapping group, the groups in tree
// order.
template <typename Visit>
void each_drawn_by_groups(const PackedTree& tree, const BottomGroups& bottoms,
                          const DL::Bounds& query, const DL::Bounds& unclipped,
                          std::vector<Entry>& hits, Visit visit) {
    hits.clear();
    tree.query(bgi::intersects(to_box(query)), std::back_inserter(hits));
    std::sort(hits.begin(), hits.end(),
              [](const Entry& a, const Entry& b) { return a.second < b.second; });
    for (const Entry& hit : hits) {
        const DL::Group& group = *bottoms.groups[hit.second];
        const bool inside = group.bounds.inside(unclipped);
        for (DL::Drawable* d = group.first_drawable(); d; d = d->next) {
            visit(d, inside);
        }
    }
}

// Draws what the list's traversal must draw, found as above; returns how many.
inline std::size_t query_groups_and_draw(const PackedTree& tree, const BottomGroups& bottoms,
                                         const DL::Bounds& query, const DL::Bounds& unclipped,
                                         DL::DisplayList& list, std::vector<Entry>& hits) {
    std::size_t drawn = 0;
    each_drawn_by_groups(tree, bottoms, query, unclipped, hits, [&](DL::Drawable* d, bool inside) {
        inside ? d->draw_unclipped(list) : d->draw_clipped(list);
        ++drawn;
    });
    return drawn;
}

// What the list's traversal draws in `query`, gathered beforehand for the peer below.
inline std::vector<Drawn> drawn_by_groups(const PackedTree& tree, const BottomGroups& bottoms,
                                          const DL::Bounds& query, const DL::Bounds& unclipped) {
    std::vector<Drawn> drawn;
    std::vector<Entry> hits;
    each_drawn_by_groups(tree, bottoms, query, unclipped, hits, [&](DL::Drawable* d, bool inside) {
        drawn.push_back({d, inside});
    });
    return drawn;
}

// The packed query over the drawables' own boxes, followed by drawing `set` (what the list
// draws for the same box): the best index's search joined to the list's drawing. Returns the
// query's hits.
template <typename Tree>
std::size_t query_and_draw_set(const Tree& tree, const DL::Bounds& query,
                               const std::vector<Drawn>& set, DL::DisplayList& list,
                               std::vector<Entry>& hits) {
    hits.clear();
    tree.query(bgi::intersects(to_box(query)), std::back_inserter(hits));
    for (const Drawn& d : set) {
        d.unclipped ? d.drawable->draw_unclipped(list) : d.drawable->draw_clipped(list);
    }
    return hits.size();
}

// Every box tested, the overlapping ones drawn.
inline std::size_t scan_and_draw(const std::vector<Placed>& placed, const DL::Bounds& query,
                                 const DL::Bounds& unclipped, DL::DisplayList& list) {
    std::size_t drawn = 0;
    for (const Placed& p : placed) {
        if (p.box.overlaps(query)) {
            draw_hit(*p.drawable, p.box, unclipped, list);
            ++drawn;
        }
    }
    return drawn;
}

}  // namespace bench
