// Components that read or change the bytes of a block owned elsewhere, or
// report its fields. They hold no block beyond one trigger or pull.
#pragma once

#include <cstdint>

#include "core/Inst.h"

// Copies a source block into a destination block at a byte offset.
class CInstMemCopy : public CInst {
public:
    using CInst::CInst;

    void L2R_TriggerId(uint32_t id, int pin) override;
};

// The byte at a position: 0 … 255, 9999 outside the block, -9999 without one.
class CInstMemReadByte : public CInst {
public:
    using CInst::CInst;

    static constexpr int32_t kNoBlock = -9999;
    static constexpr int32_t kOutside = 9999;

    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

// Writes the low eight bits of a value at a position inside the block.
class CInstMemWriteByte : public CInst {
public:
    using CInst::CInst;

    void L2R_TriggerId(uint32_t id, int pin) override;
};

// The address, size and channel count of the last block it was told of.
class CInstMemInfo : public CInst {
public:
    using CInst::CInst;

    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    // Called after every link change of the input, so losing the last link
    // refreshes (and announces) the outputs too.
    void L2R_SetStreamId(uint32_t id, int pin) override;

private:
    uint64_t m_address = 0;
    int32_t m_size = 0;
    int32_t m_channels = 0;
};
