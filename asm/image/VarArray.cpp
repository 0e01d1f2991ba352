/*
 * Implements the float, double and int32 array variables, which share one template and differ in
 * element type and tag. The constructor or LoadBin sets the count after a size check,
 * PlaceInMemory then binds the address and fills one lane by the init kind, and
 * UpdateFromConnector refills all four lanes from the input. The fills go through Element, so they
 * share its interleaved layout and need an address bound first. SaveBin and LoadBin must stay in
 * step field by field, with LoadBin also accepting shorter records of older versions.
 */
#include "asm/image/VarArray.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "asm/image/ImageArchive.h"
#include "asm/image/ImageErrors.h"
#include "asm/image/LargeArrayWarning.h"
#include "asm/image/VarConnectorAccess.h"
#include "base/StringHelpers.h"
#include "catalogue/ConnectorTypes.h"
#include "platform/crt/Crt.h"

using namespace ImageArchive;

namespace {

constexpr std::int32_t kLargeArrayCount = 6000000;

// Specialised by hand because a return type cannot select an overload, as the argument does for
// Write.
template <typename T>
T Read(CArchive& archive);
template <>
float Read<float>(CArchive& archive) { return ReadFloat(archive); }
template <>
double Read<double>(CArchive& archive) { return ReadDouble(archive); }
template <>
std::int32_t Read<std::int32_t>(CArchive& archive) { return ReadInt32(archive); }

void Write(CArchive& archive, float value) { WriteFloat(archive, value); }
void Write(CArchive& archive, double value) { WriteDouble(archive, value); }
void Write(CArchive& archive, std::int32_t value) { WriteInt32(archive, value); }

// Samples and array values converted to the element type; floats truncate
// toward zero into ints with the platform's defined result.
template <typename T, typename Source>
T Convert(Source value) {
    if constexpr (std::is_same_v<T, std::int32_t> && std::is_floating_point_v<Source>)
        return FloatToInt32(static_cast<float>(value));
    else
        return static_cast<T>(value);
}

template <typename T>
T RandomElement(T low, T high) {
    // For floats, r = 0 gives low and r = 32767 gives high, so both ends can occur.
    const int r = CrtRand();
    if constexpr (std::is_same_v<T, float>) {
        return static_cast<float>(r) / 32767.0f * (high - low) + low;
    } else if constexpr (std::is_same_v<T, double>) {
        return static_cast<double>(r) / 32767.0 * (high - low) + low;
    } else {
        // 64-bit width: the full int32 range is 2^32 wide, and a reversed
        // range has no width at all (it writes low).
        if (high < low)
            return low;
        // Both ends count: low 1 and high 6 give width 6, and r = 32767 leaves 1, so the result is
        // 2.
        const std::int64_t width = std::int64_t{high} - low + 1;
        return static_cast<std::int32_t>(r % width + low);
    }
}

CString ValueText(float value) { return FormatText("%f", static_cast<double>(value)); }
CString ValueText(double value) { return FormatText("%f", value); }
CString ValueText(std::int32_t value) { return FormatText("%d", value); }

template <typename T>
CString FourLanes(const std::array<T, 4>& lanes) {
    CString text("={");
    for (int i = 0; i < 4; ++i) {
        if (i != 0)
            text += ",";
        text += ValueText(lanes[static_cast<std::size_t>(i)]);
    }
    text += "}\r\n";
    return text;
}

}  // namespace

// The range starts as 0 to 1 for float and double and as the whole int32 range for ints, until
// SetRange or LoadBin replaces it.
template <typename T, VarType Tag>
T CVarArray<T, Tag>::DefaultLow() {
    if constexpr (std::is_same_v<T, std::int32_t>)
        return std::numeric_limits<std::int32_t>::min();
    else
        return static_cast<T>(0.0);
}

template <typename T, VarType Tag>
T CVarArray<T, Tag>::DefaultHigh() {
    if constexpr (std::is_same_v<T, std::int32_t>)
        return std::numeric_limits<std::int32_t>::max();
    else
        return static_cast<T>(1.0);
}

template <typename T, VarType Tag>
CVarArray<T, Tag>::CVarArray(const CString& name, std::int32_t count)
    : CVar(name, Tag), m_count(count), m_low(DefaultLow()), m_high(DefaultHigh()) {
    // Checked before anything uses the count, since GetByteSize narrows the same product to int32.
    // For float, 134217727 elements pass and 134217728 throw.
    if (ArrayByteSize(count, sizeof(T)) < 0)
        throw std::length_error("code array too large");
    // Exactly 6,000,000 elements do not warn. Clone comes through here too, which is why the
    // warning must not block.
    if (count > kLargeArrayCount)
        ShowLargeArrayWarning();
}

