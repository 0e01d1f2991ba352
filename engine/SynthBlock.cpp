// The road of a host block through the engine, and the host's pins.
#include <algorithm>
#include <limits>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "engine/AudioDevices.h"
#include "engine/QuietBlock.h"
#include "engine/Synth.h"
#include "engine/TimedEvent.h"
#include "engine/TimedEventScheduler.h"

// Builds the host's pins on demand and carries host blocks through the engine. Process tries the
// quiet path for replacing blocks and otherwise cuts the block to what the buffered inputs can
// prepare, each piece going from host inputs through the scheduler to the end points.
// ProcessHosted does the same for a hosted output with its own buffers, used only when no host
// output component exists. The component pointers are shared with the rendering thread, so the
// stream lock guards them on the audio side, and they are read again wherever that lock was let
// go.
CInst* CSynth::CreateHostComponent(int primitiveId, int16_t x, int16_t y) {
    CInstCustom* top = GetTopModule();
    CInst* component = CreateInstById(primitiveId, this, top, x, y);
    if (component != nullptr) top->GetContents().AddInst(component);
    return component;
}

void CSynth::AddHostAudioInput(int pin) {
    // The returned component is not stored: m_vstInput stays null unless the creation led to
    // SetVstInput, which is why it is tested again.
    if (m_vstInput == nullptr) CreateHostComponent(kHostInputPrimitiveId, 1, 10);
    if (m_vstInput == nullptr) return;
    const int output = m_vstInput->AddAudioOutputPin();
    auto* component = dynamic_cast<CInst*>(m_vstInput);
    // A pin number beyond the root module's inputs still leaves the new output pin on the
    // component, only without a link.
    if (component != nullptr && m_rootModule != nullptr && pin < m_rootModule->GetInputCount())
        GetTopModule()->LinkInsts(component, m_rootModule, output, pin);
}

void CSynth::AddHostAudioOutput(int pin) {
    if (m_vstOutput == nullptr) CreateHostComponent(kHostOutputPrimitiveId, 200, 10);
    if (m_vstOutput == nullptr) return;
    // Each call adds one input pin, and GetHostOutputChannelCount counts these pins as the host's
    // channels.
    const int input = m_vstOutput->AddAudioInputPin();
    if (m_vstOutputInst != nullptr && m_rootModule != nullptr && pin < m_rootModule->GetOutputCount())
        GetTopModule()->LinkInsts(m_rootModule, m_vstOutputInst, pin, input);
}

void CSynth::AddHostMidiInput(int pin) {
    if (m_midiVstInput == nullptr) {
        CInst* component = CreateHostComponent(kHostMidiInputPrimitiveId, 1, 10);
        // Stored from the returned component, unlike the audio side; a null component gives a null
        // cast, and the next call tries the creation again.
        m_midiVstInput = dynamic_cast<IHostMidiInput*>(component);
    }
    auto* component = dynamic_cast<CInst*>(m_midiVstInput);
    // MIDI adds no pins: whichever root input is asked for is linked from the component's output
    // 0.
    if (component != nullptr && m_rootModule != nullptr && pin < m_rootModule->GetInputCount())
        GetTopModule()->LinkInsts(component, m_rootModule, 0, pin);
}

// Without a creator for the host MIDI output there is no host MIDI output.
void CSynth::AddHostMidiOutput(int pin) {
    if (m_midiVstOutput == nullptr) {
        CInst* component = CreateHostComponent(kHostMidiOutputPrimitiveId, 200, 10);
        m_midiVstOutput = dynamic_cast<IHostMidiOutput*>(component);
    }
    auto* component = dynamic_cast<CInst*>(m_midiVstOutput);
    if (component != nullptr && m_rootModule != nullptr && pin < m_rootModule->GetOutputCount())
        GetTopModule()->LinkInsts(m_rootModule, component, pin, 0);
}

void CSynth::SetVstInput(IHostAudioInput* component) {
    StreamLockGuard streamLock;
    m_vstInput = component;
}

void CSynth::SetVstOutput(IHostAudioOutput* component) {
    StreamLockGuard streamLock;
    m_vstOutput = component;
    // The same object seen as a component. Both pointers change in one hold of the lock, so a
    // block never sees a new output with the old pin count.
    m_vstOutputInst = dynamic_cast<CInst*>(component);
}

