/*
 * Stores and loads a plug-in's header through one table of fields, so that reading and writing
 * keep the same order. Write puts the fields first, then the images, the module record and two
 * index paths, and a reader has to take them in that order. ReadFields covers the table's part
 * alone; ReadIndexPath reads one path.
 */
#include "engine/PluginHeader.h"

#include "engine/SchematicImageList.h"

namespace {

template <auto Member>
void ReadMember(CArchive& archive, PluginHeader& header)
{
    archive >> header.*Member;
}

template <auto Member>
void WriteMember(CArchive& archive, const PluginHeader& header)
{
    archive << header.*Member;
}

// Binds one member to its own read and write functions. The member's type picks the archive
// operator, so a changed type changes the stored bytes; neither function uses the width given
// here.
template <auto Member>
constexpr PluginHeaderField Field(int number, const char* name, int bytes)
{
    return {number, name, bytes, &ReadMember<Member>, &WriteMember<Member>};
}

// Text fields have a length prefix; their width is given as 0.
constexpr PluginHeaderField Fields[] = {
    Field<&PluginHeader::programs>(1, "programs", 2),
    Field<&PluginHeader::parameters>(2, "parameters", 2),
    Field<&PluginHeader::uniqueId>(3, "unique id", 0),
    Field<&PluginHeader::isSynth>(4, "is synth", 1),
    Field<&PluginHeader::zoom>(5, "front-panel zoom", 4),
    Field<&PluginHeader::reserved>(6, "reserved (8.0)", 4),
    Field<&PluginHeader::effectName>(7, "effect name", 0),
    Field<&PluginHeader::vendor>(8, "vendor", 0),
    Field<&PluginHeader::vendorVersion>(9, "vendor version", 4),
    Field<&PluginHeader::exportDay>(10, "export day", 2),
    Field<&PluginHeader::exportMonth>(10, "export month", 2),
    Field<&PluginHeader::exportYear>(10, "export year", 2),
    Field<&PluginHeader::formatVersion>(11, "format version", 2),
    Field<&PluginHeader::noWaveTableFiles>(12, "no wave-table files", 1),
    Field<&PluginHeader::maxCodeSize>(13, "maximum code size", 4),
    Field<&PluginHeader::rubyTimeout>(14, "Ruby timeout", 4),
    Field<&PluginHeader::triggerLimit>(15, "trigger limit", 4),
};

}  // namespace

std::span<const PluginHeaderField> GetPluginHeaderFields()
{
    return Fields;
}

void PluginHeader::ReadFields(CArchive& archive)
{
    for (const PluginHeaderField& field : Fields)
        field.read(archive, *this);
}

void PluginHeader::WriteFields(CArchive& archive) const
{
    for (const PluginHeaderField& field : Fields)
        field.write(archive, *this);
}

// Packs the first four characters, the first one highest: "ABCD" gives 0x41424344. A shorter text
// returns false and leaves id as it was; characters after the fourth are ignored.
bool PluginHeader::GetUniqueId(int32_t& id) const
{
    if (uniqueId.GetLength() < 4)
        return false;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        // Signed characters, as the hosts that key saved projects by the id saw them.
        const auto character = static_cast<int32_t>(static_cast<signed char>(uniqueId[i]));
        // A character from 0x80 up is negative and borrows from the bytes above it: 0xE9 adds -23,
        // so 0x41424300 becomes 0x414242E9.
        value = (value << 8) + static_cast<uint32_t>(character);
    }
    id = static_cast<int32_t>(value);
    return true;
}

void PluginHeader::Write(CArchive& archive, SchematicImageList& images, std::span<const uint8_t> moduleRecord) const
{
    WriteFields(archive);
    // Save runs on the purged list, so RestoreBackup has to follow on success and on an exception
    // alike.
    images.BackupAndPurge();
    try {
        images.Save(archive);
    } catch (...) {
        images.RestoreBackup();
        throw;
    }
    images.RestoreBackup();
    archive.Write(moduleRecord.data(), static_cast<UINT>(moduleRecord.size()));
    WriteIndexPath(archive, presetManagerPath);
    WriteIndexPath(archive, delayCompensationPath);
}

std::vector<int32_t> ReadIndexPath(CArchive& archive)
{
    int32_t count = 0;
    ArchiveReadInt32(archive, count);
    if (count <= 0)
        return {};
    // Checked before the vector is sized, so a bad count cannot cause a huge allocation. With 10
    // bytes left, at most 2 entries pass.
    if (count > MaxIndexPathLength || static_cast<uint64_t>(count) > archive.GetBytesLeft() / 4)
        AfxThrowArchiveException(CArchiveException::endOfFile);
    std::vector<int32_t> path(static_cast<size_t>(count));
    for (int32_t& entry : path)
        ArchiveReadInt32(archive, entry);
    return path;
}

void WriteIndexPath(CArchive& archive, const std::vector<int32_t>& path)
{
    ArchiveWriteInt32(archive, static_cast<int32_t>(path.size()));
    for (int32_t entry : path)
        ArchiveWriteInt32(archive, entry);
}
