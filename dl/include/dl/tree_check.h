// The rules of a display list's group tree, as a check that tests and debug tools run.
#pragma once

#include <string>
#include <vector>

#include "dl/export.h"

namespace DL {

class DisplayList;

// Walks the list's tree and returns one line for every broken rule; empty when the tree is
// sound. The rules: each group's box is in order (or the empty box) and contains the bounds of
// every drawable below it; below the root, each group's box lies inside its parent's; children
// point back at their parent and sit one level deeper, at most at level 31; the root has no
// sibling; first and last links agree with the lists they start and end; no group but the root
// is empty (the open group may be); the open group ends the chain of last children from the
// root, is the list's open group, is the only open group, and holds the list's open-drawable
// count. A list whose tree is sound writes a stream that reads back to the same tree.
DL_EXPORT std::vector<std::string> check_tree(const DisplayList& list);

}  // namespace DL
