// AllValueHolder: the value an any-type component keeps between triggers,
// tagged by its kind, which the connector type of the kept input chooses.
// The holder owns its value: areas, colours and arrays are its own copies.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/mfc/String.h"

class CArchive;
class CConnectorIn;

class AllValueHolder {
public:
    // Stored in no file; the order is that of the alternatives below.
    enum Kind : int32_t {
        kNone = 0,
        kFloat = 1,
        kInt = 2,
        kText = 3,
        kBool = 4,
        kColour = 5,
        kArea = 6,
        kFloatArray = 7,
        kIntArray = 8,
        kTextArray = 9,
    };

    // Opaque black: what a colour starts as, and what a missing colour reads as.
    static constexpr Gdiplus::ARGB kBlack = 0xFF000000;

    static Kind KindOfType(int connectorType);

    Kind GetKind() const { return static_cast<Kind>(m_value.index()); }

    // The held value of a kind; null when the holder holds another kind.
    template <Kind K>
    auto* Find() {
        return std::get_if<K>(&m_value);
    }

    // Frees the value: kind none.
    void Release() { m_value.emplace<kNone>(); }
    // Makes the kind that of a connector type: a value of another kind is
    // released, and a new one starts from the kind's start value.
    void Prepare(int connectorType);

    // Prepares for the input's type, then keeps its value pulled with the id.
    // A missing colour keeps opaque black, a missing area four zeros, a
    // missing array an empty one.
    void Take(CConnectorIn& input, uint32_t id);
    // Change detection: as Take, but keeps the pulled value only when the
    // kind changed or the value differs from the kept one. Floats are equal
    // only when ordered-equal, so a NaN is always a change. Kind none pulls
    // nothing and answers unchanged.
    bool TakeIfChanged(CConnectorIn& input, uint32_t id);

    // The stored value of a connector type: the held one when the kind is
    // that type's, else the kind's start value; nothing for other types.
    void Save(CArchive& ar, int connectorType);
    // Prepares for the type and reads its value; an area is read only when
    // readsArea holds. A stored count that is negative, or whose elements
    // cannot be in the rest of the archive, raises endOfFile before anything
    // is kept.
    void Load(CArchive& ar, int connectorType, bool readsArea = true);

private:
    std::variant<std::monostate, float, int32_t, CString, bool, Gdiplus::ARGB, Gdiplus::RectF, std::vector<float>,
                 std::vector<int32_t>, std::vector<CString>>
        m_value;
};
