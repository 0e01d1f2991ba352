// CInstPresetString: a text per program; never a host parameter.
#pragma once

#include <cstdint>
#include <vector>

#include "presets/InstPresetBase.h"

// Keeps two layers of text: m_text is what the output delivers, m_programs what the programs
// remember. They part when text arrives while the component is locked, until a save, a clear or a
// program change joins them again.
class CInstPresetString : public CInstPresetBase {
public:
    CInstPresetString(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    int32_t GetPresetKind() override;
    CString GetTypeName() override;
    int32_t GetProgramCount() override;
    int32_t GetValueCount() override;
    CString GetName() override;
    bool IsIncluded() override;
    void SaveChunkData(CArchive& archive, bool isPreset, bool liveValues) override;
    void LoadChunkData(CArchive& archive, bool isPreset, int32_t format) override;
    void WriteText(CString& text, bool isPreset) override;
    void ReadText(CString& text, bool isPreset, bool fromTable) override;
    void ResetToDefault(bool isPreset) override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    void L2R_SetNProgs(int count, int pin, bool clear) override;
    void L2R_SetCurrentProg(int program, int pin, bool force) override;
    void L2R_ClearCurrentProg(int pin, bool notify, CConnectorBase* connector) override;
    void L2R_SaveCurrentProg(int pin) override;
    void LoadBinData(CArchive& archive, short version) override;
    void SaveBinData(CArchive& archive) override;

    const CString& GetText() const { return m_text; }
    // Refers to the live list, so it must not be kept across a change of the program count. The
    // current entry can be older than GetText().
    const std::vector<CString>& GetPrograms() const { return m_programs; }

private:
    CString GetDefaultText();
    bool MayNotify();
    CString& CurrentProgramText();
    void OnTextInput(uint32_t id);

    // Working text of the current program; can be newer than its entry in m_programs.
    CString m_text;
    // Indexed by program number, from 0.
    std::vector<CString> m_programs;
};
