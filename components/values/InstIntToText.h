// Integer to text: the character of a code, and upper-case hexadecimal of
// even length. Each passes a trigger on once per id.
#pragma once

#include "core/Inst.h"

// One byte, the code's low eight bits; code 0 gives a one-byte text holding NUL.
class CInstAsciiToString : public CInst {
public:
    using CInst::CInst;
    CString R2L_GetString(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

// The 32-bit pattern in "%X", with a "0" in front when the digits are odd.
class CInstIntToHex : public CInst {
public:
    using CInst::CInst;
    CString R2L_GetString(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};
