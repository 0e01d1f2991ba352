// CInstDMX: a DMX512 universe on an FTDI adapter. Connect opens the adapter
// by index and starts the sender; send stores the channel values given as
// hexadecimal digit pairs, which the sender repeats until disconnected.
#pragma once

#include "core/Inst.h"
#include "platform/ftdi/DmxSender.h"

class CInstDMX : public CInst {
public:
    static constexpr short kPrimitiveId = 1064;

    CInstDMX(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstDMX() override;

    CString GetTitle() override;
    CString GetHelpText() override;
    int GetDeviceCategory() override { return 256; }
    void OnInit() override;
    void OnUnplug() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;

    DmxSender& Sender() { return m_sender; }

private:
    DmxSender m_sender;
    CString m_status = "Not Connected";
};

// Channel values from hexadecimal digit pairs, channel 1 first: each pair
// read as "%X" does (low 8 bits; a pair that does not read gives 0), an odd
// last character ignored, at most 512 pairs, the rest 0.
DmxSender::Frame DmxChannelsFromText(std::string_view text);
