// CInstPresetBase: a component whose values belong to the plug-in's programs.
#pragma once

#include <cfloat>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "core/Inst.h"
#include "platform/mfc/String.h"

class CArchive;

// A single-program read or reset while the current program is not held. The
// preset manager turns it into a refused chunk or a failed text read.
class PresetFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The kinds of preset component as the chunk and the table text name them.
enum PresetKind : int32_t { kPresetKindFloat = 0,
                            kPresetKindFloatArray = 1,
                            kPresetKindString = 2 };

class CInstPresetBase : public CInst {
public:
    CInstPresetBase(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    virtual int32_t GetPresetKind();
    virtual CString GetTypeName();
    virtual int32_t GetProgramCount();
    virtual int32_t GetValueCount();
    virtual CString GetName();
    virtual bool IsIncluded();
    virtual void SaveChunkData(CArchive& archive, bool isPreset, bool liveValues);
    virtual void LoadChunkData(CArchive& archive, bool isPreset, int32_t format);
    virtual void WriteText(CString& text, bool isPreset);
    virtual void ReadText(CString& text, bool isPreset, bool fromTable);
    virtual void ResetToDefault(bool isPreset);
    virtual bool IsAutomatable();
    virtual void SetParameter(int32_t index, float value);
    virtual float GetParameter(int32_t index);
    virtual CString GetParamName(int32_t index);
    virtual CString GetParamDisplay(int32_t index);
    virtual CString GetParamLabel(int32_t index);

    void L2R_GetPresetInsts(std::vector<CInst*>& insts, int pin) override;
    // The lock flag travels in the id argument.
    void L2R_SetLock(uint32_t flag, int pin) override;

    int32_t GetParamIndex(int32_t i);
    int32_t GetLocalIndex(int32_t parameterIndex);
    // True when the current program is one the component holds.
    bool HoldsCurrentProgram();

    int32_t GetCurrentProgram() const { return m_currentProgram; }
    float GetOrderKey() const { return m_orderKey; }
    void SetOrderKey(float key) { m_orderKey = key; }
    int32_t GetFirstParamIndex() const { return m_firstParamIndex; }
    void SetFirstParamIndex(int32_t index) { m_firstParamIndex = index; }
    bool IsLocked() const { return m_locked; }

    // Field readers of the table text: each removes what it read from the
    // front of the text and never fails; a missing field gives the default.
    static void ReadLineField(CString& text, CString& field, const CString& defaultValue);
    static void ReadTabField(CString& text, CString& field, const CString& defaultValue);
    static void ReadIntField(CString& text, int32_t& value, int32_t defaultValue);
    static void ReadFloatField(CString& text, float& value, float defaultValue);
    static void AppendFloatText(CString& text, float value);
    static void AppendEscapedText(CString& text, const CString& value);

    // A count read from a chunk: negative counts read as 0; a count whose
    // elements of elementBytes each cannot be in the bytes left raises
    // endOfFile before anything is read.
    static int32_t ReadChunkCount(CArchive& archive, uint32_t elementBytes);

protected:
    int32_t m_currentProgram = 0;
    bool m_sending = false;
    bool m_locked = false;
    float m_orderKey = FLT_MAX;
    int32_t m_firstParamIndex = -1;
};
