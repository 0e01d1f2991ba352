/*
 * Drives one HID module by request and reply. Request methods run on the caller's thread: they set
 * a pending flag or a phase and write one report. The reader thread receives the replies, and
 * ApplyReply clears the flag or moves the phase on, which the caller then polls. BeginTransaction
 * decides whether a new request may start and ages those that got no reply. m_writeLock covers
 * replacing the connection and writing to it, m_textLock covers the two received texts, and the
 * other reply fields are atomics. The module list at the end gives links their numbers.
 */
#include "components/hardware/EmacsysDevice.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

namespace {

// Byte 0 of a report is the report id, which leaves 64 of the 65 bytes for the request.
constexpr size_t kPayloadBytes = kHidReportSize - 1;
// Bytes 1 to 3 of a reply: 'R' or 'E' and the request's two letters.
constexpr size_t kTextStart = 4;

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The cast to unsigned char is required because std::tolower is undefined for negative char
    // values.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The decimal number at the start of bytes [from, to) of the report, as atoi
// reads it; digits beyond nine are ignored so it cannot overflow.
int32_t DecimalAt(std::span<const uint8_t, kHidReportSize> report, size_t from, size_t to) {
    // Without a leading digit the result is 0. Reading stops at the first non-digit, so "17,"
    // gives 17.
    int32_t value = 0;
    int digits = 0;
    for (size_t i = from; i < to && i < report.size() && std::isdigit(report[i]) != 0; ++i) {
        if (digits++ < 9)
            value = value * 10 + (report[i] - '0');
    }
    return value;
}

// The zero-ended text from byte 4: it ends at the first zero byte or at the
// report's end.
std::string_view TextFrom(std::span<const uint8_t, kHidReportSize> report) {
    const auto* begin = reinterpret_cast<const char*>(report.data() + kTextStart);
    const size_t room = report.size() - kTextStart;
    size_t length = 0;
    while (length < room && begin[length] != 0)
        ++length;
    return {begin, length};
}

struct ModuleList {
    std::mutex lock;
    std::vector<EmacsysDevice*> links;
};

ModuleList& Modules() {
    static ModuleList list;
    return list;
}

}  // namespace

EmacsysDevice::EmacsysDevice(HidTransport& transport) : m_transport(transport) {}

EmacsysDevice::~EmacsysDevice() { Close(); }

// FindAndOpen also returns true for a matching device that did not open, so m_connected is tested
// as well. The reader starts only once a connection exists, and m_stop is cleared first because
// Close leaves it set.
bool EmacsysDevice::Open() {
    if (FindAndOpen(kHardwareIdPattern) && m_connected) {
        if (!m_reader.IsStarted()) {
            m_stop = false;
            m_reader.Start([this] { ReaderLoop(); });
        }
        SendRequest("S");
    }
    return m_connected;
}

bool EmacsysDevice::FindAndOpen(std::string_view pattern) {
    const std::string wanted = Lower(pattern);
    for (const HidDeviceEntry& entry : m_transport.Enumerate()) {
        // Only the pattern is lowered here and find is case-sensitive, so a match relies on
        // HidHardwareId giving lower-case letters.
        if (HidHardwareId(entry.vendorId, entry.productId, entry.release).find(wanted) == std::string::npos)
            continue;
        std::unique_ptr<HidConnection> connection = m_transport.Open(entry.path);
        if (connection != nullptr) {
            std::lock_guard lock(m_writeLock);
            m_connection = std::move(connection);
            // Set after the connection is stored, so whoever sees m_connected true finds a
            // connection behind it.
            m_connected = true;
        }
        return true;
    }
    return false;
}

// The reader is joined before anything is reset: ReadReport uses m_connection without the lock,
// and a late reply would overwrite the cleared fields. Reads wait a bounded time, so the reader
// soon sees m_stop. This must not run on the reader thread, which cannot join itself. Inputs,
// analog values and the received texts keep their last values.
void EmacsysDevice::Close() {
    m_stop = true;
    m_reader.Join();
    {
        std::lock_guard lock(m_writeLock);
        m_connection.reset();
    }
    m_connected = false;
    m_readFailed = false;
    m_signal = 99;
    m_registered = false;
    m_statusNumber = 0;
    m_messageWaiting = false;
    m_partIndex = 0;
    m_chunkIndex = 0;
    m_sendPhase = 0;
    m_receivePhase = 0;
    m_statusPending = false;
    m_signalPending = false;
    m_ioPending = false;
    m_waitCount = 0;
}

