/*
 * Connects a VST host to one synthesis engine: host calls arrive as virtual methods, and the
 * engine's notices go back out through OnEngineNotify. Engine construction, editor work and
 * teardown go through GuiRunLoop().Invoke, while audio blocks run on the thread the host calls
 * from. The stream lock guards what both sides touch, such as the presets and the outgoing MIDI
 * buffer. For a block, time information is read first when wanted, then spans are rendered between
 * the queued MIDI events, and MIDI sent by the engine is flushed to the host last.
 */
#include "plugin/VstSynth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "base/FileUtilities.h"
#include "base/StreamLock.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/ModulePorts.h"
#include "engine/MidiMessage.h"
#include "engine/QuietBlock.h"
#include "engine/Synth.h"
#include "engine/TimedEventScheduler.h"
#include "package/PluginHeader.h"
#include "platform/crt/Crt.h"
#include "platform/mfc/Archive.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "plugin/PluginEntry.h"
#include "plugin/VstEditor.h"
#include "presets/InstPresetManager.h"
#include "presets/PresetChunk.h"

namespace {

// Port types as GetType reports them. LinkRootPins turns a stream port into a mono one, so a host
// audio channel is always a mono pin.
constexpr int kMidiPin = 4;
constexpr int kMonoPin = 6;
constexpr int kStreamPin = 39;
constexpr int32_t kTimeInfoFilter = 0x2E03;
// The host's buffer for each text, terminator included (docs/plugin.md): a
// text written to the host never goes past it. Names get their length and a
// terminator; a parameter's label, display and name get the interface's 8
// bytes, which hosts may give and no more.
constexpr size_t kProgramNameBuffer = kVstMaxProgNameLen + 1;
constexpr size_t kParameterTextBuffer = kVstMaxParamStrLen;
constexpr size_t kEffectNameBuffer = kVstMaxEffectNameLen + 1;
constexpr size_t kVendorBuffer = kVstMaxVendorStrLen + 1;
constexpr size_t kProductBuffer = kVstMaxProductStrLen + 1;
// Texts kept and read: a program name from the host, the stored effect name
// and vendor, and what the host writes for us.
constexpr size_t kProgramNameLimit = 24;
constexpr size_t kEffectNameLimit = 32;
constexpr size_t kVendorLimit = 64;
// Work items one render-clock advance runs at most, so that a schematic whose
// timers keep posting work cannot hang the host's render.
constexpr size_t kRenderClockItemsPerAdvance = 100000;

// OnEngineNotify casts the argument of notice 2 to this struct and that of notice 9 to the next
// one, so field order and types must match what the engine passes. The pointers are read only
// during the call.
struct VstAutomationArgument {
    int32_t* index;
    float* value;
};

struct VstGestureArgument {
    int32_t* index;
    uint8_t* begins;
};

// The host's position truncated to its low 32 bits; a value no integer holds gives 0.
int32_t SamplePositionBits(double position) {
    // Converting a double outside the int64 range is undefined in C++; 9.0e18 lies just below that
    // limit of about 9.22e18.
    if (!std::isfinite(position) || std::fabs(position) >= 9.0e18)
        return 0;
    // Going through int64 first keeps negative positions defined, and the unsigned steps drop the
    // high bits: 4294967301 becomes 5, and -1 stays -1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(position))));
}

// Splits the status byte into kind and channel, with channels counted from 1: status 0x93 gives
// 0x90 on channel 4. The data bytes lose their top bit and so stay within 0 to 127.
MidiMessage ToMidiMessage(const VstMidiEvent& event) {
    const auto status = static_cast<uint8_t>(event.midiData[0]);
    return MidiMessage(static_cast<uint8_t>(status & 0xF0), static_cast<uint8_t>((status & 0x0F) + 1),
                       static_cast<uint8_t>(event.midiData[1] & 0x7F), static_cast<uint8_t>(event.midiData[2] & 0x7F));
}

// Read or not, the stream is used up: a damaged one is read again from the file next time.
PluginHeaderLoad ReadAndReleaseStream(CMemFile& stream, const PluginStartup& startup) {
    // ReleaseSchematicStream destroys the object behind the stream reference and clears the
    // archive-read flag, so the caller must not touch the stream again after either path.
    try {
        PluginHeaderLoad load = ReadPluginStream(stream, startup);
        ReleaseSchematicStream();
        return load;
    } catch (...) {
        ReleaseSchematicStream();
        throw;
    }
}

}  // namespace

void FinishPluginEngine(CSynth& synth, CInstPresetManager* manager) {
    synth.RunPendingInits();
    synth.m_initAfterLoad.clear();
    synth.m_imageList.PurgeUnused(true);
    if (manager != nullptr)
        manager->RebuildParameterTable();
    // m_loading becomes 0 only after the parameter table is rebuilt, so the stream regeneration
    // and the after-load notice below run on an engine that no longer counts as loading.
    synth.m_loading = 0;
    synth.RegenerateStreams(false);
    synth.NotifyAfterLoad();
}

void SelectPluginProgram(CSynth& synth, CInstCustom* root, CInstPresetManager* manager, int programs, int32_t program) {
    if (root == nullptr || programs <= 0 || manager == nullptr)
        return;
    manager->SetCurrentProgram(program, true, false);
    // The redraw is asked for after the switch, so that a repaint shows the new program's values.
    synth.AddRedrawArea(root, Gdiplus::RectF{}, true);
}

