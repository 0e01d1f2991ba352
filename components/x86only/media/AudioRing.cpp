/*
 * Moves stereo audio from one writing thread to one reading thread through a circular buffer of
 * floats, without a lock of its own. Write turns interleaved 16-bit samples into floats and
 * publishes its position only after the frames are in place. Read takes frames out, decides when
 * playing starts or pauses, and fills the rest with silence. Resize and Clear put both positions
 * and the playing flag back to the start.
 */
#include "components/x86only/media/AudioRing.h"

#include <algorithm>

void AudioRing::Resize(int32_t frames) {
    m_length = std::max(frames, 0);
    m_frames.assign(static_cast<size_t>(m_length) * 2, 0.0f);
    Clear();
}

void AudioRing::Clear() {
    std::fill(m_frames.begin(), m_frames.end(), 0.0f);
    m_write.store(0, std::memory_order_relaxed);
    m_read.store(0, std::memory_order_relaxed);
    m_playing = false;
}

int32_t AudioRing::Filled() const {
    if (m_length == 0)
        return 0;
    const int32_t write = m_write.load(std::memory_order_acquire);
    const int32_t read = m_read.load(std::memory_order_acquire);
    return (write - read + m_length) % m_length;
}

int32_t AudioRing::Write(const int16_t* samples, int32_t channels, int32_t frames) {
    if (m_length < 2 || samples == nullptr || channels < 1 || frames <= 0)
        return 0;
    const int32_t write = m_write.load(std::memory_order_relaxed);
    // Pairs with the release store at the end of Read, so a frame counted as free here has already
    // been copied out.
    const int32_t read = m_read.load(std::memory_order_acquire);
    // One frame stays free so that a full ring differs from an empty one.
    const int32_t room = m_length - 1 - (write - read + m_length) % m_length;
    const int32_t count = std::min(frames, room);
    const int32_t rightOffset = channels >= 2 ? 1 : 0;
    float* left = m_frames.data();
    float* right = left + m_length;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t frame = (write + i) % m_length;
        const size_t at = static_cast<size_t>(i) * static_cast<size_t>(channels);
        left[frame] = samples[at] / 32767.0f;
        right[frame] = samples[at + rightOffset] / 32767.0f;
    }
    m_write.store((write + count) % m_length, std::memory_order_release);
    return count;
}

void AudioRing::Read(float* left, float* right, int32_t frames) {
    if (frames <= 0)
        return;
    int32_t done = 0;
    if (m_length >= 2) {
        const int32_t write = m_write.load(std::memory_order_acquire);
        int32_t read = m_read.load(std::memory_order_relaxed);
        int32_t filled = (write - read + m_length) % m_length;
        // With 11025 frames the limit is 2756 * 3 = 8268. Above it, a write position of 1000 moves
        // the read position to (1000 - 5512 + 11025) % 11025 = 6513, which leaves 5512 frames.
        if (filled > m_length / 4 * 3) {
            read = (write - m_length / 2 + m_length) % m_length;
            filled = m_length / 2;
        }
        if (!m_playing && filled >= m_length / 2)
            m_playing = true;
        if (m_playing) {
            done = std::min(frames, filled);
            const float* ringLeft = m_frames.data();
            const float* ringRight = ringLeft + m_length;
            for (int32_t i = 0; i < done; ++i) {
                const int32_t frame = (read + i) % m_length;
                left[i] = ringLeft[frame];
                right[i] = ringRight[frame];
            }
            // Running dry stops playing, so the next calls give silence until half the ring has
            // filled again.
            if (done < frames)
                m_playing = false;
            read = (read + done) % m_length;
        }
        m_read.store(read, std::memory_order_release);
    }
    std::fill(left + done, left + frames, 0.0f);
    std::fill(right + done, right + frames, 0.0f);
}
