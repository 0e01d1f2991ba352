/*
 * Builds the stream components that turn pitch into frequency and copy song position, sample
 * position, tempo and time signature into stream lanes. Each constructor takes an assembler text
 * and then patches addresses into its named constants, so the generated code reads the values
 * straight from memory. Base note blocks and sample position cells are shared per engine and
 * precision in a registry behind one mutex, and counted so that they outlast the components whose
 * code points at them. Listener callbacks refresh the shared values or pass triggers on.
 */
#include "stream/StreamPitchTransport.h"

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>

#include "asm/image/DataMemoryOffsets.h"
#include "base/StringHelpers.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "stream/PrimitiveFrame.h"
#include "stream/SoundProcess.h"

namespace {

// Used by UpdateBaseNotes when GetSynth returns null, so the division still has a rate: 440 /
// 44100 is about 0.009977.
constexpr float kRateWithoutEngine = 44100.0f;
// The two class numbers index the two-element arrays of EngineClassState, so they have to stay 0
// and 1.
constexpr int kFloatClass = 0;
constexpr int kDoubleClass = 1;

// What a position cell points at without a main sound process.
const float kStaticZero = 0.0f;

// The class-wide state of one engine, per class (float, double). The blocks
// and cells never move while the entry lives: generated code holds their
// addresses.
struct EngineClassState {
    // Counts built components, plugged in or not. At zero the base note block of that class is
    // given up.
    int pitchInstances[2] = {0, 0};
    PrimitiveBlock baseNotes[2];
    int positionInstances[2] = {0, 0};
    // Instances that are plugged in: the cell is shared by the class, so
    // only the last one to leave points it at zero.
    int pluggedPositionInstances[2] = {0, 0};
    // Read by generated code on the audio thread.
    const float* positionCells[2] = {&kStaticZero, &kStaticZero};

