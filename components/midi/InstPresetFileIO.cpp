/*
 * Saves the presets of the connected components to a file and loads such a file back, each when
 * its trigger pin fires. Saving pulls the inputs, builds the chunk in memory, wraps it in a file
 * header and writes the result in one call. Loading reads the bytes, then parses them twice: a
 * validating pass first, and an applying pass inside a PresetLoadBracket if the first succeeds.
 * Names and version of a successful load stay in members, which receivers of the output triggers
 * pull from.
 */
#include "components/midi/InstPresetFileIO.h"

#include <algorithm>
#include <exception>

#include "base/FileUtilities.h"
#include "base/StringHelpers.h"
#include "components/midi/InstPresetText.h"
#include "components/midi/PresetFile.h"
#include "components/midi/PresetLoadBracket.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/FileSystem.h"
#include "platform/win/UserFile.h"
#include "presets/InstPresetBase.h"
#include "presets/PresetChunk.h"

namespace {

enum SavePin : int {
    kSavePath = 0,
    kSaveNames = 1,
    kSaveProgramFile = 2,
    kSavePluginId = 3,
    kSaveVersion = 4,
    kSaveTrigger = 5,
};
enum SaveOutput : int { kSaveOutSaved = 1,
                        kSaveOutFailed = 2 };

enum LoadPin : int {
    kLoadPath = 0,
    kLoadFlags = 1,
    kLoadProgramFile = 2,
    kLoadPluginId = 3,
    kLoadLowest = 4,
    kLoadHighest = 5,
    kLoadTrigger = 6,
};
enum LoadOutput : int {
    kLoadOutPreset = 0,
    kLoadOutNames = 1,
    kLoadOutLoaded = 2,
    kLoadOutFailed = 3,
    kLoadOutVersion = 4,
};

void FireWith(CInst& component, int pin, uint32_t id) {
    component.m_outputs[static_cast<size_t>(pin)]->SendTrigger(id);
}

// The length written bounds the copy, not the size of the allocated buffer, which grows in steps.
std::vector<uint8_t> ArchiveBytes(CMemFile& file) {
    return std::vector<uint8_t>(file.GetBufferPtr(), file.GetBufferPtr() + file.GetLength());
}

}  // namespace

// ---------------------------------------------------------------------------
// Saving.

void CInstPresetSave::L2R_TriggerId(uint32_t id, int pin) {
    // The other pins only supply values that are pulled here; a trigger arriving at one of them
    // does nothing.
    if (pin != kSaveTrigger)
        return;
    const CString path = m_inputs[kSavePath]->GetString(id);
    std::vector<CString> names = SplitProgramNames(m_inputs[kSaveNames]->GetString(id));
    const bool programFile = m_inputs[kSaveProgramFile]->GetBoolean(id);
    const CString pluginId = PadPluginId(m_inputs[kSavePluginId]->GetString(id));
    const int32_t version = m_inputs[kSaveVersion]->GetInt(id);
    // Has to run before Save, which takes the first entry of names as the name of a program file.
    if (programFile)
        KeepCurrentProgramName(*this, names);
    const bool saved = Save(path, names, programFile, pluginId, version);
    FireWith(*this, saved ? kSaveOutSaved : kSaveOutFailed, NewTriggerId());
}

// The file is made whole in memory and replaces the old one only when every
// byte of it is written.
bool CInstPresetSave::Save(const CString& path, std::vector<CString>& names, bool programFile,
                           const CString& pluginId, int32_t version) {
    const CString folder = GetFolderPart(path);
    // A bare file name has no folder part, so there is nothing to create.
    if (!folder.IsEmpty())
        EnsureFolderExists(folder);
    try {
        CMemFile memory(4096);
        int32_t programs = 0;
        {
            CArchive archive(&memory, CArchive::store, 4096);
            // Negative versions are stamped as 0, so -3 goes into the chunk header as 0.
            WriteChunkHeader(archive, std::max(version, 0));
            programs = WriteBankChunk(archive, names, programFile, false);
            // Closing flushes what the archive still buffers; without it ArchiveBytes could copy
            // an incomplete chunk.
            archive.Close();
        }
        const CString programName = programFile && !names.empty() ? names.front() : CString();
        const std::vector<uint8_t> chunk = ArchiveBytes(memory);
        WriteUserFile(ToNativePath(path), BuildPresetFile(programFile, pluginId, version, programs, programName, chunk));
        return true;
    } catch (const UserFileError&) {
        // Failures end as a plain false, which the trigger handler turns into the failed output.
        return false;
    } catch (const CException&) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// Loading.

void CInstPresetLoad::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != kLoadTrigger)
        return;
    PresetFileFilter filter;
    const CString path = m_inputs[kLoadPath]->GetString(id);
    filter.programFile = m_inputs[kLoadProgramFile]->GetBoolean(id);
    filter.paddedId = PadPluginId(m_inputs[kLoadPluginId]->GetString(id));
    filter.lowest = std::max(m_inputs[kLoadLowest]->GetInt(id), 0);
    // An unlinked pin leaves the filter's own upper limit in place. A linked one can't fall below
    // the lowest version: lowest 5 and highest 3 give 5 for both.
    if (m_inputs[kLoadHighest]->GetLinkCount() > 0)
        filter.highest = std::max(m_inputs[kLoadHighest]->GetInt(id), filter.lowest);
    const int32_t flags = m_inputs[kLoadFlags]->GetInt(id);
    // Read before the change opens: no disk I/O under the stream lock.
    std::vector<uint8_t> file;
    try {
        file = ReadUserFile(ToNativePath(path), kMaxPresetFileBytes);
    } catch (const UserFileError&) {
        // An unreadable file goes on as zero bytes, so LoadFileBytes still runs and does the
        // reporting.
        file.clear();
    }
    LoadFileBytes(file, filter, flags);
}

