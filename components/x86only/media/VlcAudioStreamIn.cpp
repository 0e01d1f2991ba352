/*
 * Plays a media location through libvlc and feeds the sound into the engine's stream code. A play
 * trigger builds instance, media and player, and the media's options carry the addresses of the
 * two static callbacks. Those lend libvlc a scratch buffer and copy each finished packet into the
 * ring, from which OnBlockStart fills the code buffer before a block. Each accepted packet also
 * posts a sync event, whose handler refreshes the state and position outputs. Stop has to end
 * libvlc's callbacks before the ring is cleared or resized, because the ring lock is not taken by
 * the callbacks.
 */
#include "components/x86only/media/VlcAudioStreamIn.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "asm/templates/CodeTemplates.h"
#include "components/x86only/media/VlcLibrary.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "base/StreamLock.h"
#include "base/StringHelpers.h"
#include "engine/Synth.h"
#include "platform/dynlib/DeviceLibraries.h"
#include "platform/arch/BuildArchitecture.h"
#include "platform/win/StringTable.h"
#include "stream/SoundProcess.h"
#include "stream/StreamTemplateTable.h"

namespace {

std::string Trimmed(const CString& text) {
    std::string value(text.GetString());
    const char* blanks = " \t\r\n\v\f";
    const size_t first = value.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return value.substr(first, value.find_last_not_of(blanks) - first + 1);
}

std::string Address(const void* address) {
    // Signed and widened to 64 bits, as the stream output parses it in both widths.
    return std::to_string(static_cast<long long>(reinterpret_cast<intptr_t>(address)));
}

constexpr const char* kTemplateKey = "CInstVlcAudioStreamIn";

// Lets a pass that reaches the component through several pins do its work once. Only the latest id
// is remembered, so the same id counts as new again after another one came between.
bool IsNewPassId(uint32_t id, int32_t& last) {
    if (static_cast<int32_t>(id) == last)
        return false;
    last = static_cast<int32_t>(id);
    return true;
}

}  // namespace

CInstVlcAudioStreamIn::CInstVlcAudioStreamIn(int16_t typeId, CSynth* engine, CInstCustom* parent, int16_t x,
                                             int16_t y)
    : CSyncInst(typeId, engine, parent, x, y), IBufferedInput(engine), m_engine(engine) {
    LoadCodeTemplate();
    Subscribe();
}

// Each early return leaves m_image null, and the layout, compile and data passes test for that
// before doing anything.
void CInstVlcAudioStreamIn::LoadCodeTemplate() {
    // Only the 32-bit text exists: its addresses are displacements.
    if (CAsmMem::kBuildArchitecture != CAsmMem::ArchitectureX86_32)
        return;
    const StreamTemplateRow* row = FindStreamTemplateRow(kTemplateKey);
    if (row == nullptr)
        return;
    StreamLockGuard streamLock;
    const CAsmMem* found = FindCodeTemplate(kTemplateKey);
    if (found == nullptr)
        found = CompileCodeTemplate(kTemplateKey, row->text32());
    if (found == nullptr || found->HasError())
        return;
    // The image gets addresses that belong to this one object, so it must be a copy and not the
    // template found by key. Both addresses point at members, which stay in place as long as the
    // object lives.
    m_image = found->Clone();
    m_image->SetExternalAddress("p_buffer", m_codeBuffer.data());
    m_image->SetExternalAddress("p_counter", &m_codeCounter);
}

void CInstVlcAudioStreamIn::R2L_AllocateOffsets(uint32_t id, int& cursor, int) {
    if (!IsNewPassId(id, m_layoutPassId) || !m_image)
        return;
    // Each output takes 16 bytes, room for one float in each of four lanes. With the cursor at 64,
    // the first two outputs land at 64 and 80 and the cursor moves on to 96.
    m_outputOffsets.assign(static_cast<size_t>(GetOutputCount()), 0);
    for (size_t i = 0; i < m_outputOffsets.size(); ++i) {
        m_image->SetVarOffset(FormatText("out%d", static_cast<int>(i)), cursor);
        m_outputOffsets[i] = cursor;
        cursor += 16;
    }
    // Variables whose names begin with "out" were placed by the loop above; placing them again
    // would break the match with m_outputOffsets.
    for (const auto& var : m_image->GetVars()) {
        if (std::strncmp(var->GetName().GetString(), "out", 3) == 0)
            continue;
        m_image->SetVarOffset(var->GetName(), cursor);
        cursor += var->GetByteSize();
    }
}

