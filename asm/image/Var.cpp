/*
 * Gives code variables their shared base: a name, a type tag, an offset into the data memory and
 * the list of code places that refer to them. References are gathered by AddRelocation or
 * LoadRelocations, and PlaceInMemory later turns base plus offset into an address. That address is
 * borrowed, so ClearMemory and the destructor drop it without freeing. The stored form and
 * connector hooks do nothing here and are left to derived classes.
 */
#include "asm/image/Var.h"

#include "asm/image/ImageArchive.h"
#include "asm/image/ImageErrors.h"
#include "base/StringHelpers.h"

using namespace ImageArchive;

std::int64_t ArrayByteSize(std::int64_t count, std::int32_t elementSize) {
    if (count < 0 || elementSize <= 0)
        return -1;
    // Dividing the limit first keeps the product below from overflowing. For 4-byte elements it is
    // 2147483632 / 16 = 134217727, and one element more gives -1.
    const std::int64_t limitCount = CVar::kMaxByteSize / (std::int64_t{elementSize} * 4);
    if (count > limitCount)
        return -1;
    return count * elementSize * 4;
}

CVar::CVar(const CString& name, VarType type) : m_name(name), m_type(type) {}

CVar::~CVar() {
    m_address = nullptr;
}

void CVar::SetAddressFrom(void* dataMemory) {
    m_address = static_cast<std::uint8_t*>(dataMemory) + m_dataOffset;
}

void CVar::PlaceInMemory(CInst*, void* dataMemory, int) {
    SetAddressFrom(dataMemory);
}

void CVar::SetConnector(CConnectorBase* connector) {
    m_connector = connector;
}

void CVar::UpdateFromConnector(std::uint32_t) {}

void CVar::ClearMemory() {
    m_address = nullptr;
}

void CVar::SaveBin(CArchive&) const {}

void CVar::LoadBin(CArchive&, std::int16_t) {}

std::unique_ptr<CVar> CVar::Clone() const {
    return nullptr;
}

void* CVar::GetMemory() const {
    return m_address;
}

void CVar::AddRelocation(std::int32_t offset, std::int32_t addend, std::int32_t stage) {
    m_references.push_back({offset, static_cast<std::uint8_t>(stage), addend});
}

const VarReference* CVar::GetRelocation(std::int32_t index) const {
    if (index < 0 || index >= GetRelocationCount())
        return nullptr;
    return &m_references[static_cast<std::size_t>(index)];
}

std::int32_t CVar::GetRelocationCount() const {
    return static_cast<std::int32_t>(m_references.size());
}

std::int32_t CVar::GetElementSize() const {
    return 0;
}

// One element in four lanes; with the base element size of 0 this is 0, so sized classes override
// one of the two.
std::int32_t CVar::GetByteSize() const {
    return GetElementSize() * 4;
}

CString CVar::GetText() const {
    CString text("CVar\r\n");
    text += GetDescription();
    return text;
}

void CVar::SaveRelocations(CArchive& archive) const {
    WriteInt16(archive, static_cast<std::int16_t>(m_references.size()));
    for (const auto& reference : m_references) {
        WriteInt32(archive, reference.offset);
        WriteByte(archive, reference.stage);
        WriteInt32(archive, reference.addend);
    }
}

void CVar::LoadRelocations(CArchive& archive, std::int16_t version) {
    m_references.clear();
    const std::int16_t count = ReadInt16(archive);
    // A reference record takes at least four bytes.
    if (count < 0 || static_cast<std::size_t>(count) > BytesLeft(archive) / 4)
        throw AsmImageLoadError("reference count out of range in stored code image");
    for (std::int16_t i = 0; i < count; ++i) {
        VarReference reference;
        // Versions below 39 hold the offset in 16 bits, which makes their record the shortest: 2 +
        // 1 + 1 = 4 bytes.
        if (version < 39)
            reference.offset = ReadUInt16(archive);
        else
            reference.offset = ReadInt32(archive);
        reference.stage = ReadByte(archive);
        // Versions below 140 store the addend in one byte as a count of 4-byte units: a stored 3
        // becomes 12.
        if (version < 140)
            reference.addend = ReadByte(archive) * 4;
        else
            reference.addend = ReadInt32(archive);
        m_references.push_back(reference);
    }
}

void CVar::CopyRelocations(CVar& target) const {
    target.m_references = m_references;
}

CString CVar::GetDescription() const {
    if (m_references.empty())
        return CString();
    CString text("  ");
    for (const auto& reference : m_references)
        text += FormatText("%d.%d,", static_cast<int>(reference.stage), reference.offset);
    text += "\r\n";
    return text;
}
