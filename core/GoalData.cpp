/*
 * Reads the goal list at the start of a schematic file and turns each goal into one line of text.
 * The file entry point picks the plain or zipped reader, and both hand an open archive to
 * ReadGoalData, which checks version and count before any goal is read. The archive must stand at
 * the format version, since the fields are read strictly in order.
 */
#include "core/GoalData.h"

#include <memory>

#include "base/FileUtilities.h"
#include "base/StringHelpers.h"
#include "core/ZipStream.h"
#include "platform/crt/Crt.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/Diagnostics.h"

namespace {

constexpr short kFirstGoalVersion = 136;
constexpr short kVersionOffset = 5000;
// A goal holds at least a one-byte length prefix and the int32 flag.
constexpr uint64_t kSmallestGoalBytes = 5;

std::vector<CString> ReadGoals(CArchive& archive, int32_t count) {
    std::vector<CString> goals;
    for (int32_t i = 0; i < count; ++i) {
        CString label;
        int32_t reached = 0;
        ArchiveReadString(archive, label);
        ArchiveReadInt32(archive, reached);
        CString text = label + FormatText(",%d", reached);
        // The seconds are stored only when the flag is exactly 1. Reading them for any other flag
        // would take bytes of the next goal.
        if (reached == 1) {
            int32_t seconds = 0;
            ArchiveReadInt32(archive, seconds);
            text += FormatText(",%d", seconds);
        }
        goals.push_back(text);
    }
    return goals;
}

std::vector<CString> ReadPlainFile(const CString& path) {
    CFile file;
    CFileException error;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite, &error))
        throw error;
    CArchive archive(&file, CArchive::load, 4096);
    std::vector<CString> goals = ReadGoalData(archive);
    archive.Close();
    file.Close();
    return goals;
}

std::vector<CString> ReadZippedFile(const CString& path) {
    std::unique_ptr<ZippedSchematicStream> zipped = ZippedSchematicStream::OpenPath(path, true);
    std::vector<CString> goals = ReadGoalData(zipped->GetArchive());
    zipped->Close();
    return goals;
}

}  // namespace

std::vector<CString> ReadGoalData(CArchive& archive) {
    short version = 0;
    archive >> version;
    // 5136 becomes 136 and is read, while 5000 itself is left as it is.
    const int effective = version > kVersionOffset ? version - kVersionOffset : version;
    if (effective < kFirstGoalVersion)
        return {};
    int32_t count = 0;
    ArchiveReadInt32(archive, count);
    if (count <= 0)
        return {};
    // Refuses an impossible count before the loop starts: with 20 bytes left at most 4 goals fit,
    // so a count of 5 throws.
    if (static_cast<uint64_t>(count) > archive.GetBytesLeft() / kSmallestGoalBytes)
        AfxThrowArchiveException(CArchiveException::endOfFile);
    return ReadGoals(archive, count);
}

std::vector<CString> ReadGoalDataFromFile(const CString& path) {
    if (!PathExists(path))
        return {};
    try {
        return IsZipFile(path) ? ReadZippedFile(path) : ReadPlainFile(path);
    } catch (const std::exception& error) {
        OutputDebugStringA(CrtFormat("ReadGoalDataFromFile> %s: %s\n", path.GetString(), error.what()).c_str());
    }
    return {};
}
