/*
 * Loads one VST 2 plug-in from a shared library, drives it through its record and answers the
 * calls it makes back. Load comes first, then Open and Start, then BeginBlock and EndBlock around
 * each block, then Stop and Close; the calls that reach the plug-in need the record that Load
 * obtained and Close gives up. Outgoing calls pass mostly through Dispatch, incoming ones through
 * the static HostCallback, which finds the host in g_host and hands over to Answer. Both
 * directions go to the trace. Transport, tempo, time record and recorded MIDI are shared between
 * threads under m_stateMutex.
 */
#include "tools/tessark-host/PluginHost.h"

#include "platform/exec/ElfImage.h"
#include "platform/win/UserFile.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The host callback carries no context of ours, and the plug-in calls it
// before its record exists: one host per process.
PluginHost* g_host = nullptr;
// Per thread, so a plug-in asking for the process level gets "realtime" on a thread that has begun
// a block and "user" on others. BeginBlock sets it, and it stays set for that thread.
thread_local bool t_audioThread = false;

constexpr size_t kTextBuffer = 512;  // far past every limit: a plug-in that overruns still lands here
constexpr int32_t kHostVendorVersion = 1;

// What PrintList asks the plug-in. The host's own answers to such questions are in CanDo.
const char* const kStandardCanDo[] = {"sendVstEvents", "sendVstMidiEvent", "receiveVstEvents",
                                      "receiveVstMidiEvent", "receiveVstTimeInfo", "offline",
                                      "midiProgramNames", "bypass"};

// One flag bit and its printed name. FlagNames walks a table from the top, so the order of the
// entries is the order of the output.
struct FlagName {
    int32_t flag;
    const char* name;
};

const FlagName kEffectFlags[] = {{effFlagsHasEditor, "HasEditor"},
                                 {effFlagsHasClip, "HasClip"},
                                 {effFlagsHasVu, "HasVu"},
                                 {effFlagsCanMono, "CanMono"},
                                 {effFlagsCanReplacing, "CanReplacing"},
                                 {effFlagsProgramChunks, "ProgramChunks"},
                                 {effFlagsIsSynth, "IsSynth"},
                                 {effFlagsNoSoundInStop, "NoSoundInStop"},
                                 {effFlagsExtIsAsync, "ExtIsAsync"},
                                 {effFlagsExtHasBuffer, "ExtHasBuffer"},
                                 {effFlagsCanDoubleReplacing, "CanDoubleReplacing"}};

const FlagName kPinFlags[] = {{kVstPinIsActive, "Active"}, {kVstPinIsStereo, "Stereo"}, {kVstPinUseSpeaker, "UseSpeaker"}};

const FlagName kParameterFlags[] = {{kVstParameterIsSwitch, "IsSwitch"},
                                    {kVstParameterUsesIntegerMinMax, "UsesIntegerMinMax"},
                                    {kVstParameterUsesFloatStep, "UsesFloatStep"},
                                    {kVstParameterUsesIntStep, "UsesIntStep"},
                                    {kVstParameterSupportsDisplayIndex, "SupportsDisplayIndex"},
                                    {kVstParameterSupportsDisplayCategory, "SupportsDisplayCategory"},
                                    {kVstParameterCanRamp, "CanRamp"}};

// Clears each bit it has named and prints what remains in hex, so unknown flags still show: Active
// plus an unlisted 0x100 gives "Active 0x100". Zero gives an empty string. N is deduced, so a
// table can grow without a count to update.
template <size_t N>
std::string FlagNames(int32_t flags, const FlagName (&names)[N]) {
    std::string text;
    for (const FlagName& name : names) {
        if ((flags & name.flag) == 0)
            continue;
        if (!text.empty())
            text += ' ';
        text += name.name;
        flags &= ~name.flag;
    }
    if (flags != 0) {
        char rest[32];
        std::snprintf(rest, sizeof rest, "%s0x%x", text.empty() ? "" : " ", static_cast<unsigned>(flags));
        text += rest;
    }
    return text;
}

// The category number is the index, so the names must keep the order of the VST category values.
// PrintList prints the number as well, which keeps a "?" traceable.
const char* CategoryName(intptr_t category) {
    static const char* const kNames[] = {"unknown", "effect", "synth", "analysis",
                                         "mastering", "spacializer", "room fx", "surround fx",
                                         "restoration", "offline process", "shell", "generator"};
    if (category < 0 || category >= static_cast<intptr_t>(std::size(kNames)))
        return "?";
    return kNames[category];
}

