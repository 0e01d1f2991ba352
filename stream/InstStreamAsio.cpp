/*
 * Connects the stream schematic to an ASIO driver: one component feeds the driver's input blocks
 * to generated stream code, the other runs a stream program and hands its samples back. Picking a
 * driver name starts the driver, then the channel pins are rebuilt from its channel counts and the
 * streams are regenerated, in that order. SetInputBlock fills the input's buffer for the code to
 * read sample by sample; OutputSample collects the output's samples and CopyBlockToDriver delivers
 * them. Both components share one driver, so unplugging one leaves it running while the other has
 * a selection.
 */
#include "stream/InstStreamAsio.h"
#include "stream/InstStreamBase.h"

#include <algorithm>
#include <cstring>

#include "asm/listing/CodeListing.h"
#include "asm/templates/CodeTemplates.h"
#include "base/Preferences.h"
#include "base/RunMode.h"
#include "base/StringHelpers.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "core/InstCustom.h"
#include "engine/AudioDevices.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/Pen.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Array.h"
#include "platform/mfc/Exceptions.h"
#include "stream/SoundProcess.h"
#include "stream/devices/AsioDriverLayer.h"

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace {

constexpr const char* kNotApplicable = "*not applicable";
constexpr const char* kInputTemplateKey = "CInstStreamAsioIn";
constexpr int32_t kListingInstructions = 400;
constexpr Gdiplus::ARGB kOutlineColour = 0xFF8080FF;
constexpr Gdiplus::ARGB kFillColour = 0xFF000080;

// Per sample: one float of each channel, at the read counter, into all four
// lanes of the channel's slot of "outs"; the counter wraps at the block size.
// The channel index runs in 32 bits (32 channels of 32768 floats stay far
// below 2^31) and the address is formed at full width from the buffer base.
constexpr const char* kInputText =
    "__const p_counter;__const p_bufferSize;__const p_buffer;__const p_outputsByteSize;float outs[32];"
    "push rbx;push rcx;push rdx;push rsi;push rdi;mov rax,p_counter;mov ebx,[rax];mov rax,p_outputsByteSize;"
    "mov ecx,[rax];mov rsi,p_buffer;mov edx,0;mov edi,ebx;"
    "next:cmp edx,ecx;jge done;fld [rsi+4*rdi];fst outs[rdx];fst outs[rdx+1];fst outs[rdx+2];"
    "fstp outs[rdx+3];add edi,32768;add edx,16;jmp next;"
    "done:inc ebx;mov rax,p_bufferSize;cmp ebx,[rax];jl keep;mov ebx,0;keep:mov rax,p_counter;mov [rax],ebx;"
    "pop rdi;pop rsi;pop rdx;pop rcx;pop rbx;";
// The 32-bit text compares the slot offset with the byte size in memory, as
// ecx must keep the sample counter.
constexpr const char* kInputText32 =
    "__const p_counter;__const p_bufferSize;__const p_buffer;__const p_outputsByteSize;float outs[32];"
    "push ebx;push edx;push edi;mov ebx,[p_counter];mov edx,0;mov edi,ebx;"
    "next:cmp edx,[p_outputsByteSize];jge done;fld [p_buffer+edi*4];fst outs[edx];fst outs[edx+1];fst outs[edx+2];"
    "fstp outs[edx+3];add edi,32768;add edx,16;jmp next;"
    "done:inc ebx;cmp ebx,[p_bufferSize];jl keep;mov ebx,0;keep:mov [p_counter],ebx;"
    "pop edi;pop edx;pop ebx;";

// Answers true the first time an id arrives and remembers it, so a component reached again in the
// same pass does its work once. Only the latest id is kept, which is why each kind of pass needs
// its own variable.
bool IsNewPassId(uint32_t id, int32_t& last) {
    if (static_cast<int32_t>(id) == last) return false;
    last = static_cast<int32_t>(id);
    return true;
}

// The pin rebuild of both components: pins past the driver's channels that
// still carry links stay as "*not applicable" templates, unlinked ones wait
// on the spare list for the next rebuild.
template <typename Pin, typename MakePin, typename NameOf, typename Place>
void RebuildChannelPins(std::vector<std::unique_ptr<Pin>>& pins, std::vector<std::unique_ptr<Pin>>& spares,
                        int32_t channels, MakePin makePin, NameOf nameOf, Place place) {
    // Takes the last spare, which restores the old order: pins 4, 3 and 2 were put away in that
    // sequence, so 2 comes back first. The pin is numbered and placed before it is appended, while
    // pins.size() is still its future index.
    auto takeSpare = [&] {
        std::unique_ptr<Pin> pin = std::move(spares.back());
        spares.pop_back();
        pin->SetType(ConnectorType::Mono);
        pin->SetIndex(static_cast<int>(pins.size()));
        place(*pin, static_cast<int>(pins.size()));
        pins.push_back(std::move(pin));
    };
    // Spares behind the leading linked ones all come back first, even beyond the channel count,
    // and the trimming below puts the surplus away again. With 2 pins, 3 unlinked spares and 4
    // channels there are 5 pins for a moment, then 4 and one spare.
    size_t linkedLead = 0;
    while (linkedLead < spares.size() && spares[linkedLead]->GetLinkCount() > 0) ++linkedLead;
    while (spares.size() > linkedLead) takeSpare();
    while (static_cast<int32_t>(pins.size()) < channels && !spares.empty()) takeSpare();
    while (static_cast<int32_t>(pins.size()) < channels) pins.push_back(makePin(static_cast<int>(pins.size())));
    // Trimming works from the end and stops at the first linked pin, so indexes stay without
    // holes. With 2 channels, 5 pins and a link on pin 3, pin 4 is put away while 2 and 3 both
    // stay as templates.
    while (static_cast<int32_t>(pins.size()) > channels && pins.back()->GetLinkCount() == 0) {
        spares.push_back(std::move(pins.back()));
        pins.pop_back();
    }
    // Every pin gets its type and name anew, since a kept pin may have changed sides of the
    // channel count or belong to another driver's channel now.
    for (size_t i = 0; i < pins.size(); ++i) {
        const bool live = static_cast<int32_t>(i) < channels;
        pins[i]->SetType(live ? ConnectorType::Mono : ConnectorType::Template);
        pins[i]->SetName(live ? nameOf(static_cast<int>(i)) : CString(kNotApplicable));
    }
}

CStringArray DriverNames() {
    CStringArray names;
    AsioGetDriverNames(names);
    return names;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared: options, panel button, stored pin count.

CInstStreamAsioSelector::CInstStreamAsioSelector(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstOptionSelector(id, engine, parent, x, y), m_engine(engine) {
    // The pins stand for the driver's channels and not for the options, so no line is drawn from
    // the selected tab to a pin.
    m_showRoute = false;
    m_outlineColour = kOutlineColour;
    m_fillColour = kFillColour;
    // The names are read once, here; the option list does not follow later changes to the
    // installed drivers.
    const CStringArray names = DriverNames();
    for (INT_PTR i = 0; i < names.GetSize(); ++i) m_options.push_back(names[i]);
}

// The button lies in the two units that both components' GetMinHeight adds below the options. With
// 2 options and few pins the symbol is 9 high, so the button starts at 7, clear of the last tab's
// end at 5.8.
RectF CInstStreamAsioSelector::GetPanelButtonRect() {
    const float left = m_optionsOnLeft ? 0.5f : m_width - 2.1f;
    const float top = static_cast<float>(GetMinHeight()) - 2.0f;
    return RectF{left, top, kPanelButtonSide, kPanelButtonSide};
}

bool CInstStreamAsioSelector::InsidePanelButton(const PointF& point) {
    const RectF square = GetPanelButtonRect();
    return point.X >= square.X && point.X < square.X + square.Width && point.Y >= square.Y &&
           point.Y < square.Y + square.Height;
}

void CInstStreamAsioSelector::Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) {
    // The base paints the symbol's body and has to come first, or it would cover the button.
    CInstOptionSelector::Draw(graphics, x, y, zoom);
    DrawPanelButton(graphics, x, y, zoom);
}

void CInstStreamAsioSelector::DrawPanelButton(Gdiplus::Graphics& graphics, float x, float y, float zoom) {
    // Without a selected driver the button is drawn dimmed, matching the hit test and the click
    // handler, which ignore it then.
    const bool selected = GetSelectedIndex() >= 0;
    const RectF square = GetPanelButtonRect();
    const float left = (x + square.X) * zoom;
    const float top = (y + square.Y) * zoom;
    graphics.FillEllipse(Gdiplus::SolidBrush(selected ? 0xFF808080 : 0xFF737373),
                         RectF{left, top, kPanelButtonSide * zoom, kPanelButtonSide * zoom});
    const Gdiplus::Pen pen(selected ? 0xFFFFFFFF : 0xFFC0C0C0, 0.1f * zoom);
    // The sign on the button, two open arcs joined by a slanted line, is laid out in steps of a
    // fifth of a grid unit.
    const float u = 0.2f * zoom;
    graphics.DrawArc(pen, RectF{left + 1.4f * u, top + 4.6f * u, 2.0f * u, 2.0f * u}, 185.0f, 240.0f);
    graphics.DrawArc(pen, RectF{left + 4.6f * u, top + 1.4f * u, 2.0f * u, 2.0f * u}, 15.0f, 240.0f);
    graphics.DrawLine(pen, left + 3.0f * u, top + 5.0f * u, left + 5.0f * u, top + 3.0f * u);
}

GuiItem* CInstStreamAsioSelector::GetGuiItemAt(const PointF& point) {
    // The button is tested before the base's option column, because it lies below the last tab,
    // where the base reports nothing to click.
    if (GetSelectedIndex() >= 0 && InsidePanelButton(point)) {
        m_guiItem = -1;
        return reinterpret_cast<GuiItem*>(&m_guiItem);
    }
    return CInstOptionSelector::GetGuiItemAt(point);
}

void CInstStreamAsioSelector::OnGuiMouse(GuiMouseEvent* event) {
    if (event != nullptr && event->kind == GuiMouseEvent::kLeftDown && GetSelectedIndex() >= 0) {
        // The button's rectangle is relative to the symbol, so the event's position is shifted by
        // the symbol's own before the test.
        const PointF local{event->x - static_cast<float>(m_x), event->y - static_cast<float>(m_y)};
        if (InsidePanelButton(local)) {
            OnPanelButton();
            return;
        }
    }
    CInstOptionSelector::OnGuiMouse(event);
}

void CInstStreamAsioSelector::OnPanelButton() {
    AsioShowControlPanel();
    // The user can change the driver's sample rate in its panel, so the engine is brought in line
    // once the call returns.
    if (CSynth* engine = GetSynth()) SyncSampleRate(*engine, false);
}

void CInstStreamAsioSelector::SaveBinData(CArchive& ar) {
    CInstOptionSelector::SaveBinData(ar);
    // The pin count follows the base's data, and LoadBinData depends on that order.
    ar << static_cast<int32_t>(GetChannelPinCount());
}

// The stored count is outside input: it is checked before any pin is made.
void CInstStreamAsioSelector::LoadBinData(CArchive& ar, short version) {
    // Applying the stored selection may already start the driver and build pins, so the count is
    // read and compared with the pins only afterwards.
    CInstOptionSelector::LoadBinData(ar, version);
    int32_t count = 0;
    ar >> count;
    // Loading only adds pins: if the driver already brought 8 and 2 were stored, 8 stay; if 8 were
    // stored and no driver started, 8 are made.
    if (count < 0 || count > kMaxChannels)
        AfxThrowArchiveException(CArchiveException::badIndex);
    while (GetChannelPinCount() < count) AppendStoredChannelPin();
}

// ---------------------------------------------------------------------------
// The input component.

CInstStreamAsioIn::CInstStreamAsioIn(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamAsioSelector(id, engine, parent, x, y),
      m_channelBuffers(new float[static_cast<size_t>(kMaxChannels) * kChannelFrames]()) {
    m_optionsOnLeft = true;
    // The code template is given the address of m_channelBuffers, so the buffer has to exist by
    // now; the initialiser list has made it.
    LoadCodeTemplate();
    if (m_engine != nullptr) {
        {
            // The lock covers registering and adopting the selection; it is released before the
            // others are notified.
            StreamLockGuard streamLock;
            SetAsioInput(*m_engine, this);
            // When a driver is already chosen, the new component joins it. SyncSelection marks the
            // option without going through SelectOption, so the driver is not started a second
            // time.
            if (IsAsioDeviceSelected(*m_engine)) {
                CurrentAsioInput.store(this);
                SyncSelection(GetAsioDeviceIndex(*m_engine));
            }
        }
        NotifyAudioDevicesChanged(*m_engine);
    }
    QueueInitAfterLoad();
    RegisterWithModule();
}

CInstStreamAsioIn::~CInstStreamAsioIn() {
    if (m_engine != nullptr) ClearAsioInput(*m_engine, this);
}

CString CInstStreamAsioIn::GetTemplateText(int architecture) {
    return architecture == CAsmMem::ArchitectureX86_32 ? kInputText32 : kInputText;
}

void CInstStreamAsioIn::LoadCodeTemplate() {
    StreamLockGuard streamLock;
    // The template is looked up by key and compiled only if it is not found. If that fails too,
    // m_image stays null, and the passes below then emit and place nothing.
    const CAsmMem* found = FindCodeTemplate(kInputTemplateKey);
    if (found == nullptr) found = CompileCodeTemplate(kInputTemplateKey, GetTemplateText(CAsmMem::kBuildArchitecture));
    if (found == nullptr) return;
    // Each component works on its own copy, because the addresses set next point into this very
    // object. The generated code reads and writes these members directly while it runs.
    m_image = found->Clone();
    m_image->SetExternalAddress("p_counter", &m_readCounter);
    m_image->SetExternalAddress("p_bufferSize", &m_bufferSize);
    m_image->SetExternalAddress("p_buffer", m_channelBuffers.get());
    m_image->SetExternalAddress("p_outputsByteSize", &m_outputsByteSize);
}

int CInstStreamAsioIn::GetMinHeight() {
    // The larger of two needs wins: the pins, or the options with the panel button below them.
    // With 8 outputs and 3 options that is 19 against 11.
    return std::max(2 * GetOutputCount() + 3, std::max(2 * GetOptionCount() + 3, 5) + 2);
}

void CInstStreamAsioIn::OnInit() {
    CInstOptionSelector::OnInit();
    // Without a selection the pins stay as they were loaded, since no driver's channel count
    // applies to them.
    if (GetSelectedIndex() >= 0) RebuildOutputs();
}

void CInstStreamAsioIn::OnOutputLinksChanged(int pin) {
    CInstOptionSelector::OnOutputLinksChanged(pin);
    // A pin past the driver's channels is kept only for its links. Once the last link is gone,
    // this rebuild can put it away.
    if (GetSelectedIndex() >= 0) RebuildOutputs();
}

void CInstStreamAsioIn::Unplug() {
    CInstOptionSelector::Unplug();
    OnUnplug();
    UnregisterFromModule();
}

void CInstStreamAsioIn::Replug() {
    CInstOptionSelector::Replug();
    OnReplug();
    RegisterWithModule();
}

void CInstStreamAsioIn::OnUnplug() {
    CInstOptionSelector::OnUnplug();
    // Another input may have taken the engine's place since; then this one must not stop the
    // driver or clear that registration.
    if (m_engine == nullptr || m_engine->m_asioIn != this) return;
    CInstStreamAsioOut* output = m_engine->m_asioOut;
    // The driver serves both directions, so it stops only if there is no output component or that
    // one has nothing selected.
    if (output == nullptr || output->GetSelectedIndex() == -1) StopAsio(*m_engine, false);
    ClearAsioInput(*m_engine, this);
    SyncSampleRate(*m_engine, false);
    NotifyAudioDevicesChanged(*m_engine);
}

void CInstStreamAsioIn::OnReplug() {
    CInstOptionSelector::OnReplug();
    if (m_engine == nullptr) return;
    // Replugging takes the engine's input place back and restarts the driver only if a device is
    // still selected.
    SetAsioInput(*m_engine, this);
    if (IsAsioDeviceSelected(*m_engine)) StartAsio(*m_engine, false);
    NotifyAudioDevicesChanged(*m_engine);
    SyncSampleRate(*m_engine, false);
}

void CInstStreamAsioIn::SelectOption(int index, bool byUser) {
    // A stored selection of -1 ends here, so loading a component without a choice starts nothing.
    if (index < 0 || index >= GetOptionCount() || m_engine == nullptr) return;
    CInstOptionSelector::SelectOption(index, byUser);
    StartAsio(*m_engine, true);
    // The channel count is known only after the driver has started, and the streams are generated
    // from the pins. Rebuilding before the start or after the regeneration would work with the
    // previous driver's channels.
    RebuildOutputs();
    m_engine->RegenerateStreams(true);
    SyncSampleRate(*m_engine, false);
}

void CInstStreamAsioIn::DeselectOption(int index) {
    if (index < 0 || index >= GetOptionCount()) return;
    if (m_engine != nullptr && index == GetSelectedIndex()) {
        // The driver is stopped while the option is still marked; the mark is removed afterwards.
        StopAsio(*m_engine, true);
        SyncSampleRate(*m_engine, false);
    }
    CInstOptionSelector::DeselectOption(index);
}

void CInstStreamAsioIn::SyncSelection(int index) {
    // This sets the mark directly, because SelectOption would start the driver and regenerate the
    // streams for a choice that has already been made elsewhere.
    SetOptionSelected(index);
    RebuildOutputs();
    if (m_engine != nullptr && m_parent == m_engine->m_viewedModule) RedrawOptions();
}

void CInstStreamAsioIn::ClearSelection() {
    if (GetSelectedIndex() == -1) return;
    SetOptionSelected(-1);
    // Stream code may go on reading this buffer, so it is silenced; otherwise the last block would
    // be heard again and again. The pins are left alone and keep their links.
    std::fill_n(m_channelBuffers.get(), static_cast<size_t>(kMaxChannels) * kChannelFrames, 0.0f);
    if (RunMode.load() != 1 && !RunModeOverride.load() && m_engine != nullptr &&
        m_parent == m_engine->m_viewedModule)
        RedrawOptions();
}

void CInstStreamAsioIn::RebuildOutputs() {
    const int32_t channels = AsioGetInputChannelCount();
    RebuildChannelPins(
        m_outputs, m_spareOutputs, channels,
        [this](int index) {
            // Channel pins are two units apart, starting at 3: channel 2 sits at 7. The same
            // formula places stored pins and reused spares.
            auto pin = std::make_unique<CConnectorOut>(this, index, static_cast<short>(m_width),
                                                       static_cast<short>(3 + 2 * index));
            pin->SetType(ConnectorType::Mono);
            return pin;
        },
        [](int index) { return AsioGetInputChannelName(index); },
        [this](CConnectorOut& pin, int index) {
            pin.m_x = static_cast<short>(m_width);
            pin.m_y = static_cast<short>(3 + 2 * index);
        });
    // Each channel takes 16 bytes, four lanes of one float, so 2 outputs give 32. The generated
    // loop reads this member on every sample and stops there; the cap keeps it inside "outs" and
    // the channel buffer.
    m_outputsByteSize = 16 * std::min(GetOutputCount(), kMaxChannels);
}

void CInstStreamAsioIn::AppendStoredChannelPin() {
    const int index = GetOutputCount();
    auto pin =
        std::make_unique<CConnectorOut>(this, index, static_cast<short>(m_width), static_cast<short>(3 + 2 * index));
    pin->SetType(ConnectorType::Mono);
    m_outputs.push_back(std::move(pin));
}

void CInstStreamAsioIn::R2L_AllocateOffsets(uint32_t id, int& cursor, int) {
    // A second visit in the same pass would reserve the space again and move the offsets that were
    // already handed out.
    if (!IsNewPassId(id, m_layoutPassId) || !m_image) return;
    for (const auto& var : m_image->GetVars()) {
        // The start of "outs" is remembered because R2L_GetOffset computes each pin's place from
        // it. The cursor is shared with the caller, so it has to move on by every variable's size.
        if (var->GetName() == "outs") m_outputsBase = cursor;
        m_image->SetVarOffset(var->GetName(), cursor);
        AdvanceStreamOffset(cursor, var->GetByteSize());
    }
}

void CInstStreamAsioIn::R2L_Compile(uint32_t id, void*, int stage, IStreamCodeWriter& code, int) {
    // Each stage has its own last id, so one id can pass through several stages and still be taken
    // once in each. Stage 0 emits nothing.
    if (stage < 0 || stage > 3 || !IsNewPassId(id, m_compilePassIds[stage]) || !m_image) return;
    if (stage >= 1) AppendImageStage(code, *m_image, stage);
}

void CInstStreamAsioIn::R2L_InitData(uint32_t id, CSoundProcess* process, int) {
    // The process is noted before the id is tested, so a repeated call still updates it.
    m_soundProcess = process;
    if (!IsNewPassId(id, m_initDataPassId) || process == nullptr || !m_image) return;
    for (const auto& var : m_image->GetVars())
        for (int lane = 0; lane < 4; ++lane) var->PlaceInMemory(this, process->GetDataMemory(), lane);
}

int32_t CInstStreamAsioIn::R2L_GetOffset(uint32_t, int pin) {
    // A pin's value lies 16 bytes after the previous one's: pin 3 is at the base plus 48. Pins
    // outside the buffer's channels answer 0.
    return pin >= 0 && pin < kMaxChannels ? m_outputsBase + 16 * pin : 0;
}

void CInstStreamAsioIn::SetInputBlock(float* const* channels, int32_t frames, int32_t count) {
    // The counter goes back to 0 with every block, so the generated code starts reading at the
    // block's first frame and wraps at its length.
    m_bufferSize = frames;
    m_readCounter = 0;
    // Channels lie kChannelFrames apart however short the block is, because the generated code
    // steps by that fixed distance. frames must not exceed it, or one channel would run into the
    // next.
    const int32_t copied = std::min(count, kMaxChannels);
    for (int32_t channel = 0; channel < copied; ++channel)
        std::copy_n(channels[channel], frames, m_channelBuffers.get() + channel * kChannelFrames);
}

// ---------------------------------------------------------------------------
// The output component.

CInstStreamAsioOut::CInstStreamAsioOut(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamAsioSelector(id, engine, parent, x, y),
      m_capture(new float[static_cast<size_t>(kMaxChannels) * kChannelFrames]()) {
    m_optionsOnLeft = false;
    if (m_engine != nullptr) {
        {
            StreamLockGuard streamLock;
            SetAsioOutput(*m_engine, this);
            // As with the input, a driver that is already chosen is joined and not started again.
            if (IsAsioDeviceSelected(*m_engine)) {
                CurrentAsioOutput.store(this);
                SyncSelection(GetAsioDeviceIndex(*m_engine));
            }
        }
        NotifyAudioDevicesChanged(*m_engine);
    }
    QueueInitAfterLoad();
    RegisterWithModule();
}

CInstStreamAsioOut::~CInstStreamAsioOut() {
    if (m_engine == nullptr) {
        ReleaseProgram();
        return;
    }
    // The engine lets go of this component before its program is released, both under the lock, so
    // nothing else holding the lock can run the program in between.
    StreamLockGuard streamLock;
    ClearAsioOutput(*m_engine, this);
    ReleaseProgram();
}

int CInstStreamAsioOut::GetMinHeight() {
    return std::max(2 * GetInputCount() + 3, std::max(2 * GetOptionCount() + 3, 5) + 2);
}

void CInstStreamAsioOut::OnInit() {
    CInstOptionSelector::OnInit();
    if (GetSelectedIndex() >= 0) RebuildInputs();
    // A fresh id makes sure that L2R_SetStreamId does not take this call for a repeated one.
    if (m_engine != nullptr) L2R_SetStreamId(NewTriggerId(), 0);
}

void CInstStreamAsioOut::L2R_SetStreamId(uint32_t id, int) {
    if (!IsNewPassId(id, m_lastPassId)) return;
    // Each input gets an id of its own. With a shared one, a component reached through two inputs
    // could take the second call for a repeat and ignore it.
    for (auto& input : m_inputs) input->R2L_SetInOutType(NewTriggerId(), ConnectorType::Mono);
}

void CInstStreamAsioOut::OnInputLinksChanged(int pin) {
    CInstOptionSelector::OnInputLinksChanged(pin);
    if (GetSelectedIndex() >= 0) RebuildInputs();
}

void CInstStreamAsioOut::Unplug() {
    CInstOptionSelector::Unplug();
    OnUnplug();
    UnregisterFromModule();
}

void CInstStreamAsioOut::Replug() {
    CInstOptionSelector::Replug();
    OnReplug();
    RegisterWithModule();
}

void CInstStreamAsioOut::OnUnplug() {
    CInstOptionSelector::OnUnplug();
    if (m_engine == nullptr || m_engine->m_asioOut != this) return;
    CInstStreamAsioIn* input = m_engine->m_asioIn;
    // The input's selection keeps the shared driver running; only this component's registration is
    // cleared then.
    if (input == nullptr || input->GetSelectedIndex() == -1) StopAsio(*m_engine, false);
    ClearAsioOutput(*m_engine, this);
    // This component's program no longer runs, so the load measured so far is dropped.
    m_engine->GetCpuLoadMeter().Reset();
    SyncSampleRate(*m_engine, false);
    NotifyAudioDevicesChanged(*m_engine);
}

void CInstStreamAsioOut::OnReplug() {
    CInstOptionSelector::OnReplug();
    if (m_engine == nullptr) return;
    SetAsioOutput(*m_engine, this);
    if (IsAsioDeviceSelected(*m_engine)) {
        StartAsio(*m_engine, false);
        SyncSampleRate(*m_engine, false);
    }
    NotifyAudioDevicesChanged(*m_engine);
    // The rebuild comes last, when the component is registered again and a selected driver has
    // been started.
    m_engine->Rebuild(true, false, false);
}

// A loaded selection starts the device only where the preference allows it.
void CInstStreamAsioOut::SelectOption(int index, bool byUser) {
    if (IsHostedAuthoringMode()) return;
    // Returning here skips the selection itself too, so the tab does not show a driver that was
    // never started.
    if (m_engine != nullptr && m_engine->m_loadInProgress != 0 &&
        !GetPreferences().m_allowStartAudio)
        return;
    if (index >= 0 && index < GetOptionCount()) {
        CInstOptionSelector::SelectOption(index, byUser);
        if (m_engine != nullptr) {
            // As in the input component, the start comes before the pins and the pins before the
            // regeneration, since each step uses the result of the one before.
            StartAsio(*m_engine, false);
            RebuildInputs();
            m_engine->RegenerateStreams(true);
            SyncSampleRate(*m_engine, false);
        }
    }
    // Output 0 is triggered even for an index outside the list, so whatever is linked there can
    // ask for the text again.
    if (GetOutputCount() > 0) m_outputs[0]->SendTrigger(NewTriggerId());
}

void CInstStreamAsioOut::DeselectOption(int index) {
    if (index >= 0 && index < GetOptionCount()) {
        if (m_engine != nullptr) {
            StopAsio(*m_engine, true);
            m_engine->GetCpuLoadMeter().Reset();
            SyncSampleRate(*m_engine, false);
        }
        CInstOptionSelector::DeselectOption(index);
    }
    if (GetOutputCount() > 0) m_outputs[0]->SendTrigger(NewTriggerId());
}

void CInstStreamAsioOut::OnPanelButton() {
    CInstStreamAsioSelector::OnPanelButton();
    if (m_engine == nullptr) return;
    // Stopping and starting lets the driver take up settings changed in its panel, such as another
    // buffer size.
    StopAsio(*m_engine, false);
    StartAsio(*m_engine, false);
}

void CInstStreamAsioOut::SyncSelection(int index) {
    SetOptionSelected(index);
    RebuildInputs();
    if (m_engine != nullptr && m_parent == m_engine->m_viewedModule) RedrawOptions();
}

void CInstStreamAsioOut::ClearSelection() {
    if (GetSelectedIndex() == -1) return;
    SetOptionSelected(-1);
    if (RunMode.load() != 1 && !RunModeOverride.load() && m_engine != nullptr &&
        m_parent == m_engine->m_viewedModule)
        RedrawOptions();
}

void CInstStreamAsioOut::RebuildInputs() {
    // Only the pins change here. m_sources keeps its pointers until the next
    // GenerateStreamProgram, so a change of pins has to be followed by a regeneration.
    RebuildChannelPins(
        m_inputs, m_spareInputs, AsioGetOutputChannelCount(),
        [this](int index) {
            auto pin = std::make_unique<CConnectorIn>(this, index, 0, static_cast<short>(3 + 2 * index));
            pin->SetType(ConnectorType::Mono);
            return pin;
        },
        [](int index) { return AsioGetOutputChannelName(index); },
        [](CConnectorIn& pin, int index) {
            pin.m_x = 0;
            pin.m_y = static_cast<short>(3 + 2 * index);
        });
}

void CInstStreamAsioOut::AppendStoredChannelPin() {
    const int index = GetInputCount();
    auto pin = std::make_unique<CConnectorIn>(this, index, 0, static_cast<short>(3 + 2 * index));
    pin->SetType(ConnectorType::Mono);
    m_inputs.push_back(std::move(pin));
}

void CInstStreamAsioOut::L2R_ReLink(uint32_t id, int) {
    // This test comes before the id is noted: a relink turned away during a change can be repeated
    // with the same id once the change is over.
    if (m_engine == nullptr || GetSelectedIndex() < 0 || m_engine->GetChangeDepth() > 0) return;
    if (!IsNewPassId(id, m_relinkPassId)) return;
    {
        // Generating the program and running its init code share one lock, so no holder of the
        // lock meets a program that is not initialised. The trigger is sent after the release.
        StreamLockGuard streamLock;
        GenerateStreamProgram(id);
        RunInitCode();
    }
    if (GetOutputCount() > 0) m_outputs[0]->SendTrigger(m_engine->m_triggerId.load());
}

bool CInstStreamAsioOut::L2R_StreamIsActive(uint32_t, int) { return GetSelectedIndex() >= 0; }

CString CInstStreamAsioOut::R2L_GetString(uint32_t id, int) {
    // A fault report goes before everything else, even when no driver is selected.
    if (m_engine != nullptr && !m_engine->GetStreamFaultReport().IsEmpty()) return m_engine->GetStreamFaultReport();
    // A choice whose driver did not start has no program either.
    if (GetSelectedIndex() < 0 || CurrentAsioOutput.load() != this) return "No audio code compiled";
    CString text;
    // Lists where the program finds each input's value, followed by the init code and the code run
    // per sample.
    for (int i = 0; i < GetInputCount(); ++i) text += FormatText("in%d=%d\r\n", i, m_inputs[i]->GetOffset(id));
    text += "\r\n***** Init ***** \r\n";
    const ExecutableBuffer& init = GetInitCode();
    text += FormatCodeListing(init.Data(), static_cast<int32_t>(init.Size()), 0, kListingInstructions);
    text += "\r\n***** Sample Rate ***** \r\n";
    const ExecutableBuffer& sample = GetSampleCode();
    text += FormatCodeListing(sample.Data(), static_cast<int32_t>(sample.Size()), 0, kListingInstructions);
    return text;
}

bool CInstStreamAsioOut::GenerateStreamProgram(uint32_t passId) {
    const bool generated = CAudioOutputProcessing::GenerateStreamProgram(passId);
    CSoundProcess* process = GetProcess();
    // The old pointers lead into the previous process's data. They are cleared before any return,
    // so a failed generation leaves OutputSample nothing to read.
    std::fill(std::begin(m_sources), std::end(m_sources), nullptr);
    if (process == nullptr) return generated;
    const int channels = std::min(GetInputCount(), kMaxChannels);
    for (int i = 0; i < channels; ++i) {
        const int32_t offset = m_inputs[i]->GetOffset(passId);
        // Pins past the driver's channels and inputs without a place in the data get no source and
        // stay silent.
        if (m_inputs[i]->GetType() == ConnectorType::Template || offset < 0) continue;
        // One whole float has to fit: with a data size of 64, offset 60 is accepted and 64 is not.
        if (static_cast<size_t>(offset) + 4 <= process->GetDataSize()) m_sources[i] = process->FloatLanes(offset);
    }
    return generated;
}

void CInstStreamAsioOut::BuildStreamProgram() {
    // Clears what the previous program captured. Channels without a source are never written
    // again, so they would otherwise repeat old audio.
    std::fill_n(m_capture.get(), static_cast<size_t>(kMaxChannels) * kChannelFrames, 0.0f);
    CAudioOutputProcessing::BuildStreamProgram();
    if (m_engine != nullptr && GetOutputCount() > 0) m_outputs[0]->SendTrigger(m_engine->m_triggerId.load());
}

void CInstStreamAsioOut::OutputSample(int32_t index, int32_t channels) {
    // An index outside the buffer would write into a neighbouring channel's stretch or past the
    // end.
    if (index < 0 || index >= kChannelFrames) return;
    const int32_t count = std::min(channels, kMaxChannels);
    // Only the first of the four lanes is taken. Frame 5 of channel 1 goes to kChannelFrames + 5,
    // where CopyBlockToDriver looks for it.
    for (int32_t i = 0; i < count; ++i)
        if (m_sources[i] != nullptr) m_capture[static_cast<size_t>(i) * kChannelFrames + index] = *m_sources[i];
}

void CInstStreamAsioOut::CopyBlockToDriver(float** buffers, int32_t channels, int32_t frames) {
    // Both limits follow the capture buffer's size; channels and frames beyond them are left
    // untouched in the driver's buffers.
    const int32_t count = std::min(channels, kMaxChannels);
    const int32_t copied = std::min(frames, kChannelFrames);
    for (int32_t channel = 0; channel < count; ++channel)
        std::copy_n(m_capture.get() + static_cast<size_t>(channel) * kChannelFrames, copied, buffers[channel]);
}

void RegisterAsioStreamCreators() {
    // The static's initialiser runs once, so further calls do not register the creators again.
    static const bool registered = [] {
        RegisterCreator("CInstStreamAsioIn", CreateInstOfClass<CInstStreamAsioIn>);
        RegisterCreator("CInstStreamAsioOut", CreateInstOfClass<CInstStreamAsioOut>);
        return true;
    }();
    (void)registered;
}
