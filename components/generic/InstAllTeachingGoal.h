// The teaching goal (1071): the first trigger or value change that reaches
// its input marks the goal reached, with the whole seconds since the
// engine's start. The engine lists every goal (ITeachingGoal) and its
// goal-progress component counts and reports them.
#pragma once

#include <cstdint>

#include "components/generic/InstAllBase.h"
#include "engine/StreamInterfaces.h"

// Whole seconds from start to now (both seconds since 1970), truncated to
// int32; 0 when either time is before 1970.
int32_t ElapsedGoalSeconds(int64_t now, int64_t start);

// ITeachingGoal comes first among the bases: the engine reads it while the
// CInst branch is being destroyed.
class CInstAllTeachingGoal : public ITeachingGoal, public CInstAllBase {
public:
    CInstAllTeachingGoal(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstAllTeachingGoal() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
    bool IsInputTypeSettable(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    const TypeCombinations& GetTypeCombinations() const override;
    void OnPinTypesChanged(uint32_t id) override;

    // The editor's rename: a reached goal starts over; the progress recounts.
    void SetLabel(const CString& label);

    CString GetGoalLabel() override;
    bool IsGoalReached() override;
    int32_t GetCompletionSeconds() override;
    void ClearReached() override;

private:
    void UpdateProgress();

    uint8_t m_reached = 0;
    int32_t m_seconds = 0;
};
