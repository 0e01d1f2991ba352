// Conversions between texts and codes: a first byte's code, text to
// hexadecimal and back, binary digits to hexadecimal and back, hexadecimal to
// an integer. Each recomputes on every pull.
#pragma once

#include "core/Inst.h"

// Passes every trigger on.
class CInstStringToAscii : public CInst {
public:
    using CInst::CInst;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

// The rest pass a trigger on once per id.
class CInstStringToHex : public CInst {
public:
    using CInst::CInst;
    CString R2L_GetString(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

class CInstHexToString : public CInst {
public:
    using CInst::CInst;
    CString R2L_GetString(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

class CInstStringBinaryToHex : public CInst {
public:
    using CInst::CInst;
    CString R2L_GetString(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

class CInstHexToBinary : public CInst {
public:
    using CInst::CInst;
    CString R2L_GetString(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

class CInstHexToInt : public CInst {
public:
    using CInst::CInst;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};