// Writes at most bufferBytes - 1 characters and the terminator.
void CopyHostText(char* destination, const char* text, size_t bufferBytes) {
    // strnlen stops at bufferBytes - 1, so a text without a terminator is not read past that
    // point. A null text is written as an empty one. With 8 bytes, "Resonance" arrives as
    // "Resonan". The buffer size must be at least 1.
    const size_t length = text == nullptr ? 0 : strnlen(text, bufferBytes - 1);
    if (length > 0)
        std::memcpy(destination, text, length);
    destination[length] = 0;
}

VstSynth::VstSynth(audioMasterCallback host, int32_t numPrograms, int32_t numParams)
    : AudioEffectX(host, numPrograms == 0 ? 1 : numPrograms, numParams == 0 ? 1 : numParams) {
    try {
        Construct();
    } catch (...) {
        // The destructor does not run for a half-built object.
        DestroyEngine();
        throw;
    }
}

// Every later step uses the engine, so BuildEngine comes first. Program 0 is selected before the
// editor is made, and the chunk test stands last, when the presets are complete. An exception from
// any step reaches the constructor, which tears down what exists so far.
void VstSynth::Construct() {
    // The host does not hold this object until VSTPluginMain returns it.
    if (IsEntryBuildingPlugin())
        HoldHostCalls(true);
    GuiRunLoop().Invoke([this] { BuildEngine(); });
    canProcessReplacing(true);
    if (m_root != nullptr && m_numPrograms16 > 0)
        GuiRunLoop().Invoke([this] { SelectProgram(0); });
    StoreHostInformation();
    GuiRunLoop().Invoke([this] { CreateEditor(); });
    m_hostTakesMidi = canHostDo("receiveVstMidiEvent");
    programsAreChunks(true);
    // m_lastSampleRate is the rate the engine was last given, here and in resume and ReadTimeInfo,
    // so an unchanged rate costs no SetSampleRate call.
    if (getSampleRate() != m_lastSampleRate) {
        m_synth->SetSampleRate(FloatToInt32(getSampleRate()), false);
        m_lastSampleRate = getSampleRate();
    }
    setInitialDelay(m_initialDelay);
    GuiRunLoop().Invoke([this] {
        m_synth->ReattachMidiDevices();
        // The plug-in counts as stopped until resume. The pending flag makes the next block or
        // event list ask the host for time information even if the engine does not want any.
        m_stopped = true;
        m_allSoundOffPending = true;
    });
    // A host saves what effGetChunk gives and restores it with effSetChunk: a
    // plug-in whose state does not read back would lose the user's settings.
    if (!AcceptsOwnChunk(false) || !AcceptsOwnChunk(true))
        throw std::runtime_error("The plug-in cannot open: its saved state would not load again.");
}

void VstSynth::BuildEngine() {
    PluginStartup startup;
    startup.libraryPath = GetPluginLibraryPath();
    startup.libraries = &GetLoadedLibraryMap();
    startup.notify = &VstSynth::OnEngineNotify;
    startup.notifyContext = this;
    CMemFile* stream = GetSchematicStream();
    // StartPlugin has the archive read before it builds this object, and each build uses the
    // stream up. Without one, construction ends in an archive exception, which PluginMain logs.
    if (stream == nullptr)
        AfxThrowArchiveException(CArchiveException::endOfFile);
    PluginHeaderLoad load = ReadAndReleaseStream(*stream, startup);

    // Ownership passes to this raw pointer. DestroyEngine deletes it, also when a later step of
    // the construction throws.
    m_synth = load.engine.release();
    m_root = m_synth->GetRootModule();
    // Stays null when the load brought no preset manager or one of another class; the parameter,
    // program and chunk methods then fall back to fixed answers.
    m_presetManager = dynamic_cast<CInstPresetManager*>(load.presetManager);
    m_numPrograms16 = load.header.programs;
    m_numParams16 = load.header.parameters;
    m_effectName = load.header.effectName;
    m_vendor = load.header.vendor;
    m_vendorVersion = load.header.vendorVersion;
    m_category = load.header.GetCategory();
    m_initialDelay = load.initialDelay;
    m_zoom = load.header.zoom;
    int32_t id = 0;
    if (load.header.GetUniqueId(id))
        setUniqueID(id);
    if (load.header.isSynth != 0)
        isSynth(true);
    // The pins are linked before the set-up is finished, so that the stream regeneration in
    // FinishPluginEngine works with the final pin types.
    LinkRootPins();
    FinishEngineSetUp();
}

// Builds the maps from host channel to root pin. With input pins MIDI, mono and stream, host input
// 0 is pin 1 and host input 1 is pin 2, because the stream pin is made mono first. MIDI pins are
// registered with the engine but take no audio channel; other types are left alone.
void VstSynth::LinkRootPins() {
    for (int pin = 0; pin < m_root->GetInputCount(); ++pin) {
        if (m_root->m_inputs[pin]->GetType() == kStreamPin)
            m_root->SetInputType(pin, kMonoPin);
        // Read again, since the line above may just have changed the type.
        const int type = m_root->m_inputs[pin]->GetType();
        if (type == kMonoPin) {
            m_audioInputs.push_back(pin);
            m_synth->AddHostAudioInput(pin);
        } else if (type == kMidiPin) {
            m_synth->AddHostMidiInput(pin);
        }
    }
    for (int pin = 0; pin < m_root->GetOutputCount(); ++pin) {
        if (m_root->m_outputs[pin]->GetType() == kStreamPin)
            m_root->SetOutputType(pin, kMonoPin);
        const int type = m_root->m_outputs[pin]->GetType();
        if (type == kMonoPin) {
            m_audioOutputs.push_back(pin);
            m_synth->AddHostAudioOutput(pin);
        } else if (type == kMidiPin) {
            m_synth->AddHostMidiOutput(pin);
        }
    }
    // The host sees only the audio pins, so the counts come from the maps and not from the root's
    // pin count.
    setNumInputs(static_cast<int32_t>(m_audioInputs.size()));
    setNumOutputs(static_cast<int32_t>(m_audioOutputs.size()));
}

