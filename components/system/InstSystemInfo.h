// Facts about the computer for a schematic: the user's and the system's
// special folders, the installed font families, and a text sink.
#pragma once

#include <vector>

#include "core/Inst.h"

// The folder a shell folder number names, created when missing (see
// docs/folders.md for the table); empty for a number without a folder.
CString SpecialFolderPath(int32_t number);

// 544: out 0 the documents folder, out 1 the application-data folder, out 2
// the folder input 0 names (-1 the install folder).
class CInstSystemFolders : public CInst {
public:
    CInstSystemFolders(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
};

// 443: the installed font families, refreshed on a trigger.
class CInstSystemFonts : public CInst {
public:
    CInstSystemFonts(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;

private:
    void Refresh();

    std::vector<CString> m_families;
};

// 126: one text input that nothing reads.
class CInstSync : public CInst {
public:
    CInstSync(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
};
