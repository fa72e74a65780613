// The rules of a display list's group tree, as a check that tests and debug tools run.
#pragma once

#include <string>
#include <vector>

#include "dl/export.h"

namespace DL {

class DisplayList;

// Walks the list's tree and returns one line for every broken rule; empty when the tree is
// sound. The rules: each group's box contains the bounds of every drawable below it; children
// point back at their parent and sit one level deeper; first and last links agree with the
// lists they start and end; no group but the root is empty (the open group may be); the open
// group ends the chain of last children from the root, is the list's open group, is the only
// open group, and holds the list's open-drawable count.
DL_EXPORT std::vector<std::string> check_tree(const DisplayList& list);

}  // namespace DL