void VstSynth::FinishEngineSetUp() { FinishPluginEngine(*m_synth, m_presetManager); }

void VstSynth::StoreHostInformation() {
    char product[kVendorLimit + 1] = {};
    char vendor[kVendorLimit + 1] = {};
    getHostProductString(product);
    getHostVendorString(vendor);
    // The last byte is set after the calls, so both texts end inside their buffers even when the
    // host filled them completely.
    product[kVendorLimit] = 0;
    vendor[kVendorLimit] = 0;
    SetHostInformation(CString(product), CString(vendor), getHostVendorVersion());
}

void VstSynth::CreateEditor() {
    // A root without a GUI gives a plug-in without an editor, and m_editor is then not set here.
    if (m_root == nullptr || m_root->m_currentGui == nullptr)
        return;
    try {
        setEditor(new VstEditor(this, m_synth, m_root, m_zoom));
    } catch (const std::bad_alloc&) {
        // StartPlugin looks at this mark after the constructor has returned and then gives the
        // host null. Other exceptions pass on to the constructor's own clean-up.
        MarkPluginCreationFailed();
        ShowMessageBox("oome=true", "", MB_OK);
    }
}

VstSynth::~VstSynth() {
    try {
        DestroyEngine();
    } catch (const std::exception& error) {
        // Only when the GUI loop has already stopped: the engine is left to the process's end.
        OutputDebugStringA(error.what());
    }
}

// Serves the destructor and a failed constructor alike, so any of the pointers may still be null.
// A second call finds the engine and editor pointers null and deletes nothing.
void VstSynth::DestroyEngine() {
    GuiRunLoop().Invoke([this] {
        CSynth* synth = m_synth;
        if (synth != nullptr) {
            // The pointer is cleared under the stream lock, so a thread that reads m_synth under
            // the lock later finds null. The lock is free again before the editor and the engine
            // are deleted.
            StreamLockGuard lock;
            m_synth = nullptr;
        }
        // The editor's window goes before the engine it shows.
        delete m_editor;
        m_editor = nullptr;
        // The engine releases only the MIDI devices it opened itself.
        delete synth;
        m_root = nullptr;
    });
}

// Calls that create, measure or hide the editor window are moved to the GUI thread, and their
// result goes back to the host. Capturing by reference holds because Invoke returns only once the
// call has run. All other opcodes stay on the calling thread.
intptr_t VstSynth::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
        case effEditGetRect:
        case effEditOpen:
        case effEditClose:
            return GuiRunLoop().Invoke([&] { return AudioEffectX::dispatcher(opcode, index, value, ptr, opt); });
        default:
            return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    }
}

// The engine gets to prepare while it is still whole; it is deleted later, by the destructor.
void VstSynth::close() {
    if (m_synth != nullptr)
        GuiRunLoop().Invoke([this] { m_synth->PrepareClose(); });
}

void VstSynth::suspend() {
    m_stopped = true;
    // Nothing is sent to the engine from here. The next ReadTimeInfo sends the all-sound-off if
    // the transport is stopped and has not changed in that same call.
    m_allSoundOffPending = true;
}

void VstSynth::resume() {
    AudioEffectX::resume();
    m_stopped = false;
    // Hosts change the sample rate while a plug-in is suspended, so the engine is brought up to
    // date before the next block.
    if (m_synth != nullptr && getSampleRate() != m_lastSampleRate) {
        m_synth->SetSampleRate(FloatToInt32(getSampleRate()), false);
        m_lastSampleRate = getSampleRate();
    }
}

// ProcessBlock for a block without MIDI, time information or silencing,
// folded into this call: the engine's quiet block inline (its plan, the
// stream lock, the span call), the rest of the engine's road otherwise.
void VstSynth::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    // Each condition stands for work the short road leaves out, and dropping one would lose queued
    // MIDI, a pending all-sound-off or the silencing. The order counts too: m_synth is tested for
    // null before WantsTimeInfo is called on it.
    if (m_spansWatched || m_synth == nullptr || !m_midiQueue.IsEmpty() || m_allSoundOffPending || m_silenced.load() ||
        m_synth->WantsTimeInfo()) {
        ProcessBlock(inputs, outputs, sampleFrames, true);
        return;
    }
    // When the quiet block answers false, the same frames are rendered by ProcessLoud. An empty
    // block needs neither.
    if (!m_synth->ProcessQuietBlock(inputs, outputs, 0, sampleFrames) && sampleFrames > 0)
        m_synth->ProcessLoud(inputs, outputs, 0, sampleFrames, true);
    // A look without the lock, which keeps blocks without outgoing MIDI cheap. The acquire load
    // pairs with the release store in QueueMidiOut, and FlushMidiOut reads the count again under
    // the lock.
    if (m_midiOutCount.load(std::memory_order_acquire) != 0)
        FlushMidiOut();
}