// Reads the number from its high byte down: 0x56737450 gives "VstP". Bytes outside printable ASCII
// become dots, so the result has four characters for any id.
std::string FourCharacters(int32_t id) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((static_cast<uint32_t>(id) >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    return text;
}

// Stops at the first zero or at size, so a buffer the plug-in filled without a terminator is still
// read within its bounds.
std::string TextOf(const char* buffer, size_t size) {
    return std::string(buffer, strnlen(buffer, size));
}

// Cuts the text to kVstMaxVendorStrLen - 1 characters and terminates it. The plug-in's buffer must
// hold kVstMaxVendorStrLen bytes, for the product text as for the vendor text.
void CopyHostText(void* ptr, const std::string& text) {
    if (ptr == nullptr)
        return;
    const size_t length = std::min<size_t>(text.size(), kVstMaxVendorStrLen - 1);
    std::memcpy(ptr, text.data(), length);
    static_cast<char*>(ptr)[length] = 0;
}

// Length of a short message with its status byte: 0x90 (note on) gives 3, 0xC0 (program change) 2,
// 0xF8 (clock) 1. A data byte in first place gives 0, which RecordMidiOut counts as dropped.
size_t MidiMessageSize(uint8_t status) {
    if (status < 0x80)
        return 0;
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0))
        return 3;
    // Only 0xC0 to 0xDF gets this far below 0xE0: program change and channel pressure, with one
    // data byte each.
    if (status < 0xE0)
        return 2;
    if (status == 0xF2)
        return 3;
    if (status == 0xF1 || status == 0xF3)
        return 2;
    return 1;
}

}  // namespace

// Publishes the host before Load, since the plug-in already calls back from its entry. The time
// record is filled as well, so audioMasterGetTime has valid contents before the first block.
PluginHost::PluginHost(const HostOptions& options, Trace& trace)
    : m_options(options), m_trace(trace), m_tempo(options.bpm) {
    g_host = this;
    FillTimeInfo();
}

// Closes only a plug-in that is still open. g_host is cleared after that, because the plug-in may
// call the host while it handles effClose; later callbacks get only the version.
PluginHost::~PluginHost() {
    if (m_effect != nullptr)
        Close();
    // The library stays loaded: plug-ins leave threads and exit handlers behind
    // that would run in unmapped code.
    g_host = nullptr;
}

// Returns -1 when the status file cannot be opened or has no VmRSS line.
long ResidentKilobytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    char line[256];
    long kilobytes = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        // The space in the format matches any run of tabs and blanks, so "VmRSS:", padding and
        // "51234 kB" give 51234. On other lines the match fails and the value stays -1.
        if (std::sscanf(line, "VmRSS: %ld kB", &kilobytes) == 1)
            break;
    }
    std::fclose(status);
    return kilobytes;
}

// Checks the file, maps it, finds the entry and calls it, with a LoadError for a failure at any
// step. The instance is created here, but it gets effOpen only from Open.
void PluginHost::Load() {
    // A bare file name is a file here, not a name for the library search path.
    std::string path = m_options.pluginPath;
    if (path.find('/') == std::string::npos)
        path = "./" + path;
    // dlopen maps what the headers name; past the end of a cut file that is a bus error.
    try {
        if (const auto fault = FindElfFileFault(path))
            throw LoadError("cannot load: " + *fault);
    } catch (const UserFileError& error) {
        throw LoadError("cannot load: " + error.Reason());
    }
    // RTLD_NOW resolves the symbols here, so a missing one is a load error with a reason and not a
    // crash during rendering. RTLD_LOCAL keeps the plug-in's symbols out of the lookup for
    // libraries loaded later.
    m_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_library == nullptr)
        throw LoadError(std::string("cannot load: ") + dlerror());
    // Before the entry: the library's own pages, no instance yet.
    if (m_options.memory)
        std::printf("memory: library loaded, VmRSS %ld kB\n", ResidentKilobytes());
    const char* entryName = "VSTPluginMain";
    void* entry = dlsym(m_library, entryName);
    // Older plug-ins export their entry as main, so that name is tried second.
    if (entry == nullptr) {
        entryName = "main";
        entry = dlsym(m_library, entryName);
    }
    if (entry == nullptr)
        throw LoadError("exports neither VSTPluginMain nor main");
    m_trace.Line("entry %s", entryName);
    // The plug-in can call HostCallback before this returns, when m_effect does not yet hold its
    // record. Those calls appear in the trace between the two entry lines.
    m_effect = reinterpret_cast<VstPluginMainProc>(entry)(&PluginHost::HostCallback);
    m_trace.Line("entry %s -> %s", entryName, m_effect == nullptr ? "null" : "record");
    if (m_effect == nullptr)
        throw LoadError(std::string(entryName) + " gave no plug-in");
    // The pointer is dropped before the throw; otherwise the destructor would send effClose
    // through a record that is not a plug-in's.
    if (m_effect->magic != kEffectMagic) {
        m_effect = nullptr;
        throw LoadError("the plug-in's record lacks the magic \"VstP\"");
    }
    std::printf("entry: %s\n", entryName);
}

