/*
 * A rebuild pulls the source block and the settings, computes all levels into one new buffer and
 * makes one block per wave and level that points into it. Members are emptied first and filled
 * only at the end, so an early return leaves no half-built table. The previous blocks and buffer
 * go to a RetiredMemory that lives until the output has fired. The source is needed only while
 * building, but stays registered so that its release can be noticed.
 */
#include "components/values/InstMemToMipmap.h"

#include <algorithm>
#include <new>
#include <span>
#include <utility>

#include "base/StringHelpers.h"
#include "components/values/FloatLists.h"
#include "components/values/WaveMemory.h"
#include "components/values/WaveTables.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/crt/Arithmetic.h"

namespace {

enum MemToMipmapPin : int {
    kMemToMipmapSourcePin = 0,
    kWaveLengthPin = 1,
    kCutoffPin = 2,
    kLevelsPerOctavePin = 3,
    kStagesPin = 4,
    kSpectralPin = 5,
};

constexpr int32_t kMostStages = 5;

}  // namespace

CInstMemToMipmap::CInstMemToMipmap(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    QueueInitAfterLoad();
}

CInstMemToMipmap::~CInstMemToMipmap() {
    // The blocks point into the level buffer, so they go before it.
    DeleteMemBlocks(m_levels);
    m_levelBuffer.Reset();
    LeaveSource();
}

void CInstMemToMipmap::Unplug() {
    CInst::Unplug();
    // Once the source has been released, unplugging leaves the levels in place.
    if (!m_source)
        return;
    LeaveSource();
    DeleteMemBlocks(m_levels);
}

void CInstMemToMipmap::Replug() {
    CInst::Replug();
    OnInit();
}

void CInstMemToMipmap::OnInit() {
    RebuildAndAnnounce(NewTriggerId());
}

void CInstMemToMipmap::OnInputLinksChanged(int) {
    // Losing the last source link rebuilds, which finds no source and so empties the table and
    // tells the receivers. Other link changes wait for a trigger.
    if (m_inputs[kMemToMipmapSourcePin]->GetLinkCount() == 0)
        OnInit();
}

CString CInstMemToMipmap::R2L_GetString(uint32_t, int) {
    CString text = FormatText("n waves=%d\r\n", static_cast<int>(m_levels.size()));
    text += "index\tsize in bytes\r\n";
    for (size_t i = 0; i < m_levels.size(); ++i) {
        text += FormatText("%d\t\t", static_cast<int>(i));
        text += FormatText("%d\t", m_levels[i]->m_size);
        text += "\r\n";
    }
    return text;
}

std::vector<MemBlock*>* CInstMemToMipmap::R2L_GetMemArray(uint32_t, int) {
    return m_levels.empty() ? nullptr : &m_levels;
}

void CInstMemToMipmap::L2R_TriggerId(uint32_t id, int) {
    RebuildAndAnnounce(id);
}

void CInstMemToMipmap::OnMemBlockReleased(MemBlock& block) {
    // The block is going away by itself, so it is only forgotten, without RemoveUser.
    if (&block == m_source)
        m_source = nullptr;
}

void CInstMemToMipmap::RebuildAndAnnounce(uint32_t id) {
    // Declared before the rebuild so that the old memory outlasts SendTrigger, during which
    // receivers can change over to the new levels.
    RetiredMemory retired(*this);
    Rebuild(id, retired);
    m_outputs[0]->SendTrigger(id);
}

// A rebuild that finds no source, a wave length whose byte size is not above
// 0, no level, or a level buffer (or spectral scratch) that cannot be sized
// or had ends with no source, no levels and no level buffer.
void CInstMemToMipmap::Rebuild(uint32_t pullId, RetiredMemory& retired) {
    retired.Keep(std::exchange(m_levels, {}));
    retired.Keep(std::exchange(m_levelBuffer, {}));
    LeaveSource();
    MemBlock* source = m_inputs[kMemToMipmapSourcePin]->R2L_GetMem(pullId);
    if (!source)
        return;
    MipmapSettings settings;
    settings.waveLength = m_inputs[kWaveLengthPin]->GetInt(pullId);
    settings.cutoff = m_inputs[kCutoffPin]->GetFloat(pullId);
    settings.stages = std::clamp(m_inputs[kStagesPin]->GetInt(pullId), 0, kMostStages);
    settings.spectral = m_inputs[kSpectralPin]->GetBoolean(pullId);
    settings.levelsPerOctave = m_inputs[kLevelsPerOctavePin]->GetFloat(pullId);
    const int32_t waveBytes = WrappingMul(4, settings.waveLength);
    if (waveBytes <= 0)
        return;
    // Whole waves only: a wave length of 2048 is 8192 bytes, so a source of 20000 bytes holds 2
    // waves and the rest is ignored.
    const int32_t waves = source->m_size / waveBytes;
    const int32_t levels = MipmapLevelCount(settings.waveLength, settings.levelsPerOctave);
    if (levels <= 0 || waves <= 0)
        return;
    // Sizes are computed in 64 bits, because levels × waves × length can pass the 32-bit range
    // before FitsStorage has checked it.
    const int64_t levelFloats = static_cast<int64_t>(waves) * settings.waveLength;
    const int64_t allFloats = levels * levelFloats;
    if (!FitsStorage(allFloats, sizeof(float)))
        return;
    SampleBuffer buffer = SampleBuffer::Allocate(allFloats * static_cast<int64_t>(sizeof(float)));
    if (!buffer)
        return;
    // Scratch space shared by all levels; both stay empty when the spectral setting is off.
    std::vector<double> re;
    std::vector<double> im;
    if (settings.spectral) {
        const int64_t length = MipmapTransformLength(settings.waveLength);
        if (!TryResizeDoubles(re, length) || !TryResizeDoubles(im, length))
            return;
    }
    std::vector<MemBlock*> blocks;
    try {
        // Reserving the full count here means the push_back calls below do not reallocate the
        // list.
        blocks.reserve(static_cast<size_t>(levels) * static_cast<size_t>(waves));
    } catch (const std::bad_alloc&) {
        return;
    }
    const std::span<const float> firstWaves(source->GetFloats(), static_cast<size_t>(levelFloats));
    for (int32_t j = 0; j < levels; ++j) {
        const std::span<float> level(buffer.GetFloats() + j * levelFloats, static_cast<size_t>(levelFloats));
        // Every level is computed from the source waves, not from the level before it.
        BuildMipmapLevel(firstWaves, level, j, settings, re, im);
        // With 2 waves of 2048 floats a level takes 4096. Wave 1 of level 3 is then entry 3 × 2 +
        // 1 = 7 and starts at float 3 × 4096 + 2048 = 14336.
        for (int32_t i = 0; i < waves; ++i)
            blocks.push_back(new MemBlock(level.data() + static_cast<int64_t>(i) * settings.waveLength, waveBytes, 0));
    }
    m_levels = std::move(blocks);
    m_levelBuffer = std::move(buffer);
    m_source = source;
    m_source->AddUser(this);
}

void CInstMemToMipmap::LeaveSource() {
    if (m_source)
        m_source->RemoveUser(this);
    m_source = nullptr;
}