// The accumulating call of the interface: the false tells the engine to add to the output buffers
// instead of overwriting them.
void VstSynth::process(float** inputs, float** outputs, int32_t sampleFrames) {
    ProcessBlock(inputs, outputs, sampleFrames, false);
}

void VstSynth::ProcessBlock(float** inputs, float** outputs, int32_t frames, bool replacing) {
    // Comes before any rendering, so that the block runs with the tempo and position the host
    // reports for it.
    UpdateTimeInfo();
    // Most blocks bring no MIDI: the whole block is one span.
    if (!m_midiQueue.IsEmpty()) {
        ProcessBlockWithMidi(inputs, outputs, frames, replacing);
        return;
    }
    if (frames > 0)
        RenderSpan(inputs, outputs, 0, frames, replacing);
    if (m_midiOutCount.load(std::memory_order_acquire) != 0)
        FlushMidiOut();
}

// Out of line: the quiet block keeps no frame for the MIDI queue's walk.
[[gnu::noinline]] void VstSynth::ProcessBlockWithMidi(float** inputs, float** outputs, int32_t frames,
                                                      bool replacing) {
    // With 512 frames and events at 100 and 300, the engine renders frames 0 to 99, 100 to 299 and
    // 300 to 511, and each event is delivered between two spans. A negative frame count is treated
    // as 0.
    m_midiQueue.RunBlock(
        std::max(frames, 0),
        [&](int32_t first, int32_t count) { RenderSpan(inputs, outputs, first, count, replacing); },
        [&](const VstMidiEvent& event) { DeliverHostMidi(event); });
    FlushMidiOut();
}

void VstSynth::RenderSpan(float** inputs, float** outputs, int32_t first, int32_t count, bool replacing) {
    if (m_synth == nullptr)
        return;
    if (!m_silenced.load()) {
        m_synth->Process(inputs, outputs, first, count, replacing);
        return;
    }
    // Silenced by notice 5: the engine does not run, and this span of each host output is cleared
    // so that old buffer contents are not heard.
    const int channels = m_synth->GetHostOutputChannelCount();
    for (int channel = 0; channel < channels && count > 0; ++channel)
        std::fill_n(outputs[channel] + first, count, 0.0f);
}

void VstSynth::DeliverHostMidi(const VstMidiEvent& event) {
    if (m_synth != nullptr)
        m_synth->ReceiveHostMidi(ToMidiMessage(event));
}

int32_t VstSynth::processEvents(VstEvents* events) {
    // Events that act at once are delivered below, so the engine gets the current time information
    // and any pending all-sound-off before them, not after.
    UpdateTimeInfo();
    if (events == nullptr)
        return 1;
    // The record declares two pointers; the host's block holds numEvents.
    VstEvent* const* list = events->events;
    for (int32_t i = 0; i < events->numEvents; ++i) {
        const VstEvent* event = list[i];
        if (event == nullptr || event->type != kVstMidiType)
            continue;
        VstMidiEvent midi;
        // Copied because the host lends its records only for the length of this call, while a
        // queued event may wait for a later block.
        std::memcpy(&midi, event, sizeof midi);
        // An event that does not fit the queue acts at once rather than never.
        if (midi.deltaFrames <= 0 || !m_midiQueue.Push(midi))
            DeliverHostMidi(midi);
    }
    return 1;
}

// Skipped while nothing reads the time information and no all-sound-off is
// pending: the host is then not asked, and the engine keeps what it had.
void VstSynth::UpdateTimeInfo() {
    if (m_synth != nullptr && (m_allSoundOffPending || m_synth->WantsTimeInfo()))
        ReadTimeInfo();
}

// Needs an engine; UpdateTimeInfo has tested for it. New values are gathered in locals and
// compared with those of the last call, so the engine hears of rate, tempo and transport changes
// only when they happen. The members are stored at the end because the comparisons need the old
// values.
void VstSynth::ReadTimeInfo() {
    VstTimeInfo info;
    {
        // The record belongs to the host, so it is copied while the lock is held, and only the
        // copy is used afterwards.
        StreamLockGuard lock;
        const VstTimeInfo* record = getTimeInfo(kTimeInfoFilter);
        // Without a record everything stays as it was, the pending all-sound-off included, so the
        // next block asks again.
        if (record == nullptr)
            return;
        info = *record;
    }
    const bool offline = getCurrentProcessLevel() == kVstProcessLevelOffline;
    bool playing = m_playing;
    double tempo = m_lastTempo;
    PlaybackInfo& playback = m_synth->GetPlaybackInfo();
    // The playing flag counts only together with the changed flag; otherwise the last known state
    // holds.
    if ((info.flags & kVstTransportChanged) != 0)
        playing = (info.flags & kVstTransportPlaying) != 0;
    if ((info.flags & kVstTempoValid) != 0) {
        tempo = info.tempo;
        playback.SetHostTempo(tempo);
    }
    m_synth->m_samplePosition = SamplePositionBits(info.samplePos);
    // A host that leaves the rate out keeps the one the engine has.
    if (info.sampleRate <= 0)
        info.sampleRate = m_lastSampleRate;
    if (info.sampleRate > 0 && info.sampleRate != m_lastSampleRate)
        m_synth->SetSampleRate(DoubleToInt32(info.sampleRate), false);
    if (playing != m_playing) {
        m_synth->GetServices()->SetPlaying(playing ? 1 : 0);
        playback.SetHostPlaying(playing);
    } else if (!playing && m_allSoundOffPending) {
        // Controller 120 is MIDI's all-sound-off, sent here on channel 1. A transport that starts
        // or stops in this very call takes the branch above instead.
        m_synth->ReceiveHostMidi(MidiMessage(0xB0, 1, 120, 0));
    }
    m_allSoundOffPending = false;
    // Beats per sample: 120 beats a minute at 48000 samples a second give 120 / 2880000, about
    // 0.0000417. The test on the rate keeps the divisor above zero.
    if ((tempo != m_lastTempo || info.sampleRate != m_lastSampleRate) && info.sampleRate > 0)
        m_synth->SetBeatsPerSample(tempo / (info.sampleRate * 60.0));
    playback.SetHostOffline(offline);
    // Position, bar start and time signature are passed on only when the host marks them valid;
    // otherwise the engine keeps the earlier values.
    if ((info.flags & kVstPpqPosValid) != 0)
        playback.SetHostPpqPosition(info.ppqPos);
    if ((info.flags & kVstBarsValid) != 0)
        playback.SetHostBarStartPosition(info.barStartPos);
    if ((info.flags & kVstTimeSigValid) != 0) {
        playback.SetHostTimeSigDenominator(info.timeSigDenominator);
        playback.SetHostTimeSigNumerator(info.timeSigNumerator);
    }
    m_lastSampleRate = info.sampleRate;
    m_lastTempo = tempo;
    m_playing = playing;
    // Comes last, so that listeners read a complete set of new values.
    m_synth->NotifyPlaybackInfoListeners();
}

