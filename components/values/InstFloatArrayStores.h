// Components that keep a float array as their own state: the fixed-size
// element store, the editable list and the history of the last values added.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/Inst.h"

// A block of floats read and written one element at a time.
class CInstFloatArray : public CInst {
public:
    using CInst::CInst;

    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    bool TriggerOnLink(int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    float GetElementValue() const { return m_elementValue; }
    int32_t GetIndex() const { return m_index; }
    // The block; empty when there is none.
    std::span<const float> GetBlock() const { return {m_block.get(), static_cast<size_t>(m_count)}; }

private:
    void Resize();
    bool ReadIndex();
    void WriteElement(uint32_t id);
    bool IndexInBlock() const { return m_block && m_index < m_count; }

    // The value last read or written.
    float m_elementValue = 0.0f;
    std::unique_ptr<float[]> m_block;
    // Floats in the block; 0 without one.
    int32_t m_count = 0;
    int32_t m_index = 0;
};

// A list that is set, inserted into, deleted from, cleared and loaded by
// triggers, and reports its size and its text.
class CInstFloatArray2 : public CInst {
public:
    using CInst::CInst;

    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    const std::vector<float>& GetItems() const { return m_items; }

private:
    bool Set(bool insert);
    bool Delete();
    void Load();
    void Send(uint32_t id, bool items, bool changed, bool size);

    std::vector<float> m_items;
};

// The last values added, newest first; the oldest falls out as a new one
// comes in.
class CInstFloatArrayHistory : public CInst {
public:
    using CInst::CInst;

    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    const std::vector<float>& GetHistory() const { return m_history; }

private:
    void ChangeLength(uint32_t id);
    void Add(uint32_t id);
    void RebuildReversed();

    std::vector<float> m_history;
    // The history oldest first; derived, rebuilt after every change.
    std::vector<float> m_reversed;
};