// Rate and block size follow effOpen and precede Start, as plug-ins set up their buffers when
// switched on. The rate travels in the float argument, which holds it exactly: the highest
// accepted rate, 1536000, is below 2^24.
void PluginHost::Open() {
    Dispatch(effOpen);
    Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(m_options.sampleRate));
    Dispatch(effSetBlockSize, 0, m_options.blockSize);
}

// Switches the plug-in on before announcing processing; Stop undoes the two steps in reverse
// order.
void PluginHost::Start() {
    Dispatch(effMainsChanged, 0, 1);
    Dispatch(effStartProcess);
}

void PluginHost::Stop() {
    Dispatch(effStopProcess);
    Dispatch(effMainsChanged, 0, 0);
}

// The plug-in frees its record while handling effClose, so the pointer is given up at once. That
// also keeps the destructor from closing a second time.
void PluginHost::Close() {
    Dispatch(effClose);
    m_effect = nullptr;
}

// The line is written after the call because it includes the result, so host calls the plug-in
// makes meanwhile come before it in the trace. ptr is not traced; DispatchText adds the text it
// received.
intptr_t PluginHost::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    const intptr_t result = m_effect->dispatcher(m_effect, opcode, index, value, ptr, opt);
    m_trace.Line("dispatch %s %d %lld %g -> %lld", EffectOpcodeName(opcode), index, static_cast<long long>(value),
                 static_cast<double>(opt), static_cast<long long>(result));
    return result;
}

// For opcodes that write a string into ptr. The buffer starts zeroed, so a plug-in that ignores
// the opcode yields an empty text; the returned number is not consulted.
std::string PluginHost::DispatchText(int32_t opcode, int32_t index) {
    char buffer[kTextBuffer] = {};
    Dispatch(opcode, index, 0, buffer);
    const std::string text = TextOf(buffer, sizeof buffer);
    m_trace.Line("  text \"%s\"", text.c_str());
    return text;
}

// Parameters have their own function in the record and bypass Dispatch, so this call writes its
// own trace line. It does so first, ahead of any callbacks the change sets off.
void PluginHost::SetParameter(int32_t index, float value) {
    m_trace.Line("setParameter %d %g", index, static_cast<double>(value));
    m_effect->setParameter(m_effect, index, value);
}