void VstSynth::QueueMidiOut(const MidiMessage& message) {
    // The answer -1 from canHostDo means no. A host that does not know answers 0 and still gets
    // the messages.
    if (m_hostTakesMidi == -1)
        return;
    // A host event holds a status and two data bytes: a system-exclusive
    // record would go out as status 0, and a status below 0x80 is no status.
    const uint8_t statusByte = message.GetStatusByte();
    if (message.sysexData != nullptr || statusByte < 0x80) {
        // exchange returns the previous value, so the text is logged once per object however many
        // messages are dropped.
        if (!m_unsendableMidiLogged.exchange(true))
            OutputDebugStringA("MIDI for the host dropped: system-exclusive and data bytes without a status cannot go out");
        return;
    }
    StreamLockGuard lock;
    // Relaxed order is enough here, because the count is changed only under the stream lock.
    const size_t count = m_midiOutCount.load(std::memory_order_relaxed);
    if (count == kMidiOutCapacity) {
        // fetch_add returns the count before this drop, so the first one is logged and the later
        // ones are only counted.
        if (m_droppedMidiOut.fetch_add(1) == 0)
            OutputDebugStringA("MIDI for the host dropped: more than 1024 messages in one block");
        return;
    }
    VstMidiEvent& event = m_midiOut[count];
    event = VstMidiEvent{};
    event.type = kVstMidiType;
    event.byteSize = 24;
    // A message fired inside a block leaves at its own frame; one sent
    // between blocks goes out at the start of the next.
    const TimedEventScheduler* scheduler = m_synth != nullptr ? m_synth->GetScheduler() : nullptr;
    // A negative firing frame becomes 0, the start of the block.
    event.deltaFrames = scheduler != nullptr ? std::max(scheduler->GetFiringFrame(), 0) : 0;
    event.midiData[0] = static_cast<char>(statusByte);
    event.midiData[1] = static_cast<char>(message.data1);
    event.midiData[2] = static_cast<char>(message.data2);
    // Stored after the event is filled in, with release order, so a reader that sees the new count
    // also sees the finished event.
    m_midiOutCount.store(count + 1, std::memory_order_release);
}

// The lock is taken only when a message was queued.
void VstSynth::FlushMidiOut() {
    EventsBlock* block = nullptr;
    if (m_midiOutCount.load(std::memory_order_acquire) == 0)
        return;
    {
        StreamLockGuard lock;
        const size_t count = m_midiOutCount.load(std::memory_order_relaxed);
        if (count == 0)
            return;
        // The host may still read the block handed over last time; fill the other.
        block = &m_midiOutBlocks[m_nextMidiOutBlock];
        m_nextMidiOutBlock = 1 - m_nextMidiOutBlock;
        block->numEvents = static_cast<int32_t>(count);
        for (size_t i = 0; i < count; ++i) {
            block->copies[i] = m_midiOut[i];
            // The list points into the block's own copies, so m_midiOut can be filled again as
            // soon as the lock is free.
            block->events[i] = reinterpret_cast<VstEvent*>(&block->copies[i]);
        }
        m_midiOutCount.store(0, std::memory_order_relaxed);
    }
    // Called after the lock is freed, so a host that is slow or calls back does not keep other
    // threads waiting for it. The cast needs EventsBlock to begin with the same fields as
    // VstEvents.
    sendVstEventsToHost(reinterpret_cast<VstEvents*>(block));
}

