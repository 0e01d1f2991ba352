// A DMX512 universe sent through an FTDI USB adapter with libftdi1 (bound at
// run time). A sender thread of its own repeats the newest frame: a timed
// break and mark, the start code and 512 channel bytes, then a 30 ms pause.
// The GUI thread sets the channels; the sender takes them whole.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "platform/win/OwnedThread.h"

struct ftdi_context;

class DmxSender {
public:
    static constexpr size_t kChannels = 512;
    using Frame = std::array<uint8_t, kChannels>;

    DmxSender();
    ~DmxSender();
    DmxSender(const DmxSender&) = delete;
    DmxSender& operator=(const DmxSender&) = delete;

    // 1 when sending (also when already sending); 0 when no adapter with that
    // index opens; -1 reset, -2 baud rate, -3 line settings or -4 flow
    // control failed, the adapter closed again.
    int Open(int index);
    // Stops and joins the sender, then closes the adapter.
    void Close();
    bool IsRunning() const { return m_running; }

    // The frame the sender takes at its next break.
    void SetChannels(const Frame& channels);
    // Sends so far (tests).
    uint64_t Sequence() const;

    // Break and mark after break; DMX512 asks for at least 88 and 8 us.
    static constexpr long kBreakMicroseconds = 100;
    static constexpr long kMarkMicroseconds = 12;
    static constexpr int kPauseMilliseconds = 30;
    static constexpr int kSettleMilliseconds = 1000;

private:
    void Run();
    void CloseDevice();
    // Waits up to that long for a stop; true when stopped.
    bool WaitForStop(int milliseconds);

    ftdi_context* m_context = nullptr;
    OwnedThread m_thread;
    bool m_running = false;
    int m_stopFd = -1;

    mutable std::mutex m_frameLock;
    Frame m_frame{};
    uint64_t m_sequence = 0;
};