// Every stage has its own remembered id, since one pass id may arrive once for each of the four
// stages. Stage 0 records its id but writes no code.
void CInstVlcAudioStreamIn::R2L_Compile(uint32_t id, void*, int stage, IStreamCodeWriter& code, int) {
    if (stage < 0 || stage > 3 || !IsNewPassId(id, m_compilePassIds[static_cast<size_t>(stage)]) || !m_image)
        return;
    if (stage >= 1)
        AppendImageStage(code, *m_image, stage);
}

void CInstVlcAudioStreamIn::R2L_InitData(uint32_t id, CSoundProcess* process, int) {
    if (!IsNewPassId(id, m_initPassId) || process == nullptr || !m_image)
        return;
    for (const auto& var : m_image->GetVars()) {
        for (int lane = 0; lane < 4; ++lane)
            var->PlaceInMemory(this, process->GetDataMemory(), lane);
    }
}

int32_t CInstVlcAudioStreamIn::R2L_GetOffset(uint32_t, int pin) {
    return pin >= 0 && static_cast<size_t>(pin) < m_outputOffsets.size() ? m_outputOffsets[static_cast<size_t>(pin)]
                                                                         : 0;
}

// Stopping comes first so that no callback can write while the ring shrinks to nothing. A ring of
// length 0 accepts no frames and reads as silence.
void CInstVlcAudioStreamIn::Close() {
    Stop();
    if (m_engine != nullptr && !IsEngineClosing())
        Unsubscribe();
    std::lock_guard lock(m_ringLock);
    m_ring.Resize(0);
}

CString CInstVlcAudioStreamIn::GetTitle() {
    return LoadResourceString(26401);
}

CString CInstVlcAudioStreamIn::GetHelpText() {
    return LoadResourceString(26400);
}

// The m_subscribed flag makes repeated calls harmless: the constructor and OnReplug both
// subscribe, while OnUnplug and Close both unsubscribe.
void CInstVlcAudioStreamIn::Subscribe() {
    if (m_engine == nullptr || m_subscribed)
        return;
    StreamLockGuard streamLock;
    IBufferedInput::Subscribe();
    m_subscribed = true;
}

void CInstVlcAudioStreamIn::Unsubscribe() {
    if (m_engine == nullptr || !m_subscribed)
        return;
    StreamLockGuard streamLock;
    IBufferedInput::Unsubscribe();
    m_subscribed = false;
}

// The s16l codec matches the 16-bit check in PostrenderCallback. The data address comes back as
// the first argument of both callbacks, which cast it straight to CInstVlcAudioStreamIn, so it
// must be a pointer to exactly that type and not to one of its bases.
std::vector<std::string> CInstVlcAudioStreamIn::MediaOptions(int sampleRate, const void* prerender,
                                                             const void* postrender, const void* data) {
    // The player takes its stream output from the media's own options only,
    // and the memory output its callbacks from the chain's parameters.
    return {":no-video-title-show", ":sout=#transcode{vcodec=none,acodec=s16l,samplerate=" + std::to_string(sampleRate) +
                                        "}:smem{audio-prerender-callback=" + Address(prerender) +
                                        ",audio-postrender-callback=" + Address(postrender) +
                                        ",audio-data=" + Address(data) + ",time-sync=1}"};
}

// At 44100 Hz an unlinked factor gives 44100 frames, and a linked 0.1 is raised to 0.25 and gives
// 11025. At 8000 Hz a factor of 0.25 gives only 2000, so the lower bound of 11025 applies.
int32_t CInstVlcAudioStreamIn::RingFramesFor(double sampleRate, bool factorLinked, float factor) {
    float f = 1.0f;
    if (factorLinked)
        f = factor <= 0.25f ? 0.25f : factor;
    // Far beyond any useful length: a minute at the rate.
    f = std::min(f, 60.0f);
    return std::max(static_cast<int32_t>(sampleRate * f), kMinRingFrames);
}

// The range test relies on kPlay, kPause and kStop being neighbours in the Input enum. The library
// check runs on each of these triggers, but asks for its message to be shown only once.
void CInstVlcAudioStreamIn::L2R_TriggerId(uint32_t id, int pin) {
    if (pin < kPlay || pin > kStop || !EnsureVlcAudioDlls(true, true))
        return;
    if (pin == kPlay)
        Play(id);
    else if (pin == kPause)
        TogglePause();
    else
        Stop();
    UpdateState();
}

