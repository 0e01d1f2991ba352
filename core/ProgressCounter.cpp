/*
 * Keeps the running count of a save or load and lets a cancel end it early. The constructor
 * registers the counter on the engine, StepProgress finds it there, and Detach takes it off again.
 * Cancelling is cooperative: a message handled during Step can set the abort flag, the item in
 * hand still completes, and the next StepProgress call answers false.
 */
#include "core/ProgressCounter.h"

#include "base/RunMode.h"
#include "core/InstCustom.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"

namespace {

// Enough for the box's input and painting; a timer that is always due must
// not keep one step from returning.
constexpr size_t kMostMessagesPerStep = 64;

int CountModulesOutsideEditors(CSynth* engine) {
    if (engine == nullptr)
        return 0;
    SchematicStats stats;
    engine->GetSchematicStats(stats, true, true, false, false, false);
    return stats.fields[SchematicStats::kModulesOutside];
}

void PumpWaitingMessages() {
    RunLoop* loop = FindGuiRunLoop();
    if (loop == nullptr || !loop->IsGuiThread())
        return;
    loop->PumpPending(kMostMessagesPerStep);
}

}  // namespace

ProgressCounter::ProgressCounter(CSynth* engine, int total)
    : m_total(total > 0 ? total : CountModulesOutsideEditors(engine)), m_engine(engine) {
    if (m_engine != nullptr)
        m_engine->m_progress = this;
}

ProgressCounter::~ProgressCounter() { Detach(); }

void ProgressCounter::AttachBar(ProgressBar* bar) {
    m_bar = bar;
    if (m_bar == nullptr)
        return;
    m_bar->SetRange(0, m_total);
    m_bar->SetPosition(0);
}

void ProgressCounter::Step(bool pump) {
    if (m_position < m_total)
        ++m_position;
    if (!pump)
        return;
    if (!IsHostedAuthoringMode())
        PumpWaitingMessages();
    // Tested after the pump, so a bar attached or dropped by a handled message is respected.
    if (m_bar != nullptr)
        m_bar->SetPosition(m_position);
}

void ProgressCounter::Finish() {
    m_position = m_total;
    if (m_bar != nullptr)
        m_bar->SetPosition(m_total);
}

void ProgressCounter::Detach() {
    // A later counter may have taken this one's place on the engine; its registration must then
    // stay.
    if (m_engine != nullptr && m_engine->m_progress == this)
        m_engine->m_progress = nullptr;
    m_engine = nullptr;
    m_bar = nullptr;
}

bool StepProgress(CSynth* engine, bool pump) {
    ProgressCounter* counter = engine != nullptr ? engine->m_progress : nullptr;
    if (counter == nullptr)
        return true;
    if (counter->IsAborted())
        return false;
    counter->Step(pump);
    return true;
}