// A request may start only when both phases are 0 and no flag is pending; kSignal and the kinds
// above it also need a registered module. Phases that ended in another value, such as -1, 3 or
// 1111, therefore block new transactions until they are set back to 0.
int EmacsysDevice::BeginTransaction(int kind) {
    const bool phasesIdle = m_sendPhase == 0 && m_receivePhase == 0;
    if (m_connected && phasesIdle && !m_statusPending && !m_signalPending && !m_ioPending &&
        (kind < kSignal || m_registered)) {
        m_waitCount = 0;
        m_currentKind = kind;
        return 1;
    }
    // Only refused calls of the kind granted last are counted, so other waiting kinds do not
    // shorten its time-out.
    if (m_connected && kind == m_currentKind) {
        ++m_waitCount;
        if (phasesIdle) {
            // An unanswered output request is dropped on the 11th refused call. That call still
            // returns 0, and the next one can be granted.
            if (m_ioPending && m_waitCount > 10)
                m_ioPending = false;
            else if (m_statusPending && m_waitCount > 5)
                m_statusPending = false;
            else if (m_signalPending && m_waitCount > 10)
                m_signalPending = false;
        } else if (m_waitCount > 100) {
            // From the 101st refused call a running phase becomes negative, which its owner can
            // tell from a finished one. Send time-outs give -2, unlike the -1 of an error reply.
            if (m_sendPhase > 0)
                m_sendPhase = -2;
            if (m_receivePhase > 0)
                m_receivePhase = -1;
        }
    }
    return 0;
}

// Builds a zero-filled report with the request from byte 1, so "KA" becomes 0, 'K', 'A' and zeros.
// Requests beyond 64 bytes are cut.
bool EmacsysDevice::SendRequest(std::string_view bytes) {
    std::array<uint8_t, kHidReportSize> report{};
    const size_t count = std::min(bytes.size(), kPayloadBytes);
    std::copy_n(bytes.begin(), count, report.begin() + 1);
    std::lock_guard lock(m_writeLock);
    if (m_connection == nullptr)
        return false;
    // The module answers every request; a lost write shows as a time-out.
    m_connection->Write(report);
    return true;
}

bool EmacsysDevice::SendOutputs(uint16_t mask) {
    // The reader cannot close the link itself, so the failure it recorded is acted on here. After
    // the close BeginTransaction refuses, and the call returns false.
    if (m_readFailed)
        Close();
    if (BeginTransaction(kIo) == 0)
        return false;
    // Set before the write: a quick reply could otherwise clear the flag before it was set and
    // leave it pending.
    m_ioPending = true;
    // The low byte goes first, so mask 0x0102 is sent as 0x02, 0x01. The view needs an explicit
    // length because either byte may be zero.
    const char request[] = {'B', 'B', static_cast<char>(mask & 0xFF), static_cast<char>(mask >> 8)};
    return SendRequest(std::string_view(request, sizeof request));
}

bool EmacsysDevice::RequestSignal() {
    if (!m_connected && !m_registered)
        return false;
    m_signalPending = true;
    return SendRequest("KA");
}

bool EmacsysDevice::RequestStatus() {
    if (!m_connected)
        return false;
    m_statusPending = true;
    return SendRequest("KB");
}

// Start of the send phases: 2 waits for the 'D' reply, which gives 3. SendNumber sets 4 and its
// reply 5, each text chunk sets 6 and its reply 5 again, and FinishSend sets 9999 and its reply
// 1111. An error reply sets -1.
bool EmacsysDevice::PrepareSend() {
    if (!m_connected)
        return false;
    m_sendPhase = 2;
    return SendRequest("KD");
}

bool EmacsysDevice::FinishSend() {
    if (!m_connected) {
        m_sendPhase = -1;
        return false;
    }
    m_sendPhase = 9999;
    return SendRequest("KS");
}

bool EmacsysDevice::RequestSender() {
    if (!m_connected) {
        m_receivePhase = -1;
        return false;
    }
    m_receivePhase = 4;
    return SendRequest("KP");
}

bool EmacsysDevice::RequestMessagePart() {
    if (!m_connected) {
        m_receivePhase = -1;
        return false;
    }
    m_receivePhase = 1;
    // The request names a character offset and a length: part 2 gives "KN80,40,". The clamp keeps
    // the offset at 120 or below.
    const int32_t part = std::min<int32_t>(m_partIndex, kMaxMessageParts - 1);
    const std::string request = "KN" + std::to_string(part * kMessagePartCharacters) + "," +
                                std::to_string(kMessagePartCharacters) + ",";
    return SendRequest(request);
}

bool EmacsysDevice::ClearMessage() {
    if (!m_connected)
        return false;
    return SendRequest("KC1");
}

// A phase above 0 means a receive is running or its result has not been reset yet, so the call
// does nothing. The text and the part index are cleared before the request, since replies append
// to the text and the index sets the offset.
void EmacsysDevice::BeginReceive() {
    if (m_receivePhase > 0)
        return;
    if (!m_connected) {
        m_receivePhase = -1;
        return;
    }
    {
        std::lock_guard lock(m_textLock);
        m_receivedMessage.Empty();
    }
    m_partIndex = 0;
    RequestMessagePart();
}