// Combines the record's fields with answers from the dispatcher, so it needs a loaded plug-in. The
// counts in the record bound the loops: a count of zero prints just the heading.
void PluginHost::PrintList(std::FILE* out) {
    const AEffect& e = *m_effect;
    std::fprintf(out, "magic: %s\n", FourCharacters(e.magic).c_str());
    std::fprintf(out, "programs: %d\nparameters: %d\ninputs: %d\noutputs: %d\n", e.numPrograms, e.numParams,
                 e.numInputs, e.numOutputs);
    std::fprintf(out, "flags: 0x%x (%s)\n", static_cast<unsigned>(e.flags), FlagNames(e.flags, kEffectFlags).c_str());
    std::fprintf(out, "unique id: 0x%08x '%s'\n", static_cast<unsigned>(e.uniqueID), FourCharacters(e.uniqueID).c_str());
    std::fprintf(out, "version: %d\ninitial delay: %d\n", e.version, e.initialDelay);
    std::fprintf(out, "effect name: %s\n", DispatchText(effGetEffectName).c_str());
    std::fprintf(out, "vendor: %s\n", DispatchText(effGetVendorString).c_str());
    std::fprintf(out, "product: %s\n", DispatchText(effGetProductString).c_str());
    std::fprintf(out, "vendor version: %lld\n", static_cast<long long>(Dispatch(effGetVendorVersion)));
    const intptr_t category = Dispatch(effGetPlugCategory);
    std::fprintf(out, "category: %s (%lld)\n", CategoryName(category), static_cast<long long>(category));
    std::fprintf(out, "vst version: %lld\n", static_cast<long long>(Dispatch(effGetVstVersion)));
    std::fprintf(out, "can do:\n");
    for (const char* text : kStandardCanDo) {
        // The dispatcher takes a writable pointer, so the plug-in gets a copy and not the string
        // literal. The zeroed array and the "- 1" keep it terminated.
        char copy[64] = {};
        std::strncpy(copy, text, sizeof copy - 1);
        std::fprintf(out, "  %s: %lld\n", text, static_cast<long long>(Dispatch(effCanDo, 0, 0, copy)));
    }
    std::fprintf(out, "current program: %lld\n", static_cast<long long>(Dispatch(effGetProgram)));
    std::fprintf(out, "program names:\n");
    for (int32_t i = 0; i < e.numPrograms; ++i) {
        char name[kTextBuffer] = {};
        // Asks by index, which leaves the current program selected. A zero answer is printed as
        // such, since an empty name alone could also be a real one.
        const intptr_t answered = Dispatch(effGetProgramNameIndexed, i, -1, name);
        std::fprintf(out, "  %d: %s%s\n", i, TextOf(name, sizeof name).c_str(), answered ? "" : " (not answered)");
    }
    std::fprintf(out, "parameters:\n");
    for (int32_t i = 0; i < e.numParams; ++i) {
        const std::string name = DispatchText(effGetParamName, i);
        const std::string label = DispatchText(effGetParamLabel, i);
        const std::string display = DispatchText(effGetParamDisplay, i);
        const float value = m_effect->getParameter(m_effect, i);
        m_trace.Line("getParameter %d -> %g", i, static_cast<double>(value));
        std::fprintf(out, "  %d: name \"%s\" label \"%s\" display \"%s\" value %g automatable %lld\n", i, name.c_str(),
                     label.c_str(), display.c_str(), static_cast<double>(value),
                     static_cast<long long>(Dispatch(effCanBeAutomated, i)));
        // Zeroed for each parameter, so a field the plug-in leaves alone prints as 0 or empty and
        // not as the previous parameter's value. A zero answer means no properties, and the line
        // is left out.
        VstParameterProperties properties{};
        if (Dispatch(effGetParameterProperties, i, 0, &properties) != 0) {
            std::fprintf(out, "     properties: label \"%s\" short \"%s\" flags 0x%x (%s) steps %g %g %g integers %d..%d\n",
                         TextOf(properties.label, sizeof properties.label).c_str(),
                         TextOf(properties.shortLabel, sizeof properties.shortLabel).c_str(),
                         static_cast<unsigned>(properties.flags), FlagNames(properties.flags, kParameterFlags).c_str(),
                         static_cast<double>(properties.stepFloat), static_cast<double>(properties.smallStepFloat),
                         static_cast<double>(properties.largeStepFloat), properties.minInteger,
                         properties.maxInteger);
        }
    }
    // Inputs and outputs differ in title, count and opcode alone, so one loop prints both.
    const struct {
        const char* title;
        int32_t count;
        int32_t opcode;
    } sides[] = {{"input pins", e.numInputs, effGetInputProperties}, {"output pins", e.numOutputs, effGetOutputProperties}};
    for (const auto& side : sides) {
        std::fprintf(out, "%s:\n", side.title);
        for (int32_t i = 0; i < side.count; ++i) {
            VstPinProperties pin{};
            if (Dispatch(side.opcode, i, 0, &pin) == 0) {
                std::fprintf(out, "  %d: (not answered)\n", i);
                continue;
            }
            std::fprintf(out, "  %d: label \"%s\" short \"%s\" flags 0x%x (%s) arrangement %d\n", i,
                         TextOf(pin.label, sizeof pin.label).c_str(), TextOf(pin.shortLabel, sizeof pin.shortLabel).c_str(),
                         static_cast<unsigned>(pin.flags), FlagNames(pin.flags, kPinFlags).c_str(), pin.arrangementType);
        }
    }
}

