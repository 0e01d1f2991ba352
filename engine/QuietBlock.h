// The quiet block by its plan (CSynth::ProcessQuietBlock): inline, so that
// the plug-in's block reaches the span call without a call of its own.
#pragma once

#include "asm/listing/StreamCrashRecord.h"
#include "asm/templates/SpanGlue.h"
#include "base/BlockFastPath.h"
#include "base/RunMode.h"
#include "base/StreamLock.h"
#include "base/StreamLockHold.h"
#include "core/Inst.h"
#include "engine/Synth.h"
#include "platform/exec/FaultGuard.h"
#include "platform/exec/GuardedSpanCall.h"

inline void CSynth::NoteTimeInfoWanted() {
    m_timeInfoWanted.store(!GetServices()->m_playingComponents.empty() || m_streamReadsClock.load(std::memory_order_relaxed),
                           std::memory_order_relaxed);
}

[[gnu::always_inline]] inline bool CSynth::ProcessQuietBlock(float** inputs, float** outputs, int32_t first, int32_t count) {
    if (count <= 0 || !UsesBlockFastPathInline()) return false;
    // Uncounted: a block by the plan changes nothing that another engine's
    // plan reads. Released also when a virtual below throws.
    HoldStreamLockUncounted();
    struct Release {
        ~Release() { ReleaseStreamLockHold(); }
    } release;
    QuietBlockPlan& plan = m_quietPlan;
    // Checked as ProcessQuietPiece and ProcessSpanInto check, for what may
    // change without a hold of the lock: the mute, the registrations, the
    // pins, the timed heap, the run mode's fault rule, the transport, the
    // counter. Any miss goes to ProcessQuietPiece, which decides afresh.
    if (plan.holds != StreamLockHolds() || outputs == nullptr || m_audioSuspended != 0 ||
        m_bufferedInputs.HasEntries() || m_streamEndPoints.HasEntries() || m_vstOutputInst == nullptr ||
        m_vstOutputInst->GetInputCount() != plan.channels)
        return ProcessQuietPiece(inputs, outputs, first, count);
    TimedEventScheduler& scheduler = *m_scheduler;
    // As RenderBlock reckons the block's end, bit for bit.
    const double sampleRate = GetSampleRate();
    const double end = scheduler.GetCurrentTime() + count / sampleRate;
    const bool clockRuns = GetServices()->m_playing != 0;
    int32_t& counter = *plan.sampleCounter;
    if (!scheduler.IsQuietUntil(end) || (plan.readsClock && clockRuns) || counter > kSampleCounterWrap - count ||
        (RunMode.load(std::memory_order_relaxed) == 0 && plan.record->faultAddress.load() != 0))
        return ProcessQuietPiece(inputs, outputs, first, count);
    if (m_vstInput != nullptr) m_vstInput->CopyHostInputs(inputs, first, count);
    StreamSpanRecord& span = *plan.span;
    for (int32_t i = 0; i < plan.channels; ++i) span.destinations[i] = outputs[i] + first;
    span.remaining = count;
    span.frameStep = clockRuns ? 1 : 0;
    span.framePosition = m_samplePosition;
    *plan.frameLane = static_cast<float>(m_samplePosition);
    if (CallOutermostGuardedSpan(plan.entry, counter, plan.dataMemory, &span, plan.codeSize, *plan.record,
                                 plan.writeBack, plan.thunk)) {
        counter += count;
        if (clockRuns) {
            m_samplePosition =
                static_cast<int32_t>(static_cast<uint32_t>(m_samplePosition) + static_cast<uint32_t>(count));
            m_playbackInfo.AdvanceStreamClock(m_beatsPerSample, count);
            *plan.frameLane = static_cast<float>(m_samplePosition);
        }
    } else {
        plan.Drop();
        m_vstOutput->FinishFaultedHostRun(outputs, first, count, plan.channels, clockRuns);
    }
    scheduler.NoteQuietBlock(end);
    if (!m_soundProcesses.empty()) NotifySoundProcesses(count);
    // No NoteTimeInfoWanted: the playing list and the program's clock reads
    // change only under a counted hold, which ends the plan.
    // A hold taken inside the block (a sound process's, say) ends the plan.
    if (plan.holds != StreamLockHolds()) plan.Drop();
    return true;
}
