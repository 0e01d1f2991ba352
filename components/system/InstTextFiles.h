// CInstTextLoad and CInstTextSave: a whole file into a String and back, byte
// for byte. Relative names are taken against the document folder.
#pragma once

#include "core/Inst.h"

class CInstTextLoad : public CInst {
public:
    static constexpr short kPrimitiveId = 288;

    CInstTextLoad(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;

private:
    CString m_text;
};

class CInstTextSave : public CInst {
public:
    static constexpr short kPrimitiveId = 287;

    // Free KiB of the volume holding the folder; false when unknown.
    using FreeSpaceQuery = bool (*)(const CString& folder, int& kilobytes);
    // Tests put a volume of their own choosing under the guard; null restores statvfs.
    static void SetFreeSpaceQuery(FreeSpaceQuery query);

    CInstTextSave(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    void Save();
};

// The file name resolved as both components resolve it.
CString ResolveTextFileName(CInst& owner, const CString& name);
// Every byte of the file, zero bytes too; false when it cannot be opened.
bool ReadWholeTextFile(const CString& path, CString& text);
// Writes a temporary file beside the target, flushes it and renames it over
// the target, so a failed save leaves the old file whole.
bool ReplaceTextFile(const CString& path, const CString& text);