void CSynth::ClearVstInput(IHostAudioInput* component) {
    StreamLockGuard streamLock;
    // A component that has already been replaced must not take its successor's registration with
    // it.
    if (m_vstInput == component) m_vstInput = nullptr;
}

void CSynth::ClearVstOutput(IHostAudioOutput* component) {
    StreamLockGuard streamLock;
    if (m_vstOutput != component) return;
    m_vstOutput = nullptr;
    m_vstOutputInst = nullptr;
}

void CSynth::ClearMidiVstInput(IHostMidiInput* component) {
    if (m_midiVstInput == component) m_midiVstInput = nullptr;
}

void CSynth::ClearMidiVstOutput(IHostMidiOutput* component) {
    if (m_midiVstOutput == component) m_midiVstOutput = nullptr;
}

int CSynth::GetHostOutputChannelCount() const {
    return m_vstOutputInst != nullptr ? m_vstOutputInst->GetInputCount() : 0;
}

void CSynth::SetHostInputChannels(int32_t channels) {
    if (m_vstInput != nullptr) m_vstInput->SetChannelLimit(channels);
}

void CSynth::WriteSilence(float** outputs, int32_t first, int32_t count) const {
    const int channels = GetHostOutputChannelCount();
    // Clears only the given span: first 64 and count 32 touch frames 64 to 95 of each channel.
    for (int channel = 0; channel < channels; ++channel) std::fill_n(outputs[channel] + first, count, 0.0f);
}

// One hold of the stream lock for the block. The buffered inputs and the end
// points are called without it, under the listener walk lock, and only when
// some are registered. Whatever was read before such a step is read again
// after it: the output and its program may change while the lock is free.
int32_t CSynth::BufferedInputBlockLimit() {
    // Without buffered inputs the limit is the largest integer, so it never shortens a block.
    int32_t limit = std::numeric_limits<int32_t>::max();
    if (m_bufferedInputs.HasEntries())
        m_bufferedInputs.ForEach([&limit](IBufferedInput* input) { limit = std::min(limit, input->MaxBlockFrames()); });
    // At least 1, because the loops that cut blocks by this limit would never advance with pieces
    // of 0 frames.
    return std::max(limit, 1);
}

// A block longer than a buffered input can prepare runs as pieces, each
// prepared and rendered in turn; the clock advances piece by piece, so timed
// events keep their frames.
void CSynth::Process(float** inputs, float** outputs, int32_t first, int32_t count, bool replace) {
    // The quiet path is tried only for replacing blocks; when it declines, the whole block takes
    // the ordinary path.
    if (replace && ProcessQuietBlock(inputs, outputs, first, count)) return;
    ProcessLoud(inputs, outputs, first, count, replace);
}

void CSynth::ProcessLoud(float** inputs, float** outputs, int32_t first, int32_t count, bool replace) {
    if (!m_bufferedInputs.HasEntries()) {
        ProcessPiece(inputs, outputs, first, count, replace);
        return;
    }
    const int32_t limit = BufferedInputBlockLimit();
    if (count <= limit) {
        ProcessPiece(inputs, outputs, first, count, replace);
        return;
    }
    for (int32_t done = 0; done < count;) {
        // With a limit of 256, a block of 1000 frames runs as 256, 256, 256 and 232. The lock is
        // taken anew for each piece, so other threads can get in between.
        const int32_t piece = std::min(limit, count - done);
        ProcessPiece(inputs, outputs, first + done, piece, replace);
        done += piece;
    }
}

void CSynth::ProcessPiece(float** inputs, float** outputs, int32_t first, int32_t count, bool replace) {
    StreamLockGuard streamLock;
    // Without an output component the channel count is unknown, so the host's buffers stay as they
    // are.
    if (m_vstOutput == nullptr) return;
    if (m_audioSuspended != 0) {
        WriteSilence(outputs, first, count);
        return;
    }
    if (m_vstInput != nullptr) m_vstInput->CopyHostInputs(inputs, first, count);
    if (m_bufferedInputs.HasEntries()) {
        // The inputs' own work may need other locks or take time, so the stream lock is released
        // for the walk and held again when this scope ends.
        StreamUnlockGuard withoutStreamLock;
        m_bufferedInputs.ForEach([count](IBufferedInput* input) { input->OnBlockStart(count); });
    }
    bool rendered = false;
    // Fetched only now, since the output may have been removed or its program changed while the
    // lock was free.
    IAudioOutputProcessing* processing = m_vstOutput != nullptr ? m_vstOutput->GetOutputProcessing() : nullptr;
    if (processing != nullptr && processing->IsProgramReady()) {
        m_scheduler->SetAudioRunning(true);
        m_scheduler->RenderBlock(outputs, first, count, replace);
        rendered = true;
    }
    if (m_streamEndPoints.HasEntries()) {
        StreamUnlockGuard withoutStreamLock;
        m_streamEndPoints.ForEach([count](IStreamEndPoint* endPoint) { endPoint->OnBlockDone(count); });
    }
    // Suspension is tested a second time: it may have begun during the end points' walk, and then
    // even a rendered piece is replaced by silence.
    if (m_vstOutput != nullptr && (m_audioSuspended != 0 || !rendered)) WriteSilence(outputs, first, count);
    NoteTimeInfoWanted();
}

