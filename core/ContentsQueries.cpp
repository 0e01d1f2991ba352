// What the editor asks of a module's contents: neighbours beside a
// component, the extent, the tab order, and taking a component out and
// putting it back. Rectangles are in grid units (bounds at zoom 1).
#include <algorithm>
#include <iterator>

#include "core/InstCustom.h"
#include "engine/Synth.h"

namespace {

Gdiplus::RectF GridBounds(CInst* component) {
    return component->GetBoundsRect(1.0f);
}

// Edges that just touch count as overlapping: spans 0 to 10 and 10 to 20 pass.
bool OverlapsVertically(const Gdiplus::RectF& a, const Gdiplus::RectF& b) {
    return a.Y <= b.Y + b.Height && b.Y <= a.Y + a.Height;
}

// Inserts before the first entry for which goesBefore(candidate, entry) holds.
template <typename Before>
void InsertOrdered(std::vector<CInst*>& result, CInst* candidate, Before goesBefore) {
    const auto at = std::find_if(result.begin(), result.end(),
                                 [&](CInst* entry) { return goesBefore(GridBounds(candidate), GridBounds(entry)); });
    result.insert(at, candidate);
}

// Two rectangles share a column when their horizontal extents overlap by more
// than three eighths of their summed widths.
bool SameColumn(const Gdiplus::RectF& r, const Gdiplus::RectF& s) {
    if (!(s.X < r.X + r.Width && r.X < s.X + s.Width))
        return false;
    const double overlap = std::min(double{r.X} + r.Width, double{s.X} + s.Width) - std::max(double{r.X}, double{s.X});
    // Two components 40 wide need more than 30 in common: shifted by 5 they overlap by 35 and
    // match, shifted by 10 they overlap by exactly 30 and do not. Widths 100 and 20 never match,
    // since the limit of 45 exceeds the narrower one.
    return overlap > (double{r.Width} + s.Width) * 0.5 * 0.75;
}

}  // namespace

// Adds to result without clearing it, so entries the caller left in are sorted among and also make
// the return value true.
bool CInstCustomContents::FindLeftNeighbours(CInst* component, std::vector<CInst*>& result, int distance) {
    if (component == nullptr)
        return false;
    const Gdiplus::RectF c = GridBounds(component);
    for (CInst* other : m_insts) {
        if (other == component)
            continue;
        const Gdiplus::RectF q = GridBounds(other);
        // The gap runs from the other's right edge to this left edge and must stay below distance.
        // A gap of 10 fails with distance 10, and distance 0 finds nothing, not even a touching
        // neighbour.
        if (c.X >= q.X + q.Width && OverlapsVertically(c, q) && c.X - (q.X + q.Width) < static_cast<float>(distance)) {
            // Nearest first; top to bottom at the same x.
            InsertOrdered(result, other, [](const Gdiplus::RectF& a, const Gdiplus::RectF& e) {
                return e.X < a.X || (e.X == a.X && e.Y > a.Y);
            });
        }
    }
    return !result.empty();
}

bool CInstCustomContents::FindRightNeighbours(CInst* component, std::vector<CInst*>& result, int distance) {
    if (component == nullptr)
        return false;
    const Gdiplus::RectF c = GridBounds(component);
    for (CInst* other : m_insts) {
        if (other == component)
            continue;
        const Gdiplus::RectF q = GridBounds(other);
        // Mirror of the left search: the gap starts at this component's right edge, and smaller x
        // goes first.
        if (q.X >= c.X + c.Width && OverlapsVertically(c, q) && q.X - (c.X + c.Width) < static_cast<float>(distance)) {
            InsertOrdered(result, other, [](const Gdiplus::RectF& a, const Gdiplus::RectF& e) {
                return e.X > a.X || (e.X == a.X && e.Y > a.Y);
            });
        }
    }
    return !result.empty();
}

// Measured from the origin, not from the leftmost component. Empty contents, or ones lying wholly
// at negative coordinates, give 0 by 0.
void CInstCustomContents::GetExtent(float& width, float& height) {
    width = 0.0f;
    height = 0.0f;
    for (CInst* component : m_insts) {
        const Gdiplus::RectF r = GridBounds(component);
        width = std::max(width, r.X + r.Width);
        height = std::max(height, r.Y + r.Height);
    }
}

void CInstCustomContents::BuildTabOrder(std::vector<CInst*>& result, bool editControlsOnly) {
    std::vector<CInst*> sorted;
    for (CInst* component : m_insts) {
        if (!editControlsOnly || component->IsEditBase())
            sorted.push_back(component);
    }
    // Left to right first; the stable sort keeps the order of m_insts for equal x.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](CInst* a, CInst* b) { return GridBounds(a).X < GridBounds(b).X; });
    result.clear();
    for (CInst* component : sorted) {
        const Gdiplus::RectF r = GridBounds(component);
        // Each component goes before the first entry of its column that lies lower, or to the end
        // if there is none. Take three of width 40: A at (0, 50), B at (5, 0), C at (100, 0). B
        // shares A's column and lies higher, so it goes before A; C has no column partner and is
        // appended, giving B, A, C.
        const auto below = std::find_if(result.begin(), result.end(), [&](CInst* entry) {
            const Gdiplus::RectF s = GridBounds(entry);
            return SameColumn(r, s) && s.Y > r.Y;
        });
        result.insert(below, component);
    }
}

CInst* CInstCustomContents::GetNextInTabOrder(CInst* component, bool editControlsOnly) {
    std::vector<CInst*> order;
    BuildTabOrder(order, editControlsOnly);
    if (order.empty())
        return nullptr;
    if (component == nullptr)
        return order.front();
    const auto at = std::find(order.begin(), order.end(), component);
    // A component the filter left out has no place in the order, so there is no next one. A lone
    // component is its own successor through the wrap below.
    if (at == order.end())
        return nullptr;
    return std::next(at) == order.end() ? order.front() : *std::next(at);
}

CInst* CInstCustomContents::GetPrevInTabOrder(CInst* component, bool editControlsOnly) {
    std::vector<CInst*> order;
    BuildTabOrder(order, editControlsOnly);
    if (order.empty())
        return nullptr;
    // Without a starting point this also gives the first component, not the last; only stepping
    // back from the first wraps to the end.
    if (component == nullptr)
        return order.front();
    const auto at = std::find(order.begin(), order.end(), component);
    if (at == order.end())
        return nullptr;
    return at == order.begin() ? order.back() : *std::prev(at);
}

void CInstCustomContents::RemoveInst(CInst* component) {
    const auto at = std::find(m_insts.begin(), m_insts.end(), component);
    // Erasing drops just the pointer from the list. Unplugging and unregistering follow even when
    // the component was not listed, so it must not be null.
    if (at != m_insts.end())
        m_insts.erase(at);
    component->Unplug();
    if (CSynth* synth = component->GetSynth())
        synth->UnregisterComponent(component);
    Renumber();
}

void CInstCustomContents::ReinsertInst(CInst* component) {
    const int index = component->GetIndex();
    // The component's own index says where it goes back: index 2 puts it before the present third
    // entry. A negative index, or one past the end, appends it.
    if (index >= 0 && index < static_cast<int>(m_insts.size()))
        m_insts.insert(m_insts.begin() + index, component);
    else
        m_insts.push_back(component);
    component->Replug();
    Renumber();
}
