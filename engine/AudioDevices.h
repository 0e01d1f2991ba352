// The process-wide state of the audio devices: which device streams, and the
// ASIO components that the device's blocks feed and render. Written under the
// global stream lock; the device thread reads them once it holds the lock.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class CInstStreamAsioIn;
class CInstStreamAsioOut;

constexpr int32_t kAudioDeviceStopped = 0;
constexpr int32_t kAudioDeviceDirectSound = 1;
constexpr int32_t kAudioDeviceAsio = 2;

extern std::atomic<int32_t> AudioDeviceState;
extern std::atomic<CInstStreamAsioIn*> CurrentAsioInput;
extern std::atomic<CInstStreamAsioOut*> CurrentAsioOutput;

// Every device block gets an index; the blocks that found the stream lock
// busy (and played silence) are counted and their first indexes kept.
class DeviceBlockLog {
public:
    static constexpr size_t kKeptIndexes = 65536;

    int64_t NextBlock() { return m_blocks.fetch_add(1, std::memory_order_relaxed); }
    void NoteSkipped(int64_t block) {
        const size_t slot = m_skipped.fetch_add(1, std::memory_order_relaxed);
        if (slot < kKeptIndexes) m_indexes[slot].store(block, std::memory_order_relaxed);
    }
    int64_t GetBlockCount() const { return m_blocks.load(); }
    size_t GetSkippedCount() const { return m_skipped.load(); }
    // The kept indexes, at most kKeptIndexes.
    int64_t GetSkipped(size_t slot) const { return m_indexes[slot].load(std::memory_order_relaxed); }
    void Reset() {
        m_blocks = 0;
        m_skipped = 0;
    }

private:
    std::atomic<int64_t> m_blocks{0};
    std::atomic<size_t> m_skipped{0};
    std::array<std::atomic<int64_t>, kKeptIndexes> m_indexes{};
};

DeviceBlockLog& GetAsioBlockLog();
