// The pin lists that grow with their links: the multiplexer's outputs, the
// selector's items, the modulation matrix's sources and outputs. The growing
// pins run from `firstPin` to the end of the owner's list; the last of them
// is the spare, unlinked and typed Template, and pin k sits on row 2k + 3.
// Spares trimmed away wait in a pool, links and all, since an undo may link
// them again; the most recently pooled pin is the pool's last.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/generic/PinLimits.h"

class CInst;

// A type the growing pins can adopt: neither none nor Template.
inline bool IsConcretePinType(int type) {
    return type != ConnectorType::None && type != ConnectorType::Template;
}

inline short GrowingPinRow(int index) {
    return static_cast<short>(2 * index + 3);
}

template <typename Pin>
class CGrowingPins {
public:
    using PinList = std::vector<std::unique_ptr<Pin>>;

    // `pins` is the owner's input or output list; `x` the pins' column.
    CGrowingPins(CInst* owner, PinList& pins, int firstPin, short x)
        : m_owner(owner), m_pins(pins), m_firstPin(firstPin), m_x(x) {}
    CGrowingPins(const CGrowingPins&) = delete;
    CGrowingPins& operator=(const CGrowingPins&) = delete;

    const PinList& GetPool() const { return m_pool; }
    int GetCount() const { return static_cast<int>(m_pins.size()); }
    bool IsSpareLinked() const { return m_pins.back()->GetLinkCount() > 0; }
    Pin* At(int index) const { return index >= 0 && index < GetCount() ? m_pins[index].get() : nullptr; }

    // Places a pin at the end of the list: its index, its place and its type.
    void Append(std::unique_ptr<Pin> pin, int type) {
        const int index = GetCount();
        pin->SetIndex(index);
        pin->m_x = m_x;
        pin->m_y = GrowingPinRow(index);
        pin->SetType(type);
        m_pins.push_back(std::move(pin));
    }

    // A new pin at the end.
    void AppendNew(int type) { Append(MakePin(GetCount()), type); }

    void SetSpareTemplate() {
        if (GetCount() > m_firstPin)
            m_pins.back()->SetType(ConnectorType::Template);
    }

    // Pools unlinked pins from the end until one unlinked spare follows the
    // last linked pin (or the first growing pin); the spare becomes Template.
    void Trim() {
        while (GetCount() >= m_firstPin + 2 && m_pins.back()->GetLinkCount() == 0 &&
               m_pins[GetCount() - 2]->GetLinkCount() == 0) {
            m_pool.push_back(std::move(m_pins.back()));
            m_pins.pop_back();
        }
        SetSpareTemplate();
    }

    // After a link change: a new spare when the spare got linked. Pooled pins
    // come back first, the most recently pooled first, typed `itemType`;
    // those at the pool's oldest end that still carry links (undo put them
    // back) stay pooled.
    void Grow(int itemType) {
        if (m_pool.empty()) {
            if (IsSpareLinked())
                AppendSpare(itemType);
            return;
        }
        size_t linkedOldest = 0;
        while (linkedOldest < m_pool.size() && m_pool[linkedOldest]->GetLinkCount() > 0)
            ++linkedOldest;
        TakeBackNewest(m_pool.size() - linkedOldest, itemType);
    }

    // Grows until `pin` exists and is not the spare, taking back the whole
    // pool before making new pins; null when `pin` cannot exist.
    Pin* GrowTo(int pin, int itemType) {
        if (pin < 0)
            return nullptr;
        bool grew = false;
        while (pin >= GetCount() - 1) {
            if (!m_pool.empty())
                TakeBackNewest(m_pool.size(), itemType);
            else if (!AppendSpare(itemType))
                break;
            grew = true;
        }
        if (grew)
            SetSpareTemplate();
        return At(pin);
    }

    // One pin at a time: the old spare takes `itemType` and the newest pooled
    // pin that kept its links (else the newest pooled, else a new one) follows
    // as the Template spare. False, with nothing changed, beyond the last pin
    // index a link can name.
    bool GrowOne(int itemType) {
        if (GetCount() > kLargestPinIndex)
            return false;
        m_pins.back()->SetType(itemType);
        Append(m_pool.empty() ? MakePin(GetCount()) : TakeNewestPreferringLinked(), ConnectorType::Template);
        return true;
    }

    // GrowOne until `pin` exists and is not the spare; null when it cannot.
    Pin* GrowOneByOneTo(int pin, int itemType) {
        if (pin < 0 || pin > kLargestPinIndex)
            return nullptr;
        while (pin >= GetCount() - 1 && GrowOne(itemType)) {
        }
        return At(pin);
    }

private:
    std::unique_ptr<Pin> MakePin(int index) const {
        return std::make_unique<Pin>(m_owner, index, m_x, GrowingPinRow(index));
    }

    // No pin is made beyond the last pin index a link can name.
    bool AppendSpare(int itemType) {
        if (GetCount() > kLargestPinIndex)
            return false;
        m_pins.back()->SetType(itemType);
        AppendNew(ConnectorType::Template);
        return true;
    }

    void TakeBackNewest(size_t count, int itemType) {
        for (; count > 0 && !m_pool.empty(); --count) {
            std::unique_ptr<Pin> pin = std::move(m_pool.back());
            m_pool.pop_back();
            Append(std::move(pin), itemType);
        }
    }

    // The linked pins move to the pool's newest end, each group in its order.
    std::unique_ptr<Pin> TakeNewestPreferringLinked() {
        std::stable_partition(m_pool.begin(), m_pool.end(),
                              [](const std::unique_ptr<Pin>& pin) { return pin->GetLinkCount() == 0; });
        std::unique_ptr<Pin> pin = std::move(m_pool.back());
        m_pool.pop_back();
        return pin;
    }

    CInst* m_owner;
    PinList& m_pins;
    PinList m_pool;
    int m_firstPin;
    short m_x;
};