template <typename T, VarType Tag>
std::int32_t CVarArray<T, Tag>::GetByteSize() const {
    return static_cast<std::int32_t>(ArrayByteSize(m_count, sizeof(T)));
}

template <typename T, VarType Tag>
T& CVarArray<T, Tag>::Element(std::int64_t element, int lane) const {
    // The four lanes of an element lie side by side: element 2 of lane 1 is index 2 * 4 + 1 = 9,
    // or byte 36 for float. The address must be set, as nothing here tests it.
    return reinterpret_cast<T*>(Address())[element * 4 + lane];
}

template <typename T, VarType Tag>
void CVarArray<T, Tag>::FillLane(int lane, T value) {
    // Writes every fourth value, so the other three lanes keep their contents and voices can be
    // started one at a time.
    for (std::int64_t j = 0; j < m_count; ++j)
        Element(j, lane) = value;
}

template <typename T, VarType Tag>
void CVarArray<T, Tag>::FillLaneRandom(int lane) {
    for (std::int64_t j = 0; j < m_count; ++j)
        Element(j, lane) = RandomElement<T>(m_low, m_high);
}

template <typename T, VarType Tag>
template <typename Source>
void CVarArray<T, Tag>::CopyIntoLane(int lane, const Source* values, std::int64_t count) {
    // The shorter side sets the length. With 3 values for 5 elements, elements 3 and 4 keep what
    // the memory held; extra source values are dropped.
    const std::int64_t limit = count < m_count ? count : m_count;
    for (std::int64_t j = 0; j < limit; ++j)
        Element(j, lane) = Convert<T>(values[j]);
}

template <typename T, VarType Tag>
void CVarArray<T, Tag>::PlaceInMemory(CInst* component, void* dataMemory, int lane) {
    SetAddressFrom(dataMemory);
    // The address is already bound at this point, so a lane outside 0 to 3 binds the variable
    // without touching its contents.
    if (lane < 0 || lane > 3)
        return;
    switch (m_initKind) {
        case ArrayInitZero:
            FillLane(lane, T{});
            break;
        case ArrayInitValues:
            FillLane(lane, m_laneValues[static_cast<std::size_t>(lane)]);
            break;
        case ArrayInitRandom:
            FillLaneRandom(lane);
            break;
        case ArrayInitFromInput:
            // Without a component there is no trigger id to pull with, and the lane stays as it
            // was. Each placed lane takes an id of its own, while UpdateFromConnector uses one id
            // for all four.
            if (component != nullptr)
                FillLaneFromConnector(lane, VarConnectorAccess::NewTriggerId(component));
            break;
        default:
            break;
    }
}

template <typename T, VarType Tag>
void CVarArray<T, Tag>::FillLaneFromConnector(int lane, std::uint32_t triggerId) {
    using namespace VarConnectorAccess;
    // The address is null before the first placement and after ClearMemory; an update arriving
    // then has nowhere to write.
    if (Address() == nullptr || lane < 0 || lane > 3)
        return;
    if (m_connector != nullptr) {
        const std::int32_t type = TypeOf(m_connector);
        std::size_t count = 0;
        if (type == ConnectorType::Mem) {
            MemView block;
            if (PullMem(m_connector, triggerId, block)) {
                // The block is read as a plain run of floats, whatever its channel count: 400
                // bytes give 100 values, and a remainder below 4 bytes is ignored.
                CopyIntoLane(lane, static_cast<const float*>(block.data), block.byteSize / 4);
                return;
            }
        } else if (type == ConnectorType::FloatArray) {
            // Array inputs may differ from T; CopyIntoLane converts each value, so 2.7 from a
            // float array becomes 2 in an int array.
            const float* values = nullptr;
            if (PullFloatArray(m_connector, triggerId, values, count)) {
                CopyIntoLane(lane, values, static_cast<std::int64_t>(count));
                return;
            }
        } else if (type == ConnectorType::IntArray) {
            const std::int32_t* values = nullptr;
            if (PullIntArray(m_connector, triggerId, values, count)) {
                CopyIntoLane(lane, values, static_cast<std::int64_t>(count));
                return;
            }
        }
    }
    // Reached with no connector, with a connector type not handled above, or when the pull gave
    // nothing: the lane becomes zero instead of keeping old data. A successful pull of an empty
    // array returns earlier and leaves the lane unchanged.
    FillLane(lane, T{});
}

template <typename T, VarType Tag>
void CVarArray<T, Tag>::UpdateFromConnector(std::uint32_t triggerId) {
    // The audio thread reads this memory while it runs the program; the
    // stream lock keeps the refill out of the middle of a block.
    VarConnectorAccess::StreamLock lock;
    // The init kind is not tested here, so a call on an array of another kind replaces its
    // contents with input data or zeros.
    for (int lane = 0; lane < 4; ++lane)
        FillLaneFromConnector(lane, triggerId);
}