// The engine calls this static function with the context that BuildEngine gave it. The code
// decides how the argument is read: as a pointer for 1, 2 and 9, as a plain number for 4, and not
// at all for the rest. Unknown codes are ignored, and the answer is always 0.
intptr_t VstSynth::OnEngineNotify(void* context, int code, intptr_t argument) {
    auto* self = static_cast<VstSynth*>(context);
    switch (code) {
        case 0:
            self->updateDisplay();
            break;
        case 1:
            self->QueueMidiOut(*reinterpret_cast<const MidiMessage*>(argument));
            break;
        case 2: {
            const auto* automation = reinterpret_cast<const VstAutomationArgument*>(argument);
            // Reporting automation can lead back into setParameter, which returns at once while
            // the guard is set. setParameter sets the same guard, so a change that came from the
            // host is not reported to it again.
            if (!self->m_paramGuard) {
                self->m_paramGuard = true;
                self->setParameterAutomated(*automation->index, *automation->value);
                self->m_paramGuard = false;
            }
            break;
        }
        case 4:
            self->m_initialDelay = static_cast<int32_t>(argument);
            self->setInitialDelay(self->m_initialDelay);
            break;
        case 5:
            // Takes effect at the next span, where RenderSpan clears the outputs instead of
            // running the engine.
            self->m_silenced = true;
            break;
        case 6:
            self->m_silenced = false;
            break;
        case 9: {
            const auto* gesture = reinterpret_cast<const VstGestureArgument*>(argument);
            if (*gesture->begins != 0)
                self->beginEdit(*gesture->index);
            else
                self->endEdit(*gesture->index);
            break;
        }
        case 10:
            self->ResizeEditor();
            break;
        default:
            break;
    }
    return 0;
}

void VstSynth::ResizeEditor() {
    if (m_editor == nullptr || m_synth == nullptr)
        return;
    // getRect works the size out anew from the panel's present area, so a panel that has just
    // changed is measured correctly.
    ERect* rect = nullptr;
    if (!m_editor->getRect(&rect) || rect == nullptr)
        return;
    // The host's window is resized first, then the schematic window inside it to the same size.
    // The cast below holds because CreateEditor sets a VstEditor and nothing else.
    sizeWindow(rect->right - rect->left, rect->bottom - rect->top);
    static_cast<VstEditor*>(m_editor)->ResizeWindow(rect->right - rect->left, rect->bottom - rect->top);
}

CInstPresetManager* VstSynth::Manager() const {
    // DestroyEngine clears m_root but leaves m_presetManager, so the root decides: after teardown
    // callers get null instead of an outdated pointer.
    return m_root != nullptr ? m_presetManager : nullptr;
}

bool VstSynth::HasPrograms() const {
    return Manager() != nullptr && m_numPrograms16 > 0;
}

void VstSynth::setParameter(int32_t index, float value) {
    // A host value is normalised: one that is not a number changes nothing.
    if (!std::isfinite(value))
        return;
    value = std::clamp(value, 0.0f, 1.0f);
    // Drives triggers through the graph: not while a block renders.
    StreamLockGuard lock;
    // A set guard means this call was caused by a change already under way, either a notice from
    // the engine or an earlier setParameter.
    if (m_root == nullptr || m_paramGuard)
        return;
    m_paramGuard = true;
    CInstPresetManager* manager = Manager();
    if (manager != nullptr && index >= 0 && index < manager->GetParameterCount())
        manager->SetParameter(index, value);
    m_paramGuard = false;
}

float VstSynth::getParameter(int32_t index) {
    StreamLockGuard lock;
    CInstPresetManager* manager = Manager();
    if (manager == nullptr || index < 0 || index >= manager->GetParameterCount())
        return 0;
    return manager->GetParameter(index);
}

int32_t VstSynth::getProgram() {
    StreamLockGuard lock;
    return HasPrograms() ? Manager()->GetCurrentProgram() : 0;
}

void VstSynth::setProgram(int32_t program) {
    StreamLockGuard lock;
    SelectProgram(program);
}

// Takes no lock of its own: setProgram already holds it, while Construct calls this on the GUI
// thread before the object is finished.
void VstSynth::SelectProgram(int32_t program) {
    if (m_synth == nullptr)
        return;
    SelectPluginProgram(*m_synth, m_root, Manager(), m_numPrograms16, program);
}

void VstSynth::setProgramName(char* name) {
    StreamLockGuard lock;
    if (!HasPrograms() || name == nullptr)
        return;
    // The host's text need not be terminated past the names' limit.
    Manager()->SetCurrentProgramName(CString(name, static_cast<int>(strnlen(name, kProgramNameLimit))), true);
}

void VstSynth::getProgramName(char* name) {
    if (name == nullptr)
        return;
    StreamLockGuard lock;
    CString text = "<no programs>";
    if (HasPrograms())
        text = Manager()->GetCurrentProgramName();
    // Clears the whole buffer first, so that none of its old bytes remain behind the terminator.
    std::memset(name, 0, kProgramNameBuffer);
    CopyHostText(name, text, kProgramNameBuffer);
}

// An empty text is written too: the host reads the buffer whatever we answer.
void VstSynth::getParameterLabel(int32_t index, char* label) {
    StreamLockGuard lock;
    CString text = "<no parameters>";
    if (Manager() != nullptr)
        text = Manager()->GetParameterLabel(index);
    // Eight bytes hold seven characters and the terminator, so "<no parameters>" arrives as "<no
    // par".
    CopyHostText(label, text, kParameterTextBuffer);
}

void VstSynth::getParameterDisplay(int32_t index, char* display) {
    StreamLockGuard lock;
    CString text = "0.0";
    if (Manager() != nullptr)
        text = Manager()->GetParameterDisplay(index);
    CopyHostText(display, text, kParameterTextBuffer);
}

void VstSynth::getParameterName(int32_t index, char* name) {
    StreamLockGuard lock;
    CString text = "<no parameters>";
    if (Manager() != nullptr)
        text = Manager()->GetParameterName(index);
    CopyHostText(name, text, kParameterTextBuffer);
}