// The index and text must be in place before the number is sent, because the chunks that follow
// are cut from m_textToSend at offsets taken from m_chunkIndex.
bool EmacsysDevice::BeginSend(const CString& number, const CString& text) {
    m_chunkIndex = 0;
    m_textToSend = text;
    return SendNumber(number);
}

bool EmacsysDevice::SendNumber(const CString& number) {
    if (!m_connected || number.IsEmpty()) {
        m_sendPhase = -1;
        return false;
    }
    m_sendPhase = 4;
    // 'K', 'T', the number and its zero byte fill at most the 64 payload bytes.
    std::string request = "KT";
    request += number.View().substr(0, kPayloadBytes - 3);
    request.push_back('\0');
    return SendRequest(request);
}

// A copy is passed because SendTextChunk rewrites m_textToSend while it still holds a view of its
// argument.
bool EmacsysDevice::SendNextChunk() { return SendTextChunk(CString(m_textToSend)); }

bool EmacsysDevice::SendTextChunk(const CString& text) {
    if (!m_connected) {
        m_sendPhase = -1;
        return false;
    }
    m_sendPhase = 6;
    // A text of 120 characters goes out as 50, 50 and 20 plus the zero byte; the last request
    // begins "KM100,21,". The longest request, "KM100,50," with its 50 characters, takes 59 bytes
    // and so fits the payload.
    std::string_view all = text.View().substr(0, kMaxMessageCharacters);
    std::string chunk(all.substr(0, kChunkCharacters));
    size_t count = chunk.size();
    if (all.size() >= static_cast<size_t>(kChunkCharacters)) {
        m_textToSend = CString(all.substr(kChunkCharacters));
    } else {
        // The zero byte after a last short chunk goes with it.
        m_textToSend.Empty();
        chunk.push_back('\0');
        ++count;
    }
    // The offset comes from m_chunkIndex, which moves on only with the 'M' reply, so the next
    // chunk must wait for phase 5.
    const std::string request = "KM" + std::to_string(m_chunkIndex * kChunkCharacters) + "," +
                                std::to_string(count) + "," + chunk;
    return SendRequest(request);
}

int EmacsysDevice::ReadReport() {
    if (!m_connected || m_connection == nullptr)
        return 0;
    std::array<uint8_t, kHidReportSize> report{};
    // Data is read in behind byte 0, so ApplyReply finds the reply kind at index 1. Bytes that
    // were not received stay zero and end any text.
    const int read = m_connection->Read(std::span(report).subspan(1), kReadWaitMilliseconds);
    if (read < 0) {
        m_readFailed = true;
        return -1;
    }
    if (read > 0)
        ApplyReply(report);
    return read;
}

