// Questions about the machine: its network adapters' addresses, the serial
// of the drive that holds the root, whether a key is down, and which files
// match a pattern. Each answers on the thread of the trigger or pull.
#pragma once

#include <vector>

#include "core/Inst.h"

struct ifaddrs;

// Reads the system's interface list as getifaddrs does: 0 and the list, or -1.
using InterfaceListReader = int (*)(ifaddrs**);

// The adapters' hardware addresses as "%02X-…" joined by ",", each once, in
// interface index order; loopback and adapters without an address (all
// zero bytes, or "DEST\0") are left out. "Not Supported" when the list cannot
// be read. A list from a reader other than getifaddrs stays the reader's.
CString MacAddressText(InterfaceListReader read = nullptr);
// The low 32 bits of the root file system's id, as "%X".
CString RootDriveSerialText();
// Whether the key a key text names is down: a leading number names a
// virtual key (below 0 none); else the control, shift or alt key when the
// text names one; else the key that types its first character upper-cased,
// when that needs Shift.
bool IsKeyTextDown(const CString& key);
// A folder search's names for a path whose last component may hold '*'
// and '?', matched without regard to case ("*.*" matches every name): "."
// and ".." first, then the others in case-insensitive order.
std::vector<CString> FindFileNames(const CString& pathPattern);

// 530: the MAC address list on a trigger.
class CInstMAC : public CInst {
public:
    CInstMAC(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;

private:
    CString m_text;
};

// 531: the drive serial on a trigger.
class CInstHDSerial : public CInst {
public:
    CInstHDSerial(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;

private:
    CString m_text;
};

// 253: passes triggers on; a pull tests the key named by input 0 at that moment.
class CInstIsKeyPressed : public CInst {
public:
    CInstIsKeyPressed(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
};

// 271: a trigger on input 1 searches for input 0's pattern.
class CInstFindFiles : public CInst {
public:
    CInstFindFiles(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;

    const std::vector<CString>& Names() const { return m_names; }

private:
    std::vector<CString> m_names;
};
