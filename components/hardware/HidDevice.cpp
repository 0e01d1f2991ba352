/*
 * Exchanges reports with a HID device as hexadecimal text. Enumerate lists the devices that open,
 * Open or Start takes a row of that list, and a worker thread then sends queued texts and stores
 * the latest received report. Only one write may be outstanding: m_awaitingReply is taken before a
 * write and released when a report arrives. A failed read only sets m_failed; the owner's thread
 * does the closing.
 */
#include "components/hardware/HidDevice.h"

#include <array>
#include <optional>

#include "platform/crt/HexText.h"
#include "platform/win/Diagnostics.h"

namespace {

constexpr size_t kMaxTextCharacters = 128;

}  // namespace

CString HidReportText(std::span<const uint8_t> report) {
    // Byte 0 is the report id and is not shown. The check also keeps subspan(1) valid for an empty
    // report.
    if (report.size() <= 1)
        return CString();
    return CString(BytesToHexText(report.subspan(1), HexCase::Upper));
}

// The result has the full report size whatever the text's length. "0A1B" puts 0x0A in byte 1 and
// 0x1B in byte 2; byte 0 and the rest stay zero.
std::vector<uint8_t> HidReportFromText(const CString& text) {
    std::vector<uint8_t> report(kHidReportSize, 0);
    std::string_view view = text.View();
    if (view.size() > kMaxTextCharacters)
        view = view.substr(0, kMaxTextCharacters);
    const std::vector<uint8_t> bytes =
        HexPairsToBytes(view, {HexPairRead::Scan, BadHexPair::Zero}, kHidReportSize - 1);
    for (size_t i = 0; i < bytes.size(); ++i)
        report[i + 1] = bytes[i];
    return report;
}

HidDevice::HidDevice(HidTransport& transport) : m_transport(transport) {}

HidDevice::~HidDevice() { Close(); }

void HidDevice::Enumerate(std::vector<CString>& products, std::vector<CString>& manufacturers,
                          std::vector<CString>& hardwareIds) {
    m_deviceList.clear();
    products.clear();
    manufacturers.clear();
    hardwareIds.clear();
    const std::vector<HidDeviceEntry> entries = m_transport.Enumerate();
    for (size_t i = 0; i < entries.size(); ++i) {
        const HidDeviceEntry& entry = entries[i];
        // Opening is only a test: the temporary connection is closed again at once.
        if (m_transport.Open(entry.path) == nullptr)
            continue;
        products.emplace_back(std::string_view(entry.product));
        manufacturers.emplace_back(std::string_view(entry.manufacturer));
        hardwareIds.emplace_back(std::string_view(HidHardwareId(entry.vendorId, entry.productId, entry.release)));
        // Maps the row shown to the place in the transport's list. If the second of three devices
        // does not open, the map is {0, 2} and row 1 means place 2.
        m_deviceList.push_back(static_cast<int32_t>(i));
    }
}

// Needs an earlier Enumerate, since otherwise no index is in range. True means that the place
// exists, not that the device opened; m_open tells that.
bool HidDevice::Open(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_deviceList.size())
        return false;
    // The recorded place is used as it is: a device plugged in or out since
    // the listing shifts the order, and another device may open.
    const std::vector<HidDeviceEntry> entries = m_transport.Enumerate();
    const auto place = static_cast<size_t>(m_deviceList[static_cast<size_t>(index)]);
    if (place >= entries.size())
        return false;
    if (m_connection != nullptr)
        return true;
    std::unique_ptr<HidConnection> connection = m_transport.Open(entries[place].path);
    if (connection != nullptr) {
        std::lock_guard lock(m_writeLock);
        m_connection = std::move(connection);
        m_open = true;
    }
    return true;
}

bool HidDevice::Start(int index) {
    if (!m_open)
        Open(index);
    if (m_open && !m_worker.IsStarted()) {
        m_stop = false;
        m_worker.Start([this] { WorkerLoop(); });
    }
    return m_open;
}

