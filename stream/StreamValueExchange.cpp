/*
 * Stream code and event code meet here in memory blocks that each component owns. A component
 * supplies an assembler template, has the p_ names in it patched with the addresses of its blocks,
 * and only then subscribes to the engine. From there the template moves one sample per run through
 * a cell or ring, while triggers, timed events and block callbacks read or fill the same memory
 * from C++. The three components that take a stream in share the end point base, which ties them
 * to the engine; the one that plays script values subscribes as a buffered input instead.
 */
#include "stream/StreamValueExchange.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "catalogue/CreationTable.h"
#include "base/StreamLock.h"
#include "base/StringHelpers.h"
#include "engine/Synth.h"
#include "engine/TimedEventScheduler.h"
#include "engine/TimedEventValue.h"
#include "platform/crt/Arithmetic.h"
#include "platform/crt/Parse.h"
#include "platform/win/Diagnostics.h"

namespace {

// A block without memory reads as 0, so callers need no check of their own. The relaxed load gives
// one whole value but sets no order against other cells, so a position read this way says nothing
// about when the samples beside it were written.
int32_t LoadInt(const PrimitiveBlock& block, int index) {
    const auto* cells = block.As<int32_t>();
    return cells != nullptr ? std::atomic_ref<const int32_t>(cells[index]).load(std::memory_order_relaxed) : 0;
}

float LoadFloat(const PrimitiveBlock& block, int index) {
    const auto* cells = block.As<float>();
    return cells != nullptr ? std::atomic_ref<const float>(cells[index]).load(std::memory_order_relaxed) : 0.0f;
}

// A value event aimed at an output, queued for the engine's current time;
// without an engine it is delivered at once.
void SendValue(CInst& component, CSynth* engine, int output, ScriptValue value) {
    // Checked before the event is allocated, so a component without this output leaves nothing to
    // release.
    if (output >= component.GetOutputCount())
        return;
    auto* event = new CTimedEventValue(nullptr, engine != nullptr ? engine->GetCurrentTime() : 0.0, std::move(value));
    event->m_targetPin = component.m_outputs[static_cast<std::size_t>(output)].get();
    if (engine != nullptr) {
        engine->QueueTimedEvent(event);
        return;
    }
    // On this path nobody else holds the event, so it is run and then released here. On the queued
    // path above, this function does not touch it again after handing it over.
    event->Execute();
    ReleaseTimedEvent(event, false);
}

// Positions in a power-of-two ring, for any offset however large.
int32_t Wrap(int64_t position, int32_t size) {
    // The mask also folds negative positions, which % would not: -156 & 4095 is 3940. This holds
    // only while size is a power of two.
    return static_cast<int32_t>(position & (size - 1));
}

}  // namespace

// ---------------------------------------------------------------------------
// The end points' common part.

CInstStreamEndPointBase::CInstStreamEndPointBase(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y), IStreamEndPoint(engine) {}

// Derived members are already destroyed when this body runs. A class whose callbacks use its own
// members has to unsubscribe in its own destructor, as CInstStreamToRuby does.
CInstStreamEndPointBase::~CInstStreamEndPointBase() {
    if (m_engine == nullptr)
        return;
    StreamLockGuard streamLock;
    Unsubscribe();
}

// Called at the end of the derived constructors, not from the base constructor, because the engine
// may call a subscribed end point and its blocks and template must exist by then.
void CInstStreamEndPointBase::SubscribeEndPoint() {
    if (m_engine == nullptr)
        return;
    StreamLockGuard streamLock;
    Subscribe();
}

// Leaves the engine's list first and lets the lock go before the base class unplugs. OnReplug
// mirrors this order: the base comes back first, then the subscription.
void CInstStreamEndPointBase::OnUnplug() {
    if (m_engine != nullptr) {
        StreamLockGuard streamLock;
        Unsubscribe();
    }
    CInstStreamBase::OnUnplug();
}

void CInstStreamEndPointBase::OnReplug() {
    CInstStreamBase::OnReplug();
    SubscribeEndPoint();
}