// Starts from a stopped player every time, so a second play trigger restarts the media. Each step
// that fails releases what the earlier steps made and leaves m_open false, which tells Stop that
// there is nothing to release.
void CInstVlcAudioStreamIn::Play(uint32_t id) {
    Stop();
    const VlcApi* api = GetVlcApi();
    if (api == nullptr || m_engine == nullptr)
        return;
    const bool linked = m_inputs[kBufferSeconds]->GetLinkCount() > 0;
    const float factor = linked ? m_inputs[kBufferSeconds]->GetFloat(id) : 1.0f;
    const int32_t length = RingFramesFor(m_engine->GetSampleRate(), linked, factor);
    if (length != m_ring.Length()) {
        // The player is stopped: only the audio thread may still look, and it only tries the lock.
        std::lock_guard lock(m_ringLock);
        m_ring.Resize(length);
    }
    m_instance = NewVlcInstance(*api);
    if (m_instance == nullptr)
        return;
    const std::string location = Trimmed(m_inputs[kLocation]->GetString(id));
    libvlc_media_t* media = location.empty() ? nullptr : NewVlcMedia(*api, m_instance, location);
    if (media == nullptr) {
        api->release(m_instance);
        m_instance = nullptr;
        return;
    }
    for (const std::string& option :
         MediaOptions(static_cast<int>(m_engine->GetSampleRate()), reinterpret_cast<const void*>(&PrerenderCallback),
                      reinterpret_cast<const void*>(&PostrenderCallback), this))
        api->mediaAddOption(media, option.c_str());
    m_player = api->playerNewFromMedia(media);
    // The player holds its own reference to the media, so this one can go whether or not the
    // player was created.
    api->mediaRelease(media);
    if (m_player == nullptr) {
        api->release(m_instance);
        m_instance = nullptr;
        return;
    }
    // Set before playing starts, because the first packet may arrive on libvlc's thread before
    // play returns.
    m_firstAudio.store(true);
    api->play(m_player);
    m_open = true;
}

// May be called with nothing open; then it only clears the ring. The lock around Clear keeps
// OnBlockStart from reading frames while they are wiped.
void CInstVlcAudioStreamIn::Stop() {
    if (m_open) {
        const VlcApi* api = GetVlcApi();
        // Stopping joins libvlc's threads: no callback runs after it.
        api->stop(m_player);
        api->playerRelease(m_player);
        api->release(m_instance);
        m_player = nullptr;
        m_instance = nullptr;
        m_open = false;
    }
    std::lock_guard lock(m_ringLock);
    m_ring.Clear();
}

// Does nothing while stopped. State 1 is playing and 2 is paused: from 1 libvlc is told to pause
// and the state becomes 2, from 2 it is told to go on and the state becomes 1. UpdateState later
// replaces this with what libvlc itself reports.
void CInstVlcAudioStreamIn::TogglePause() {
    if (m_state <= 0)
        return;
    if (m_open)
        GetVlcApi()->setPause(m_player, m_state == 1 ? 1 : 0);
    m_state = m_state == 2 ? 1 : 2;
    SendState();
}

void CInstVlcAudioStreamIn::SendState() {
    m_outputs[kState]->SendTrigger(NewTriggerId());
}

// Maps libvlc's state to 1 for playing, 2 for paused and 0 for everything else, including opening,
// ended and error. The output is triggered only on a change.
void CInstVlcAudioStreamIn::UpdateState() {
    int32_t state = 0;
    if (m_open) {
        const libvlc_state_t vlcState = GetVlcApi()->getState(m_player);
        state = vlcState == libvlc_Playing ? 1 : vlcState == libvlc_Paused ? 2
                                                                           : 0;
    }
    if (state == 0)
        m_position = 100.0f;
    if (state != m_state) {
        m_state = state;
        SendState();
    }
}

// libvlc reports a fraction from 0 to 1, shown here as percent, so 0.25 becomes 25. When neither
// playing nor paused, an open player reads 100 and a closed one 0.
void CInstVlcAudioStreamIn::UpdatePosition() {
    float x = 0.0f;
    if (m_state > 0)
        x = m_open ? GetVlcApi()->getPosition(m_player) * 100.0f : 0.0f;
    else
        x = m_open ? 100.0f : 0.0f;
    if (x != m_position) {
        m_position = x;
        m_outputs[kPosition]->SendTrigger(NewTriggerId());
    }
}

