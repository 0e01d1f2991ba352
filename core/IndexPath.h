// Index paths: the position of a component in a module tree, innermost first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class CInst;
class CInstCustom;

// Fills `path` with the child indexes from the target up to the root's child
// (entry 0: the target's index in its own module). An empty path names the
// root. False when the target is not under the root.
// Without `countLeftOut`, modules left out of an export are counted as any
// other: entries are plain positions.
bool BuildIndexPath(CInst* root, CInst* target, std::vector<int32_t>& path, bool countLeftOut = true);

// Resolves the stored form: element 0 is the entry count n, elements 1..n the
// entries, innermost first. Only the stored entries are used: a count below 0
// or above the entries present fails; a count of 0 gives the root.
bool ResolveIndexPath(CInst*& out, CInst* root, std::span<const int32_t> stored);

// The stored form of a path: count first.
std::vector<int32_t> ToStoredIndexPath(const std::vector<int32_t>& path);