bool CSynth::ProcessQuietPiece(float** inputs, float** outputs, int32_t first, int32_t count) {
    // A plan is good for one following block at most, so the old one goes before any early return
    // can leave it behind.
    m_quietPlan.Drop();
    // Takes no lock itself although these fields change under the stream lock, so the caller has
    // to hold it. Buffered inputs and end points rule the path out because it does not call them.
    if (m_vstOutput == nullptr || m_audioSuspended != 0 || count <= 0 || m_bufferedInputs.HasEntries() ||
        m_streamEndPoints.HasEntries())
        return false;
    TimedEventScheduler& scheduler = *m_scheduler;
    // As RenderBlock reckons the block's end, bit for bit.
    const double sampleRate = GetSampleRate();
    const double end = scheduler.GetCurrentTime() + count / sampleRate;
    // Nothing timed may fall within the block, since it is rendered in one run without stopping
    // for events. At 48000 Hz, 480 frames reach 0.01 seconds past the current time.
    if (!scheduler.IsQuietUntil(end)) return false;
    if (m_vstInput != nullptr) m_vstInput->CopyHostInputs(inputs, first, count);
    if (!m_vstOutput->RenderHostRun(outputs, first, count, GetHostOutputChannelCount())) return false;
    // The clock moves only after the render succeeded; a refusal above leaves the time unchanged,
    // so the ordinary path can still do the same block.
    scheduler.NoteQuietBlock(end);
    if (!m_soundProcesses.empty()) NotifySoundProcesses(count);
    NoteTimeInfoWanted();
    // The next quiet block's plan, as things stand at this block's end.
    if (m_vstOutput != nullptr && m_vstOutput->PlanHostRun(m_quietPlan, GetHostOutputChannelCount()))
        m_quietPlan.holds = StreamLockHolds();
    return true;
}

// The frames of a run before a timed event that one call may render: as many
// as one call per frame would, up to the frame after which the counter wraps.
int32_t CSynth::FramesBeforeCounterWrap(int32_t frames) {
    IAudioOutputProcessing* processing = GetActiveOutputProcessing();
    if (processing == nullptr) return frames;
    // Computed in 64 bits so that adding 1 to the wrap value cannot overflow. A counter 10 below
    // the wrap leaves 11 frames, and a run of 64 is cut to 11.
    const int64_t untilWrap = int64_t{kSampleCounterWrap} + 1 - processing->GetSampleCounter();
    // The lower bound of 1 keeps the caller advancing; std::clamp in turn needs frames to be at
    // least 1.
    return static_cast<int32_t>(std::clamp<int64_t>(untilWrap, 1, frames));
}

void CSynth::ProcessHosted(float* left, float* right, int32_t frames) {
    for (int32_t done = 0; done < frames;) {
        // Also bounded by the output's own buffer, from which the piece is copied below. The
        // inputs' limit is asked again for each piece.
        const int32_t piece = std::min({frames - done, IHostedAudioOutput::kBufferFrames, BufferedInputBlockLimit()});
        // Called before the lock is taken, where ProcessPiece has to release it for the same step.
        m_bufferedInputs.ForEach([piece](IBufferedInput* input) { input->OnBlockStart(piece); });
        {
            StreamLockGuard streamLock;
            // A host output component takes precedence; while one exists, the hosted output yields
            // silence here.
            IHostedAudioOutput* output = m_vstOutput == nullptr ? m_fpOut : nullptr;
            IAudioOutputProcessing* processing = output != nullptr ? output->GetOutputProcessing() : nullptr;
            if (processing != nullptr && processing->IsProgramReady() && m_audioSuspended == 0) {
                m_scheduler->SetAudioRunning(true);
                // No host buffers are passed: without a host output component RenderOutput ignores
                // them, and the sound is read from the output's buffers 0 and 1.
                m_scheduler->RenderBlock(nullptr, 0, piece, true);
                std::copy_n(output->GetBuffer(0), piece, left + done);
                std::copy_n(output->GetBuffer(1), piece, right + done);
            } else {
                std::fill_n(left + done, piece, 0.0f);
                std::fill_n(right + done, piece, 0.0f);
            }
        }
        m_streamEndPoints.ForEach([piece](IStreamEndPoint* endPoint) { endPoint->OnBlockDone(piece); });
        done += piece;
    }
}