// Without a preset manager the state is the empty chunk, so a host that saves
// and restores it gets back what it saved.
int32_t VstSynth::getChunk(void** data, bool isPreset) {
    // Automation writes the values that the chunk reads.
    StreamLockGuard lock;
    *data = nullptr;
    if (Manager() != nullptr)
        return Manager()->GetChunk(data, isPreset);
    // Kept in a member because the host reads the bytes after this call has returned; they stay
    // valid until the next call replaces them. A negative vendor version is written as 0.
    m_emptyChunk = MakeEmptyPresetChunk(m_vendorVersion > 0 ? m_vendorVersion : 0, isPreset);
    *data = m_emptyChunk.data();
    return static_cast<int32_t>(m_emptyChunk.size());
}

int32_t VstSynth::setChunk(void* data, int32_t byteSize, bool isPreset) {
    if (data == nullptr)
        return 0;
    StreamLockGuard lock;
    if (m_root == nullptr)
        return 0;
    // Without a manager there is no state to restore, so only the empty chunk that getChunk hands
    // out is accepted.
    if (Manager() == nullptr)
        return IsEmptyPresetChunk(data, byteSize, isPreset) ? 1 : 0;
    return Manager()->SetChunk(data, byteSize, isPreset) ? 1 : 0;
}

// Fetches the chunk as a host would and only tests it, so no setting is changed by SetChunk.
// Construct runs it for both forms, the whole bank and the single preset, and an empty or missing
// chunk counts as a failure.
bool VstSynth::AcceptsOwnChunk(bool isPreset) {
    void* data = nullptr;
    const int32_t size = getChunk(&data, isPreset);
    StreamLockGuard lock;
    if (data == nullptr || size <= 0)
        return false;
    if (Manager() == nullptr)
        return IsEmptyPresetChunk(data, size, isPreset);
    return Manager()->AcceptsChunk(data, size, isPreset);
}

bool VstSynth::canParameterBeAutomated(int32_t index) {
    StreamLockGuard lock;
    return Manager() != nullptr && index >= 0 && index < Manager()->GetParameterCount();
}

bool VstSynth::string2parameter(int32_t index, char* text) {
    if (text == nullptr)
        return true;
    // Clamped before it becomes a float, which cannot hold every double.
    const double number = CrtAtof(text);
    // The text 1.7 sets 1.0. A number that is not finite sets nothing, yet the answer is still
    // true, as it is for a null text.
    if (std::isfinite(number))
        setParameter(index, static_cast<float>(std::clamp(number, 0.0, 1.0)));
    return true;
}

bool VstSynth::getParameterProperties(int32_t index, VstParameterProperties* properties) {
    if (properties == nullptr)
        return false;
    StreamLockGuard lock;
    properties->stepFloat = 0.01f;
    properties->smallStepFloat = 0.001f;
    properties->largeStepFloat = 0.01f;
    CString text = "<no parameters>";
    if (Manager() != nullptr)
        text = Manager()->GetParameterName(index);
    CopyHostText(properties->label, text, sizeof properties->label);
    CopyHostText(properties->shortLabel, text, sizeof properties->shortLabel);
    // Only the float steps above are declared as in use. The integer and category fields are
    // zeroed so that the host does not read leftovers.
    properties->flags = kVstParameterUsesFloatStep;
    properties->minInteger = 0;
    properties->maxInteger = 0;
    properties->stepInteger = 0;
    properties->largeStepInteger = 0;
    properties->category = 0;
    return true;
}

bool VstSynth::getProgramNameIndexed(int32_t /*category*/, int32_t index, char* text) {
    if (text == nullptr)
        return false;
    StreamLockGuard lock;
    CString name = "<no programs>";
    if (HasPrograms())
        name = Manager()->GetProgramName(index);
    std::memset(text, 0, kProgramNameBuffer);
    CopyHostText(text, name, kProgramNameBuffer);
    // The buffer is filled whatever the index; only this answer tells the host whether such a
    // program exists.
    return HasPrograms() && index >= 0 && index < m_numPrograms16;
}

void VstSynth::PinLabel(CInst* port, VstPinProperties* properties, size_t pinCount) {
    CString label;
    // A null port, or one of neither class, leaves the label empty, because dynamic_cast then
    // gives null both times.
    if (auto* input = dynamic_cast<CInstAllIn*>(port))
        label = input->GetPortText();
    else if (auto* output = dynamic_cast<CInstAllOut*>(port))
        label = output->GetPortText();
    CopyHostText(properties->label, label, sizeof properties->label);
    CopyHostText(properties->shortLabel, label, sizeof properties->shortLabel);
    // pinCount is the number of audio pins on the port's side. A single pin is marked active only;
    // from two on, each is marked stereo as well.
    properties->flags = pinCount < 2 ? kVstPinIsActive : kVstPinIsActive | kVstPinIsStereo;
}

bool VstSynth::getInputProperties(int32_t index, VstPinProperties* properties) {
    if (properties == nullptr || index < 0 || static_cast<size_t>(index) >= m_audioInputs.size())
        return false;
    StreamLockGuard lock;
    // Goes from host channel to root pin and from there to the port's module. A pin beyond the
    // port list gives null, which PinLabel shows as an empty label.
    const auto pin = static_cast<size_t>(m_audioInputs[static_cast<size_t>(index)]);
    CInst* port = pin < m_root->m_inputPorts.size() ? m_root->m_inputPorts[pin] : nullptr;
    PinLabel(port, properties, m_audioInputs.size());
    return true;
}

