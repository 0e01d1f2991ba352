// Components that reshape the flow of triggers: a divider, a deferred
// re-trigger and a column of trigger inputs that reports the last one fired.
#pragma once

#include <memory>
#include <vector>

#include "core/ConnectorIn.h"
#include "core/Inst.h"
#include "engine/SyncEvent.h"

// 231: lets every divisor-th trigger at in 0 through; in 1 is the divisor.
class CInstTriggerDiv : public CInst {
public:
    CInstTriggerDiv(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void OnInputLinksChanged(int pin) override;
    bool TriggerOnLink(int pin) override;

    int32_t GetDivisor() const { return m_divisor; }

private:
    void ReadDivisor();

    int32_t m_divisor = 1;
    int32_t m_count = 0;
};

// 262: sends a trigger with a fresh id for every trigger it receives, later:
// the arrival posts an event and returns; the GUI thread's drain sends. No
// thread is started, so the graph downstream runs on the GUI thread.
class CInstTriggerThread : public CSyncInst {
public:
    CInstTriggerThread(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
    bool TriggerOnLink(int pin) override;
    void OnSyncEvent(SyncEvent* event) override;
};

// 1085: a column of trigger inputs, one unlinked input after the last linked
// one; the Int output answers the index of the input that fired last.
class CInstTriggerToIndex : public CInst {
public:
    using CInst::CInst;
    ~CInstTriggerToIndex() override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void OnInputLinksChanged(int pin) override;
    // Grows the column so that the input asked for exists and is not the
    // free one, up to pin index 255.
    CConnectorIn* GetInputConnector(short pin) override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    Gdiplus::RectF GetBoundsRect(float zoom) override;
    // The body with a numbered tab at every input but the free one.
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;

    const std::vector<std::unique_ptr<CConnectorIn>>& GetSpares() const { return m_spares; }

private:
    void EnsureFreeInput(bool force);
    void TrimInputs();
    void RestoreLinkedSpares();
    // A spare or a new input at the next index; false at the pin limit.
    bool AppendInput();

    int32_t m_lastIndex = 0;
    std::vector<std::unique_ptr<CConnectorIn>> m_spares;
};