// The plug-in owns the memory it points to, so the bytes are copied before another call can change
// or free them. Index 1 asks for the current program, 0 for the whole bank. No chunk and a failed
// call both give an empty vector.
std::vector<uint8_t> PluginHost::GetChunk(bool preset) {
    void* data = nullptr;
    const intptr_t size = Dispatch(effGetChunk, preset ? 1 : 0, 0, &data);
    if (size <= 0 || data == nullptr)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

// Takes the same preset choice as GetChunk and returns the plug-in's own answer.
intptr_t PluginHost::SetChunk(const std::vector<uint8_t>& chunk, bool preset) {
    std::vector<uint8_t> copy = chunk;  // the plug-in may keep reading it until the call returns
    return Dispatch(effSetChunk, preset ? 1 : 0, static_cast<intptr_t>(copy.size()), copy.data());
}

// Rewrites the one record in place, so the address handed out by audioMasterGetTime stays the
// same. Callers hold m_stateMutex, except the constructor, which runs before the plug-in is
// loaded.
void PluginHost::FillTimeInfo() {
    VstTimeInfo& info = m_timeInfo;
    info = VstTimeInfo{};
    info.samplePos = m_songPosition;
    info.sampleRate = m_options.sampleRate;
    info.ppqPos = m_ppqPosition;
    info.tempo = m_tempo;
    // The metre is fixed at 4/4, so a bar is four quarter notes: position 9.5 gives floor(2.375) *
    // 4 = 8.
    info.barStartPos = std::floor(m_ppqPosition / 4) * 4;
    info.timeSigNumerator = 4;
    info.timeSigDenominator = 4;
    // A plug-in may read a field only if its flag is set, so a flag and its field must be added or
    // removed together.
    info.flags = kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid;
    if (m_playing)
        info.flags |= kVstTransportPlaying;
    if (m_transportChanged)
        info.flags |= kVstTransportChanged;
}

// Goes before the plug-in is given the block: it marks the thread and sets the start from which
// RecordMidiOut counts. frames is only traced here; EndBlock does the advancing.
void PluginHost::BeginBlock(int64_t startFrame, int32_t frames) {
    t_audioThread = true;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_blockStart = startFrame;
    FillTimeInfo();
    m_trace.Line("block %lld %d", static_cast<long long>(startFrame), frames);
}

// The position moves after the block, so during it the plug-in sees the time of the block's first
// frame. While stopped the position stands still.
void PluginHost::EndBlock(int32_t frames) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (m_playing) {
        m_songPosition += frames;
        // Seconds times quarter notes per second: 512 frames at 48000 Hz and 120 BPM add about
        // 0.0213. Adding block by block means a tempo change affects later blocks and leaves the
        // position already reached.
        m_ppqPosition += frames / static_cast<double>(m_options.sampleRate) * m_tempo / 60.0;
    }
    // Cleared even when stopped, so a change is reported for one block and not again in the next.
    m_transportChanged = false;
}

// Asks whether the plug-in takes its time from the host's rendering. Only an answer of exactly 1
// turns the clock on, starting at 0 ms; otherwise the other two clock methods do nothing.
void PluginHost::StartRenderClock() {
    m_renderClock = Dispatch(effCanDo, 0, 0, const_cast<char*>(kRenderClockCanDo)) == 1;
    if (m_renderClock)
        Dispatch(effVendorSpecific, kRenderClockIndex, 0);
}

void PluginHost::AdvanceRenderClock(int64_t framesRendered) {
    if (!m_renderClock)
        return;
    // Multiplies before dividing, or the milliseconds would be lost: 512 frames at 48000 Hz give
    // 10, while 512 / 48000 is 0. The time is computed from this argument alone, so the rounding
    // does not add up from call to call.
    const int64_t milliseconds = framesRendered * 1000 / static_cast<int64_t>(m_options.sampleRate);
    Dispatch(effVendorSpecific, kRenderClockIndex, static_cast<intptr_t>(milliseconds));
}

void PluginHost::EndRenderClock() {
    if (!m_renderClock)
        return;
    // -1 marks the end, as 0 and above are times. Clearing the flag afterwards makes a second call
    // harmless.
    Dispatch(effVendorSpecific, kRenderClockIndex, -1);
    m_renderClock = false;
}

