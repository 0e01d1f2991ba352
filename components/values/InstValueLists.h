// Queues and stacks of floats, integers and texts: one class template over
// the element type and the order; the six classes of the creation table are
// thin classes over it that name their row of the member table.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "core/Inst.h"

enum class ValueListOrder {
    // First in, first out: output 0 and the contents start at the oldest.
    kQueue,
    // Last in, first out: output 0 and the contents start at the newest.
    kStack,
};

// What tells the members apart beyond the element type and the order.
struct ValueListMember {
    // The pushed value is pulled with the incoming trigger id, else a fresh one.
    bool pushPullsIncomingId;
    // Records of older schematics carry nothing.
    short firstStoredVersion;
    unsigned titleId;
    unsigned helpId;
};

template <typename T, ValueListOrder order>
class CInstValueList : public CInst {
public:
    CInstValueList(const ValueListMember& member, short primitiveId, CSynth* synth, CInstCustom* parent, short x,
                   short y);

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    bool TriggerOnLink(int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    // Oldest first; the back is the top of a stack.
    const std::deque<T>& GetItems() const { return m_items; }

private:
    bool Push(uint32_t id);
    bool Pop();
    bool Load();
    void Send(uint32_t id);
    // The front (queue) or the top (stack); the element type's zero when empty.
    T Head() const;
    // The contents, brought up to date with the items.
    std::vector<T>* Contents();

    const ValueListMember& m_member;
    std::deque<T> m_items;
    // The items in output order, rebuilt at the first array pull after a
    // change: a stack's contents start at the back of the items, and keeping
    // them in step would cost a move of every element per push.
    std::vector<T> m_contents;
    bool m_contentsStale = false;
};

extern template class CInstValueList<float, ValueListOrder::kQueue>;
extern template class CInstValueList<float, ValueListOrder::kStack>;
extern template class CInstValueList<int32_t, ValueListOrder::kQueue>;
extern template class CInstValueList<int32_t, ValueListOrder::kStack>;
extern template class CInstValueList<CString, ValueListOrder::kQueue>;
extern template class CInstValueList<CString, ValueListOrder::kStack>;

// The member table, one row per class (the element type and the order are
// the template's): push pulls with the incoming id, first stored version,
// title id, help id.
inline constexpr ValueListMember kFloatQueueMember{true, 0, 24839, 24838};
inline constexpr ValueListMember kFloatStackMember{false, 110, 25435, 25434};
inline constexpr ValueListMember kIntQueueMember{false, 0, 24858, 24857};
inline constexpr ValueListMember kIntStackMember{false, 0, 25454, 25453};
inline constexpr ValueListMember kStringQueueMember{false, 0, 24877, 24876};
inline constexpr ValueListMember kStringStackMember{false, 0, 25473, 25472};

class CInstFloatQueue : public CInstValueList<float, ValueListOrder::kQueue> {
public:
    CInstFloatQueue(short id, CSynth* synth, CInstCustom* parent, short x, short y)
        : CInstValueList(kFloatQueueMember, id, synth, parent, x, y) {}
};

class CInstFloatStack : public CInstValueList<float, ValueListOrder::kStack> {
public:
    CInstFloatStack(short id, CSynth* synth, CInstCustom* parent, short x, short y)
        : CInstValueList(kFloatStackMember, id, synth, parent, x, y) {}
};

class CInstIntQueue : public CInstValueList<int32_t, ValueListOrder::kQueue> {
public:
    CInstIntQueue(short id, CSynth* synth, CInstCustom* parent, short x, short y)
        : CInstValueList(kIntQueueMember, id, synth, parent, x, y) {}
};

class CInstIntStack : public CInstValueList<int32_t, ValueListOrder::kStack> {
public:
    CInstIntStack(short id, CSynth* synth, CInstCustom* parent, short x, short y)
        : CInstValueList(kIntStackMember, id, synth, parent, x, y) {}
};

class CInstStringQueue : public CInstValueList<CString, ValueListOrder::kQueue> {
public:
    CInstStringQueue(short id, CSynth* synth, CInstCustom* parent, short x, short y)
        : CInstValueList(kStringQueueMember, id, synth, parent, x, y) {}
};

class CInstStringStack : public CInstValueList<CString, ValueListOrder::kStack> {
public:
    CInstStringStack(short id, CSynth* synth, CInstCustom* parent, short x, short y)
        : CInstValueList(kStringStackMember, id, synth, parent, x, y) {}
};