// Runs on the reader thread in normal use. 'R' replies store values and advance the state; 'E'
// replies release the flag or fail the phase. Other reports are ignored.
void EmacsysDevice::ApplyReply(std::span<const uint8_t, kHidReportSize> report) {
    const uint8_t kind = report[1];
    const uint8_t first = report[2];
    const uint8_t second = report[3];
    if (kind == 'R') {
        if (first == 'B' && second == 'B') {
            for (int bit = 0; bit < 8; ++bit) {
                // Byte 5 holds inputs 1 to 8 and byte 4 inputs 9 to 16, lowest bit first.
                // GetInput(9) thus returns bit 0 of byte 4.
                m_inputs[static_cast<size_t>(8 + bit)] = ((report[4] >> bit) & 1) != 0;
                m_inputs[static_cast<size_t>(bit)] = ((report[5] >> bit) & 1) != 0;
            }
            // Eight values lie in bytes 8 to 23, high byte first: 0x02, 0x10 gives 528.
            for (size_t j = 0; j < m_analogs.size(); ++j)
                m_analogs[j] = static_cast<uint16_t>((report[8 + 2 * j] << 8) | report[9 + 2 * j]);
            m_ioPending = false;
            return;
        }
        // A 'D' reply with a zero first letter is taken like "KD".
        if (first == 0 && second == 'D') {
            m_sendPhase = 3;
            return;
        }
        if (first != 'K')
            return;
        switch (second) {
            case 'A':
                // At most three digits, from bytes 4 to 6.
                m_signal = DecimalAt(report, kTextStart, kTextStart + 3);
                m_signalPending = false;
                break;
            case 'B':
                m_registered = report[4] == '1';
                m_statusNumber = DecimalAt(report, 10, report.size());
                m_messageWaiting = report[12] == '1';
                m_statusPending = false;
                break;
            case 'C':
                m_messageWaiting = false;
                // Back to idle, so BeginTransaction can grant requests again.
                m_receivePhase = 0;
                break;
            case 'D':
                m_sendPhase = 3;
                break;
            case 'M':
                // The index moves before the phase, so a caller that sees 5 computes the next
                // chunk's offset correctly.
                ++m_chunkIndex;
                m_sendPhase = 5;
                break;
            case 'T':
                m_sendPhase = 5;
                break;
            case 'S':
                m_sendPhase = 1111;
                break;
            case 'N': {
                // "a,b,part": the part follows the second comma.
                std::string_view text = TextFrom(report);
                std::string_view part;
                const size_t comma = text.find(',');
                if (comma != std::string_view::npos) {
                    const size_t second = text.find(',', comma + 1);
                    if (second != std::string_view::npos)
                        part = text.substr(second + 1, kMessagePartCharacters);
                }
                {
                    // Never more than the four parts a message has, whatever
                    // the module sends unasked.
                    std::lock_guard lock(m_textLock);
                    const auto limit = static_cast<size_t>(kMaxMessageCharacters);
                    const size_t room = limit - std::min(m_receivedMessage.View().size(), limit);
                    m_receivedMessage =
                        CString(std::string(m_receivedMessage.View()) + std::string(part.substr(0, room)));
                }
                // A part shorter than 40 characters ends the message. One of 90 characters comes
                // as 40, 40 and 10; one of 80 needs a third, empty part. The fourth part always
                // ends it.
                if (part.size() < static_cast<size_t>(kMessagePartCharacters) || m_partIndex >= kMaxMessageParts - 1) {
                    m_receivePhase = 3;
                } else {
                    // Raised before phase 2 is published, because the caller's next
                    // RequestMessagePart uses it.
                    ++m_partIndex;
                    m_receivePhase = 2;
                }
                break;
            }
            case 'P': {
                const std::string_view text = TextFrom(report);
                {
                    std::lock_guard lock(m_textLock);
                    m_senderNumber = CString(text);
                }
                // Published after the number is stored, so a caller seeing 1111 reads the new
                // sender.
                m_receivePhase = 1111;
                break;
            }
            default:
                break;
        }
        return;
    }
    if (kind != 'E')
        return;
    if (first == 'B' && second == 'B') {
        m_ioPending = false;
    } else if (first == 'K') {
        switch (second) {
            case 'A':
                m_signalPending = false;
                break;
            case 'B':
                m_statusPending = false;
                break;
            case 'D':
            case 'M':
            case 'S':
            case 'T':
                // An error in any sending step fails the whole send; the receiving steps below do
                // the same with their phase.
                m_sendPhase = -1;
                break;
            case 'C':
            case 'N':
            case 'P':
                m_receivePhase = -1;
                break;
            default:
                break;
        }
    }
}

bool EmacsysDevice::GetInput(int number) const {
    return number >= 1 && number <= 16 && m_inputs[static_cast<size_t>(number - 1)];
}

uint16_t EmacsysDevice::GetAnalog(int number) const {
    return number >= 1 && number <= 8 ? m_analogs[static_cast<size_t>(number - 1)].load() : 0;
}

CString EmacsysDevice::GetReceivedMessage() const {
    // The copy is made under the lock because the reader may replace the text at any moment.
    std::lock_guard lock(m_textLock);
    return m_receivedMessage;
}

CString EmacsysDevice::GetSenderNumber() const {
    std::lock_guard lock(m_textLock);
    return m_senderNumber;
}

void EmacsysDevice::ReaderLoop() {
    // A failed read ends the reader: the owner's next output update closes the link.
    while (!m_stop && ReadReport() >= 0) {
    }
}

int EmacsysModuleList::Append(EmacsysDevice* link) {
    // Search and insertion share one lock, so two callers cannot both add the same link.
    ModuleList& list = Modules();
    std::lock_guard lock(list.lock);
    const auto found = std::find(list.links.begin(), list.links.end(), link);
    if (found != list.links.end())
        return static_cast<int>(found - list.links.begin()) + 1;
    list.links.push_back(link);
    return static_cast<int>(list.links.size());
}

// A number returned by Append may change after this, so it should not be kept as a lasting
// identity.
void EmacsysModuleList::Remove(EmacsysDevice* link) {
    ModuleList& list = Modules();
    std::lock_guard lock(list.lock);
    std::erase(list.links, link);
}

EmacsysDevice* EmacsysModuleList::Find(int number) {
    ModuleList& list = Modules();
    std::lock_guard lock(list.lock);
    if (number < 1 || static_cast<size_t>(number) > list.links.size())
        return nullptr;
    // The list does not own the link and the lock ends here, so the link must stay alive while the
    // caller uses the pointer.
    return list.links[static_cast<size_t>(number - 1)];
}

int EmacsysModuleList::Count() {
    ModuleList& list = Modules();
    std::lock_guard lock(list.lock);
    return static_cast<int>(list.links.size());
}
