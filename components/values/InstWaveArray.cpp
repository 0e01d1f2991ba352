/*
 * Keeps a resizable array of audio waves in one channel layout, with slots that can be set,
 * cleared, converted and saved. Parallel lists hold a block, its sample buffer and a frame count
 * for each slot, so a change to one list needs its match in the others. New waves are built
 * completely before they enter a slot, and the memory they displace is handed to a RetiredMemory
 * before the outputs fire. Receivers pull the slot and frame lists by pointer, not as copies, so
 * they see later changes in place.
 */
#include "components/values/InstWaveArray.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "base/StringHelpers.h"
#include "components/values/FloatLists.h"
#include "components/values/WaveMemory.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/crt/Arithmetic.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exceptions.h"

namespace {

enum WaveArrayPin : int {
    kSizePin = 0,
    kResizePin = 1,
    kClearPin = 2,
    kWaveArrayIndexPin = 3,
    kWaveArrayWavePin = 4,
    kSetPin = 5,
    kMonoPin = 6,
};

enum WaveArrayOutput : int {
    kWavesOutput = 0,
    kFramesOutput = 1,
    kWaveArrayChannelsOutput = 2,
};

// Records below 85 have no channel count and load as stereo; those below 88 have no frame count
// per wave, so it is worked out from the floats.
constexpr short kStoredChannelsVersion = 85;
constexpr short kStoredFramesVersion = 88;

enum class Mix { Copy,
                 Down,
                 Up };

Mix MixFor(int32_t waveChannels, int32_t arrayChannels) {
    if (waveChannels == 2 && arrayChannels == 1)
        return Mix::Down;
    if (waveChannels == 1 && arrayChannels == 2)
        return Mix::Up;
    return Mix::Copy;
}

// The wave in the array's layout: pairs averaged to mono, every sample twice
// for stereo, anything else copied. Empty when the result cannot be had.
OwnedMem ConvertWave(const MemBlock& wave, Mix mix, int32_t channels) {
    const int64_t in = wave.GetFloatCount();
    // An unpaired last float is dropped when mixing down: 7 floats give 3 samples. The 64-bit type
    // keeps the doubling from overflowing before MakeMem gets the size.
    const int64_t out = mix == Mix::Down ? in / 2 : mix == Mix::Up ? 2 * in
                                                                   : in;
    OwnedMem mem = MakeMem(out * static_cast<int64_t>(sizeof(float)), channels);
    if (!mem.block || out == 0)
        return mem;
    const float* source = wave.GetFloats();
    float* target = mem.buffer.GetFloats();
    switch (mix) {
        case Mix::Down:
            // Samples are interleaved, so floats 0 and 1 make sample 0, floats 2 and 3 sample 1.
            // Halving the sum keeps two full-scale channels within full scale.
            for (int64_t k = 0; k < out; ++k)
                target[k] = (source[2 * k] + source[2 * k + 1]) * 0.5f;
            break;
        case Mix::Up:
            // The integer division repeats each source sample: targets 0 and 1 read source 0,
            // targets 2 and 3 read source 1.
            for (int64_t k = 0; k < out; ++k)
                target[k] = source[k / 2];
            break;
        case Mix::Copy:
            std::memcpy(target, source, static_cast<size_t>(out) * sizeof(float));
            break;
    }
    return mem;
}

// CArchive::Read reports a short read through its return value instead of throwing, so the count
// has to be compared here.
void ReadBytes(CArchive& ar, void* target, int64_t count) {
    if (ar.Read(target, static_cast<UINT>(count)) != static_cast<UINT>(count))
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
}

void RequireBytes(CArchive& ar, int64_t count) {
    if (static_cast<uint64_t>(count) > ar.GetBytesLeft())
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
}

}  // namespace

CInstMemArraySetAt::CInstMemArraySetAt(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    QueueInitAfterLoad();
}

