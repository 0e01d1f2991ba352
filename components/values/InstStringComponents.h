// Text components: search, overwrite, split, substring and a constant line
// break. None keeps a result; each pull recomputes from the inputs, and a
// trigger at any input is passed on at every arrival.
#pragma once

#include "core/Inst.h"

// The position of the sought text (input 1) in the text (input 0), or -1.
class CInstStringFind : public CInst {
public:
    using CInst::CInst;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

// The replacement written over the text at a position, keeping its length.
class CInstStringReplace : public CInst {
public:
    using CInst::CInst;
    CString R2L_GetString(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

// The text split at a position: output 0 the head, output 1 the tail.
class CInstStringSplit : public CInst {
public:
    using CInst::CInst;
    CString R2L_GetString(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

class CInstStringSubStr : public CInst {
public:
    using CInst::CInst;
    CString R2L_GetString(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

// Always "\r\n".
class CInstStringNewLine : public CInst {
public:
    using CInst::CInst;
    CString R2L_GetString(uint32_t id, int pin) override;
};
