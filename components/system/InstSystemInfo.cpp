/*
 * Turns shell folder numbers into paths under the user's home, data and config folders, and hands
 * them and the installed font families to a schematic. The triggers sent here carry only an id; a
 * receiver gets the text by pulling afterwards. Folder paths are worked out afresh on each pull,
 * while the font component answers from a list that Refresh rebuilds.
 */
#include "components/system/InstSystemInfo.h"

#include <string>

#include "base/FileUtilities.h"
#include "base/Folders.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/gdiplus/InstalledFonts.h"
#include "platform/mfc/Codepage.h"
#include "platform/win/FileSystem.h"

namespace {

constexpr int32_t kFolderMask = 0x00FF;
constexpr int32_t kFlagsMask = 0xFF00;

// The shell's folder numbers that have a folder here.
std::string FolderOf(int32_t folder) {
    switch (folder) {
        case 0x00:  // desktop
        case 0x10:  // desktop folder
            return GetUserDirsFolder("DESKTOP", "Desktop");
        case 0x05:
            return GetUserDirsFolder("DOCUMENTS", "Documents");
        case 0x0D:
            return GetUserDirsFolder("MUSIC", "Music");
        case 0x0E:
            return GetUserDirsFolder("VIDEOS", "Videos");
        case 0x15:
            return GetUserDirsFolder("TEMPLATES", "Templates");
        case 0x27:
            return GetUserDirsFolder("PICTURES", "Pictures");
        case 0x1A:
            return GetConfigHomeFolder();
        case 0x1C:
            return GetDataHomeFolder();
        case 0x28:
            return GetHomeFolder();
        case 0x14: {
            // An empty data folder stays empty here; with the suffix added it would become
            // "/fonts" at the root.
            const std::string data = GetDataHomeFolder();
            return data.empty() ? data : data + "/fonts";
        }
        default:
            return {};
    }
}

void SendInfoFrom(CInst& component, int output, uint32_t id) {
    // Callers loop over a fixed three outputs, so an output the component does not have is
    // skipped.
    if (output < component.GetOutputCount())
        component.m_outputs[static_cast<size_t>(output)]->SendTrigger(id);
}

}  // namespace

CString SpecialFolderPath(int32_t number) {
    // Only the shell's flag bits may come with a folder number.
    if (number < 0 || (number & ~(kFolderMask | kFlagsMask)) != 0)
        return {};
    // For example, 0x8005 passes the test and leaves folder 0x05, the documents, while 0x10005 has
    // a bit outside both masks and gives an empty path.
    const std::string folder = FolderOf(number & kFolderMask);
    // The empty test comes first, so a number without a folder never reaches the creation. A
    // folder that cannot be created gives the same empty answer.
    if (folder.empty() || !CreateFolderTree(folder, 0777))
        return {};
    return FromNativePath(folder);
}

// ---------------------------------------------------------------------------

CInstSystemFolders::CInstSystemFolders(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    QueueInitAfterLoad();
}

void CInstSystemFolders::OnInit() {
    const uint32_t id = NewTriggerId();
    for (int output = 0; output < 3; ++output)
        SendInfoFrom(*this, output, id);
}

// Only output 2 depends on an input, so a trigger announces that one alone.
void CInstSystemFolders::L2R_TriggerId(uint32_t id, int) { SendInfoFrom(*this, 2, id); }

CString CInstSystemFolders::R2L_GetString(uint32_t id, int pin) {
    switch (pin) {
        case 0:
            return GetDocumentsFolder();
        case 1:
            return GetFolderPart(GetUserDataFolder());
        case 2: {
            // -1 must be caught here, because SpecialFolderPath refuses every negative number.
            const int32_t number = m_inputs[0]->GetInt(id);
            return number == -1 ? GetInstallFolder() : SpecialFolderPath(number);
        }
        default:
            return {};
    }
}

CInstSystemFonts::CInstSystemFonts(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    Refresh();
}

void CInstSystemFonts::Refresh() {
    m_families.clear();
    for (const std::u16string& family : Gdiplus::InstalledFontCollectionFamilies()) {
        // A family without a name gives no line.
        if (!family.empty())
            m_families.emplace_back(Utf16ToCp1252(family));
    }
}

void CInstSystemFonts::L2R_TriggerId(uint32_t id, int) {
    Refresh();
    for (int output = 0; output < 3; ++output)
        SendInfoFrom(*this, output, id);
}

// The pointer leads to the member itself, so a later Refresh changes the list under whoever still
// holds it.
std::vector<CString>* CInstSystemFonts::R2L_GetStringArray(uint32_t, int) { return &m_families; }

int32_t CInstSystemFonts::R2L_GetInt(uint32_t, int) { return static_cast<int32_t>(m_families.size()); }

CString CInstSystemFonts::R2L_GetString(uint32_t, int pin) {
    CString text;
    if (pin != 1)
        return text;
    // Only this pull fills an empty list; the array and the count return it as it stands.
    if (m_families.empty())
        Refresh();
    // Every name ends with a line break, the last one too: "A" and "B" give "A\r\nB\r\n".
    for (const CString& family : m_families)
        text += family + "\r\n";
    return text;
}

CInstSync::CInstSync(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {}
