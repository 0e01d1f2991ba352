// The pool of member pins that the bus group (its inputs) and the bus end
// (its outputs) share the rules of: pins that no name needs wait in the pool,
// links and all, and come back first, in order, when the names grow again.
// A pin list's member pins start at `firstMember`; `append` places a pin at
// the end of the list with the type it is given.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "catalogue/ConnectorTypes.h"

// Brings back every pooled pin up to the last linked one, each typed by
// `linkedType`, then grows the members to `names` from the pool's front and
// then with pins from `make` (called with the new pin's index), as templates.
template <typename Pin, typename LinkedType, typename Make, typename Append>
void RestorePooledPins(std::vector<std::unique_ptr<Pin>>& pool, const std::vector<std::unique_ptr<Pin>>& pins,
                       int firstMember, int names, LinkedType linkedType, Make make, Append append) {
    const auto lastLinked =
        std::find_if(pool.rbegin(), pool.rend(), [](const auto& pin) { return pin->GetLinkCount() > 0; });
    if (lastLinked != pool.rend()) {
        const auto end = lastLinked.base();
        for (auto it = pool.begin(); it != end; ++it) {
            const int type = linkedType(**it);
            append(std::move(*it), type);
        }
        pool.erase(pool.begin(), end);
    }
    while (static_cast<int>(pins.size()) - firstMember < names) {
        if (pool.empty()) {
            append(make(static_cast<int>(pins.size())), ConnectorType::Template);
            continue;
        }
        std::unique_ptr<Pin> pin = std::move(pool.front());
        pool.erase(pool.begin());
        append(std::move(pin), ConnectorType::Template);
    }
}

// Moves unlinked member pins beyond the names to the pool's front, from the
// last, stopping at the first linked one.
template <typename Pin>
void PoolPinsBeyondNames(std::vector<std::unique_ptr<Pin>>& pins, std::vector<std::unique_ptr<Pin>>& pool,
                         int firstMember, int names) {
    while (static_cast<int>(pins.size()) - firstMember > names) {
        if (pins.back()->GetLinkCount() > 0)
            return;
        pool.insert(pool.begin(), std::move(pins.back()));
        pins.pop_back();
    }
}
