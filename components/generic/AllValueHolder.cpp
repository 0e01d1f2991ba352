/*
 * Moves one value of varying type between a connector input, a variant and an archive. The
 * connector type is mapped to a kind first; Take, TakeIfChanged and Load then let Prepare switch
 * the variant to that kind, which is what lets the std::get in their switches succeed. Save leaves
 * the holder untouched and writes a start value when another kind is held. Save and Load have to
 * agree on the layout of each kind, since the archive carries no tag that says which kind follows.
 */
#include "components/generic/AllValueHolder.h"

#include <functional>
#include <type_traits>

#include "catalogue/ConnectorTypes.h"
#include "components/generic/ValueOrder.h"
#include "core/ConnectorIn.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exceptions.h"

namespace {

// Plain float equality: 0.0 and -0.0 count as the same, while a NaN differs even from itself.
bool SameFloat(float a, float b) {
    return a == b;
}

bool SameArea(const Gdiplus::RectF& a, const Gdiplus::RectF& b) {
    return a == b;
}

bool SameText(const CString& a, const CString& b) {
    return CompareOrdinal(a, b) == 0;
}

// The sizes are compared first, so b[i] is in range for each index of a. Two empty arrays are the
// same, and under SameFloat an array holding a NaN differs even from itself.
template <typename T, typename Same>
bool SameArrays(const std::vector<T>& a, const std::vector<T>& b, Same same) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i]))
            return false;
    }
    return true;
}

// A copy of what a pull delivered, emptied when nothing was. A pull that came
// back around a loop may answer the kept array itself.
template <typename T>
void CopyArray(std::vector<T>& kept, const std::vector<T>* delivered) {
    // The address test matters because vector::assign must not be given iterators into the vector
    // it is filling; when the delivered array is the kept one, it already has the right contents.
    if (!delivered)
        kept.clear();
    else if (delivered != &kept)
        kept.assign(delivered->begin(), delivered->end());
}

// A stored element count. One that is negative, or whose elements cannot be
// in what is left of the archive, ends the load before anything is read.
int32_t ReadElementCount(CArchive& ar, ULONGLONG leastBytesPerElement) {
    int32_t count = 0;
    ArchiveReadInt32(ar, count);
    // Dividing the bytes left avoids the overflow that multiplying the count could bring. With 10
    // bytes left and 4 bytes per element the limit is 10 / 4 = 2, so a count of 2 passes and 3
    // throws.
    if (count < 0 || static_cast<ULONGLONG>(count) > ar.GetBytesLeft() / leastBytesPerElement)
        AfxThrowArchiveException(CArchiveException::endOfFile);
    return count;
}

// Grown element by element: nothing is reserved from the stored count.
template <typename T, typename Read>
std::vector<T> ReadArray(CArchive& ar, ULONGLONG leastBytesPerElement, Read read) {
    const int32_t count = ReadElementCount(ar, leastBytesPerElement);
    std::vector<T> values;
    // The elements gather in a local vector, so a read that throws halfway leaves the caller's
    // array as it was.
    for (int32_t i = 0; i < count; ++i)
        values.push_back(read());
    return values;
}

template <typename T>
void WriteArray(CArchive& ar, const std::vector<T>* values) {
    // A missing array is written as count 0 with no elements, which loads back as an empty array.
    ArchiveWriteInt32(ar, values ? static_cast<int32_t>(values->size()) : 0);
    if (!values)
        return;
    for (const T& value : *values) {
        // Texts go through ArchiveWriteString to match the ArchiveReadString in ReadText; numbers
        // use the archive's own operator, as Read does.
        if constexpr (std::is_same_v<T, CString>)
            ArchiveWriteString(ar, value);
        else
            ar << value;
    }
}

template <typename T>
T Read(CArchive& ar) {
    T value{};
    ar >> value;
    return value;
}

CString ReadText(CArchive& ar) {
    CString text;
    ArchiveReadString(ar, text);
    return text;
}

}  // namespace

// A type without a kind gives kNone, and the callers then pull, write and read nothing for it. A
// new kind needs a case here and in each switch below, besides its alternative in the variant.
AllValueHolder::Kind AllValueHolder::KindOfType(int connectorType) {
    switch (connectorType) {
        case ConnectorType::Float:
            return kFloat;
        case ConnectorType::Int:
            return kInt;
        case ConnectorType::String:
            return kText;
        case ConnectorType::Boolean:
            return kBool;
        case ConnectorType::Colour:
            return kColour;
        case ConnectorType::Area:
            return kArea;
        case ConnectorType::FloatArray:
            return kFloatArray;
        case ConnectorType::IntArray:
            return kIntArray;
        case ConnectorType::StringArray:
            return kTextArray;
        default:
            return kNone;
    }
}