// An end point has no stream output along which a relink could travel, so the request goes to the
// engine with the same id.
void CInstStreamEndPointBase::L2R_ReLink(uint32_t id, int) {
    if (m_engine != nullptr)
        m_engine->RelinkActiveOutput(id);
}

// The engine starts the pass here, as no downstream component would pull on this one. The offset
// argument is not needed for compiling, only for LayOut.
void CInstStreamEndPointBase::Compile(uint32_t passId, int32_t*, int32_t stage, IStreamCodeWriter& code) {
    R2L_Compile(passId, nullptr, stage, code, 0);
}

void CInstStreamEndPointBase::LayOut(uint32_t passId, int32_t* offset) {
    if (offset == nullptr)
        return;
    // The running offset goes in through a local and comes back advanced, so whatever is laid out
    // next starts behind this component's data.
    int cursor = *offset;
    R2L_AllocateOffsets(passId, cursor, 0);
    *offset = cursor;
}

void CInstStreamEndPointBase::InitData(uint32_t passId, CSoundProcess* process) {
    R2L_InitData(passId, process, 0);
}

// ---------------------------------------------------------------------------
// Stream to float.

CString CInstStreamToFloat::GetTemplateText(int architecture) {
    // The 32-bit form can write straight to the patched address. The 64-bit form loads it into rax
    // first, since an ordinary x86-64 memory operand has room for only a 32-bit displacement. In
    // both, fstp pops the value that fld pushed, which keeps the x87 stack balanced.
    if (architecture == CAsmMem::ArchitectureX86_32)
        return "__const p_floatOut;fld in0[0];fstp [p_floatOut];";
    return "__const p_floatOut;fld in0[0];mov rax,p_floatOut;fstp [rax];";
}

CInstStreamToFloat::CInstStreamToFloat(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamEndPointBase(id, engine, parent, x, y), m_cell(2 * sizeof(float)) {
    TakeCodeTemplate(*this, "CInstStreamToFloat", GetTemplateText);
    // Addresses are patched only when the block is there; otherwise the template would be left
    // pointing at no memory.
    if (KeepImageOnlyWithBlocks(*this, "CInstStreamToFloat", {&m_cell}))
        PatchAddress(*this, "p_floatOut", m_cell.Get());
    SubscribeEndPoint();
    RegisterWithModule();
}

CString CInstStreamToFloat::GetTitle() { return "Stream To Float"; }

CString CInstStreamToFloat::GetHelpText() {
    return "Samples a mono stream into a float value whenever a trigger arrives.";
}

float CInstStreamToFloat::GetCurrentSample() const { return LoadFloat(m_cell, 0); }

// A downstream value hears of a number only when it changed, and always on
// the first trigger.
void CInstStreamToFloat::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != 1)
        return;
    NextTriggerId(id);
    // The cell is read once, so the value compared is also the value kept, even if the stream
    // writes a new sample in between. Samples 0.5, 0.5, 0.7 on three triggers send twice. A NaN
    // never equals itself and so is sent on each trigger.
    const float current = GetCurrentSample();
    if (current == m_lastSent && !m_firstSend)
        return;
    // Stored before the trigger goes out, because receivers may call R2L_GetFloat while they
    // handle it.
    m_lastSent = current;
    m_firstSend = false;
    if (GetOutputCount() > 0)
        m_outputs[0]->SendTrigger(id);
}

// Answers with the value of the last sent trigger, not the live cell, so all readers see the same
// number between triggers.
float CInstStreamToFloat::R2L_GetFloat(uint32_t, int) { return m_lastSent; }

// ---------------------------------------------------------------------------
// Stream to float arrays.

