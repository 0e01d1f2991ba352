// The link to one Emacsys I/O module: a HID device that speaks short ASCII
// requests and replies in 65-byte reports. The link finds and opens the
// module, keeps a reader thread on it that applies every reply to its fields,
// formats the requests, and arbitrates so that one request is outstanding at
// a time, with time-outs counted in its callers' steps. Components call it on
// the GUI thread only; the reader only writes reply fields (atomics, and the
// two received texts under a lock).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "platform/hid/HidTransport.h"
#include "platform/win/OwnedThread.h"
#include "platform/mfc/String.h"

class EmacsysDevice {
public:
    // The hardware id the module is found by, compared without case.
    static constexpr std::string_view kHardwareIdPattern = "Vid_04d8&Pid_fd37&rev_1000";
    static constexpr int kReadWaitMilliseconds = 50;
    static constexpr int kMessagePartCharacters = 40;
    static constexpr int kMaxMessageParts = 4;
    static constexpr int kChunkCharacters = 50;
    static constexpr int kMaxMessageCharacters = 160;

    enum Kind { kIo = 1,
                kStatus = 2,
                kSignal = 3,
                kSending = 4,
                kReceiving = 5 };

    explicit EmacsysDevice(HidTransport& transport = GetHidTransport());
    ~EmacsysDevice();
    EmacsysDevice(const EmacsysDevice&) = delete;
    EmacsysDevice& operator=(const EmacsysDevice&) = delete;

    // Opens the first module found, starts the reader and announces itself.
    bool Open();
    // True when a device's hardware id contains the pattern (the first such
    // device, whether or not it then opened).
    bool FindAndOpen(std::string_view pattern);
    // Stops and joins the reader and closes the device.
    void Close();

    // 1 when a request of that kind may be sent now, else 0 (and the wait is
    // counted: stalled requests are dropped, stalled phases time out).
    int BeginTransaction(int kind);

    bool SendOutputs(uint16_t mask);
    bool RequestSignal();
    bool RequestStatus();
    bool PrepareSend();
    bool FinishSend();
    bool RequestSender();
    bool RequestMessagePart();
    bool ClearMessage();
    void BeginReceive();
    bool BeginSend(const CString& number, const CString& text);
    bool SendNumber(const CString& number);
    bool SendNextChunk();
    bool SendTextChunk(const CString& text);

    // One bounded read and its reply applied: bytes read, 0 when nothing came,
    // -1 when the read failed (read failed is then set).
    int ReadReport();
    // A whole report from the module (byte 0 the report id) applied to the
    // fields. Nothing outside the 65 bytes is read.
    void ApplyReply(std::span<const uint8_t, kHidReportSize> report);

    bool IsConnected() const { return m_connected; }
    bool HasReadFailed() const { return m_readFailed; }
    int32_t GetSignal() const { return m_signal; }
    bool IsRegistered() const { return m_registered; }
    int32_t GetStatusNumber() const { return m_statusNumber; }
    bool IsMessageWaiting() const { return m_messageWaiting; }
    int32_t GetSendPhase() const { return m_sendPhase; }
    void SetSendPhase(int32_t phase) { m_sendPhase = phase; }
    int32_t GetReceivePhase() const { return m_receivePhase; }
    void SetReceivePhase(int32_t phase) { m_receivePhase = phase; }
    bool IsStatusPending() const { return m_statusPending; }
    bool IsSignalPending() const { return m_signalPending; }
    bool IsIoPending() const { return m_ioPending; }
    int32_t GetWaitCount() const { return m_waitCount; }
    int32_t GetMessagePartIndex() const { return m_partIndex; }
    int32_t GetTextChunkIndex() const { return m_chunkIndex; }
    // Input 1 to 16, analog value 1 to 8; false and 0 outside.
    bool GetInput(int number) const;
    uint16_t GetAnalog(int number) const;
    CString GetReceivedMessage() const;
    CString GetSenderNumber() const;
    bool HasTextToSend() const { return !m_textToSend.IsEmpty(); }

private:
    bool SendRequest(std::string_view bytes);
    void ReaderLoop();

    HidTransport& m_transport;
    OwnedThread m_reader;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<HidConnection> m_connection;
    std::mutex m_writeLock;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_readFailed{false};
    std::atomic<int32_t> m_signal{99};
    std::atomic<bool> m_registered{false};
    std::atomic<int32_t> m_statusNumber{0};
    std::atomic<bool> m_messageWaiting{false};
    std::atomic<int32_t> m_partIndex{0};
    std::atomic<int32_t> m_chunkIndex{0};
    mutable std::mutex m_textLock;
    CString m_receivedMessage;
    CString m_senderNumber;
    CString m_textToSend;
    std::atomic<int32_t> m_sendPhase{0};
    std::atomic<int32_t> m_receivePhase{0};
    std::atomic<bool> m_statusPending{false};
    std::atomic<bool> m_signalPending{false};
    std::atomic<bool> m_ioPending{false};
    int32_t m_waitCount = 0;
    std::array<std::atomic<bool>, 16> m_inputs{};
    std::array<std::atomic<uint16_t>, 8> m_analogs{};
    int32_t m_currentKind = 0;
};

// The connected modules of the process, in order of connection; a module's
// number is its place plus one. A link is in it at most once, and a link that
// leaves it is never looked up again: users ask for the link by number each
// time, on the GUI thread.
class EmacsysModuleList {
public:
    // Appends the link unless it is already listed; returns its number.
    static int Append(EmacsysDevice* link);
    // Removes every entry of the link; later modules move down one number.
    static void Remove(EmacsysDevice* link);
    // The link of a module number, or null.
    static EmacsysDevice* Find(int number);
    static int Count();
};
