// The recent list file and the tag files: written through temporary files,
// read back at start-up whoever wrote them.
#include <algorithm>
#include <set>

#include "base/FileUtilities.h"
#include "base/Folders.h"
#include "base/Preferences.h"
#include "catalogue/PrimitiveCatalogue.h"
#include "catalogue/PrimitiveSymbol.h"
#include "editor/toolbox/Module.h"
#include "editor/toolbox/ToolboxItem.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "platform/crt/HexText.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/FileSystem.h"

namespace {

constexpr int kToolboxFilesArchiveBuffer = 4096;
constexpr int kLastPrimitiveId = 1199;
// Cannot clash with an entry, since SaveRecentList writes only positions from 0 up.
constexpr int32_t kEndOfEntries = -1;
constexpr int32_t kModuleEntry = 0;
constexpr int32_t kComponentEntry = 1;
constexpr BYTE kEndOfRecords = 0;
constexpr BYTE kPrimitiveRecord = 1;
constexpr BYTE kModuleRecord = 2;

// The percent sign is not in the plain set, so in an encoded name it can only start an escape and
// decoding is unambiguous. The dot is escaped as well.
bool KeepsPlainInFileName(BYTE byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == ' ' || byte == '-' || byte == '_';
}

// The archive's bytes, written to path through a temporary file.
template <typename Write>
bool WriteArchiveFile(const CString& path, Write write) {
    // Everything is collected in memory first; if the writer throws, the file at path is not
    // touched.
    CMemFile memory;
    try {
        CArchive out(&memory, CArchive::store, kToolboxFilesArchiveBuffer);
        write(out);
        out.Close();
    } catch (const std::exception&) {
        return false;
    }
    CString reason;
    return WriteFileReplacing(path, memory.GetBufferPtr(), static_cast<size_t>(memory.GetLength()), reason);
}

bool FilesContains(const std::vector<CString>& list, const CString& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

// Works byte by byte, so a character of several bytes becomes several escapes. "A/B" becomes
// "A%2FB".
CString EncodeTagFileName(const CString& tag) {
    std::string name;
    for (char c : tag.View()) {
        const BYTE byte = static_cast<BYTE>(c);
        if (KeepsPlainInFileName(byte)) {
            name += c;
            continue;
        }
        name += '%';
        AppendHexByte(name, byte, HexCase::Upper);
    }
    return CString(std::move(name));
}

CString DecodeTagFileName(const CString& name) {
    const std::string_view text = name.View();
    std::string tag;
    for (size_t i = 0; i < text.size(); ++i) {
        // The substr is reached only behind a percent sign, where i + 1 is at most the length, so
        // a sign at the very end gives an empty pair instead of an exception. A sign without a
        // valid pair is kept as plain text.
        const std::optional<uint8_t> escaped =
            text[i] == '%' ? HexPairValue(text.substr(i + 1, 2), HexPairRead::Digits) : std::nullopt;
        if (!escaped) {
            tag += text[i];
            continue;
        }
        tag += static_cast<char>(*escaped);
        // Together with the loop's own step this passes the sign and both digits.
        i += 2;
    }
    return CString(std::move(tag));
}

CString CToolboxWnd::GetRecentListPath() const {
    return GetUserDataFolder() + "\\recent.dat";
}

CString CToolboxWnd::GetTagsFolder() const {
    return GetUserDataFolder() + "\\Tags";
}

bool CToolboxWnd::SaveRecentList() {
    return WriteArchiveFile(GetRecentListPath(), [this](CArchive& out) {
        out << kFileVersion;
        for (CGOToolboxItem* item : m_recentList) {
            // Stays -1 for an item that is no longer in the full list or has neither module nor
            // prototype; such an item is left out of the file.
            int position = -1;
            if (CModule* entry = item->GetModule())
                position = FindModuleItemByPath(entry->GetFilePath());
            else if (item->GetPrototype())
                position = FindPrimitiveItem(item->GetPrimitiveId());
            if (position >= 0)
                WriteRecentEntry(out, position);
        }
        out << kEndOfEntries;
    });
}

// An entry is the position, the kind, then a path or a 32-bit id. The item at the position must
// have a module or a prototype, otherwise the position would stand alone and the reader would lose
// its place.
void CToolboxWnd::WriteRecentEntry(CArchive& out, int position) {
    out << static_cast<int32_t>(position);
    const CGOToolboxItem& item = *m_fullList[static_cast<size_t>(position)];
    if (CModule* entry = item.GetModule())
        out << kModuleEntry << entry->GetFilePath();
    else if (item.GetPrototype())
        out << kComponentEntry << static_cast<int32_t>(static_cast<int16_t>(item.GetPrimitiveId()));
}

CGOToolboxItem* CToolboxWnd::FindRecentItem(int position, int kind, const CString& path, int primitiveId) const {
    // Modules that were never saved also have an empty path, so an empty one would match the wrong
    // item.
    if (kind == kModuleEntry && path.IsEmpty())
        return nullptr;
    const auto matches = [&](const CGOToolboxItem& item) {
        if (kind == kModuleEntry)
            return item.GetModule() && item.GetModule()->GetFilePath() == path;
        return !item.GetModule() && item.GetPrototype() && item.GetPrimitiveId() == primitiveId;
    };
    // The position is only a hint: the lists may have changed since.
    if (position >= 0 && static_cast<size_t>(position) < m_fullList.size() &&
        matches(*m_fullList[static_cast<size_t>(position)]))
        return m_fullList[static_cast<size_t>(position)].get();
    // Reached when the hint fails: a module stored at position 12 that now sits at 15 is found by
    // its path.
    const int index = kind == kModuleEntry ? FindModuleItemByPath(path) : FindPrimitiveItem(primitiveId);
    return index >= 0 ? m_fullList[static_cast<size_t>(index)].get() : nullptr;
}

void CToolboxWnd::ReadRecentList() {
    m_recentList.clear();
    CFile file;
    if (file.Open(GetRecentListPath(), CFile::modeRead | CFile::shareDenyWrite))
        ReadRecentList(file);
}

void CToolboxWnd::ReadRecentList(CFile& file) {
    m_recentList.clear();
    // A negative preference counts as 0, which leaves the list empty. m_fullList must be filled
    // before this runs, because entries are looked up in it.
    const size_t limit = static_cast<size_t>(std::max(GetPreferences().GetRecentToolboxItemsLimit(), 0));
    try {
        CArchive in(&file, CArchive::load, kToolboxFilesArchiveBuffer);
        short version = 0;
        in >> version;
        while (in.GetBytesLeft() > 0) {
            int32_t position = 0;
            in >> position;
            if (position == kEndOfEntries)
                break;
            int32_t kind = 0;
            in >> kind;
            CString path;
            int32_t primitiveId = 0;
            if (kind == kModuleEntry)
                in >> path;
            else if (kind == kComponentEntry)
                in >> primitiveId;
            else
                break;  // an entry of unknown length: nothing after it can be read
            CGOToolboxItem* item = FindRecentItem(position, kind, path, primitiveId);
            // Entries that are unknown, repeated or beyond the limit are read and dropped, and the
            // loop goes on to the end marker. The stored order is kept.
            if (item && m_recentList.size() < limit && !std::count(m_recentList.begin(), m_recentList.end(), item))
                m_recentList.push_back(item);
        }
    } catch (const std::exception&) {
        // A cut file gives the entries read before the cut.
    }
}

std::vector<CString> CToolboxWnd::CollectTagsInUse() const {
    // The set removes duplicates and hands the tags back sorted.
    std::set<CString> tags;
    for (const std::unique_ptr<CGOToolboxItem>& item : m_fullList) {
        if (CModule* entry = item->GetModule()) {
            for (const CString& tag : entry->GetTags())
                tags.insert(tag);
        }
    }
    for (int id = 0; id <= kLastPrimitiveId; ++id) {
        if (CPrimitiveSymbol* symbol = GetPrimitiveSymbol(id)) {
            for (const CString& tag : symbol->GetTags())
                tags.insert(tag);
        }
    }
    // Without this tag in the result, WriteTagFiles writes no file for it and removes one that is
    // there.
    tags.erase("Beta");
    return {tags.begin(), tags.end()};
}

// Each tag gets one file listing the modules and primitives that carry it. The files are rebuilt
// from the present lists, so a record for a module that has left m_fullList is gone after this.
void CToolboxWnd::WriteTagFiles() {
    const CString folder = GetTagsFolder();
    const std::vector<CString> tags = CollectTagsInUse();
    std::vector<CString> written;
    for (const CString& tag : tags) {
        const CString name = EncodeTagFileName(tag) + ".tag";
        const bool ok = WriteArchiveFile(folder + "\\" + name, [&](CArchive& out) {
            out << kFileVersion;
            for (const std::unique_ptr<CGOToolboxItem>& item : m_fullList) {
                // A record is one kind byte, then a path for a module or a 16-bit id for a
                // primitive. ReadTagFile depends on these widths to find the next record.
                if (item->GetModule() && item->HasTag(tag))
                    out << kModuleRecord << item->GetModule()->GetFilePath();
            }
            for (int id = 0; id <= kLastPrimitiveId; ++id) {
                CPrimitiveSymbol* symbol = GetPrimitiveSymbol(id);
                if (symbol && symbol->HasToolboxTag(tag))
                    out << kPrimitiveRecord << static_cast<int16_t>(id);
            }
            out << kEndOfRecords;
        });
        // A name is noted only after its file was replaced; the clean-up below uses this list to
        // tell current files from stale ones.
        if (ok)
            written.push_back(name);
    }
    // Only once the new files are in place are the stale ones removed.
    for (const FolderEntry& entry : FindEntries(folder + "\\*.tag")) {
        if (entry.isFolder || FilesContains(written, entry.name))
            continue;
        // A tag whose new file failed keeps its old one.
        if (FilesContains(tags, DecodeTagFileName(entry.name.Left(entry.name.GetLength() - 4))))
            continue;
        try {
            // A file that cannot be removed is left, and the loop carries on with the others.
            CFile::Remove(folder + "\\" + entry.name);
        } catch (const CException&) {
        }
    }
}

void CToolboxWnd::ReadTagFile(CFile& file, const CString& tag) {
    try {
        CArchive in(&file, CArchive::load, kToolboxFilesArchiveBuffer);
        short version = 0;
        in >> version;
        while (in.GetBytesLeft() > 0) {
            BYTE kind = kEndOfRecords;
            in >> kind;
            if (kind == kModuleRecord) {
                CString modulePath;
                in >> modulePath;
                // Modules are known by path alone here; a record whose module is not in the full
                // list is passed over.
                const int index = modulePath.IsEmpty() ? -1 : FindModuleItemByPath(modulePath);
                if (index >= 0)
                    m_fullList[static_cast<size_t>(index)]->GetModule()->AddTag(tag);
            } else if (kind == kPrimitiveRecord) {
                int16_t id = 0;
                in >> id;
                // The id is checked against the range before the lookup, as a damaged file can
                // hold a negative or too large one.
                CPrimitiveSymbol* symbol = id >= 0 && id <= kLastPrimitiveId ? GetPrimitiveSymbol(id) : nullptr;
                if (symbol && !symbol->HasToolboxTag(tag)) {
                    // SetTags takes the whole list, so the new tag is appended to a copy of the
                    // present ones.
                    std::vector<CString> tags = symbol->GetTags();
                    tags.push_back(tag);
                    symbol->SetTags(tags);
                }
            } else {
                break;  // the end marker, or a record of unknown length
            }
        }
    } catch (const std::exception&) {
        // A cut file gives the records read before the cut.
    }
}

// Run this after m_fullList is filled, since tags are attached to the items found there. Tags are
// added to those already present, never taken away.
void CToolboxWnd::ReadTagFiles() {
    const CString folder = GetTagsFolder();
    for (const FolderEntry& entry : FindEntries(folder + "\\*.tag")) {
        // The four characters are the ".tag" ending; a file named just that has no tag in its
        // name.
        if (entry.isFolder || entry.name.GetLength() <= 4)
            continue;
        // The tag comes from the file name, not from the contents: "Bass%2FLead.tag" loses its
        // last 4 characters and decodes to "Bass/Lead".
        const CString tag = DecodeTagFileName(entry.name.Left(entry.name.GetLength() - 4));
        CFile file;
        if (!tag.IsEmpty() && file.Open(folder + "\\" + entry.name, CFile::modeRead | CFile::shareDenyWrite))
            ReadTagFile(file, tag);
    }
}