CString CInstStreamToFloatArray::GetTemplateText(int channels, int architecture) {
    if (architecture == CAsmMem::ArchitectureX86_32) {
        // The write index steps by the ring length from channel to channel;
        // the counter itself is kept on the stack meanwhile.
        CString text = "__const p_buffer;__const p_counter;__const p_nSamples;mov eax,[p_counter];push eax;";
        // Channels lie one after another, each as long as the current length rather than
        // kMaxLength. With length 1024 and counter 5, channel 2 writes at index 5 + 2 * 1024 =
        // 2053.
        for (int channel = 0; channel < channels; ++channel)
            text += FormatText("fld in%d[0];fstp [p_buffer+eax*4];add eax,[p_nSamples];", channel);
        return text + "pop eax;inc eax;cmp eax,[p_nSamples];jnz skipReset;xor eax,eax;skipReset:mov [p_counter],eax;";
    }
    // The registers borrowed here are restored in reverse order at the end. The counter is pushed
    // after them, so it has to be the first one popped.
    CString text =
        "__const p_buffer;__const p_counter;__const p_nSamples;push rbx;push rcx;push rdx;mov rbx,p_counter;"
        "mov rcx,p_buffer;mov rdx,p_nSamples;mov eax,[rbx];push rax;";
    for (int channel = 0; channel < channels; ++channel)
        text += FormatText("fld in%d[0];fstp [rcx+eax*4];add eax,[rdx];", channel);
    text += "pop rax;inc eax;cmp eax,[rdx];jnz skipReset;xor eax,eax;skipReset:mov [rbx],eax;pop rdx;pop rcx;pop rbx;";
    return text;
}