template <typename T, VarType Tag>
void CVarArray<T, Tag>::SaveBin(CArchive& archive) const {
    // The tag is written first, but LoadBin starts at the name: whoever loads must already have
    // read this byte to pick the class.
    WriteByte(archive, static_cast<std::uint8_t>(Tag));
    WriteString(archive, m_name);
    WriteInt32(archive, m_count);
    WriteInt32(archive, m_dataOffset);
    SaveRelocations(archive);
    // The kind decides which fields follow, so a new kind with data needs a matching case in
    // LoadBin, or the next record is read from the wrong place.
    WriteByte(archive, m_initKind);
    switch (m_initKind) {
        case ArrayInitValues:
            for (T value : m_laneValues)
                Write(archive, value);
            break;
        case ArrayInitRandom:
            Write(archive, m_low);
            Write(archive, m_high);
            break;
        case ArrayInitFromInput:
            WriteInt32(archive, m_inputIndex);
            break;
        default:
            break;
    }
}

template <typename T, VarType Tag>
void CVarArray<T, Tag>::LoadBin(CArchive& archive, std::int16_t version) {
    m_name = ReadString(archive);
    const std::int32_t count = ReadInt32(archive);
    // Tested before m_count changes, so a bad stored count never becomes the array's size.
    if (ArrayByteSize(count, sizeof(T)) < 0)
        throw AsmImageLoadError("stored code array count out of range");
    m_count = count;
    m_dataOffset = ReadInt32(archive);
    LoadRelocations(archive, version);
    // Float array records before version 38 end after the relocations. The kind is left alone,
    // which in a newly built array means zero fill.
    if (Tag == VarTypeFloatArray && version < 38)
        return;
    m_initKind = ReadByte(archive);
    switch (m_initKind) {
        case ArrayInitValues:
            // Before version 142 one value served all lanes: a stored 0.5 becomes {0.5, 0.5, 0.5,
            // 0.5}.
            if (version < 142) {
                const T value = Read<T>(archive);
                m_laneValues = {value, value, value, value};
            } else {
                for (T& value : m_laneValues)
                    value = Read<T>(archive);
            }
            break;
        case ArrayInitRandom:
            m_low = Read<T>(archive);
            m_high = Read<T>(archive);
            break;
        case ArrayInitFromInput:
            // Float arrays stored before version 138 carry no input index. Reading one would
            // consume bytes of the next field, so the index stays as it is, -1 in a new array.
            if (!(Tag == VarTypeFloatArray && version < 138))
                m_inputIndex = ReadInt32(archive);
            break;
        default:
            break;
    }
}

template <typename T, VarType Tag>
std::unique_ptr<CVar> CVarArray<T, Tag>::Clone() const {
    // Builds the named class rather than the bare template, so the copy has the same dynamic type
    // as arrays made by name. Address and connector are not copied: the clone must be connected
    // and placed itself.
    std::unique_ptr<CVarArray> copy;
    if constexpr (Tag == VarTypeFloatArray)
        copy = std::make_unique<CVarFloatArray>(m_name, m_count);
    else if constexpr (Tag == VarTypeDoubleArray)
        copy = std::make_unique<CVarDoubleArray>(m_name, m_count);
    else
        copy = std::make_unique<CVarIntArray>(m_name, m_count);
    copy->SetDataOffset(m_dataOffset);
    CopyRelocations(*copy);
    copy->m_initKind = m_initKind;
    copy->m_laneValues = m_laneValues;
    copy->m_low = m_low;
    copy->m_high = m_high;
    copy->m_inputIndex = m_inputIndex;
    return copy;
}

template <typename T, VarType Tag>
CString CVarArray<T, Tag>::GetText() const {
    CString text = FormatText("%s[%d]", m_name.GetString(), m_count);
    switch (m_initKind) {
        case ArrayInitZero:
            text += "=Zero\r\n";
            break;
        case ArrayInitValues:
            text += FourLanes(m_laneValues);
            break;
        case ArrayInitRandom:
            text += "=rand(";
            text += ValueText(m_low);
            text += ",";
            text += ValueText(m_high);
            text += ")\r\n";
            break;
        default:
            break;
    }
    text += GetDescription();
    return text;
}

// The member definitions live in this source file, so other sources can link against these three
// instantiations alone; a new element type needs its own line here.
template class CVarArray<float, VarTypeFloatArray>;
template class CVarArray<double, VarTypeDoubleArray>;
template class CVarArray<std::int32_t, VarTypeIntArray>;
