// CInstPresetManager: turns the preset components wired to its output 0 into
// the plug-in's programs and host parameters.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/StreamInterfaces.h"
#include "presets/InstPresetStorage.h"

class CInstPresetManager : public CInstPresetStorage, public IPresetManager {
public:
    static constexpr int32_t kMaxPrograms = 9999;

    CInstPresetManager(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstPresetManager() override;

    // Host parameters; an index outside 0 .. parameter count - 1 reaches nothing.
    void SetParameter(int32_t index, float value);
    float GetParameter(int32_t index);
    CString GetParameterName(int32_t index);
    CString GetParameterDisplay(int32_t index);
    CString GetParameterLabel(int32_t index);
    int32_t GetParameterCount();
    int32_t CountAutomatableValues();
    void RebuildParameterTable() override;

    // Programs.
    int32_t GetProgramCount() const { return m_programCount; }
    int32_t GetCurrentProgram() const { return m_currentProgram; }
    bool IsLocked() const { return m_locked; }
    int32_t GetLoadedChunkVersion() const { return m_loadedChunkVersion; }
    // An index the manager does not hold changes nothing.
    void SetCurrentProgram(int32_t index, bool notify, bool redraw);
    CString GetProgramName(int32_t index) const;
    CString GetCurrentProgramName() const;
    void SetProgramName(int32_t index, const CString& name);
    void SetCurrentProgramName(const CString& name, bool notify);

    // Chunks. GetChunk's buffer stays valid until the next GetChunk or the
    // manager's end. A refused chunk changes no component.
    int32_t GetChunk(void** data, bool isPreset);
    bool SetChunk(const void* data, int32_t size, bool isPreset);
    // Whether SetChunk would take the chunk; changes nothing.
    bool AcceptsChunk(const void* data, int32_t size, bool isPreset);

    void ApplyInputs(bool quiet) override;
    bool ManagesModule(const CInstCustom* module) const override;

    void LoadBinData(CArchive& archive, short version) override;
    void SaveBinData(CArchive& archive) override;
    void OnInit() override;
    void OnUnplug() override;
    void OnReplug() override;
    void Unplug() override;
    void Replug() override;
    void OnOutputLinksChanged(int pin) override;
    bool TriggerOnLink(int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    // The parameter index travels in the id argument.
    void R2L_PresetFloatAutomation(uint32_t index, float value, int pin) override;
    void R2L_PresetFloatAutomationRecording(uint32_t index, bool recording, int pin) override;

    // Hosted authoring run modes only: the host's list of presets is stale.
    void NotifyHostedPresetsChanged();

private:
    // The module's preset-manager reference.
    void ClaimModule();
    void ReleaseModule();
    int32_t PullChangeFlags();
    void ReleaseRebuildHold();
    void BeginEngineChange(bool notify);
    void EndEngineChange(bool changed, bool redraw);
    bool IsParameterIndex(int32_t index) const;
    int32_t OwnChunkStamp();
    // The accepted stamps from inputs 7 and 8.
    void GetAcceptedStamps(int32_t& lowest, int32_t& highest);
    // False when the chunk is refused; throws on bytes that end early.
    bool ReadChunk(CArchive& archive, std::vector<CString>& names, bool isPreset, ChunkPass pass,
                   int32_t& programIndex);
    bool ValidateChunk(const void* data, int32_t size, bool isPreset);
    bool ApplyChunk(const void* data, int32_t size, bool isPreset, int32_t& programToSelect);
    void FireOutput(int pin);
    // Fires with a fresh id that the inputs other than 4 then ignore.
    void FireOutputRemembered(int pin);

    void OnProgramCountInput();
    void OnProgramInput();
    void OnNameInput();
    void OnLockInput(bool lock);
    void OnStoreInput();
    void OnNamesInput();
    void OnResetCurrentInput();
    void OnResetAllInput();

    std::vector<CString> m_names;
    std::vector<CInstPresetBase*> m_parameterTable;
    int32_t m_automatableCount = -1;
    uint32_t m_lastEventId = 0xFFFFFFFF;
    uint32_t m_lastStoreEventId = 0xFFFFFFFF;
    int32_t m_programCount = 1;
    int32_t m_currentProgram = 0;
    bool m_locked = false;
    std::vector<uint8_t> m_chunkBuffer;
    int32_t m_loadedChunkVersion = 0;
};
