// Edits by index that the int, float and text list components share. The
// index comes from a pin: a negative one, one past the end for a removal, or
// one whose growth the list's own `grow` refuses changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

// Sets the item at `index`, growing the list with empty items up to it, or
// inserts before it when `insert` and the index is inside the list. `grow`
// (list, length) and `insertBefore` (list, position, value) give false, the
// list unchanged, where they refuse.
template <typename List, typename Value, typename Grow, typename Insert>
bool SetOrInsertAt(List& list, int32_t index, Value value, bool insert, Grow grow, Insert insertBefore) {
    if (index < 0)
        return false;
    const auto position = static_cast<size_t>(index);
    if (insert && position < list.size())
        return insertBefore(list, position, std::move(value));
    if (position >= list.size() && !grow(list, int64_t{index} + 1))
        return false;
    list[position] = std::move(value);
    return true;
}

template <typename List>
bool RemoveAt(List& list, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        return false;
    list.erase(list.begin() + index);
    return true;
}