void CSynth::SetHostedOutput(IHostedAudioOutput* output) {
    StreamLockGuard streamLock;
    m_fpOut = output;
}

void CSynth::ClearHostedOutput(IHostedAudioOutput* output) {
    StreamLockGuard streamLock;
    if (m_fpOut == output) m_fpOut = nullptr;
}

void CSynth::RenderOutput(float** outputs, int32_t first, int32_t count, bool replace) {
    if (m_vstOutput == nullptr) {
        const bool asio = IsAsioOutputActive(*this);
        // No buffers are handed over on this side. The channel count is the device's while ASIO is
        // active and 2 otherwise, matching the left and right of ProcessHosted.
        if (IAudioOutputProcessing* processing = GetActiveOutputProcessing())
            processing->Process(first, count, asio ? GetAsioRenderChannels() : 2);
        return;
    }
    IAudioOutputProcessing* processing = m_vstOutput->GetOutputProcessing();
    if (processing == nullptr) return;
    // Mode and buffers must be set before Process runs, as its call carries only the span and the
    // channel count.
    m_vstOutput->SetReplacing(replace);
    m_vstOutput->SetHostOutputs(outputs);
    processing->Process(first, count, GetHostOutputChannelCount());
}

// A process may retire its last channel and leave the list (deleting itself)
// during the walk, and a voice owner may add processes: walk by index.
void CSynth::NotifySoundProcesses(int32_t frames) {
    for (size_t i = 0; i < m_soundProcesses.size();) {
        ISoundProcess* process = m_soundProcesses[i];
        process->RetireReleasedChannels(frames);
        // Advances only if the slot still holds the same process. When B leaves A, B, C at index
        // 1, C slides into slot 1 and is visited next. The old pointer is only compared, never
        // followed, as its object may be gone.
        if (i < m_soundProcesses.size() && m_soundProcesses[i] == process) ++i;
    }
}

IAudioOutputProcessing* CSynth::GetActiveOutputProcessing() {
    // The order is host output, device, hosted output. GetActiveOutput uses the same order, so
    // both describe the same component.
    if (m_vstOutput != nullptr) return m_vstOutput->GetOutputProcessing();
    if (IAudioOutputProcessing* device = GetActiveDeviceOutputProcessing(*this)) return device;
    if (m_fpOut != nullptr) return m_fpOut->GetOutputProcessing();
    return nullptr;
}

CInst* CSynth::GetActiveOutput() {
    if (m_vstOutput != nullptr) return m_vstOutputInst;
    if (CInst* device = GetActiveDeviceOutput(*this)) return device;
    if (m_fpOut != nullptr) return dynamic_cast<CInst*>(m_fpOut);
    return nullptr;
}

ISoundProcess* CSynth::GetActiveSoundProcess() {
    IAudioOutputProcessing* processing = GetActiveOutputProcessing();
    return processing != nullptr ? processing->GetSoundProcess() : nullptr;
}

int32_t CSynth::GetOutputBlockCount() {
    IAudioOutputProcessing* processing = GetActiveOutputProcessing();
    // The figure is the active output's sample counter, the one FramesBeforeCounterWrap measures
    // against the wrap; 0 also stands for no output.
    return processing != nullptr ? processing->GetSampleCounter() : 0;
}

void CSynth::RelinkActiveOutput(uint32_t triggerId) {
    // Until RegenerateStreams has built a program once, there is nothing to relink.
    if (m_streamsGenerated == 0) return;
    CInst* output = GetActiveOutput();
    if (output != nullptr) output->L2R_ReLink(triggerId, 0);
}