// Parameter and program changes reach the plug-in at once. Transport and tempo change only the
// host's state, which the plug-in sees when it asks for the time.
void PluginHost::Apply(const HostCommand& command) {
    switch (command.kind) {
        case HostCommand::Kind::Parameter:
            // No lock here or for Program: the plug-in may ask for the time from inside the call,
            // and Answer would then wait for a mutex this thread already holds.
            SetParameter(command.index, static_cast<float>(command.value));
            return;
        case HostCommand::Kind::Program:
            Dispatch(effSetProgram, 0, command.index);
            return;
        case HostCommand::Kind::Transport: {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_trace.Line("transport %s", command.play ? "play" : "stop");
            // Only a real change is flagged, so "play" while playing reports nothing. The flag is
            // not taken back here: stop and play before the same block still count as a change.
            if (m_playing != command.play)
                m_transportChanged = true;
            m_playing = command.play;
            // Refilled at once, so a plug-in that asks before the next BeginBlock already sees the
            // new state.
            FillTimeInfo();
            return;
        }
        case HostCommand::Kind::Tempo: {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_trace.Line("tempo %g", command.value);
            m_tempo = command.value;
            FillTimeInfo();
            return;
        }
        case HostCommand::Kind::Gui:
            // Performed by the editor between blocks (RenderBlocks).
            return;
    }
}

// Context is handed back to the handler unchanged. While the handler is null, CanDo answers 0 for
// "sizeWindow" and resize requests fail.
void PluginHost::SetSizeWindowHandler(SizeWindowHandler handler, void* context) {
    m_sizeWindow = handler;
    m_sizeWindowContext = context;
}

// Static because the plug-in takes a plain function pointer. The effect argument is not needed,
// since g_host already names the one host.
intptr_t PluginHost::HostCallback(AEffect* /*effect*/, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt) {
    // The version is answered even without a host, because plug-ins commonly give up when they get
    // 0 for it.
    if (g_host == nullptr)
        return opcode == audioMasterVersion ? kVstVersion : 0;
    return g_host->Answer(opcode, index, value, ptr, opt);
}

// Follows the VST convention: 1 is yes, -1 is no and 0 is don't know. Unlisted texts and null give
// 0.
intptr_t PluginHost::CanDo(const char* text) const {
    if (text == nullptr)
        return 0;
    static const char* const kYes[] = {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents",
                                       "receiveVstMidiEvent"};
    for (const char* yes : kYes) {
        // --no-midi-out turns just "receiveVstMidiEvent" into a no; "receiveVstEvents" stays a
        // yes. RecordMidiOut still records what a plug-in sends regardless.
        if (std::strcmp(text, yes) == 0)
            return m_options.noMidiOut && std::strcmp(text, "receiveVstMidiEvent") == 0 ? -1 : 1;
    }
    if (std::strcmp(text, "sizeWindow") == 0)
        return m_sizeWindow != nullptr ? 1 : 0;
    return 0;
}