// Both passes share this code, so applying repeats the checks that validating made.
int32_t CInstPresetLoad::ReadFile(std::span<const uint8_t> file, const PresetFileFilter& filter, ChunkPass pass,
                                  std::vector<CString>& names, int32_t& version) {
    const std::optional<size_t> chunkAt = CheckPresetFileHeader(file, filter, version);
    if (!chunkAt)
        return -1;
    try {
        const std::span<const uint8_t> chunk = file.subspan(*chunkAt);
        // CMemFile wants a writable buffer, so the read-only span is copied. The vector is
        // declared before the memory file and the archive and therefore outlives both.
        std::vector<uint8_t> bytes(chunk.begin(), chunk.end());
        CMemFile memory(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive archive(&memory, CArchive::load, 4096);
        int32_t stamp = 0;
        // If the chunk carries its own stamp, that must pass the filter too, and it then replaces
        // the version left by the header check.
        if (ReadChunkHeader(archive, stamp)) {
            if (!filter.Accepts(stamp))
                return -1;
            version = stamp;
        }
        return ReadBankChunk(archive, names, filter.programFile, pass);
    } catch (const CException&) {
        return -1;
    } catch (const PresetFailure&) {
        return -1;
    }
}

bool CInstPresetLoad::LoadFileBytes(std::span<const uint8_t> file, const PresetFileFilter& filter, int32_t flags) {
    std::vector<CString> checkedNames;
    int32_t version = 0;
    const bool valid = ReadFile(file, filter, ChunkPass::Validate, checkedNames, version) >= 0;
    CSynth* engine = GetSynth();
    // The bracket opens for a refused file as well, because that path also shows a program and
    // fires outputs.
    PresetLoadBracket bracket(engine, flags);
    // After a refused file the names stay empty, while m_version keeps the value of the last
    // successful load.
    m_names.Empty();
    std::vector<CString> names;
    int32_t programIndex = -1;
    if (valid)
        programIndex = ReadFile(file, filter, ChunkPass::Apply, names, version);
    // The applying pass can still return -1, so its result decides, not the validation.
    const bool loaded = programIndex >= 0;
    if (loaded) {
        m_names.Empty();
        JoinStrings(names, m_names, "\r\n", false);
        m_version = version;
    }
    // Only a loaded bank selects the program named in its chunk; program files and refused files
    // use FirstPresetProgram.
    const bool useChunkProgram = loaded && !filter.programFile;
    const int32_t program = useChunkProgram ? programIndex : FirstPresetProgram(*this);
    if (!engine)
        return loaded;
    bracket.ShowProgram(*m_outputs[kLoadOutPreset], program);
    FireWith(*this, kLoadOutNames, NewTriggerId());
    const uint32_t id = NewTriggerId();
    if (loaded) {
        // The version goes out before the loaded trigger and under the same id.
        FireWith(*this, kLoadOutVersion, id);
        FireWith(*this, kLoadOutLoaded, id);
    } else {
        FireWith(*this, kLoadOutFailed, id);
    }
    bracket.End();
    return loaded;
}

CString CInstPresetLoad::R2L_GetString(uint32_t, int pin) {
    return pin == kLoadOutNames ? m_names : CString();
}

int32_t CInstPresetLoad::R2L_GetInt(uint32_t, int pin) {
    return pin == kLoadOutVersion ? m_version : 0;
}