// Every count is checked against the record before anything is allocated; a
// negative float count cannot be there. A stored channel count below 1 reads
// as mono.
void CInstMemArraySetAt::LoadBinData(CArchive& ar, short version) {
    int32_t storedChannels = 2;
    if (version >= kStoredChannelsVersion)
        ArchiveReadInt32(ar, storedChannels);
    // The unclamped count is kept as well, because the frame fallback below tests it: a stored 0
    // gives mono waves with 0 frames.
    const int32_t channels = std::max(storedChannels, 1);
    // Filled aside, so an exception anywhere in the record leaves the held waves and channel count
    // in place.
    Waves loaded;
    int32_t count = 0;
    ArchiveReadInt32(ar, count);
    const bool storesFrames = version >= kStoredFramesVersion;
    const int64_t framesBytes = storesFrames ? sizeof(int32_t) : 0;
    // Each wave needs at least its float count, plus a frame count from version 88 on: 1000 waves
    // need 8000 bytes. A count of 0 or less skips the loop and loads an empty array.
    if (count > 0)
        RequireBytes(ar, static_cast<int64_t>(count) * (static_cast<int64_t>(sizeof(int32_t)) + framesBytes));
    for (int32_t i = 0; i < count; ++i) {
        int32_t floats = 0;
        ArchiveReadInt32(ar, floats);
        if (floats < 0)
            AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
        // Widened first, since four times a large float count does not fit 32 bits.
        const int64_t bytes = static_cast<int64_t>(floats) * static_cast<int64_t>(sizeof(float));
        RequireBytes(ar, bytes + framesBytes);
        OwnedMem wave;
        // SaveBinData writes 0 floats for an empty slot. No block is made for it, but it is still
        // appended so that later waves keep their indexes.
        if (floats != 0) {
            wave = MakeMem(bytes, channels);
            if (!wave.block)
                AfxThrowMemoryException();
            ReadBytes(ar, wave.buffer.GetData(), bytes);
        }
        // Fallback for records without frame counts: 10 floats in 2 channels are 5 frames. A
        // stored count replaces it.
        int32_t frames = storedChannels < 1 ? 0 : floats / storedChannels;
        if (storesFrames)
            ArchiveReadInt32(ar, frames);
        loaded.Append(std::move(wave), frames);
    }
    m_channels = channels;
    // The waves held before go with `loaded`.
    m_waves.Swap(loaded);
}

void CInstMemArraySetAt::SaveBinData(CArchive& ar) {
    // The order of the fields has to match what LoadBinData reads for the newest version:
    // channels, wave count, then floats, samples and frames for each slot.
    ArchiveWriteInt32(ar, m_channels);
    ArchiveWriteInt32(ar, static_cast<int32_t>(m_waves.slots.size()));
    for (size_t i = 0; i < m_waves.slots.size(); ++i) {
        const MemBlock* wave = m_waves.slots[i];
        const int32_t floats = wave ? wave->GetFloatCount() : 0;
        ArchiveWriteInt32(ar, floats);
        if (floats > 0)
            ar.Write(wave->m_data, static_cast<UINT>(floats) * sizeof(float));
        ArchiveWriteInt32(ar, m_waves.frames[i]);
    }
}

void CInstMemArraySetAt::OnInit() {
    m_outputs[kWavesOutput]->SendTrigger(NewTriggerId());
}

int32_t CInstMemArraySetAt::R2L_GetInt(uint32_t, int pin) {
    return pin == kWaveArrayChannelsOutput ? m_channels : 0;
}

CString CInstMemArraySetAt::R2L_GetString(uint32_t, int) {
    if (m_waves.slots.empty())
        return "Empty wave array";
    CString text = FormatText("%d Waves\r\n", static_cast<int>(m_waves.slots.size()));
    text += "index\tbytes\tsamples\tchannels\r\n";
    for (size_t i = 0; i < m_waves.slots.size(); ++i) {
        text += FormatText("%d\t\t", static_cast<int>(i));
        if (const MemBlock* wave = m_waves.slots[i]) {
            // Four bytes per float times the channels: 1600 bytes in 2 channels show as 200
            // samples, counted per channel.
            const int32_t samples = SafeDivide(wave->m_size, WrappingMul(4, wave->m_channels));
            text += FormatText("%d\t%d\t%d", wave->m_size, samples, wave->m_channels);
        } else {
            text += "<empty>";
        }
        text += "\r\n";
    }
    return text;
}

