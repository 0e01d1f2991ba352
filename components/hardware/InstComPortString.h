// CInstComPortString: a serial port for a schematic. It lists the ports,
// opens one on a connect thread, sets its line, and then exchanges text or
// hexadecimal data through an I/O thread, keeping a log of what it does. The
// board component uses it as its serial transport.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "components/hardware/ComPortText.h"
#include "components/hardware/InstIOComponentBase.h"
#include "platform/net/Socket.h"
#include "platform/win/OwnedThread.h"
#include "platform/serial/SerialPort.h"

struct ComPortShared;

// Behaves as the event-driven I/O base; the COM port is its only subclass.
class CInstComPortBase : public CInstIOComponentBase {
public:
    using CInstIOComponentBase::CInstIOComponentBase;
};

class CInstComPortString : public CInstComPortBase {
public:
    static constexpr short kPrimitiveId = 586;
    static constexpr size_t kSendQueueLimit = 1024;

    enum EventCode { kConnectResult = 0,
                     kReceived = 2,
                     kLog = 3,
                     kSent = 4,
                     kQueueTaken = 6,
                     kStaleConnectResult = 100 };

    CInstComPortString(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstComPortString() override;

    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    bool TriggerOnLink(int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override;
    void OnUnplug() override;
    void OnSyncEvent(SyncEvent* event) override;

    // The I/O thread's work: read what came and frame it; write one text.
    virtual void ReadBytes();
    virtual void WriteText(const CString& text);

    // What the board component calls.
    void Connect(int number);
    void Close();
    void ClearSendQueue();
    void QueueText(const CString& text);
    void ReadLogSwitch();
    void SetDefaultBaudRate(int rate) { m_defaultBaudRate = rate; }
    void SetNoTrailingZero(bool on) { m_noTrailingZero = on; }
    void SetHexMode(bool on) { m_hex = on; }
    // Every received byte is delivered as it comes, zero bytes too, whatever
    // the terminator input says: the board frames its messages itself.
    void KeepZeroBytes() { m_keepZeroBytes = true; }
    // The board takes every received message in place of output 1.
    void AttachBoard(std::function<void(const CString&)> receiver) { m_board = std::move(receiver); }
    bool IsOpen() const { return m_open; }
    bool IsConnecting() const { return m_connecting; }
    int GetPortNumber() const { return m_portNumber; }
    const CString& GetLastMessage() const { return m_lastMessage; }
    CString GetLog() const { return m_log.Text(); }
    int GetCharactersWaiting();

    // Connect thread, under the connection lock of the current attempt:
    // keeps the opened port.
    void AcceptConnectedPort(std::unique_ptr<SerialPort> port, int number);

    // Runs on each connect thread after its open and before it reports, with
    // the port number: tests hold an attempt there. Null for none.
    static void SetConnectSeam(std::function<void(int)> seam);

private:
    void ReadTerminator();
    void ConfigurePort();
    void StartIoThread();
    void StopIoThread();
    void IoLoop();
    void AddLog(const CString& text);
    void PostLog(const CString& text);
    void OnConnectResult(const CString& text);
    void OnStaleConnectResult(const CString& text);
    void OnReceived(const CString& text);
    void JoinConnectThreads();
    SerialLine ReadLine(uint32_t id);

    std::deque<CString> m_sendQueue;
    int m_portNumber = 0;
    bool m_open = false;
    std::atomic<bool> m_logOn{true};
    std::atomic<bool> m_hex{false};
    bool m_connecting = false;
    CString m_lastMessage;
    ComPortLog m_log;
    std::atomic<uint8_t> m_terminator{0};
    std::atomic<bool> m_terminatorOn{false};
    std::vector<int32_t> m_portList;
    std::atomic<bool> m_noTrailingZero{false};
    int m_charactersWaiting = 0;
    std::unique_ptr<SerialPort> m_port;
    std::mutex m_queueLock;
    std::shared_ptr<ComPortShared> m_shared;
    int m_defaultBaudRate = 9600;
    std::function<void(const CString&)> m_board;
    bool m_keepZeroBytes = false;

    // The I/O thread: it reads and writes through m_ioPort, which stays
    // valid until the thread is joined.
    OwnedThread m_ioThread;
    SerialPort* m_ioPort = nullptr;
    std::atomic<bool> m_stopIo{false};
    WakeSignal m_wake;
    ComPortFramer m_framer;
};
