// CInstAllArrayBuilder gathers the values of its inputs into one array on
// output 0; CInstAllArraySplit spreads the elements of the array on input 0
// over its outputs. Both keep exactly one free pin at the end of their
// variable side (growing when it gets linked, pooling unlinked pins at the
// end) and one element type for the whole component: String, Float or Int,
// Template while undecided, with the matching array type on the fixed pin.
#pragma once

#include <memory>
#include <type_traits>
#include <vector>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/Inst.h"

// The element type of an array type, and back (Template for anything else).
int ElementTypeOfArray(int arrayType);
int ArrayTypeOfElement(int elementType);

// What both share. `Pin` is the variable side's pin class: the builder's
// inputs, the splitter's outputs.
template <typename Pin>
class CInstAllArrayPins : public CInst {
public:
    static constexpr bool kBuilder = std::is_same_v<Pin, CConnectorIn>;

    CInstAllArrayPins(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstAllArrayPins() override;

    void SaveBinData(CArchive& ar) override;
    // The body with an index tab at every pin of the variable side but the free one.
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;
    Gdiplus::RectF GetBoundsRect(float zoom) override;
    bool IsInputTypeSettable(int) override { return true; }
    bool IsOutputTypeSettable(int) override { return true; }
    std::vector<int32_t> GetInputTypeChoices(int pin) override;
    std::vector<int32_t> GetOutputTypeChoices(int pin) override;

    bool IsFixed() const { return m_fixed != 0; }
    int GetElementType() const { return m_elementType; }
    const std::vector<std::unique_ptr<Pin>>& GetPool() const { return m_pool; }
    int GetVariablePinCount() { return static_cast<int>(Side().size()); }

protected:
    std::vector<std::unique_ptr<Pin>>& Side();
    CConnectorBase& FixedPin();
    // Sets and fixes the element type from variable pin k (Template unfixes
    // and adapts to the links again).
    void SetElementType(int pin, int type);
    // The element type of the links, unless fixed or the links disagree.
    void AdaptElementType();
    // Keeps one free pin at the end: pooled pins linked again come back, then
    // a pin is added when the last one is linked (or when forced).
    void AddSparePin(bool force);
    void TrimSparePins();
    // Makes variable pins 0..pin exist with a free pin after them.
    Pin* GrowTo(int pin);
    // After the stored fields: the catalogue's pin and `count` new ones take
    // the element type, the fixed pin its array type.
    void LoadPins(bool fixed, int32_t elementType, std::int64_t count);
    // The links-changed handler of the variable side.
    virtual void OnVariableLinksChanged(int pin) = 0;

    uint8_t m_fixed = 0;
    int32_t m_elementType;

private:
    void ApplyElementType(int type);
    void RestorePooledPins();
    void AddOnePin();
    std::unique_ptr<Pin> MakePin(int index);
    void AppendPin(std::unique_ptr<Pin> pin);
    int StartType(uint32_t id);
    int LinkedType(Pin& pin, uint32_t id);

    std::vector<std::unique_ptr<Pin>> m_pool;
};

class CInstAllArrayBuilder : public CInstAllArrayPins<CConnectorIn> {
public:
    CInstAllArrayBuilder(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstAllArrayBuilder() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    void OnInputLinksChanged(int pin) override;
    void OnOutputLinksChanged(int pin) override;
    void SetInputType(int pin, int type) override;
    void SetOutputType(int pin, int type) override;
    CConnectorIn* GetInputConnector(short pin) override;
    // Rebuilt on every pull from every input but the free one; owned by the component.
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

protected:
    void OnVariableLinksChanged(int pin) override { OnInputLinksChanged(pin); }

private:
    std::vector<CString> m_strings;
    std::vector<float> m_floats;
    std::vector<int32_t> m_ints;
};

class CInstAllArraySplit : public CInstAllArrayPins<CConnectorOut> {
public:
    CInstAllArraySplit(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstAllArraySplit() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    void OnInputLinksChanged(int pin) override;
    void OnOutputLinksChanged(int pin) override;
    void SetInputType(int pin, int type) override;
    void SetOutputType(int pin, int type) override;
    CConnectorOut* GetOutputConnector(short pin) override;
    // Element k of the array on input 0, pulled anew.
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

protected:
    void OnVariableLinksChanged(int pin) override { OnOutputLinksChanged(pin); }
};