// The worker is joined first because it reads from m_connection without a lock. Texts still queued
// are discarded, so a reopened device does not receive them.
void HidDevice::Close() {
    m_stop = true;
    m_worker.Join();
    {
        std::lock_guard lock(m_writeLock);
        m_connection.reset();
    }
    m_open = false;
    m_failed = false;
    m_awaitingReply = false;
    {
        std::lock_guard lock(m_receivedLock);
        m_received.Empty();
    }
    std::lock_guard lock(m_queueLock);
    m_queue.clear();
}

void HidDevice::CloseIfFailed() {
    if (m_failed)
        Close();
}

bool HidDevice::Write(const CString& text) { return WriteReport(text, false); }

bool HidDevice::WriteReport(const CString& text, bool fromWorker) {
    if (m_failed) {
        // The worker cannot join itself: it leaves the close to the owner's tick.
        if (fromWorker)
            return false;
        Close();
    }
    if (!m_open)
        return false;
    // The exchange succeeds only if no reply was awaited, so when the owner and the worker write
    // at the same time just one gets through. The other gets false, and its text is not queued
    // here.
    bool awaiting = false;
    if (!m_awaitingReply.compare_exchange_strong(awaiting, true))
        return false;
    const std::vector<uint8_t> report = HidReportFromText(text);
    std::lock_guard lock(m_writeLock);
    return m_connection != nullptr && m_connection->Write(report) >= 0;
}

void HidDevice::QueueSend(const CString& text) {
    {
        std::lock_guard lock(m_queueLock);
        // When the queue is full the new text is dropped and the older ones keep their order.
        if (m_queue.size() < kQueueLimit) {
            m_queue.push_back(text);
            return;
        }
    }
    OutputDebugStringA("HID send queue full: text dropped\n");
}

// Every queued text that contains the fragment goes, not just exact matches; an empty fragment is
// found in all of them and empties the queue.
void HidDevice::RemoveQueued(const CString& fragment) {
    std::lock_guard lock(m_queueLock);
    std::erase_if(m_queue, [&](const CString& text) { return text.View().find(fragment.View()) != std::string_view::npos; });
}

CString HidDevice::GetReceived() {
    std::lock_guard lock(m_receivedLock);
    return m_received;
}

int32_t HidDevice::GetLoopCount() {
    std::lock_guard lock(m_counterLock);
    return m_loopCount;
}

size_t HidDevice::GetQueuedCount() {
    std::lock_guard lock(m_queueLock);
    return m_queue.size();
}

void HidDevice::WorkerLoop() {
    while (!m_stop) {
        // After a write the queue waits until the device has sent a report.
        if (!m_awaitingReply) {
            std::optional<CString> text;
            {
                // The text is moved out under the lock and written after it, so QueueSend does not
                // wait for the device.
                std::lock_guard lock(m_queueLock);
                if (!m_queue.empty()) {
                    text = std::move(m_queue.front());
                    m_queue.pop_front();
                }
            }
            if (text && !text->IsEmpty())
                WriteReport(*text, true);
        }
        if (!m_open)
            return;
        // A whole report behind the report id; the bytes the device did not
        // send stay zero.
        std::array<uint8_t, kHidReportSize> report{};
        const int read = m_connection->Read(std::span(report).subspan(1), kReadWaitMilliseconds);
        // A read that timed out is not counted, but it gives the loop a chance to see m_stop and
        // newly queued texts.
        if (read == 0)
            continue;
        if (read > 0) {
            // The count excludes the report id, hence the plus one: 3 bytes read pass on 4, and
            // HidReportText drops the first.
            const CString received = HidReportText(std::span(report).first(static_cast<size_t>(read) + 1));
            {
                std::lock_guard lock(m_receivedLock);
                m_received = received;
            }
            // Released after the text is stored, so the reply is readable before another write can
            // start.
            m_awaitingReply = false;
        } else {
            m_failed = true;
        }
        {
            std::lock_guard lock(m_counterLock);
            ++m_loopCount;
        }
        // A failed device reads no more: the owner's tick closes it.
        if (read < 0)
            return;
    }
}
