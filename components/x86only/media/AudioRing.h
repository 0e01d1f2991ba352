// The receive ring of the media audio input: one producer (libvlc's audio
// callback) and one consumer (the block preparation on the audio thread).
// The producer only writes frames and publishes its position; the consumer
// only reads and publishes its own. Positions are acquire/release atomics, so
// a frame is never read while it is written. Only the reader re-centres.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class AudioRing {
public:
    // Frames per channel; neither side may run meanwhile.
    void Resize(int32_t frames);
    int32_t Length() const { return m_length; }
    // Forgets every frame; neither side may run meanwhile.
    void Clear();

    // Producer: n frames of interleaved int16 samples, one or two channels
    // used (a mono frame goes to both sides). Frames beyond the free room are
    // dropped. Returns the frames stored.
    int32_t Write(const int16_t* samples, int32_t channels, int32_t frames);

    // Consumer: n frames into left and right. The ring starts to play once
    // half of it is filled and plays silence after it runs dry until it is
    // half filled again; more than three quarters filled skips the oldest
    // frames back to half, which bounds the latency.
    void Read(float* left, float* right, int32_t frames);

    int32_t Filled() const;

private:
    int32_t m_length = 0;
    std::vector<float> m_frames;  // left 0..L-1, then right 0..L-1
    std::atomic<int32_t> m_write{0};
    std::atomic<int32_t> m_read{0};
    bool m_playing = false;  // the consumer's own
};