std::vector<int32_t>* CInstMemArraySetAt::R2L_GetIntArray(uint32_t, int pin) {
    return pin == kFramesOutput ? &m_waves.frames : nullptr;
}

std::vector<MemBlock*>* CInstMemArraySetAt::R2L_GetMemArray(uint32_t, int) {
    return &m_waves.slots;
}

void CInstMemArraySetAt::L2R_TriggerId(uint32_t id, int pin) {
    // Triggers on the size, index and wave inputs do nothing by themselves; those inputs are read
    // when set, resize or clear fires.
    switch (pin) {
        case kSetPin:
            SetSlot(id);
            break;
        case kResizePin:
            Resize(id);
            break;
        case kClearPin:
            ClearSlot(id);
            break;
        case kMonoPin:
            ChangeLayout(id);
            break;
        default:
            break;
    }
}

bool CInstMemArraySetAt::IsSlot(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < m_waves.slots.size();
}

// A wave that cannot be converted (its size in the array's layout is refused,
// or the buffer cannot be had) leaves the slot as it was and sends nothing.
void CInstMemArraySetAt::SetSlot(uint32_t id) {
    const MemBlock* wave = m_inputs[kWaveArrayWavePin]->R2L_GetMem(NewTriggerId());
    if (!wave)
        return;
    const int32_t index = m_inputs[kWaveArrayIndexPin]->GetInt(id);
    if (!IsSlot(index))
        return;
    // Converted into a block of its own even when the layouts agree, so the slot does not depend
    // on the source's memory.
    OwnedMem converted = ConvertWave(*wave, MixFor(wave->m_channels, m_channels), m_channels);
    if (!converted.block)
        return;
    const auto slot = static_cast<size_t>(index);
    // Must come before release() below, which empties converted.block. A stereo wave of 2000
    // floats set into a mono array counts 1000 floats and 1000 frames.
    m_waves.frames[slot] = converted.block->GetFloatCount() / m_channels;
    // Declared ahead of the triggers, so it is destroyed only after both have been sent. Each
    // exchange puts the new part into the slot and passes the old one to Keep in one step.
    RetiredMemory retired(*this);
    retired.Keep(std::unique_ptr<MemBlock>(std::exchange(m_waves.slots[slot], converted.block.release())));
    retired.Keep(std::exchange(m_waves.buffers[slot], std::move(converted.buffer)));
    const uint32_t send = NextTriggerId(id);
    m_outputs[kWavesOutput]->SendTrigger(send);
    m_outputs[kFramesOutput]->SendTrigger(send);
}

// A negative size counts as 0.
void CInstMemArraySetAt::Resize(uint32_t id) {
    const auto count = static_cast<size_t>(std::max(m_inputs[kSizePin]->GetInt(id), 0));
    // An equal size takes neither branch and sends nothing.
    if (count > m_waves.slots.size())
        Grow(count, id);
    else if (count < m_waves.slots.size())
        Shrink(count, id);
}

// Growth past the byte size limit of any of the lists, or one that cannot be
// had, changes nothing and sends nothing.
void CInstMemArraySetAt::Grow(size_t count, uint32_t id) {
    const auto wanted = static_cast<int64_t>(count);
    if (!FitsStorage(wanted, sizeof(MemBlock*)) || !FitsStorage(wanted, sizeof(SampleBuffer)) ||
        !FitsStorage(wanted, sizeof(int32_t)))
        return;
    const size_t before = m_waves.slots.size();
    try {
        // Any of the three can throw after an earlier one has grown, so the handler cuts all of
        // them back to the old length; shrinking a vector needs no memory.
        m_waves.slots.resize(count, nullptr);
        m_waves.buffers.resize(count);
        m_waves.frames.resize(count, 0);
    } catch (const std::bad_alloc&) {
        m_waves.slots.resize(before);
        m_waves.buffers.resize(before);
        m_waves.frames.resize(before);
        return;
    }
    m_outputs[kWavesOutput]->SendTrigger(NewTriggerId());
    m_outputs[kFramesOutput]->SendTrigger(NextTriggerId(id));
}

