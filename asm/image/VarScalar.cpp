/*
 * Carries the four lane values of a scalar variable between the object, data memory, the archive
 * and listing text. The member templates hold the logic shared by float, 32-bit integer and
 * double, while the small overloads above them choose the archive call or text format for the
 * element type. Saving and loading must keep the same field order, and the instantiations at the
 * end supply the code that other translation units link to.
 */
#include "asm/image/VarScalar.h"

#include <cstring>

#include "asm/image/ImageArchive.h"
#include "base/StringHelpers.h"

using namespace ImageArchive;

namespace {

void WriteLane(CArchive& archive, float value) { WriteFloat(archive, value); }
void WriteLane(CArchive& archive, double value) { WriteDouble(archive, value); }
void WriteLane(CArchive& archive, std::int32_t value) { WriteInt32(archive, value); }

// Overloads cannot differ by return type alone, so reading uses specializations. The primary
// template has no body, and a new element type needs its own specialization here.
template <typename T>
T ReadLane(CArchive& archive);
template <>
float ReadLane<float>(CArchive& archive) { return ReadFloat(archive); }
template <>
double ReadLane<double>(CArchive& archive) { return ReadDouble(archive); }
template <>
std::int32_t ReadLane<std::int32_t>(CArchive& archive) { return ReadInt32(archive); }

CString LaneText(const CString& name, const std::array<float, 4>& lanes) {
    return FormatText("%s={%f,%f,%f,%f}\r\n", name.GetString(), static_cast<double>(lanes[0]),
                      static_cast<double>(lanes[1]), static_cast<double>(lanes[2]), static_cast<double>(lanes[3]));
}

CString LaneText(const CString& name, const std::array<double, 4>& lanes) {
    return FormatText("%s={%f,%f,%f,%f}\r\n", name.GetString(), lanes[0], lanes[1], lanes[2], lanes[3]);
}

CString LaneText(const CString& name, const std::array<std::int32_t, 4>& lanes) {
    return FormatText("%s={%d,%d,%d,%d}\r\n", name.GetString(), lanes[0], lanes[1], lanes[2], lanes[3]);
}

}  // namespace

// Sets the address first, so a lane outside 0 to 3 still updates it but copies no value. Lane 2 of
// a double lands 16 bytes past the address.
template <typename T, VarType Tag>
void CVarScalar<T, Tag>::PlaceInMemory(CInst*, void* dataMemory, int lane) {
    SetAddressFrom(dataMemory);
    if (lane < 0 || lane > 3)
        return;
    std::memcpy(Address() + sizeof(T) * static_cast<std::size_t>(lane), &m_lanes[static_cast<std::size_t>(lane)],
                sizeof(T));
}

template <typename T, VarType Tag>
void CVarScalar<T, Tag>::SaveBin(CArchive& archive) const {
    WriteByte(archive, static_cast<std::uint8_t>(Tag));
    WriteString(archive, m_name);
    for (T lane : m_lanes)
        WriteLane(archive, lane);
    WriteInt32(archive, m_dataOffset);
    SaveRelocations(archive);
}

// SaveBin writes a type byte first, but this does not read it: the caller must have consumed it
// already. Archives before version 142 hold one value, which fills all four lanes.
template <typename T, VarType Tag>
void CVarScalar<T, Tag>::LoadBin(CArchive& archive, std::int16_t version) {
    m_name = ReadString(archive);
    if (version < 142) {
        const T value = ReadLane<T>(archive);
        m_lanes = {value, value, value, value};
    } else {
        for (T& lane : m_lanes)
            lane = ReadLane<T>(archive);
    }
    m_dataOffset = ReadInt32(archive);
    LoadRelocations(archive, version);
}

// Builds the concrete class that matches the tag. The constructor takes just name and lanes, so
// the data offset and relocations are copied afterwards.
template <typename T, VarType Tag>
std::unique_ptr<CVar> CVarScalar<T, Tag>::Clone() const {
    std::unique_ptr<CVar> copy;
    if constexpr (Tag == VarTypeFloat)
        copy = std::make_unique<CVarFloat>(m_name, m_lanes);
    else if constexpr (Tag == VarTypeInt)
        copy = std::make_unique<CVarInt>(m_name, m_lanes);
    else
        copy = std::make_unique<CVarDouble>(m_name, m_lanes);
    copy->SetDataOffset(m_dataOffset);
    CopyRelocations(*copy);
    return copy;
}

template <typename T, VarType Tag>
CString CVarScalar<T, Tag>::GetText() const {
    CString text = LaneText(m_name, m_lanes);
    text += GetDescription();
    return text;
}

template class CVarScalar<float, VarTypeFloat>;
template class CVarScalar<std::int32_t, VarTypeInt>;
template class CVarScalar<double, VarTypeDouble>;