bool VstSynth::getOutputProperties(int32_t index, VstPinProperties* properties) {
    if (properties == nullptr || index < 0 || static_cast<size_t>(index) >= m_audioOutputs.size())
        return false;
    StreamLockGuard lock;
    const auto pin = static_cast<size_t>(m_audioOutputs[static_cast<size_t>(index)]);
    CInst* port = pin < m_root->m_outputPorts.size() ? m_root->m_outputPorts[pin] : nullptr;
    PinLabel(port, properties, m_audioOutputs.size());
    return true;
}

bool VstSynth::setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) {
    char product[kVendorLimit + 1] = {};
    getHostProductString(product);
    product[kVendorLimit] = 0;
    if (std::strstr(product, "WaveLab") == nullptr || input == nullptr || output == nullptr)
        return false;
    // Accepted only to go down to stereo on both sides. With 4 inputs and 2 outputs a request for
    // 2 and 2 passes; with 2 and 2 it is refused, since neither side would get fewer.
    const bool fewer = input->numChannels < static_cast<int32_t>(m_audioInputs.size()) ||
                       output->numChannels < static_cast<int32_t>(m_audioOutputs.size());
    if (!fewer || input->numChannels != 2 || output->numChannels != 2)
        return false;
    StreamLockGuard lock;
    if (m_synth != nullptr)
        m_synth->SetHostInputChannels(input->numChannels);
    setNumInputs(input->numChannels);
    setNumOutputs(output->numChannels);
    // Copied because the host's records need not outlive this call; getSpeakerArrangement later
    // hands out pointers to these copies.
    m_inArrangement = *input;
    m_outArrangement = *output;
    // The host is told last, when the new channel counts are in place for it to read.
    ioChanged();
    return true;
}

bool VstSynth::getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output) {
    if (input == nullptr || output == nullptr)
        return false;
    StreamLockGuard lock;
    if (m_inArrangement.numChannels >= 1 && m_outArrangement.numChannels >= 1) {
        *input = &m_inArrangement;
        *output = &m_outArrangement;
        return true;
    }
    *input = nullptr;
    *output = nullptr;
    return false;
}

bool VstSynth::getEffectName(char* name) {
    if (name == nullptr)
        return false;
    StreamLockGuard lock;
    if (m_effectName.IsEmpty())
        return false;
    m_effectName = m_effectName.Left(static_cast<int>(kEffectNameLimit));
    CopyHostText(name, m_effectName, kEffectNameBuffer);
    return true;
}

bool VstSynth::getVendorString(char* text) {
    if (text == nullptr)
        return false;
    StreamLockGuard lock;
    if (m_vendor.IsEmpty())
        return false;
    m_vendor = m_vendor.Left(static_cast<int>(kVendorLimit));
    CopyHostText(text, m_vendor, kVendorBuffer);
    return true;
}

bool VstSynth::getProductString(char* text) {
    if (text == nullptr)
        return false;
    StreamLockGuard lock;
    if (m_effectName.IsEmpty())
        return false;
    m_effectName = m_effectName.Left(static_cast<int>(kVendorLimit));
    CopyHostText(text, m_effectName, kProductBuffer);
    return true;
}

int32_t VstSynth::canDo(char* text) {
    if (text == nullptr)
        return -1;
    const bool hasEngine = m_synth != nullptr;
    if (std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "sendVstEvents") == 0 ||
        std::strcmp(text, "receiveVstTimeInfo") == 0)
        return 1;
    // Announces the render-clock calls that vendorSpecific handles.
    if (std::strcmp(text, kRenderClockCanDo) == 0)
        return 1;
    // The two MIDI answers depend on the loaded schematic's pins, and they turn to no once the
    // engine is gone.
    if (std::strcmp(text, "receiveVstMidiEvent") == 0)
        return hasEngine && m_synth->HasHostMidiInput() ? 1 : -1;
    if (std::strcmp(text, "sendVstMidiEvent") == 0)
        return hasEngine && m_synth->HasHostMidiOutput() ? 1 : -1;
    return -1;
}

// Answers 1 when the clock call was carried out, and 0 for another index, a manual loop or a loop
// that has stopped.
intptr_t VstSynth::vendorSpecific(int32_t index, intptr_t value, void*, float) {
    if (index != kRenderClockIndex)
        return 0;
    // Most blocks pass no timer: the render time moves here, and the GUI
    // thread is woken only when it has something to run.
    if (value >= 0 && GuiRunLoop().AdvanceIdleRenderClock(static_cast<uint64_t>(value)))
        return 1;
    // Between blocks, never inside one: the GUI work may take the stream lock.
    try {
        return GuiRunLoop().Invoke([value]() -> intptr_t {
            RunLoop& loop = GuiRunLoop();
            if (loop.IsManual())
                return 0;
            // A negative value ends render time and returns the loop to the steady clock. Zero or
            // more is the new render time: the loop is switched to the render clock before it is
            // advanced, which may run waiting work up to the limit.
            if (value < 0) {
                loop.FollowSteadyClock();
                return 1;
            }
            loop.FollowRenderClock();
            loop.AdvanceRenderClock(static_cast<uint64_t>(value), kRenderClockItemsPerAdvance);
            return 1;
        });
    } catch (const std::runtime_error&) {
        // The GUI loop has stopped: nothing is left to run.
        return 0;
    }
}