    // The plugged counts need no test: an instance is counted there only while it is also counted
    // in positionInstances.
    bool IsUnused() const {
        return pitchInstances[0] == 0 && pitchInstances[1] == 0 && positionInstances[0] == 0 &&
               positionInstances[1] == 0;
    }
};

struct StateRegistry {
    // Guards the map, the counts and the blocks. It is not recursive, so PointCell and
    // UpdateBaseNotes, which lock it themselves, must be called after the caller's own lock scope
    // has closed.
    std::mutex mutex;
    std::map<const CSynth*, std::unique_ptr<EngineClassState>> engines;
};

StateRegistry& Registry() {
    static StateRegistry registry;
    return registry;
}

// The caller holds the registry mutex, as for FindState and DropStateIfUnused. Null is a key like
// any other, so components without an engine share one entry. Raise a count before letting the
// lock go, or a destructor on another thread could drop the new entry.
EngineClassState& AcquireState(const CSynth* engine) {
    auto& slot = Registry().engines[engine];
    if (!slot)
        slot = std::make_unique<EngineClassState>();
    return *slot;
}

// Looks without inserting, so a query or callback cannot leave behind an empty entry that no
// destructor would remove.
EngineClassState* FindState(const CSynth* engine) {
    auto found = Registry().engines.find(engine);
    return found != Registry().engines.end() ? found->second.get() : nullptr;
}

// Erasing frees the cells whose addresses sit in generated code, so it waits until all four
// instance counts are zero. The destructors call it last, because it can end the life of the state
// they are still using.
void DropStateIfUnused(const CSynth* engine) {
    auto found = Registry().engines.find(engine);
    if (found != Registry().engines.end() && found->second->IsUnused())
        Registry().engines.erase(found);
}

// The atomic store keeps the audio thread from seeing a half-written address. Relaxed order covers
// the pointer alone and says nothing about the data behind it. The callers hold the registry
// mutex, so two stores do not race.
void StoreCell(const float** cell, const float* target) {
    std::atomic_ref<const float*>(*cell).store(target, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Template texts.

double InverseFactorial(int k) {
    // The product starts at 1, so k of 0 or 1 gives 1; k = 4 gives 1 / 24, about 0.0416667.
    double factorial = 1.0;
    for (int i = 2; i <= k; ++i)
        factorial *= i;
    return 1.0 / factorial;
}

// The constants of the twelve-term series, in single precision for the float
// class, formatted as the template has always held them.
CString SeriesConstants(const char* type, bool single) {
    // A semitone is a factor of 2^(1/12), which equals e^(ln2 / 12). Scaling the note distance by
    // this constant, about 0.0577623, lets an ordinary e^x series do the conversion.
    const double ln2over12 = std::numbers::ln2 / 12.0;
    CString text = FormatText("%s ln2over12=%.10f;", type, single ? static_cast<double>(static_cast<float>(ln2over12)) : ln2over12);
    text += FormatText("%s one=1.0;%s overf02=0.5;", type, type);
    // 1/2! is already written above as 0.5, so the loop starts at 3. Its upper end has to match
    // the last k in SeriesCode, which refers to each overf name.
    for (int k = 3; k <= 12; ++k) {
        const double term = InverseFactorial(k);
        // For the float class the value is rounded to single precision first and then printed.
        // Both classes keep ten decimals, so 1/12! in double is written as 0.0000000021.
        text += FormatText("%s overf%02d=%.10f;", type, k, single ? static_cast<double>(static_cast<float>(term)) : term);
    }
    return text;
}

// x = (in - basenote) * ln2over12; the accumulator starts at x + one and
// takes x^k * overf(k) for k = 2..12 in ascending order; times the base note.
CString SeriesCode(const char* suffix, const char* in, const char* base, int architecture) {
    // The suffix picks packed single or packed double instructions. The argument in indexes the
    // input and the constants alike, while base indexes out0 and has nothing to do with the base
    // note. With empty indexes one pass handles four floats; the double class needs two passes,
    // [0] and [2], of two lanes each.
    CString text = FormatText(
        "movap%s xmm0,in0%s;subp%s xmm0,basenote%s;mulp%s xmm0,ln2over12%s;movap%s xmm1,xmm0;"
        "addp%s xmm1,one%s;movap%s xmm2,xmm0;",
        suffix, in, suffix, in, suffix, in, suffix, suffix, in, suffix);
    // xmm2 carries the running power, xmm3 the current term and xmm1 the sum. The copy into xmm3
    // is needed because scaling xmm2 itself would spoil the next power. Note 69 gives x = 12 *
    // 0.0577623 = 0.6931, and the sum runs 1.6931, 1.9334, 1.9889 and on towards 2, one octave
    // above the base note.
    for (int k = 2; k <= 12; ++k)
        text += FormatText("mulp%s xmm2,xmm0;movap%s xmm3,xmm2;mulp%s xmm3,overf%02d%s;addp%s xmm1,xmm3;", suffix, suffix,
                           suffix, k, in, suffix);
    // The 32-bit text multiplies straight from the patched address. A full 64-bit address does not
    // fit into the mulps or mulpd operand, so the other text loads it into rax first. Both forms
    // need the block to be 16-byte aligned, as packed SSE memory operands do.
    if (architecture == CAsmMem::ArchitectureX86_32)
        return text + FormatText("mulp%s xmm1,[p_baseNoteFreqs];movap%s out0%s,xmm1;", suffix, suffix, base);
    return text + FormatText("mov rax,p_baseNoteFreqs;mulp%s xmm1,[rax];movap%s out0%s,xmm1;", suffix, suffix, base);
}

// Each value is loaded once and stored into four lanes. The first three stores leave it on the x87
// stack and the last one pops it; without that pop the eight-register stack would fill up over
// repeated runs.
const char* const kTimeSignatureFloat =
    "__const p_addressNum;mov rax,p_addressNum; fld [rax];fst out0[0];fst out0[1];fst out0[2];fstp out0[3];"
    "__const p_addressDen;mov rax,p_addressDen; fld [rax];fst out1[0];fst out1[1];fst out1[2];fstp out1[3];";

const char* const kTimeSignatureDouble =
    "streamdoubleout out0;streamdoubleout out1;"
    "__const p_addressNum;mov rax,p_addressNum; dfld [rax];dfst out0[0];dfst out0[1];dfst out0[2];dfstp out0[3];"
    "__const p_addressDen;mov rax,p_addressDen; dfld [rax];dfst out1[0];dfst out1[1];dfst out1[2];dfstp out1[3];";

const char* const kTimeSignatureFloat32 =
    "__const p_addressNum;fld [p_addressNum];fst out0[0];fst out0[1];fst out0[2];fstp out0[3];"
    "__const p_addressDen;fld [p_addressDen];fst out1[0];fst out1[1];fst out1[2];fstp out1[3];";

const char* const kTimeSignatureDouble32 =
    "streamdoubleout out0;streamdoubleout out1;"
    "__const p_addressNum;dfld [p_addressNum];dfst out0[0];dfst out0[1];dfst out0[2];dfstp out0[3];"
    "__const p_addressDen;dfld [p_addressDen];dfst out1[0];dfst out1[1];dfst out1[2];dfstp out1[3];";

// Serves both song position and tempo. The address is a constant in the code but the value is
// fetched on each run, so a changed value needs no new patch.
CString CellCopyText(bool isDouble, int architecture) {
    if (architecture == CAsmMem::ArchitectureX86_32) {
        if (isDouble)
            return "streamdoubleout out0;__const p_address;dfld [p_address];dfst out0[0];dfst out0[1];dfst out0[2];"
                   "dfstp out0[3];";
        return "__const p_address;fld [p_address];fst out0[0];fst out0[1];fst out0[2];fstp out0[3];";
    }
    if (isDouble)
        return "streamdoubleout out0;__const p_address;mov rax,p_address; dfld [rax];dfst out0[0];dfst out0[1];"
               "dfst out0[2];dfstp out0[3];";
    return "__const p_address;mov rax,p_address; fld [rax];fst out0[0];fst out0[1];fst out0[2];fstp out0[3];";
}

// The float or the double copy of a playback cell, patched into `name`.
void PatchPlaybackCell(CInstStreamBase& component, const char* name, int kind, bool isDouble) {
    // Without an engine there is no cell to point at, and the constant stays as the template left
    // it.
    CSynth* engine = component.GetSynth();
    if (engine == nullptr)
        return;
    // The copy has to match the text: a double text reading the float copy would load the wrong
    // width.
    const PlaybackInfo& info = engine->GetPlaybackInfo();
    PatchAddress(component, name,
                 isDouble ? static_cast<const void*>(info.GetDoubleAddress(kind)) : info.GetFloatAddress(kind));
}

const char* ClassName(const char* floatName, const char* doubleName, bool isDouble) {
    return isDouble ? doubleName : floatName;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pitch to frequency.

CString CInstStreamPitchToFreq::GetTemplateText(int architecture) {
    // Note 57 gives x = 0, so the result is the base value itself, 440 / rate. Note 45 gives half
    // of it and note 69 twice.
    return CString("__const p_baseNoteFreqs;float basenote=57.0;") + SeriesConstants("float", true) +
           SeriesCode("s", "", "", architecture);
}

CString CInstStreamPitchToFreqDouble::GetTemplateText(int architecture) {
    // Both passes multiply by the same block, which is why it holds two equal doubles and not
    // four.
    return CString("streamdoublein in0;streamdoubleout out0;__const p_baseNoteFreqs;double basenote=57.0;") +
           SeriesConstants("double", false) + SeriesCode("d", "[0]", "[0]", architecture) +
           SeriesCode("d", "[2]", "[2]", architecture);
}

CInstStreamPitchToFreqBase::CInstStreamPitchToFreqBase(short id, CSynth* engine, CInstCustom* parent, short x, short y,
                                                       bool isDouble)
    : CInstStreamBase(id, engine, parent, x, y), ISampleRateListener(engine), m_stateEngine(GetSynth()), m_double(isDouble) {
    const int cls = isDouble ? kDoubleClass : kFloatClass;
    const char* className = ClassName("CInstStreamPitchToFreq", "CInstStreamPitchToFreqDouble", isDouble);
    const void* block = nullptr;
    PrimitiveBlock* owned = nullptr;
    {
        // The count rises under the same lock that finds the entry. That keeps both pointers taken
        // here valid after the lock is released, since neither the block nor the entry goes while
        // the count is above zero.
        std::lock_guard lock(Registry().mutex);
        EngineClassState& state = AcquireState(m_stateEngine);
        ++state.pitchInstances[cls];
        // The first component of a class on an engine makes the block and later ones share it. The
        // size fits the four floats or two doubles that UpdateBaseNotes writes.
        if (!state.baseNotes[cls])
            state.baseNotes[cls] = PrimitiveBlock(16);
        owned = &state.baseNotes[cls];
        block = owned->Get();
    }
    // The template comes first, because the patch fills a constant that its text declares. The
    // address goes in only if KeepImageOnlyWithBlocks returns true.
    TakeCodeTemplate(*this, className,
                     isDouble ? CInstStreamPitchToFreqDouble::GetTemplateText : CInstStreamPitchToFreq::GetTemplateText);
    if (KeepImageOnlyWithBlocks(*this, className, {owned}))
        PatchAddress(*this, "p_baseNoteFreqs", block);
    CInstStreamBase::OnReplug();
    ISampleRateListener::Subscribe();
    // Fills the block before the component is registered with the module.
    UpdateBaseNotes();
    RegisterWithModule();
}

CInstStreamPitchToFreqBase::~CInstStreamPitchToFreqBase() {
    // Unsubscribing comes before the block is given up, and these calls run before the registry
    // lock is taken.
    ISampleRateListener::Unsubscribe();
    CInstStreamBase::OnUnplug();
    UnregisterFromModule();
    std::lock_guard lock(Registry().mutex);
    EngineClassState* state = FindState(m_stateEngine);
    if (state == nullptr)
        return;
    const int cls = m_double ? kDoubleClass : kFloatClass;
    // The block goes with the last component of this class, even if the other class or sample
    // position components keep the entry itself alive.
    if (--state->pitchInstances[cls] == 0)
        state->baseNotes[cls] = PrimitiveBlock();
    DropStateIfUnused(m_stateEngine);
}

// Unplug and Replug look after the module registration, while OnUnplug and OnReplug look after the
// rate subscription.
void CInstStreamPitchToFreqBase::Unplug() {
    CInstStreamBase::Unplug();
    UnregisterFromModule();
}

void CInstStreamPitchToFreqBase::Replug() {
    CInstStreamBase::Replug();
    RegisterWithModule();
}

void CInstStreamPitchToFreqBase::OnUnplug() {
    ISampleRateListener::Unsubscribe();
    CInstStreamBase::OnUnplug();
}

void CInstStreamPitchToFreqBase::OnReplug() {
    CInstStreamBase::OnReplug();
    ISampleRateListener::Subscribe();
    // The rate may have changed while the component was not subscribed, so the lanes are worked
    // out again.
    UpdateBaseNotes();
}

void CInstStreamPitchToFreqBase::OnSampleRateChanged() {
    UpdateBaseNotes();
}

// 440 / rate in every lane: four floats divided in single precision, or two
// doubles from the rate widened to double.
void CInstStreamPitchToFreqBase::UpdateBaseNotes() {
    // The rate comes from the current engine but the entry from m_stateEngine, which is set at
    // construction. The block written is therefore the one whose address was patched in, whatever
    // GetSynth returns by now.
    CSynth* engine = GetSynth();
    const float rate = engine != nullptr ? engine->GetSampleRate() : kRateWithoutEngine;
    std::lock_guard lock(Registry().mutex);
    EngineClassState* state = FindState(m_stateEngine);
    if (state == nullptr)
        return;
    const PrimitiveBlock& block = state->baseNotes[m_double ? kDoubleClass : kFloatClass];
    // The value is in cycles per sample, not Hz: at 48000 each lane holds about 0.0091667, and
    // note 69 then comes out as about 0.0183333.
    if (m_double) {
        const double base = 440.0 / static_cast<double>(rate);
        for (int lane = 0; lane < 2; ++lane)
            block.StoreLane(lane, base);
        return;
    }
    const float base = 440.0f / rate;
    for (int lane = 0; lane < 4; ++lane)
        block.StoreLane(lane, base);
}

CInstStreamPitchToFreq::CInstStreamPitchToFreq(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamPitchToFreqBase(id, engine, parent, x, y, false) {}

CInstStreamPitchToFreqDouble::CInstStreamPitchToFreqDouble(short id, CSynth* engine, CInstCustom* parent, short x,
                                                           short y)
    : CInstStreamPitchToFreqBase(id, engine, parent, x, y, true) {}

// ---------------------------------------------------------------------------
// Song position.

CInstStreamPPQPosBase::CInstStreamPPQPosBase(short id, CSynth* engine, CInstCustom* parent, short x, short y,
                                             bool isDouble)
    : CInstStreamBase(id, engine, parent, x, y), IPlaybackInfoListener(engine) {
    TakeCodeTemplate(*this, ClassName("CInstStreamPPQPos", "CInstStreamPPQPosDouble", isDouble),
                     isDouble ? CInstStreamPPQPosDouble::GetTemplateText : CInstStreamPPQPos::GetTemplateText);
    PatchPlaybackCell(*this, "p_address", PlaybackInfo::kPpqPosition, isDouble);
    // Adds the listener and sends the first trigger. The qualified name fixes which version runs,
    // as a virtual call from a constructor would not reach a derived class anyway.
    CInstStreamPPQPosBase::OnReplug();
    RegisterWithModule();
}

// Out of the engine's listener list before the memory goes.
CInstStreamPPQPosBase::~CInstStreamPPQPosBase() {
    // Unlike OnUnplug, this does not ask for a value output first, so the listener is removed in
    // either case.
    RemovePlaybackInfoListener(PlaybackInfo::kPpqPosition, this);
    UnregisterFromModule();
}

void CInstStreamPPQPosBase::Unplug() {
    CInstStreamBase::Unplug();
    UnregisterFromModule();
}

void CInstStreamPPQPosBase::Replug() {
    CInstStreamBase::Replug();
    RegisterWithModule();
}

void CInstStreamPPQPosBase::OnUnplug() {
    if (HasValueOutput())
        RemovePlaybackInfoListener(PlaybackInfo::kPpqPosition, this);
    CInstStreamBase::OnUnplug();
}

void CInstStreamPPQPosBase::OnReplug() {
    CInstStreamBase::OnReplug();
    // The stream output needs no callback, since its code reads the cell itself. Only the value
    // output does.
    if (!HasValueOutput())
        return;
    AddPlaybackInfoListener(PlaybackInfo::kPpqPosition, this);
    // A connected component may hold an old position after a replug, so a trigger with a new id
    // tells it to read again.
    if (GetSynth() != nullptr)
        m_outputs[1]->SendTrigger(NewTriggerId());
}

// Pin 1 is the output that the triggers go out on. Another pin or a missing engine reads as 0, and
// the double class also answers in single precision here.
float CInstStreamPPQPosBase::R2L_GetFloat(uint32_t, int pin) {
    CSynth* engine = GetPlaybackEngine();
    if (pin != 1 || engine == nullptr)
        return 0.0f;
    return static_cast<float>(engine->GetPlaybackInfo().GetValue(PlaybackInfo::kPpqPosition));
}

// Hands on the id it was given instead of making a new one, so the trigger stays part of the event
// that caused it.
void CInstStreamPPQPosBase::OnPlaybackInfo(int, uint32_t eventId) {
    if (HasValueOutput() && GetSynth() != nullptr)
        m_outputs[1]->SendTrigger(eventId);
}

CString CInstStreamPPQPos::GetTemplateText(int architecture) {
    return CellCopyText(false, architecture);
}

CString CInstStreamPPQPosDouble::GetTemplateText(int architecture) {
    return CellCopyText(true, architecture);
}

CInstStreamPPQPos::CInstStreamPPQPos(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamPPQPosBase(id, engine, parent, x, y, false) {}

CInstStreamPPQPosDouble::CInstStreamPPQPosDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamPPQPosBase(id, engine, parent, x, y, true) {}

// ---------------------------------------------------------------------------
// Sample position.

// The cell holds the address of the current sample index's float.
CString CInstStreamSamplePos::GetTemplateText(int architecture) {
    // There are two loads: the first takes the address out of the cell, the second the float
    // behind it. Pointing the cell elsewhere thus takes effect on the next run without touching
    // the code.
    if (architecture == CAsmMem::ArchitectureX86_32)
        return "__const p_sampleIndexAddress;mov eax,[p_sampleIndexAddress];fld [eax];fst out0[0];fst out0[1];"
               "fst out0[2];fstp out0[3];";
    return "__const p_sampleIndexAddress;mov rax,p_sampleIndexAddress;mov rax,[rax];fld [rax];fst out0[0];"
           "fst out0[1];fst out0[2];fstp out0[3];";
}

CString CInstStreamSamplePosDouble::GetTemplateText(int architecture) {
    // The source is a float here too, and only the stores are double. Whole sample indices are
    // therefore exact only up to 16777216, as in the float class.
    if (architecture == CAsmMem::ArchitectureX86_32)
        return "streamdoubleout out0;__const p_sampleIndexAddress;mov eax,[p_sampleIndexAddress];fld [eax];"
               "dfst out0[0];dfst out0[1];dfst out0[2];dfstp out0[3];";
    return "streamdoubleout out0;__const p_sampleIndexAddress;mov rax,p_sampleIndexAddress;mov rax,[rax];fld [rax];"
           "dfst out0[0];dfst out0[1];dfst out0[2];dfstp out0[3];";
}

CInstStreamSamplePosBase::CInstStreamSamplePosBase(short id, CSynth* engine, CInstCustom* parent, short x, short y,
                                                   bool isDouble)
    : CInstStreamBase(id, engine, parent, x, y), IMainSoundProcessListener(engine), m_stateEngine(GetSynth()), m_double(isDouble) {
    const int cls = isDouble ? kDoubleClass : kFloatClass;
    const float** cell = nullptr;
    {
        std::lock_guard lock(Registry().mutex);
        EngineClassState& state = AcquireState(m_stateEngine);
        ++state.positionInstances[cls];
        // A new component counts as plugged at once, so m_plugged has to start out true for the
        // later decrement to balance this.
        ++state.pluggedPositionInstances[cls];
        cell = &state.positionCells[cls];
    }
    TakeCodeTemplate(*this, ClassName("CInstStreamSamplePos", "CInstStreamSamplePosDouble", isDouble),
                     isDouble ? CInstStreamSamplePosDouble::GetTemplateText : CInstStreamSamplePos::GetTemplateText);
    // The patched address is that of the cell, not of the float it points at, so it stays right
    // when the sound process changes.
    PatchAddress(*this, "p_sampleIndexAddress", cell);
    CInstStreamBase::OnReplug();
    IMainSoundProcessListener::Subscribe();
    // Points the cell at the present process now instead of waiting for the next callback.
    PointCell();
}

CInstStreamSamplePosBase::~CInstStreamSamplePosBase() {
    IMainSoundProcessListener::Unsubscribe();
    std::lock_guard lock(Registry().mutex);
    EngineClassState* state = FindState(m_stateEngine);
    if (state == nullptr)
        return;
    const int cls = m_double ? kDoubleClass : kFloatClass;
    // A component that was unplugged earlier has already left this count.
    if (m_plugged)
        --state->pluggedPositionInstances[cls];
    // Other components may still exist unplugged, so either count at zero parks the cell. The
    // store has to come before the drop, which may free the cell.
    if (--state->positionInstances[cls] == 0 || state->pluggedPositionInstances[cls] == 0)
        StoreCell(&state->positionCells[cls], &kStaticZero);
    DropStateIfUnused(m_stateEngine);
}

void CInstStreamSamplePosBase::OnUnplug() {
    IMainSoundProcessListener::Unsubscribe();
    {
        std::lock_guard lock(Registry().mutex);
        EngineClassState* state = FindState(m_stateEngine);
        const int cls = m_double ? kDoubleClass : kFloatClass;
        // m_plugged is tested before the decrement, so a second OnUnplug in a row does not count
        // twice. With two plugged components the first to leave takes the count from 2 to 1 and
        // the cell keeps its target.
        if (state != nullptr && m_plugged && --state->pluggedPositionInstances[cls] == 0)
            StoreCell(&state->positionCells[cls], &kStaticZero);
        m_plugged = false;
    }
    CInstStreamBase::OnUnplug();
}

void CInstStreamSamplePosBase::OnReplug() {
    CInstStreamBase::OnReplug();
    IMainSoundProcessListener::Subscribe();
    {
        std::lock_guard lock(Registry().mutex);
        EngineClassState* state = FindState(m_stateEngine);
        // Counts only a real change from unplugged to plugged, the mirror of the test in OnUnplug.
        // The scope closes before PointCell, which takes the same mutex.
        if (state != nullptr && !m_plugged)
            ++state->pluggedPositionInstances[m_double ? kDoubleClass : kFloatClass];
        m_plugged = true;
    }
    PointCell();
}

void CInstStreamSamplePosBase::OnMainSoundProcess() {
    PointCell();
}

// The frame-position slot of the engine's active sound process, else the
// static zero.
void CInstStreamSamplePosBase::PointCell() {
    CSynth* engine = GetSynth();
    const float* target = &kStaticZero;
    if (engine != nullptr) {
        // The cast gives null both for no active process and for one of another type, and the
        // target then stays the static zero.
        if (auto* process = dynamic_cast<CSoundProcess*>(engine->GetActiveSoundProcess()))
            target = process->FloatLanes(DataMemoryOffset::kFramePosition);
    }
    std::lock_guard lock(Registry().mutex);
    if (EngineClassState* state = FindState(m_stateEngine))
        StoreCell(&state->positionCells[m_double ? kDoubleClass : kFloatClass], target);
}

CInstStreamSamplePos::CInstStreamSamplePos(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamSamplePosBase(id, engine, parent, x, y, false) {}

CInstStreamSamplePosDouble::CInstStreamSamplePosDouble(short id, CSynth* engine, CInstCustom* parent, short x,
                                                       short y)
    : CInstStreamSamplePosBase(id, engine, parent, x, y, true) {}

// Moves each cell that points into the given memory back to the static zero, so generated code no
// longer reads from that range. The end is exclusive: with a start of 1000 and a size of 256, a
// target at 1255 is parked and one at 1256 is left. Null memory changes nothing.
void ParkSamplePositionCells(CSynth* engine, const void* memory, std::size_t size) {
    const auto* first = static_cast<const uint8_t*>(memory);
    std::lock_guard lock(Registry().mutex);
    EngineClassState* state = FindState(engine);
    if (state == nullptr || first == nullptr)
        return;
    for (const float*& cell : state->positionCells) {
        // A plain read is enough here, because the stores to the cells are made under this same
        // mutex.
        const auto* target = reinterpret_cast<const uint8_t*>(cell);
        if (target >= first && target < first + size)
            StoreCell(&cell, &kStaticZero);
    }
}

// The second pointer is one past the last cell. The range spans both classes even if one has no
// component, and it holds only while the engine's entry lives; without an entry the result is a
// default range.
SamplePositionCellRange GetSamplePositionCellRange(CSynth* engine) {
    std::lock_guard lock(Registry().mutex);
    EngineClassState* state = FindState(engine);
    if (state == nullptr)
        return {};
    return {&state->positionCells[0], &state->positionCells[2]};
}

const void* FindBaseNoteBlock(CSynth* engine, bool isDouble) {
    std::lock_guard lock(Registry().mutex);
    EngineClassState* state = FindState(engine);
    return state != nullptr ? state->baseNotes[isDouble ? kDoubleClass : kFloatClass].Get() : nullptr;
}

const float* const* FindSamplePositionCell(CSynth* engine, bool isDouble) {
    std::lock_guard lock(Registry().mutex);
    EngineClassState* state = FindState(engine);
    const int cls = isDouble ? kDoubleClass : kFloatClass;
    // The entry may exist only for pitch components or for the other class, so the count is tested
    // as well. An unplugged component still counts, and its cell is reported.
    if (state == nullptr || state->positionInstances[cls] == 0)
        return nullptr;
    return &state->positionCells[cls];
}

// ---------------------------------------------------------------------------
// Tempo and time signature.

CString CInstStreamTempo::GetTemplateText(int architecture) {
    return CellCopyText(false, architecture);
}

CInstStreamTempo::CInstStreamTempo(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamTempo", GetTemplateText);
    // Patched once and with no listener: the code reads the cell on each run, so a new tempo shows
    // up without a callback.
    PatchPlaybackCell(*this, "p_address", PlaybackInfo::kTempo, false);
}

CString CInstStreamTempoDouble::GetTemplateText(int architecture) {
    return CellCopyText(true, architecture);
}

CInstStreamTempoDouble::CInstStreamTempoDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamTempoDouble", GetTemplateText);
    PatchPlaybackCell(*this, "p_address", PlaybackInfo::kTempo, true);
}

CString CInstStreamTimeSignature::GetTemplateText(int architecture) {
    return architecture == CAsmMem::ArchitectureX86_32 ? kTimeSignatureFloat32 : kTimeSignatureFloat;
}

CInstStreamTimeSignature::CInstStreamTimeSignature(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamTimeSignature", GetTemplateText);
    // The names have to match the constants in the text. The numerator fills out0 and the
    // denominator out1.
    PatchPlaybackCell(*this, "p_addressNum", PlaybackInfo::kTimeSigNumerator, false);
    PatchPlaybackCell(*this, "p_addressDen", PlaybackInfo::kTimeSigDenominator, false);
}

CString CInstStreamTimeSignatureDouble::GetTemplateText(int architecture) {
    return architecture == CAsmMem::ArchitectureX86_32 ? kTimeSignatureDouble32 : kTimeSignatureDouble;
}

CInstStreamTimeSignatureDouble::CInstStreamTimeSignatureDouble(short id, CSynth* engine, CInstCustom* parent, short x,
                                                               short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamTimeSignatureDouble", GetTemplateText);
    // Both cells must be the double copies, to fit the double loads in this text.
    PatchPlaybackCell(*this, "p_addressNum", PlaybackInfo::kTimeSigNumerator, true);
    PatchPlaybackCell(*this, "p_addressDen", PlaybackInfo::kTimeSigDenominator, true);
}

void RegisterStreamPitchTransportCreators() {
    // The key is a plain string that the compiler does not compare with the class, so a wrong
    // pairing still builds. A class added to this group needs a line of its own here.
    RegisterCreator("CInstStreamPitchToFreq", CreateInstOfClass<CInstStreamPitchToFreq>);
    RegisterCreator("CInstStreamPitchToFreqDouble", CreateInstOfClass<CInstStreamPitchToFreqDouble>);
    RegisterCreator("CInstStreamPPQPos", CreateInstOfClass<CInstStreamPPQPos>);
    RegisterCreator("CInstStreamPPQPosDouble", CreateInstOfClass<CInstStreamPPQPosDouble>);
    RegisterCreator("CInstStreamSamplePos", CreateInstOfClass<CInstStreamSamplePos>);
    RegisterCreator("CInstStreamSamplePosDouble", CreateInstOfClass<CInstStreamSamplePosDouble>);
    RegisterCreator("CInstStreamTempo", CreateInstOfClass<CInstStreamTempo>);
    RegisterCreator("CInstStreamTempoDouble", CreateInstOfClass<CInstStreamTempoDouble>);
    RegisterCreator("CInstStreamTimeSignature", CreateInstOfClass<CInstStreamTimeSignature>);
    RegisterCreator("CInstStreamTimeSignatureDouble", CreateInstOfClass<CInstStreamTimeSignatureDouble>);
}