void AllValueHolder::Prepare(int connectorType) {
    const Kind kind = KindOfType(connectorType);
    // An unchanged kind keeps its value, not just its type: TakeIfChanged compares the next pull
    // with it, and an array keeps its storage.
    if (kind == GetKind())
        return;
    // Each emplace names its alternative by index through the kind, so the enum and the variant's
    // list have to stay in the same order.
    switch (kind) {
        case kNone:
            m_value.emplace<kNone>();
            break;
        case kFloat:
            m_value.emplace<kFloat>(0.0f);
            break;
        case kInt:
            m_value.emplace<kInt>(0);
            break;
        case kText:
            m_value.emplace<kText>();
            break;
        case kBool:
            m_value.emplace<kBool>(false);
            break;
        case kColour:
            m_value.emplace<kColour>(kBlack);
            break;
        case kArea:
            m_value.emplace<kArea>();
            break;
        case kFloatArray:
            m_value.emplace<kFloatArray>();
            break;
        case kIntArray:
            m_value.emplace<kIntArray>();
            break;
        case kTextArray:
            m_value.emplace<kTextArray>();
            break;
    }
}

// The kind is prepared before the input is pulled, so that a pull coming back
// around a loop finds a value of the kind instead of pulling again.
void AllValueHolder::Take(CConnectorIn& input, uint32_t id) {
    Prepare(input.GetType());
    switch (GetKind()) {
        case kNone:
            break;
        case kFloat: {
            // The pull finishes before std::get looks into the variant, so no reference into
            // m_value is held while a call runs that may come back to this holder. The other cases
            // follow the same order.
            const float value = input.GetFloat(id);
            std::get<kFloat>(m_value) = value;
            break;
        }
        case kInt: {
            const int32_t value = input.GetInt(id);
            std::get<kInt>(m_value) = value;
            break;
        }
        case kText: {
            CString value = input.GetString(id);
            std::get<kText>(m_value) = std::move(value);
            break;
        }
        case kBool: {
            const bool value = input.GetBoolean(id);
            std::get<kBool>(m_value) = value;
            break;
        }
        case kColour: {
            const Gdiplus::ARGB* colour = input.GetColor(id, 0);
            std::get<kColour>(m_value) = colour ? *colour : kBlack;
            break;
        }
        case kArea: {
            const Gdiplus::RectF* area = input.R2L_GetArea(id);
            std::get<kArea>(m_value) = area ? *area : Gdiplus::RectF();
            break;
        }
        case kFloatArray: {
            const std::vector<float>* values = input.GetFloatArray(id);
            // The delivered pointer is used at once and its elements are copied, so the holder
            // does not depend on how long the source keeps its array.
            CopyArray(std::get<kFloatArray>(m_value), values);
            break;
        }
        case kIntArray: {
            const std::vector<int32_t>* values = input.GetIntArray(id);
            CopyArray(std::get<kIntArray>(m_value), values);
            break;
        }
        case kTextArray: {
            const std::vector<CString>* values = input.GetStringArray(id);
            CopyArray(std::get<kTextArray>(m_value), values);
            break;
        }
    }
}

namespace {

template <typename T, typename Same>
bool KeepIfChanged(T& kept, const T& pulled, bool kindChanged, Same same) {
    // A change of kind counts even when the values match. If a float input becomes an int input,
    // Prepare starts the int at 0; a pulled 0 would then look unchanged without the flag.
    if (!kindChanged && same(kept, pulled))
        return false;
    kept = pulled;
    return true;
}

template <typename T, typename Same>
bool KeepArrayIfChanged(std::vector<T>& kept, const std::vector<T>* delivered, bool kindChanged, Same same) {
    // A missing array is compared as an empty one, so nothing delivered after an empty array is no
    // change, while nothing delivered after three elements is a change that empties the kept
    // array.
    static const std::vector<T> kEmpty;
    if (!kindChanged && SameArrays(kept, delivered ? *delivered : kEmpty, same))
        return false;
    CopyArray(kept, delivered);
    return true;
}

}  // namespace