// Copies the events, because the plug-in may reuse their memory once the call returns. The lock
// covers the whole list, so its frames all count from the same block start. Events that cannot be
// kept are counted in m_midiOutDropped; null entries are skipped uncounted.
void PluginHost::RecordMidiOut(const VstEvents* events) {
    if (events == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    for (int32_t i = 0; i < events->numEvents; ++i) {
        const VstEvent* event = events->events[i];
        if (event == nullptr)
            continue;
        TimedMidi midi;
        // deltaFrames counts from the start of the block: 10 in a block that starts at 1024 gives
        // frame 1034.
        midi.frame = m_blockStart + event->deltaFrames;
        if (event->type == kVstMidiType) {
            // midiData is plain char, so it is read as unsigned bytes; a status of 0x90 could
            // otherwise come out negative.
            const auto* data = reinterpret_cast<const uint8_t*>(reinterpret_cast<const VstMidiEvent*>(event)->midiData);
            const size_t size = MidiMessageSize(data[0]);
            if (size == 0) {
                ++m_midiOutDropped;
                continue;
            }
            midi.bytes.assign(data, data + size);
        } else if (event->type == kVstSysExType) {
            const auto* sysex = reinterpret_cast<const VstMidiSysexEvent*>(event);
            // Checked before the copy, as the length comes from the plug-in: an absent dump, a
            // length of zero or less, or one above 65536 bytes is dropped.
            if (sysex->sysexDump == nullptr || sysex->dumpBytes <= 0 || sysex->dumpBytes > 65536) {
                ++m_midiOutDropped;
                continue;
            }
            const auto* dump = reinterpret_cast<const uint8_t*>(sysex->sysexDump);
            midi.bytes.assign(dump, dump + sysex->dumpBytes);
        } else {
            ++m_midiOutDropped;
            continue;
        }
        // Traced before the move below, which takes the bytes out of midi.
        m_trace.Line("midi out %lld %s", static_cast<long long>(midi.frame),
                     HexBytes(midi.bytes.data(), midi.bytes.size()).c_str());
        m_midiOut.push_back(std::move(midi));
    }
}

// Runs on whatever thread the plug-in calls from. An opcode without a case gets 0, which to a
// plug-in means unsupported, and is still traced.
intptr_t PluginHost::Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    intptr_t result = 0;
    std::string text;
    switch (opcode) {
        case audioMasterVersion:
            result = kVstVersion;
            break;
        case audioMasterCurrentId:
            // 0 while the plug-in is still inside its entry during Load, as its record is not
            // known yet.
            result = m_effect != nullptr ? m_effect->uniqueID : 0;
            break;
        case audioMasterGetTime: {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            // The plug-in gets the address of the host's own record and must not free it.
            // FillTimeInfo later rewrites the same record.
            result = reinterpret_cast<intptr_t>(&m_timeInfo);
            break;
        }
        case audioMasterProcessEvents:
            RecordMidiOut(static_cast<const VstEvents*>(ptr));
            // Accepted even if events were dropped; those show only in the count.
            result = 1;
            break;
        case audioMasterAutomate:
            m_trace.Line("automate %d %g", index, static_cast<double>(opt));
            // Automation is noted in the trace and not sent back through setParameter.
            result = 1;
            break;
        case audioMasterBeginEdit:
        case audioMasterEndEdit:
        case audioMasterUpdateDisplay:
        case audioMasterIOChanged:
            result = 1;
            break;
        case audioMasterSizeWindow:
            // index carries the width and value the height. Without a handler the answer is 0, in
            // line with CanDo.
            result = m_sizeWindow != nullptr && m_sizeWindow(m_sizeWindowContext, index, static_cast<int32_t>(value)) ? 1 : 0;
            break;
        case audioMasterGetSampleRate:
            result = m_options.sampleRate;
            break;
        case audioMasterGetBlockSize:
            result = m_options.blockSize;
            break;
        case audioMasterGetCurrentProcessLevel:
            // --offline decides for all threads; otherwise the answer depends on the calling
            // thread.
            result = m_options.offline ? kVstProcessLevelOffline
                                       : (t_audioThread ? kVstProcessLevelRealtime : kVstProcessLevelUser);
            break;
        case audioMasterGetAutomationState:
            result = kVstAutomationOff;
            break;
        case audioMasterGetVendorString:
            CopyHostText(ptr, m_options.hostVendor);
            result = 1;
            break;
        case audioMasterGetProductString:
            CopyHostText(ptr, m_options.hostProduct);
            result = 1;
            break;
        case audioMasterGetVendorVersion:
            result = kHostVendorVersion;
            break;
        case audioMasterCanDo:
            // Read up to 256 characters and kept in text, so that the trace line below can quote
            // the question.
            text = ptr != nullptr ? TextOf(static_cast<const char*>(ptr), 256) : std::string();
            result = CanDo(ptr != nullptr ? text.c_str() : nullptr);
            break;
        case audioMasterGetLanguage:
            result = 1;  // English
            break;
        default:
            break;
    }
    // Prints "record" in place of the address, which differs between runs and would make traces
    // hard to compare. value is in hex here because it is a mask of the time fields the plug-in
    // wants.
    if (opcode == audioMasterGetTime) {
        m_trace.Line("host %s %d 0x%llx -> record", AudioMasterOpcodeName(opcode), index,
                     static_cast<unsigned long long>(value));
    } else {
        const std::string quoted = text.empty() ? std::string() : " \"" + text + "\"";
        m_trace.Line("host %s %d %lld %g%s -> %lld", AudioMasterOpcodeName(opcode), index,
                     static_cast<long long>(value), static_cast<double>(opt), quoted.c_str(),
                     static_cast<long long>(result));
    }
    return result;
}
