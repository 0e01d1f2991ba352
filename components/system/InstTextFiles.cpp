/*
 * Loads a whole file into a string and saves a string as a whole file, each on its own trigger
 * pin. Both components resolve the name the same way and pull their inputs only when triggered.
 * File errors end as a false result, and the component then sends no trigger, which is the only
 * sign of failure a schematic gets.
 */
#include "components/system/InstTextFiles.h"

#include <atomic>
#include <climits>
#include <string>
#include <vector>

#include "base/FileUtilities.h"
#include "base/ParsePath.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "platform/win/FileSystem.h"
#include "platform/win/UserFile.h"

namespace {

enum LoadPin { kLoadNamePin = 0,
               kLoadPin = 1 };
enum SavePin { kSaveTextPin = 0,
               kSaveNamePin = 1,
               kSavePin = 2 };

bool QueryFreeSpace(const CString& folder, int& kilobytes) {
    int megabytes = 0;
    float gigabytes = 0.0f;
    return GetDiskFreeSpaceInfo(folder, kilobytes, megabytes, gigabytes);
}

// Atomic, so the query can be replaced while a save on another thread is reading it.
std::atomic<CInstTextSave::FreeSpaceQuery> g_freeSpaceQuery{QueryFreeSpace};

}  // namespace

CString ResolveTextFileName(CInst& owner, const CString& name) {
    CSynth* engine = owner.GetSynth();
    // Without an engine there is no document folder to resolve against, so the name is only
    // parsed.
    if (engine == nullptr)
        return CParsePath(name).GetPath();
    return ResolveDocumentFileName(name, engine->GetDocumentFolder());
}

bool ReadWholeTextFile(const CString& path, CString& text) {
    try {
        const std::vector<uint8_t> bytes = ReadUserFile(ToNativePath(path));
        text = CString(std::string(bytes.begin(), bytes.end()));
        return true;
    } catch (const UserFileError&) {
        return false;
    }
}

bool ReplaceTextFile(const CString& path, const CString& text) {
    try {
        // The length is passed explicitly, so a zero byte inside the text does not cut the file
        // short.
        WriteUserFile(ToNativePath(path), text.GetString(), static_cast<size_t>(text.GetLength()));
        return true;
    } catch (const UserFileError&) {
        return false;
    }
}

CInstTextLoad::CInstTextLoad(short, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(kPrimitiveId, synth, parent, x, y) {}

void CInstTextLoad::L2R_TriggerId(uint32_t, int pin) {
    if (pin != kLoadPin)
        return;
    const CString path = ResolveTextFileName(*this, m_inputs[kLoadNamePin]->GetString(NewTriggerId()));
    // Emptied before reading, so after a failed load a pull gives no text and not that of the
    // previous file.
    m_text.Empty();
    if (!ReadWholeTextFile(path, m_text))
        return;
    m_outputs[0]->SendTrigger(NewTriggerId());
    m_outputs[1]->SendTrigger(NewTriggerId());
}

CString CInstTextLoad::R2L_GetString(uint32_t, int) { return m_text; }

void CInstTextSave::SetFreeSpaceQuery(FreeSpaceQuery query) {
    g_freeSpaceQuery = query != nullptr ? query : QueryFreeSpace;
}

CInstTextSave::CInstTextSave(short, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(kPrimitiveId, synth, parent, x, y) {}

void CInstTextSave::L2R_TriggerId(uint32_t, int pin) {
    if (pin == kSavePin)
        Save();
}

void CInstTextSave::Save() {
    const CString text = m_inputs[kSaveTextPin]->GetString(NewTriggerId());
    const CString path = ResolveTextFileName(*this, m_inputs[kSaveNamePin]->GetString(NewTriggerId()));
    int freeKilobytes = 0;
    // 2500 characters count as 2500 / 1000 + 1 = 3, so the save needs more than 3 KiB free. The
    // old file stays until the new one is complete, so the whole text must fit beside it. When the
    // free space is unknown the save goes ahead.
    if (g_freeSpaceQuery.load()(CParsePath(path).GetFolder(), freeKilobytes) &&
        text.GetLength() / 1000 + 1 >= freeKilobytes)
        return;
    // Comes after the space test, so a refused save leaves no new folder behind.
    EnsureFolderExists(GetFolderPart(path));
    if (!ReplaceTextFile(path, text))
        return;
    m_outputs[0]->SendTrigger(NewTriggerId());
}