int32_t CInstVlcAudioStreamIn::R2L_GetInt(uint32_t, int pin) {
    return pin == kState ? m_state : 0;
}

float CInstVlcAudioStreamIn::R2L_GetFloat(uint32_t, int pin) {
    return pin == kPosition ? m_position : 0.0f;
}

// The player stops before the component leaves the engine's list, so no packets go on filling a
// ring that is no longer read.
void CInstVlcAudioStreamIn::OnUnplug() {
    Stop();
    Unsubscribe();
    CSyncInst::OnUnplug();
}

void CInstVlcAudioStreamIn::OnReplug() {
    CSyncInst::OnReplug();
    Subscribe();
}

void CInstVlcAudioStreamIn::OnInit() {
    m_outputs[kState]->SendTrigger(NewTriggerId());
    m_outputs[kPosition]->SendTrigger(NewTriggerId());
}

// Reached through the events that PostrenderCallback posts. The exchange clears the flag as it
// reads it, so the first packet of a play sends the state once even if the value has not changed.
void CInstVlcAudioStreamIn::OnSyncEvent(SyncEvent*) {
    if (m_announceState.exchange(false))
        SendState();
    UpdateState();
    UpdatePosition();
}

void CInstVlcAudioStreamIn::OnBlockStart(int32_t frames) {
    // The generated code knows this counter as p_counter; each block starts again at the front of
    // the buffer.
    m_codeCounter = 0;
    // The engine splits longer blocks; a longer one here is cut, never overrun.
    const int32_t count = std::clamp(frames, 0, kCodeFrames);
    // Play, Stop and Close hold this lock while they resize or clear the ring. The audio thread
    // must not wait for them, so a block that meets a held lock becomes silent.
    std::unique_lock lock(m_ringLock, std::try_to_lock);
    if (lock.owns_lock()) {
        m_ring.Read(m_codeBuffer.data(), m_codeBuffer.data() + kCodeFrames, count);
    } else {
        std::fill_n(m_codeBuffer.begin(), count, 0.0f);
        // The right channel begins at kCodeFrames whatever the block's length, the same place that
        // Read is given above.
        std::fill_n(m_codeBuffer.begin() + kCodeFrames, count, 0.0f);
    }
}

// Lends m_scratch to libvlc for one packet. The buffer is reallocated only when the packet size
// changes, and PostrenderCallback accepts no other pointer than this one.
TK_OUTSIDE_ENTRY void CInstVlcAudioStreamIn::PrerenderCallback(void* data, uint8_t** buffer, size_t size) {
    auto* self = static_cast<CInstVlcAudioStreamIn*>(data);
    // A packet larger than a few seconds of audio is refused: nothing is lent.
    constexpr size_t kMaxPacket = size_t{1} << 24;
    if (buffer == nullptr)
        return;
    if (size > kMaxPacket) {
        *buffer = nullptr;
        return;
    }
    if (self->m_scratch.size() != size)
        self->m_scratch.assign(size, 0);
    *buffer = self->m_scratch.data();
}

TK_OUTSIDE_ENTRY void CInstVlcAudioStreamIn::PostrenderCallback(void* data, uint8_t* buffer, unsigned channels,
                                                                unsigned, unsigned samples, unsigned bits,
                                                                size_t size, int64_t) {
    auto* self = static_cast<CInstVlcAudioStreamIn*>(data);
    // Only what fits the lent buffer is read: the sizes are libvlc's word.
    if (buffer == nullptr || buffer != self->m_scratch.data() || bits != 16 || channels < 1 || channels > 64)
        return;
    // Takes the smallest of three frame counts. With two channels a frame has 4 bytes, so a size
    // of 4096 allows 1024 frames even if libvlc announces 2000 samples.
    const size_t frameBytes = size_t{channels} * 2;
    const size_t frames = std::min<size_t>({samples, size / frameBytes, self->m_scratch.size() / frameBytes});
    self->m_ring.Write(reinterpret_cast<const int16_t*>(buffer), static_cast<int32_t>(channels),
                       static_cast<int32_t>(std::min<size_t>(frames, INT32_MAX)));
    // Only the first packet after Play finds the flag set, and the state itself is sent later from
    // OnSyncEvent, not from libvlc's thread.
    if (self->m_firstAudio.exchange(false))
        self->m_announceState.store(true);
    self->PostSyncEvent(new SyncEventBool(true, 0));
}
