/*
 * Answers the requests written to a fake HID module from state that a test sets. OnReport forwards
 * each report to Answer, which records the request name, fills a 64-byte reply according to that
 * name and queues it. An outgoing message builds up over several requests: KT starts it in
 * m_sending, each KM adds a piece, and KS moves it to the sent list. Requests, settings and the
 * pending message are all handled under m_lock, which is released before the reply is queued.
 */
#include "emacsys_model.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr size_t kPayload = 64;

// Report byte k (after the report id) is payload byte k - 1.
struct Reply {
    std::array<unsigned char, kPayload> bytes{};
    // Valid for 1 to 64; 0 would wrap the index.
    unsigned char& At(size_t reportByte) { return bytes[reportByte - 1]; }
    void Text(size_t reportByte, std::string_view text) {
        // Text running past the last payload byte is cut off, so long answers cannot overrun the
        // array.
        for (size_t i = 0; i < text.size() && reportByte + i - 1 < kPayload; ++i)
            At(reportByte + i) = static_cast<unsigned char>(text[i]);
    }
};

}  // namespace

EmacsysModel::EmacsysModel(TkFakeHidControl& control, unsigned short release) : m_control(control) {
    m_device = control.addDevice(0x04d8, 0xfd37, release, L"Emacsys I/O", L"Emacsys", 1);
    control.setModel(m_device, &EmacsysModel::OnReport, this);
}

EmacsysModel::~EmacsysModel() { m_control.setModel(m_device, nullptr, nullptr); }

// Takes m_lock itself, so a caller already holding Lock() would deadlock on the non-recursive
// mutex.
int EmacsysModel::Count(const std::string& request) {
    std::lock_guard lock(m_lock);
    return static_cast<int>(std::count(requests.begin(), requests.end(), request));
}

void EmacsysModel::OnReport(void* context, int, const unsigned char* report, size_t length) {
    static_cast<EmacsysModel*>(context)->Answer(report, length);
}

void EmacsysModel::Answer(const unsigned char* report, size_t length) {
    // A name takes up to two bytes after the report id; anything shorter is neither recorded nor
    // answered.
    if (length < 3)
        return;
    // report[0] is the report id; the request starts at byte 1.
    const std::string name = report[1] == 'S' ? "S" : std::string{char(report[1]), char(report[2])};
    // Reads a text field up to its zero byte or the end of the report, whichever comes first.
    const auto text = [&](size_t from) {
        std::string value;
        for (size_t i = from; i < length && report[i] != 0; ++i)
            value.push_back(static_cast<char>(report[i]));
        return value;
    };
    Reply reply;
    {
        std::lock_guard lock(m_lock);
        requests.push_back(name);
        // Checked after the name is stored, so Count also sees requests that get no answer.
        if (ignored.count(name) != 0)
            return;
        reply.At(1) = failing.count(name) != 0 ? 'E' : 'R';
        reply.At(2) = static_cast<unsigned char>(name[0]);
        reply.At(3) = name.size() > 1 ? static_cast<unsigned char>(name[1]) : 0;
        // The first report byte after the reply's fields, which each branch moves on; the noZero
        // fill begins here.
        size_t end = 4;
        // A failing request gets only 'E' and its name back, and changes none of the state below.
        if (reply.At(1) == 'R') {
            if (name == "BB") {
                // Low byte first: bytes 0x01, 0x02 give 0x0201.
                outputs = static_cast<uint16_t>(report[3] | (report[4] << 8));
                for (int bit = 0; bit < 8; ++bit) {
                    // Byte 4 carries inputs 8 to 15 and byte 5 inputs 0 to 7, so input 9 is bit 1
                    // of byte 4.
                    reply.At(4) |= static_cast<unsigned char>(inputs[static_cast<size_t>(8 + bit)] << bit);
                    reply.At(5) |= static_cast<unsigned char>(inputs[static_cast<size_t>(bit)] << bit);
                }
                for (size_t j = 0; j < analogs.size(); ++j) {
                    // High byte first, unlike the outputs; the last of the eight values fills
                    // bytes 22 and 23, hence the end at 24.
                    reply.At(8 + 2 * j) = static_cast<unsigned char>(analogs[j] >> 8);
                    reply.At(9 + 2 * j) = static_cast<unsigned char>(analogs[j] & 0xFF);
                }
                end = 24;
            } else if (name == "KA") {
                const std::string digits = std::to_string(signal);
                reply.Text(4, digits);
                end = 4 + digits.size();
            } else if (name == "KB") {
                reply.At(4) = registered ? '1' : '0';
                reply.Text(10, std::to_string(status));
                reply.At(11) = ',';
                reply.At(12) = messageWaiting ? '1' : '0';
                end = 13;
            } else if (name == "KC") {
                messageWaiting = false;
                message.clear();
                sender.clear();
            } else if (name == "KN") {
                // "KN<offset>,<count>,"
                const std::string request = text(3);
                const int offset = std::atoi(request.c_str());
                // At most 40 characters a request: with a 50-character message, offset 40 gives
                // the last 10, and offset 50 or more an empty part.
                std::string part = offset < static_cast<int>(message.size()) ? message.substr(offset, 40) : "";
                std::string answer = std::to_string(offset) + ",40," + part;
                if (longPart)
                    answer = std::to_string(offset) + ",40," + std::string(kPayload, 'n');
                reply.Text(4, answer);
                // Capped at 65, one past the last byte, so that a full reply leaves nothing to
                // fill.
                end = std::min(kPayload + 1, 4 + answer.size());
            } else if (name == "KP") {
                reply.Text(4, sender);
                end = 4 + sender.size();
            } else if (name == "KT") {
                // Replaces any message begun but not yet finished by KS.
                m_sending = Sent{text(3), "", {}};
            } else if (name == "KM") {
                // "KM<offset>,<count>,<count bytes>"
                std::string_view request(reinterpret_cast<const char*>(report + 3), length - 3);
                const size_t first = request.find(',');
                const size_t second = request.find(',', first + 1);
                const int offset = std::atoi(std::string(request.substr(0, first)).c_str());
                const int count = std::atoi(std::string(request.substr(first + 1, second - first - 1)).c_str());
                // Cut by count and not by a zero byte, since the data may itself contain commas or
                // zeros: "0,5,hello" gives "hello".
                std::string chunk(request.substr(second + 1, static_cast<size_t>(count)));
                m_sending.chunks.emplace_back(offset, count);
                const size_t zero = chunk.find('\0');
                // The text stops at the first zero, while chunks keeps the count as requested.
                m_sending.text += chunk.substr(0, zero);
            } else if (name == "KS") {
                sent.push_back(m_sending);
                m_sending = Sent{};
            }
        }
        if (noZero) {
            for (size_t i = end; i <= kPayload; ++i)
                reply.At(i) = 'x';
        }
    }
    m_control.queueInput(m_device, reply.bytes.data(), reply.bytes.size());
}
