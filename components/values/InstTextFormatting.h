// Text formatting: a GDI+ string format built from three texts, and one
// number formatted into text with a format text.
#pragma once

#include <memory>

#include "core/Inst.h"
#include "platform/gdiplus/StringFormat.h"
#include "platform/mfc/Sync.h"

// Every pull builds a new format from the three setting texts and replaces
// the one before: an answered format lives until the next pull.
class CInstStringFormat : public CInst {
public:
    using CInst::CInst;
    Gdiplus::StringFormat* R2L_GetStringFormat(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    std::unique_ptr<Gdiplus::StringFormat> m_format;
};

// The value formatted with the format text, kept from the first pull after a
// trigger until the next trigger; an empty result counts as not computed.
class CInstFormatString : public CInst {
public:
    // Format texts come from pins, files and the network: a wider field than
    // this gives an empty text.
    static constexpr int kMaxFieldWidth = 4096;

    using CInst::CInst;
    CString R2L_GetString(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    // Under the lock: computes the result when it is empty.
    CString ComputedResult(uint32_t id);
    void Compute(uint32_t id);

    CString m_result;
    CMutex m_lock;
};