void CInstMemArraySetAt::Shrink(size_t count, uint32_t id) {
    {
        // The inner scope ends the life of `retired` after the waves trigger has been sent and
        // before the frames are cut.
        RetiredMemory retired(*this);
        retired.Keep(std::vector<MemBlock*>(m_waves.slots.begin() + static_cast<ptrdiff_t>(count), m_waves.slots.end()));
        m_waves.slots.resize(count);
        std::vector<SampleBuffer> buffers;
        // Moved out before the resize, which destroys the entries it cuts. Going from 5 slots to
        // 3, the buffers of slots 3 and 4 stay with the blocks retired above.
        for (size_t i = count; i < m_waves.buffers.size(); ++i)
            buffers.push_back(std::move(m_waves.buffers[i]));
        m_waves.buffers.resize(count);
        retired.Keep(std::move(buffers));
        m_outputs[kWavesOutput]->SendTrigger(NewTriggerId());
    }
    m_waves.frames.resize(count);
    m_outputs[kFramesOutput]->SendTrigger(NextTriggerId(id));
}

void CInstMemArraySetAt::ClearSlot(uint32_t id) {
    const int32_t index = m_inputs[kWaveArrayIndexPin]->GetInt(id);
    if (!IsSlot(index))
        return;
    const auto slot = static_cast<size_t>(index);
    // The slot itself remains, so other indexes do not shift. Clearing an empty slot runs the same
    // steps and sends the triggers again.
    RetiredMemory retired(*this);
    retired.Keep(std::unique_ptr<MemBlock>(std::exchange(m_waves.slots[slot], nullptr)));
    retired.Keep(std::exchange(m_waves.buffers[slot], SampleBuffer{}));
    m_outputs[kWavesOutput]->SendTrigger(NewTriggerId());
    m_waves.frames[slot] = 0;
    m_outputs[kFramesOutput]->SendTrigger(NextTriggerId(id));
}

// Every filled slot is converted, or none: a slot that cannot be converted
// leaves the whole array as it was and sends nothing. The frames stay.
void CInstMemArraySetAt::ChangeLayout(uint32_t id) {
    const bool mono = m_inputs[kMonoPin]->GetBoolean(id);
    Mix mix = Mix::Copy;
    // Only stereo to mono and mono to stereo are changes; an array already in the wanted layout,
    // or with more than 2 channels, returns without sending.
    if (mono && m_channels == 2)
        mix = Mix::Down;
    else if (!mono && m_channels == 1)
        mix = Mix::Up;
    else
        return;
    const int32_t channels = mix == Mix::Down ? 1 : 2;
    Waves converted;
    for (size_t i = 0; i < m_waves.slots.size(); ++i) {
        OwnedMem wave;
        if (const MemBlock* old = m_waves.slots[i]) {
            wave = ConvertWave(*old, mix, channels);
            if (!wave.block)
                return;
        }
        // A frame spans all channels, so its count survives the conversion: 1000 frames are 2000
        // floats in stereo and 1000 in mono. Empty slots are appended too, which keeps the
        // indexes.
        converted.Append(std::move(wave), m_waves.frames[i]);
    }
    m_channels = channels;
    m_waves.Swap(converted);
    RetiredMemory retired(*this);
    // After the swap `converted` holds the old waves. Exchanging its lists for empty ones passes
    // ownership to `retired`, so the two do not both release the same blocks.
    retired.Keep(std::exchange(converted.slots, {}));
    retired.Keep(std::exchange(converted.buffers, {}));
    // The frames output stays silent because the frame counts have not changed.
    const uint32_t send = NextTriggerId(id);
    m_outputs[kWavesOutput]->SendTrigger(send);
    m_outputs[kWaveArrayChannelsOutput]->SendTrigger(send);
}
