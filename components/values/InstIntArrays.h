// The integer array, element pickers for integer and float arrays, and the
// converters of an integer array into a wave memory block.
#pragma once

#include <cstdint>
#include <vector>

#include "components/values/WaveMemory.h"
#include "core/Inst.h"

// A list of integers that triggers set, insert into, remove from, clear and
// replace.
class CInstIntArray : public CInst {
public:
    using CInst::CInst;

    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    bool TriggerOnLink(int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    const std::vector<int32_t>& GetItems() const { return m_array; }

private:
    bool Set(bool insert);
    bool Replace();
    bool Remove();
    void Send(uint32_t id, bool changedOutput, bool sizeOutput);

    std::vector<int32_t> m_array;
};

// The element at an index of an array, taken on a trigger and held.
template <typename Element>
class CInstElementGetAt : public CInst {
public:
    using CInst::CInst;

    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    Element GetValue() const { return m_value; }
    bool ComputesAtInit() const { return m_computeAtInit; }

protected:
    void Compute();

    Element m_value{};
    // Records older than the stored value take it from the inputs after the load.
    bool m_computeAtInit = false;
};

class CInstIntGetAt : public CInstElementGetAt<int32_t> {
public:
    using CInstElementGetAt::CInstElementGetAt;

    int32_t R2L_GetInt(uint32_t id, int pin) override;
};

class CInstFloatGetAt : public CInstElementGetAt<float> {
public:
    using CInstElementGetAt::CInstElementGetAt;

    float R2L_GetFloat(uint32_t id, int pin) override;
};

// A mono block made from the integer array at the input: the integers as
// floats, or their bits unchanged.
class CInstIntArrayToMem : public CInst {
public:
    void OnInit() override;
    MemBlock* R2L_GetMem(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    const SampleBuffer& GetBuffer() const { return m_mem.buffer; }

protected:
    CInstIntArrayToMem(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y, bool asFloats);

private:
    bool m_asFloats;
    OwnedMem m_mem;
};

class CInstIntArrayToFloatMem : public CInstIntArrayToMem {
public:
    CInstIntArrayToFloatMem(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
        : CInstIntArrayToMem(primitiveId, synth, parent, x, y, true) {}
};

class CInstIntArrayToIntMem : public CInstIntArrayToMem {
public:
    CInstIntArrayToIntMem(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
        : CInstIntArrayToMem(primitiveId, synth, parent, x, y, false) {}
};
