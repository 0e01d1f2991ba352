/*
 * Samples are copied out of a block into lists that the components own, so pulls read the last
 * result and never touch the block. The first component copies a clamped range when its trigger
 * pin fires. The second walks the frames once and writes the extremes of each bucket into four
 * lists of equal length. Both clear their lists before pulling the block, so a missing block
 * leaves them empty, and both fire their outputs only after lists and count are set.
 */
#include "components/values/InstMemToFloatArrays.h"

#include <algorithm>
#include <cmath>

#include "components/values/FloatLists.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/MemBlock.h"

namespace {

namespace floats {
enum MemToFloatArraysPin : int {
    kBlockPin = 0,
    kOffsetPin = 1,
    kCountPin = 2,
    kTriggerPin = 3,
};
}  // namespace floats

namespace envelope {
enum MemToFloatArraysPin : int {
    kBlockPin = 0,
    kFramesPerPointPin = 1,
};
constexpr int kPointsOutput = 4;
}  // namespace envelope

}  // namespace

// ---------------------------------------------------------------------------
// CInstMemToFloatArray

int32_t CInstMemToFloatArray::R2L_GetInt(uint32_t, int) {
    return m_count;
}

std::vector<float>* CInstMemToFloatArray::R2L_GetFloatArray(uint32_t, int) {
    // This is the member itself, not a copy: the next trigger changes the list behind the pointer.
    return &m_result;
}

void CInstMemToFloatArray::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != floats::kTriggerPin)
        return;
    m_result.clear();
    const MemBlock* block = m_inputs[floats::kBlockPin]->R2L_GetMem(id);
    const int32_t offset = std::max(m_inputs[floats::kOffsetPin]->GetInt(id), 0);
    int32_t count = m_inputs[floats::kCountPin]->GetInt(id);
    if (block) {
        const int32_t available = block->GetFloatCount();
        if (offset < available) {
            // A count below 1 means everything from the offset on. With 10 floats, offset 4 and
            // count 0, count becomes 10 and is then cut to 10 - 4 = 6. The cut also keeps a count
            // that is too large inside the block.
            if (count < 1)
                count = available;
            count = std::min(count, available - offset);
            const float* first = block->GetFloats() + offset;
            if (TryResizeFloats(m_result, count))
                std::copy(first, first + count, m_result.begin());
        }
    }
    // Taken from the list itself, so the count output agrees with the array whatever was asked
    // for.
    m_count = static_cast<int32_t>(m_result.size());
    m_outputs[0]->SendTrigger(NewTriggerId());
}

// ---------------------------------------------------------------------------
// CInstMemStereoToFloatArray

void CInstMemStereoToFloatArray::OnInputLinksChanged(int pin) {
    // A link change counts as a trigger at that pin, so the lists are recomputed at once, or
    // emptied when no block is found.
    L2R_TriggerId(NewTriggerId(), pin);
}

int32_t CInstMemStereoToFloatArray::R2L_GetInt(uint32_t, int pin) {
    return pin == envelope::kPointsOutput ? m_points : 0;
}

std::vector<float>* CInstMemStereoToFloatArray::R2L_GetFloatArray(uint32_t, int pin) {
    switch (pin) {
        case 0:
            return &m_leftMinimum;
        case 1:
            return &m_leftMaximum;
        case 2:
            return &m_rightMinimum;
        case 3:
            return &m_rightMaximum;
        default:
            return nullptr;
    }
}

// A block shorter than one frame gives empty lists; every output fires all
// the same.
void CInstMemStereoToFloatArray::L2R_TriggerId(uint32_t, int pin) {
    if (pin != envelope::kBlockPin && pin != envelope::kFramesPerPointPin)
        return;
    for (std::vector<float>* list : {&m_leftMinimum, &m_leftMaximum, &m_rightMinimum, &m_rightMaximum})
        list->clear();
    const MemBlock* block = m_inputs[envelope::kBlockPin]->R2L_GetMem(NewTriggerId());
    if (block) {
        const int32_t framesPerPoint = m_inputs[envelope::kFramesPerPointPin]->GetInt(NewTriggerId());
        const int32_t frames = block->GetFrameCount();
        // Both must be above 0, because Extract divides by the bucket size made from them.
        if (framesPerPoint > 0 && frames > 0)
            Extract(block->GetFloats(), frames, block->m_channels == 1, framesPerPoint);
    }
    m_points = static_cast<int32_t>(m_leftMinimum.size());
    for (int output = 0; output <= envelope::kPointsOutput; ++output)
        m_outputs[output]->SendTrigger(NewTriggerId());
}

void CInstMemStereoToFloatArray::Extract(const float* samples, int32_t frames, bool mono, int32_t framesPerPoint) {
    // A bucket longer than the block shrinks to the block, which gives a single point. For 10
    // frames at 4 per point the quotient is 2.5, so there are 3 points: frames 0-3, 4-7 and 8-9.
    const int32_t bucket = std::min(framesPerPoint, frames);
    // The point count as single precision gives it; a short count is made
    // up for below, where a bucket past the end grows the lists.
    const float quotient = static_cast<float>(frames) / static_cast<float>(bucket);
    const float whole = std::trunc(quotient);
    const auto points = static_cast<size_t>(whole) + (quotient - whole > 0.0f ? 1 : 0);
    for (std::vector<float>* list : {&m_leftMinimum, &m_leftMaximum, &m_rightMinimum, &m_rightMaximum})
        list->assign(points, 0.0f);
    const int stride = mono ? 1 : 2;
    float leftMinimum = 0;
    float leftMaximum = 0;
    float rightMinimum = 0;
    float rightMaximum = 0;
    for (int32_t i = 0; i < frames; ++i) {
        const float* frame = samples + static_cast<ptrdiff_t>(i) * stride;
        const float left = frame[0];
        // With a stride of 1 this reads the same sample as left, so a mono block fills the right
        // lists with the left values.
        const float right = frame[stride - 1];
        // Each bucket starts from its own first frame, not from 0: the samples 0.5 and 0.75 give a
        // minimum of 0.5.
        if (i % bucket == 0) {
            leftMinimum = leftMaximum = left;
            rightMinimum = rightMaximum = right;
        }
        if (left < leftMinimum)
            leftMinimum = left;
        if (left > leftMaximum)
            leftMaximum = left;
        if (right < rightMinimum)
            rightMinimum = right;
        if (right > rightMaximum)
            rightMaximum = right;
        // A point is written at the last frame of its bucket, or at the last frame of the block
        // when the final bucket is cut short.
        if (i % bucket != bucket - 1 && i != frames - 1)
            continue;
        const auto point = static_cast<size_t>(i / bucket);
        // With 16777217 frames and a bucket of 16777216, the frame count rounds to 16777216 as a
        // float, so one point is reserved. The last frame belongs to point 1, and all four lists
        // grow together to keep equal lengths.
        if (point >= m_leftMinimum.size()) {
            for (std::vector<float>* list : {&m_leftMinimum, &m_leftMaximum, &m_rightMinimum, &m_rightMaximum})
                list->resize(point + 1, 0.0f);
        }
        m_leftMinimum[point] = leftMinimum;
        m_leftMaximum[point] = leftMaximum;
        m_rightMinimum[point] = rightMinimum;
        m_rightMaximum[point] = rightMaximum;
    }
}
