// The ports of a module: CInstAllIn stands inside for one module input pin,
// CInstAllOut for one module output pin.
#pragma once

#include <memory>

#include "core/Inst.h"
#include "core/PortRelays.h"

// Flag bits of both ports.
enum PortFlags : uint8_t {
    kPortFixed = 0x01,
    kPortFloatStream = 0x02,
    kPortBooleanStream = 0x04,
    kPortDoubleStream = 0x08,
};

class CInstAllIn : public CInst {
public:
    CInstAllIn(short createdId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstAllIn() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    CInst* Duplicate(CInstCustom* module) override;
    void Unplug() override;
    void Replug() override;
    void SetInIndex(int index) override;
    void OnOutputLinksChanged(int pin) override;
    bool IsOutputTemplate(short pin) override;
    bool IsOutputStream(short pin) override;
    bool IsOutputStreamBoolean(short pin) override;
    bool IsOutputStreamDouble(short pin) override;
    void SetOutputType(int pin, int type) override;
    bool IsOutputTypeSettable(int pin) override;
    std::vector<int32_t> GetOutputTypeChoices(int pin) override;
    void R2L_SetInOutType(uint32_t id, int type, int pin) override;
    void R2L_InitData(uint32_t id, CSoundProcess* process, int pin) override;

    // Calls from inside handed to the module's input pin.
    TK_INST_OPERATIONS(TK_IGNORE_ROW, TK_IGNORE_ROW, TK_IGNORE_ROW, TK_IGNORE_ROW, TK_RELAY_DECLARE,
                       TK_RELAY_DECLARE, TK_RELAY_DECLARE)

    // True for the ports of property editor modules.
    virtual bool IsPropertyPort();
    virtual PropertyPanel* GetPropertyPanel();

    bool HasFixedFloatStream() const;
    bool HasFixedBooleanStream() const;
    bool HasFixedDoubleStream() const;
    bool HasFixedStream() const;
    int GetPinType() const;
    const CString& GetPortText() const { return m_text; }

    short m_createdId = 138;
    CString m_text;
    std::unique_ptr<CConnectorIn> m_keptPin;
    int32_t m_inIndex = -1;
    uint8_t m_flags = 0;

private:
    CConnectorIn* ModulePin(int pin, const char* operation) const;
};

class CInstAllOut : public CInst {
public:
    CInstAllOut(short createdId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstAllOut() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    CInst* Duplicate(CInstCustom* module) override;
    void Unplug() override;
    void Replug() override;
    void SetOutIndex(int index) override;
    void OnInputLinksChanged(int pin) override;
    void OnInit() override;
    bool IsInputTemplate(short pin) override;
    bool IsInputStream(short pin) override;
    bool IsInputStreamBoolean(short pin) override;
    bool IsInputStreamDouble(short pin) override;
    void SetInputType(int pin, int type) override;
    bool IsInputTypeSettable(int pin) override;
    std::vector<int32_t> GetInputTypeChoices(int pin) override;
    void R2L_SetInOutType(uint32_t id, int type, int pin) override;
    void L2R_SetStreamId(uint32_t id, int pin) override;
    bool L2R_StreamIsActive(uint32_t id, int pin) override;

    // Calls from inside handed to the module's output pin.
    TK_INST_OPERATIONS(TK_IGNORE_ROW, TK_RELAY_PORT_DECLARE, TK_RELAY_PORT_DECLARE, TK_RELAY_PORT_DECLARE,
                       TK_IGNORE_ROW, TK_IGNORE_ROW, TK_IGNORE_ROW)

    virtual bool IsPropertyPort();
    virtual PropertyPanel* GetPropertyPanel();

    // The input type steps with or without the flag changes.
    void RetypeInput(int pin, int type, bool setFlags);

    bool HasFixedFloatStream() const;
    bool HasFixedBooleanStream() const;
    bool HasFixedDoubleStream() const;
    bool HasFixedStream() const;
    int GetPinType() const;
    const CString& GetPortText() const { return m_text; }

    short m_createdId = 139;
    int32_t m_activityPassId = -1;
    uint8_t m_activity = 0;
    int32_t m_retypePassId = -1;
    CString m_text;
    uint8_t m_flags = 0;
    std::unique_ptr<CConnectorOut> m_keptPin;
    int32_t m_outIndex = -1;

private:
    CConnectorOut* ModulePin(int pin, const char* operation) const;
};

// The fixed connector type of a port created with a legacy id; -1 for the
// plain ids 138 and 139 and for ids that create no port.
int FixedPortType(short createdId);

// Flags of a port given a type: 0 Template, 3/5/9 generic streams, else 1.
uint8_t PortFlagsForType(int type);

// The flavour bit a stream type gives a template port (0 for no stream).
uint8_t PortFlavourForType(int type);