// The last two inputs are the length and the trigger, and those before them are streams: ten
// inputs make eight channels. The blocks are sized for kMaxLength from the start, so a new length
// never moves them and the patched addresses stay valid. m_channels has to remain declared before
// the members sized from it.
CInstStreamToFloatArray::CInstStreamToFloatArray(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamEndPointBase(id, engine, parent, x, y),
      m_channels(std::max(GetInputCount() - 2, 1)),
      m_ring(static_cast<std::size_t>(m_channels) * kMaxLength * sizeof(float)),
      m_snapshot(static_cast<std::size_t>(m_channels) * kMaxLength * sizeof(float)),
      m_cells(2 * sizeof(int32_t)),
      m_arrays(static_cast<std::size_t>(m_channels), std::vector<float>(kInitialLength, 0.0f)) {
    // Set before the stream code can run: the counter wraps only when it equals the length, and a
    // counter that steps from 0 to 1 would pass a length of 0.
    if (int32_t* cells = m_cells.As<int32_t>())
        cells[1] = kInitialLength;
    // The template text depends on the channel count, so the count is part of the key; one shared
    // key would mix up different texts.
    const CString key = FormatText("CInstStreamToFloatArray%d", m_channels);
    TakeCodeTemplate(*this, key, [this] { return GetTemplateText(m_channels); });
    if (KeepImageOnlyWithBlocks(*this, "CInstStreamToFloatArray", {&m_ring, &m_snapshot, &m_cells})) {
        PatchAddress(*this, "p_buffer", m_ring.Get());
        // Counter and length are neighbours in one block, so p_nSamples is the address one int32_t
        // further on.
        PatchAddress(*this, "p_counter", m_cells.As<int32_t>());
        PatchAddress(*this, "p_nSamples", m_cells.As<int32_t>() + 1);
    }
    SubscribeEndPoint();
    QueueInitAfterLoad();
}

CString CInstStreamToFloatArray::GetTitle() {
    if (m_channels == 1)
        return "Stream To Float Array";
    return FormatText("Stream To %d Float Arrays", m_channels);
}

CString CInstStreamToFloatArray::GetHelpText() {
    return "Records the last samples of its mono streams and hands them out as float arrays on a trigger.";
}

int32_t CInstStreamToFloatArray::GetLength() const {
    return m_cells ? LoadInt(m_cells, 1) : kInitialLength;
}

void CInstStreamToFloatArray::OnInit() {
    CInstStreamEndPointBase::OnInit();
    SetLength(NewTriggerId());
}

void CInstStreamToFloatArray::L2R_TriggerId(uint32_t id, int pin) {
    // The control pins follow the streams: with two channels, pin 2 carries the length and pin 3
    // the trigger.
    if (pin == m_channels)
        SetLength(id);
    else if (pin == m_channels + 1)
        HandOutSnapshot(id);
}

// The ring starts again empty: a snapshot right after a size change shows
// zeros before the new samples, never another layout's.
void CInstStreamToFloatArray::SetLength(uint32_t id) {
    // The constructor assumes at least one channel even with fewer inputs, so the length input may
    // not exist.
    if (GetInputCount() <= m_channels)
        return;
    // Zero and negative lengths become 1, which keeps the ring from being empty and gives the
    // position a valid range of 0 to length - 1.
    const int32_t length = std::clamp(m_inputs[static_cast<std::size_t>(m_channels)]->GetInt(id), 1, kMaxLength);
    for (auto& array : m_arrays)
        array.resize(static_cast<std::size_t>(length), 0.0f);
    if (!m_cells || !m_ring)
        return;
    // Samples, counter and length change under one lock, the same one HandOutSnapshot copies
    // under, so a snapshot never mixes two layouts.
    StreamLockGuard streamLock;
    std::memset(m_ring.Get(), 0, static_cast<std::size_t>(m_channels) * static_cast<std::size_t>(length) * sizeof(float));
    int32_t* cells = m_cells.As<int32_t>();
    // The counter has to restart with the length. If the length fell from 1024 to 100 while the
    // counter stood at 500, the test for equality would not match and writing would run on past
    // the channel.
    std::atomic_ref<int32_t>(cells[0]).store(0, std::memory_order_relaxed);
    std::atomic_ref<int32_t>(cells[1]).store(length, std::memory_order_relaxed);
}

// Each channel's array gets its samples oldest first.
void CInstStreamToFloatArray::HandOutSnapshot(uint32_t id) {
    if (m_ring && m_snapshot && m_cells) {
        int32_t position = 0;
        int32_t length = 0;
        {
            // Only the copy is made under the lock; the slower sorting into arrays works on
            // m_snapshot afterwards, so the lock is held briefly.
            StreamLockGuard streamLock;
            length = std::clamp(LoadInt(m_cells, 1), 1, kMaxLength);
            position = std::clamp(LoadInt(m_cells, 0), 0, length - 1);
            std::memcpy(m_snapshot.Get(), m_ring.Get(),
                        static_cast<std::size_t>(m_channels) * static_cast<std::size_t>(length) * sizeof(float));
        }
        const float* samples = m_snapshot.As<float>();
        for (int channel = 0; channel < m_channels; ++channel) {
            std::vector<float>& array = m_arrays[static_cast<std::size_t>(channel)];
            array.resize(static_cast<std::size_t>(length), 0.0f);
            const float* ring = samples + static_cast<std::ptrdiff_t>(channel) * length;
            // The position is the next slot to be written, so it holds the oldest sample. A ring
            // of 4, 1, 2, 3 with position 1 gives 1, 2, 3 from the first copy and 4 from the
            // second.
            std::copy(ring + position, ring + length, array.begin());
            std::copy(ring, ring + position, array.begin() + (length - position));
        }
    }
    // Outputs fire after all channels are filled, so a receiver of one array can also read the
    // others from the same moment. If a block is missing, the arrays go out as they were.
    NextTriggerId(id);
    for (auto& output : m_outputs)
        output->SendTrigger(id);
}

std::vector<float>* CInstStreamToFloatArray::R2L_GetFloatArray(uint32_t, int pin) {
    if (pin < 0 || pin >= m_channels)
        return nullptr;
    // The caller gets the component's own vector, not a copy. Its contents change with the next
    // trigger, and a length change may move its storage, so pointers to the elements should not be
    // kept.
    return &m_arrays[static_cast<std::size_t>(pin)];
}

// ---------------------------------------------------------------------------
// Stream to script frames.

CString CInstStreamToRuby::GetTemplateText(int architecture) {
    if (architecture == CAsmMem::ArchitectureX86_32)
        return CString("__const p_buffer;__const p_counter;mov eax,[p_counter];fld in0[0];fstp [p_buffer+eax*4];inc eax;") +
               FormatText("and eax,%d;", kRingSize - 1) + "mov [p_counter],eax;";
    // Loading eax clears the upper half of rax, so rax can serve directly as the 64-bit index. The
    // mask wraps the counter from 4095 to 0 without a branch.
    return CString(
               "__const p_buffer;__const p_counter;push rcx;mov rax,p_counter;mov eax,[rax];fld in0[0];"
               "mov rcx,p_buffer;fstp [rcx+rax*4];inc eax;") +
           FormatText("and eax,%d;", kRingSize - 1) + "mov rcx,p_counter;mov [rcx],eax;pop rcx;";
}

CInstStreamToRuby::CInstStreamToRuby(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamEndPointBase(id, engine, parent, x, y),
      m_ring(kRingSize * sizeof(float)),
      m_position(sizeof(int32_t)) {
    TakeCodeTemplate(*this, "CInstStreamToRuby", GetTemplateText);
    if (KeepImageOnlyWithBlocks(*this, "CInstStreamToRuby", {&m_ring, &m_position})) {
        PatchAddress(*this, "p_buffer", m_ring.Get());
        PatchAddress(*this, "p_counter", m_position.Get());
    }
    SubscribeEndPoint();
}

// Off the block walk before the ring and the pool go.
CInstStreamToRuby::~CInstStreamToRuby() {
    // Members are destroyed before the base destructor body runs, and OnBlockDone uses them. The
    // base unsubscribes once more afterwards, so Unsubscribe has to tolerate a second call.
    if (m_engine != nullptr) {
        StreamLockGuard streamLock;
        Unsubscribe();
    }
}

CString CInstStreamToRuby::GetTitle() { return SendsOnRequest() ? "Stream To Frame On Request" : "Stream To Frame"; }

CString CInstStreamToRuby::GetHelpText() {
    return "Sends blocks of a mono stream to scripts as frames.";
}

void CInstStreamToRuby::OnBlockDone(int32_t frames) {
    if (!SendsOnRequest())
        SendFrame(frames);
}

void CInstStreamToRuby::T_Event(CTimedEventBase* event, int32_t pin) {
    // The kind is tested before the cast below, which does no check of its own. Without a second
    // input the component sends by block and ignores requests.
    if (pin != 1 || !SendsOnRequest() || event == nullptr || event->GetKind() != CTimedEventBase::kKindScriptValue)
        return;
    const ScriptValue& value = static_cast<CTimedEventValue*>(event)->m_value;
    if (value.Is(ScriptValue::Kind::Integer))
        SendFrame(value.AsInteger());
}

void CInstStreamToRuby::L2R_SetStreamId(uint32_t, int) {
    if (GetInputCount() > 0)
        m_inputs[0]->R2L_SetInOutType(NewTriggerId(), ConnectorType::Mono);
}

// Every send hands over a frame of its own: the receiver may keep it while
// later sends fill other buffers of the pool.
void CInstStreamToRuby::SendFrame(int64_t requested) {
    if (requested <= 0)
        return;
    // The limit is applied in 64 bits before narrowing, so a request of 5000000000 becomes 4096
    // rather than a truncated number.
    const auto count = static_cast<int32_t>(std::min<int64_t>(requested, kRingSize));
    ScriptFrame frame = m_pool.Take(count);
    const float* ring = m_ring.As<float>();
    float* samples = frame.GetSamples();
    if (ring == nullptr) {
        // Without a ring the frame still has the requested length, filled with silence.
        std::fill(samples, samples + count, 0.0f);
    } else {
        // The position is one past the newest sample. With end 100 and count 256, start is -156
        // wrapped to 3940; the first copy takes the 156 samples up to the ring's end and the
        // second the 100 from its beginning.
        const int32_t end = Wrap(LoadInt(m_position, 0), kRingSize);
        const int32_t start = Wrap(int64_t{end} - count, kRingSize);
        const int32_t first = std::min(count, kRingSize - start);
        std::memcpy(samples, ring + start, static_cast<std::size_t>(first) * sizeof(float));
        std::memcpy(samples + first, ring, static_cast<std::size_t>(count - first) * sizeof(float));
    }
    SendValue(*this, m_engine, 0, ScriptValue::FromFrame(std::move(frame)));
}

// ---------------------------------------------------------------------------
// Script values to a mono stream.

CString CInstStreamRubyToMono::GetTemplateText(int architecture) {
    // The three fst keep the sample on the x87 stack and the closing fstp pops it, so one value
    // fills all four lanes. The mask 8191 is kRingSize - 1 and must change with it.
    if (architecture == CAsmMem::ArchitectureX86_32)
        return "__const p_counter;__const p_buffer;mov eax,[p_counter];and eax,8191;fld [p_buffer+eax*4];fst out0[0];"
               "fst out0[1];fst out0[2];fstp out0[3];inc eax;and eax,8191;mov [p_counter],eax;";
    return "__const p_counter;__const p_buffer;mov rax,p_counter;mov eax,[rax];and eax,8191;push rcx;mov rcx,p_buffer;"
           "fld [rax*4+rcx];fst out0[0];fst out0[1];fst out0[2];fstp out0[3];inc eax;and eax,8191;mov rcx,p_counter;"
           "mov [rcx],eax;pop rcx;";
}

CInstStreamRubyToMono::CInstStreamRubyToMono(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y),
      IBufferedInput(engine),
      m_ring(16384 * sizeof(float)),
      m_readPosition(sizeof(int32_t)) {
    // The form that asks for blocks has no stream output to play into.
    const bool playsStream = GetOutputCount() > 0 && m_outputs[0]->GetType() == ConnectorType::Mono;
    if (playsStream) {
        TakeCodeTemplate(*this, "CInstStreamRubyToMono", GetTemplateText);
        if (KeepImageOnlyWithBlocks(*this, "CInstStreamRubyToMono", {&m_ring, &m_readPosition})) {
            PatchAddress(*this, "p_counter", m_readPosition.Get());
            PatchAddress(*this, "p_buffer", m_ring.Get());
        }
    }
    // Both forms subscribe: the playing one needs OnBlockStart to learn its lead, the requesting
    // one to send its requests.
    SubscribeInput();
}

CInstStreamRubyToMono::~CInstStreamRubyToMono() {
    // While the engine is closing, the subscription is left as it is and the lock is not taken.
    if (m_engine == nullptr || IsEngineClosing())
        return;
    StreamLockGuard streamLock;
    Unsubscribe();
}

void CInstStreamRubyToMono::SubscribeInput() {
    if (m_engine == nullptr)
        return;
    StreamLockGuard streamLock;
    Subscribe();
}

CString CInstStreamRubyToMono::GetTitle() { return RequestsBlocks() ? "Frame Request" : "Frame To Mono"; }

CString CInstStreamRubyToMono::GetHelpText() {
    if (RequestsBlocks())
        return "Asks scripts for as many samples as each audio block needs.";
    return "Plays frames and arrays from scripts into a mono stream, one largest block later.";
}

void CInstStreamRubyToMono::OnUnplug() {
    if (m_engine != nullptr) {
        StreamLockGuard streamLock;
        Unsubscribe();
    }
    CInstStreamBase::OnUnplug();
}

void CInstStreamRubyToMono::OnReplug() {
    CInstStreamBase::OnReplug();
    SubscribeInput();
}

void CInstStreamRubyToMono::OnBlockStart(int32_t frames) {
    // The lead only grows. Blocks of 128, 512 and 256 frames leave it at 256, 512 and 512, so a
    // short block does not shift later writes closer to the read position.
    if (frames > m_lead.load(std::memory_order_relaxed))
        m_lead.store(frames, std::memory_order_relaxed);
    // The block size goes out as an Integer, the kind that CInstStreamToRuby accepts as a request.
    if (RequestsBlocks())
        SendValue(*this, m_engine, 0, ScriptValue::FromInteger(frames));
}

int32_t CInstStreamRubyToMono::GetReadPosition() const { return Wrap(LoadInt(m_readPosition, 0), kRingSize); }

float CInstStreamRubyToMono::GetRingSample(int32_t index) const { return LoadFloat(m_ring, Wrap(index, kRingSize)); }

// The newest of count samples lands at the read position + lead - 1.
int32_t CInstStreamRubyToMono::StartFor(int32_t count) const {
    // With read position 100, lead 256 and count 64, writing starts at 292 and ends at 355. From
    // read position 8100 the start would be 8292, which wraps to 100.
    return Wrap(int64_t{GetReadPosition()} + m_lead.load(std::memory_order_relaxed) - count, kRingSize);
}

void CInstStreamRubyToMono::T_Event(CTimedEventBase* event, int32_t pin) {
    if (pin != 0 || RequestsBlocks() || event == nullptr || event->GetKind() != CTimedEventBase::kKindScriptValue)
        return;
    const ScriptValue& value = static_cast<CTimedEventValue*>(event)->m_value;
    if (value.Is(ScriptValue::Kind::Frame))
        WriteFrame(value.AsFrame());
    else if (value.Is(ScriptValue::Kind::Array))
        WriteArray(value.AsArray());
}

void CInstStreamRubyToMono::WriteFrame(const ScriptFrame& frame) {
    // A frame longer than the ring contributes its first 8192 samples, so no slot is written
    // twice.
    const int32_t count = std::clamp(frame.GetCount(), 0, kRingSize);
    if (count == 0 || !m_ring)
        return;
    const float* samples = frame.GetSamples();
    int32_t at = StartFor(count);
    for (int32_t i = 0; i < count; ++i, at = Wrap(at + 1, kRingSize))
        m_ring.StoreLane(at, samples[i]);
}

void CInstStreamRubyToMono::WriteArray(const ScriptValue::Array& items) {
    const auto count = static_cast<int32_t>(std::min<std::size_t>(items.size(), kRingSize));
    if (count == 0 || !m_ring)
        return;
    // The start is worked out anew from the read position, so arrays do not queue up behind each
    // other: two that arrive at the same read position overwrite the same slots where they
    // overlap.
    m_writePosition = StartFor(count);
    for (int32_t i = 0; i < count; ++i) {
        // Each item is converted separately, and one without a numeric meaning still takes its
        // slot as 0, so the items after it keep their timing.
        m_ring.StoreLane(m_writePosition, ScriptValueToSample(items[static_cast<std::size_t>(i)]));
        m_writePosition = Wrap(m_writePosition + 1, kRingSize);
    }
}

float CInstStreamRubyToMono::R2L_GetFloat(uint32_t, int pin) {
    // Pin 1 reports the read position and pin 2 the first sample in the ring; other pins read as
    // 0. R2L_GetInt uses the same pins.
    if (pin == 1)
        return static_cast<float>(GetReadPosition());
    if (pin == 2)
        return GetRingSample(0);
    return 0.0f;
}

int32_t CInstStreamRubyToMono::R2L_GetInt(uint32_t, int pin) {
    if (pin == 1)
        return GetReadPosition();
    if (pin == 2)
        return FloatToInt32(GetRingSample(0));
    return 0;
}

// Texts read as decimal numbers whatever the host's locale.
float ScriptValueToSample(const ScriptValue& value) {
    switch (value.GetKind()) {
        case ScriptValue::Kind::Float:
            return static_cast<float>(value.AsFloat());
        case ScriptValue::Kind::Integer:
            return static_cast<float>(value.AsInteger());
        case ScriptValue::Kind::Text:
            return static_cast<float>(CrtAtof(value.AsText().GetString()));
        case ScriptValue::Kind::True:
            return 1.0f;
        // Kinds without a case, frames and nested arrays among them, count as silence.
        default:
            return 0.0f;
    }
}

// Only the four concrete components are entered; the end point base serves just as their common
// part.
void RegisterStreamValueExchangeCreators() {
    RegisterCreator("CInstStreamToFloat", CreateInstOfClass<CInstStreamToFloat>);
    RegisterCreator("CInstStreamToFloatArray", CreateInstOfClass<CInstStreamToFloatArray>);
    RegisterCreator("CInstStreamToRuby", CreateInstOfClass<CInstStreamToRuby>);
    RegisterCreator("CInstStreamRubyToMono", CreateInstOfClass<CInstStreamRubyToMono>);
}
