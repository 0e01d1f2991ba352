/*
 * Free functions put the questions to the system, and four components expose them to a schematic.
 * The address, serial and file components do their work on a trigger, keep the result in a member
 * and then trigger their outputs, so pulls only read what was kept. The key component keeps
 * nothing: it passes the trigger on and tests the key during the pull.
 */
#include "components/system/InstSystemQueries.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <span>

#include "base/FileUtilities.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/crt/Format.h"
#include "platform/crt/HexText.h"
#include "platform/crt/Parse.h"
#include "platform/win/FileSystem.h"
#include "platform/win/KeyState.h"

namespace {

constexpr int kControlKey = 0x11;
constexpr int kShiftKey = 0x10;
constexpr int kAltKey = 0x12;

void SendQueryFrom(CInst& component, int output, uint32_t id) {
    if (output < component.GetOutputCount())
        component.m_outputs[static_cast<size_t>(output)]->SendTrigger(id);
}

// The top bit of the state says the key is down now; the mask drops the low bit, which can be set
// for a key already released.
bool IsKeyDown(int virtualKey) { return (GetAsyncKeyState(virtualKey) & 0x8000) != 0; }

// tolower is undefined for negative values other than EOF, so bytes above 0x7F must go through
// unsigned char.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool LessWithoutCase(const CString& a, const CString& b) {
    const std::string_view x = a.View();
    const std::string_view y = b.View();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                        [](char p, char q) { return Lower(p) < Lower(q); });
}

}  // namespace

CString MacAddressText(InterfaceListReader read) {
    const InterfaceListReader system = getifaddrs;
    // The default reader is kept in a variable because the same comparison decides at the end
    // whether the list is freed here.
    if (read == nullptr)
        read = system;
    ifaddrs* list = nullptr;
    if (read(&list) != 0)
        return CString("Not Supported");
    // One packet address per interface, ordered by its index.
    std::map<int, std::string> addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // getifaddrs gives an entry per address, and an entry may have none. Only the AF_PACKET
        // ones carry a hardware address; the IP entries of the same adapter are passed over.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        // Six bytes are read below, so shorter addresses are left out; of a longer one only the
        // first six count.
        if (link->sll_halen < 6)
            continue;
        const unsigned char* bytes = link->sll_addr;
        if (std::memcmp(bytes, "DEST\0", 5) == 0 || std::all_of(bytes, bytes + 6, [](unsigned char b) { return b == 0; }))
            continue;
        // emplace keeps the first address found for an index and ignores later ones.
        addresses.emplace(link->sll_ifindex, BytesToHexText(std::span(bytes, 6), HexCase::Upper, "-"));
    }
    if (read == system && list != nullptr)
        freeifaddrs(list);
    std::string text;
    for (const auto& [index, address] : addresses) {
        // Adapters can share an address, which is then listed once. All the texts have the same
        // length and hold no comma, so a find can only hit a whole address.
        if (text.empty())
            text = address;
        else if (text.find(address) == std::string::npos)
            text += "," + address;
    }
    return CString(text);
}

CString RootDriveSerialText() {
    struct statfs info;
    if (statfs("/", &info) != 0)
        return CString();
    // The second word of the file system's id: the low half of the id as
    // `stat -f` prints it.
    int words[2];
    // The id's fields have no portable names, so it is copied as raw words; the build stops if it
    // is not exactly two ints long.
    static_assert(sizeof words == sizeof info.f_fsid);
    std::memcpy(words, &info.f_fsid, sizeof words);
    // No padding is added: a word of 0x0000ABCD gives "ABCD".
    return CString(CrtFormat("%X", static_cast<unsigned>(words[1])));
}