bool AllValueHolder::TakeIfChanged(CConnectorIn& input, uint32_t id) {
    // Read before Prepare, which may replace the value and with it the kind.
    const Kind before = GetKind();
    Prepare(input.GetType());
    const bool kindChanged = GetKind() != before;
    switch (GetKind()) {
        case kNone:
            // This also holds when Prepare has just released a value: going from a float to a type
            // without a kind answers false.
            return false;
        case kFloat:
            return KeepIfChanged(std::get<kFloat>(m_value), input.GetFloat(id), kindChanged, SameFloat);
        case kInt:
            return KeepIfChanged(std::get<kInt>(m_value), input.GetInt(id), kindChanged, std::equal_to<>());
        case kText:
            return KeepIfChanged(std::get<kText>(m_value), input.GetString(id), kindChanged, SameText);
        case kBool:
            return KeepIfChanged(std::get<kBool>(m_value), input.GetBoolean(id), kindChanged, std::equal_to<>());
        case kColour: {
            const Gdiplus::ARGB* colour = input.GetColor(id, 0);
            return KeepIfChanged(std::get<kColour>(m_value), colour ? *colour : kBlack, kindChanged, std::equal_to<>());
        }
        case kArea: {
            const Gdiplus::RectF* area = input.R2L_GetArea(id);
            return KeepIfChanged(std::get<kArea>(m_value), area ? *area : Gdiplus::RectF(), kindChanged, SameArea);
        }
        case kFloatArray:
            return KeepArrayIfChanged(std::get<kFloatArray>(m_value), input.GetFloatArray(id), kindChanged, SameFloat);
        case kIntArray:
            return KeepArrayIfChanged(std::get<kIntArray>(m_value), input.GetIntArray(id), kindChanged,
                                      std::equal_to<>());
        case kTextArray:
            return KeepArrayIfChanged(std::get<kTextArray>(m_value), input.GetStringArray(id), kindChanged, SameText);
    }
    return false;
}

// ---------------------------------------------------------------------------
// Stored values, little-endian: numbers as 32 bits, a boolean as one byte, a
// text in the archive's text form, an area as its four floats, an array as an
// int32 count and its elements.

void AllValueHolder::Save(CArchive& ar, int connectorType) {
    // The switch follows the requested type, not the held kind, so the layout of a record depends
    // on the type alone. Find gives null on a mismatch, and each case then writes what Prepare
    // would have started with.
    switch (KindOfType(connectorType)) {
        case kNone:
            break;
        case kFloat: {
            const float* value = Find<kFloat>();
            ar << (value ? *value : 0.0f);
            break;
        }
        case kInt: {
            const int32_t* value = Find<kInt>();
            ArchiveWriteInt32(ar, value ? *value : 0);
            break;
        }
        case kText: {
            const CString* value = Find<kText>();
            ArchiveWriteString(ar, value ? *value : CString());
            break;
        }
        case kBool: {
            const bool* value = Find<kBool>();
            // The null test comes first, so a holder of another kind writes false without reading
            // through the pointer.
            ArchiveWriteBool(ar, value && *value);
            break;
        }
        case kColour: {
            const Gdiplus::ARGB* value = Find<kColour>();
            ar << (value ? *value : kBlack);
            break;
        }
        case kArea: {
            const Gdiplus::RectF* value = Find<kArea>();
            const Gdiplus::RectF area = value ? *value : Gdiplus::RectF();
            // Load reads the four floats back in this same order.
            ar << area.X << area.Y << area.Width << area.Height;
            break;
        }
        case kFloatArray:
            WriteArray(ar, Find<kFloatArray>());
            break;
        case kIntArray:
            WriteArray(ar, Find<kIntArray>());
            break;
        case kTextArray:
            WriteArray(ar, Find<kTextArray>());
            break;
    }
}

void AllValueHolder::Load(CArchive& ar, int connectorType, bool readsArea) {
    // After this the held kind is the one that Save used for the same type, so the cases below
    // mirror those of Save.
    Prepare(connectorType);
    switch (GetKind()) {
        case kNone:
            break;
        case kFloat:
            std::get<kFloat>(m_value) = Read<float>(ar);
            break;
        case kInt:
            std::get<kInt>(m_value) = Read<int32_t>(ar);
            break;
        case kText:
            std::get<kText>(m_value) = ReadText(ar);
            break;
        case kBool:
            // Any byte other than 0 loads as true.
            std::get<kBool>(m_value) = Read<BYTE>(ar) != 0;
            break;
        case kColour:
            std::get<kColour>(m_value) = Read<Gdiplus::ARGB>(ar);
            break;
        case kArea:
            // Without readsArea no bytes are consumed, and the area stays as Prepare left it:
            // zeros if it was just created, otherwise the one held before.
            if (readsArea) {
                Gdiplus::RectF& area = std::get<kArea>(m_value);
                area.X = Read<float>(ar);
                area.Y = Read<float>(ar);
                area.Width = Read<float>(ar);
                area.Height = Read<float>(ar);
            }
            break;
        case kFloatArray:
            // The held array is replaced after the whole new one has been read. With 20 bytes
            // left, at most 20 / 4 = 5 floats are accepted.
            std::get<kFloatArray>(m_value) = ReadArray<float>(ar, sizeof(float), [&] { return Read<float>(ar); });
            break;
        case kIntArray:
            std::get<kIntArray>(m_value) =
                ReadArray<int32_t>(ar, sizeof(int32_t), [&] { return Read<int32_t>(ar); });
            break;
        case kTextArray:
            // A text takes at least its one-byte length prefix.
            std::get<kTextArray>(m_value) = ReadArray<CString>(ar, 1, [&] { return ReadText(ar); });
            break;
    }
}