bool IsKeyTextDown(const CString& key) {
    // Digits are taken as a key number, so "65" tests virtual key 65, the A key, and "5" tests key
    // 5 and not the digit. Text without a leading number gives 0 and goes on to the names.
    const int number = CrtAtol(key.GetString());
    if (number > 0)
        return IsKeyDown(number);
    // The empty test also protects text[0] below.
    if (number < 0 || key.IsEmpty())
        return false;
    std::string text(key.View());
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto has = [&text](const char* word) { return text.find(word) != std::string::npos; };
    // The words are found anywhere in the text and the first match decides, so "CTRL+SHIFT" tests
    // the control key alone.
    if (has("CTRL") || has("CONTROL"))
        return IsKeyDown(kControlKey);
    if (has("SHIFT"))
        return IsKeyDown(kShiftKey);
    if (has("ALT"))
        return IsKeyDown(kAltKey);
    // Only a character typed with Shift names a key this way.
    const int scan = VkKeyScanA(text[0]) - 256;
    // VkKeyScanA puts the shift state in the high byte, 1 for Shift, so taking off 256 leaves the
    // bare key. 'A' gives 0x141 and thus 0x41; a character typed without Shift, or one with no key
    // (-1), falls below zero and counts as not down.
    return scan > 0 && IsKeyDown(scan);
}

std::vector<CString> FindFileNames(const CString& pathPattern) {
    // A path that ends in its separator has no pattern and finds nothing.
    const CString pattern = GetFileNamePart(pathPattern);
    if (pattern.IsEmpty())
        return {};
    // The folder keeps its separator: "\\*.txt" searches the root.
    const CString folder = pathPattern.Left(pathPattern.GetLength() - pattern.GetLength());
    std::vector<CString> dots;
    std::vector<CString> names;
    // The whole folder is listed and filtered here, so the wildcard rules are those of
    // MatchesWildcard. For "dir\\*.txt" the folder part is "dir\\" and the search "dir\\*".
    for (const FolderEntry& entry : FindEntries(folder + "*")) {
        if (!MatchesWildcard(entry.name.View(), pattern.View(), LetterCase::Ignored))
            continue;
        const bool dot = entry.name == "." || entry.name == "..";
        (dot ? dots : names).push_back(entry.name);
    }
    // Sorting by length puts "." before "..". They need their own list because a name such as "!a"
    // would otherwise sort ahead of them.
    std::sort(dots.begin(), dots.end(), [](const CString& a, const CString& b) { return a.GetLength() < b.GetLength(); });
    std::sort(names.begin(), names.end(), LessWithoutCase);
    dots.insert(dots.end(), names.begin(), names.end());
    return dots;
}

// ---------------------------------------------------------------------------

CInstMAC::CInstMAC(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {}

void CInstMAC::L2R_TriggerId(uint32_t id, int) {
    // The text is stored before the trigger leaves, since a receiver may pull it while handling
    // that trigger.
    m_text = MacAddressText();
    SendQueryFrom(*this, 0, NextTriggerId(id));
}

CString CInstMAC::R2L_GetString(uint32_t, int) { return m_text; }

CInstHDSerial::CInstHDSerial(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {}

void CInstHDSerial::L2R_TriggerId(uint32_t id, int) {
    m_text = RootDriveSerialText();
    SendQueryFrom(*this, 0, NextTriggerId(id));
}

CString CInstHDSerial::R2L_GetString(uint32_t, int) { return m_text; }

CInstIsKeyPressed::CInstIsKeyPressed(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {}

void CInstIsKeyPressed::L2R_TriggerId(uint32_t id, int) { SendQueryFrom(*this, 0, id); }

bool CInstIsKeyPressed::R2L_GetBoolean(uint32_t, int) {
    return IsKeyTextDown(m_inputs[0]->GetString(NewTriggerId()));
}

CInstFindFiles::CInstFindFiles(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {}

void CInstFindFiles::L2R_TriggerId(uint32_t, int pin) {
    // A trigger on the pattern input does not search; the old names stay until input 1 is
    // triggered.
    if (pin != 1)
        return;
    m_names = FindFileNames(m_inputs[0]->GetString(NewTriggerId()));
    for (int output = 0; output < 3; ++output)
        SendQueryFrom(*this, output, NewTriggerId());
}

std::vector<CString>* CInstFindFiles::R2L_GetStringArray(uint32_t, int) { return &m_names; }

int32_t CInstFindFiles::R2L_GetInt(uint32_t, int) { return static_cast<int32_t>(m_names.size()); }

CString CInstFindFiles::R2L_GetString(uint32_t, int pin) {
    CString text;
    if (pin != 0)
        return text;
    for (const CString& name : m_names)
        text += name + "\r\n";
    return text;
}
