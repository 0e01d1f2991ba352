/*
 * Turns board commands into hexadecimal record text and replies back into values. An outgoing
 * record is a two-byte head plus byte or word arguments; records are joined, then cut for HID or
 * given an end mark for serial. Incoming serial chunks go through SerialFramer's Append and then
 * Take, ReadReplies splits the message into replies, and DecodeClawData interprets a claw reply's
 * type and data. Only the framer keeps state between calls.
 */
#include "components/hardware/BoardProtocol.h"

#include <cmath>
#include <cstdio>

#include "platform/crt/HexText.h"
#include "platform/crt/Parse.h"
#include "platform/win/Diagnostics.h"

namespace board {

namespace {

CString Head(char letter) {
    const char record[] = {'#', letter};
    return CString(BytesToHexText(std::string_view(record, 2), HexCase::Upper));
}

// The reader's cursor: digits are taken only while the text has them.
class Cursor {
public:
    explicit Cursor(std::string_view text) : m_text(text) {}
    bool AtEnd() const { return m_at >= m_text.size(); }
    // The position stops at the end of the text, so a short tail is returned as it is: with one
    // digit left, Take(2) gives that digit, and the next call gives an empty view.
    std::string_view Take(size_t digits) {
        const std::string_view part = m_at < m_text.size() ? m_text.substr(m_at, digits) : std::string_view();
        m_at = m_at + digits < m_text.size() ? m_at + digits : m_text.size();
        return part;
    }
    int32_t Byte() { return HexToInt(Take(2)); }
    int32_t Word() { return HexToInt(Take(4)); }

private:
    std::string_view m_text;
    size_t m_at = 0;
};

}  // namespace

CString ByteHex(int32_t value) {
    std::string text;
    AppendHexByte(text, static_cast<uint8_t>(value), HexCase::Upper);
    return CString(std::move(text));
}

// The value is not masked: 65536 gives "10000", a fifth digit that shifts whatever follows in the
// message. The four-digit layout holds for 0 to 65535.
CString WordHex(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%04X", static_cast<unsigned>(value));
    return CString(text);
}

CString TextHex(const CString& text) { return CString(BytesToHexText(text.View(), HexCase::Upper)); }

int32_t HexToInt(std::string_view text) { return static_cast<int32_t>(CrtScanHex32(text).value_or(0)); }

int DataByteCount(int32_t type) {
    static constexpr int kCounts[] = {0, 0, 2, 0, 4, 4, 0, 3, 1, 2, 6, 4, 2, 0};
    return type >= 0 && type < static_cast<int32_t>(std::size(kCounts)) ? kCounts[type] : 0;
}

CString VersionRecord() { return Head('V'); }
CString ResetRecord() { return Head('R'); }
CString RevisionRecord() { return Head('H'); }
CString DigitalOutputRecord(int32_t mask) { return Head('L') + ByteHex(mask); }
CString CommonValueRecord(int32_t value) { return Head('P') + WordHex(value); }
CString ChannelRecord(int32_t channel, int32_t value) { return Head('S') + ByteHex(channel) + WordHex(value); }

// With four-digit values this is 44 bytes, 4 for the common record and 8 x 5 for the channels,
// which fits one HID report.
CString ChannelMessage(int32_t common, const std::array<int32_t, 8>& channels) {
    CString message = CommonValueRecord(common);
    for (int channel = 0; channel < 8; ++channel)
        message += ChannelRecord(channel, channels[channel]);
    return message;
}

CString AnnounceRecord(int32_t claw, int32_t type) { return Head('X') + ByteHex(claw) + ByteHex(type); }

CString ClawRecord(int32_t claw, int32_t type, const CString& bytes) {
    return Head('C') + ByteHex(claw) + ByteHex(type) + bytes;
}

// Two digits make a byte, so the cut comes after 128 digits and may fall inside a record.
CString HidMessage(const CString& message) { return message.Left(2 * kHidMessageBytes); }

CString SerialMessage(const CString& message) { return message + kSerialEnd; }

std::vector<Reply> ReadReplies(const CString& message) {
    std::vector<Reply> replies;
    Cursor cursor(message.View());
    while (!cursor.AtEnd()) {
        if (cursor.Byte() != '#')
            continue;
        Reply reply;
        reply.letter = static_cast<char>(cursor.Byte());
        switch (reply.letter) {
            case 'B':
            case 'D':
            case 'H':
                reply.values[0] = cursor.Byte();
                break;
            case 'A':
                for (int32_t& value : reply.values)
                    value = cursor.Word();
                break;
            case 'C':
                reply.values[0] = cursor.Byte();
                reply.values[1] = cursor.Byte();
                // The type just read sets how much is taken: type 7 has 3 data bytes, so 6 digits.
                // A type with a count of 0 takes none.
                reply.data = CString(cursor.Take(2 * static_cast<size_t>(DataByteCount(reply.values[1]))));
                break;
            case 'Z':
                reply.values[0] = cursor.Byte();
                reply.data = CString(cursor.Take(2));
                break;
            case 'V':
                // All five bytes are consumed though three are kept; otherwise the last two would
                // be scanned as possible record starts.
                for (int i = 0; i < 5; ++i) {
                    const int32_t value = cursor.Byte();
                    if (i < 3)
                        reply.values[i] = value;
                }
                break;
            default:
                // This continues the while loop, so a record with an unknown letter is not stored
                // and the bytes after it are searched for the next "#".
                continue;
        }
        replies.push_back(std::move(reply));
    }
    return replies;
}

// Adding 1 keeps the logarithm defined at 0: raw 0 gives 0, and raw 99 gives 0.4.
float ProximityValue(int32_t raw) {
    return static_cast<float>(0.2 * std::log10(static_cast<double>(raw) + 1.0));
}

// There are 128 steps below the centre and 127 above it, hence two divisors: 64 gives -0.5, and
// 255 gives exactly 1.
float AccelerationAxis(int32_t byte) {
    return byte <= 128 ? static_cast<float>(byte - 128) / 128.0f : static_cast<float>(byte - 128) / 127.0f;
}

// Flipping the top bit moves the centre to 0: 0x8001 gives 1 and 0xFFFF gives 32767. Subtracting
// 65535 makes 0x0000 give -32767, and 0x7FFF gives 0 just as 0x8000 does.
int32_t GyroAxis(int32_t word) {
    const int32_t value = (word ^ 0x8000) & 0xFFFF;
    return value > 32767 ? value - 65535 : value;
}

float SegwayValue(int32_t word) { return static_cast<float>(GyroAxis(word)) * 0.001f; }

float TemperatureValue(int32_t word) { return static_cast<float>(word) * 0.01f; }

ClawReading DecodeClawData(int32_t type, const CString& data) {
    // Minimum digits by type, not simply twice DataByteCount: type 4 carries 4 bytes, but only its
    // first word is decoded, so 4 digits are enough.
    static constexpr int kDigits[] = {0, 0, 4, 0, 4, 8, 0, 6, 2, 4, 12, 8, 4, 0};
    ClawReading reading;
    const std::string_view digits = data.View();
    // The range test must precede the table lookup. The length test keeps the offsets below inside
    // the text, including those counted back from its end.
    if (type < 0 || type >= static_cast<int32_t>(std::size(kDigits)) || kDigits[type] == 0 ||
        digits.size() < static_cast<size_t>(kDigits[type]))
        return reading;
    const auto byte = [&](size_t at) { return HexToInt(digits.substr(at, 2)); };
    const auto word = [&](size_t at) { return HexToInt(digits.substr(at, 4)); };
    reading.valid = true;
    switch (type) {
        case 2: {
            const int32_t first = byte(0);
            reading.flags[0] = (first & 1) != 0;
            reading.flags[1] = (first & 2) != 0;
            reading.numbers[0] = byte(digits.size() - 2);
            break;
        }
        case 4:
            reading.numbers[0] = word(0);
            reading.values[0] = ProximityValue(reading.numbers[0]);
            break;
        case 5:
            // The last word comes first: "07D00BB8" gives values[0] = 30 from 0x0BB8 and values[1]
            // = 20 from 0x07D0.
            reading.values[0] = TemperatureValue(word(digits.size() - 4));
            reading.values[1] = TemperatureValue(word(0));
            break;
        case 7:
            for (size_t axis = 0; axis < 3; ++axis) {
                reading.numbers[axis] = byte(2 * axis);
                reading.values[axis] = AccelerationAxis(reading.numbers[axis]);
            }
            break;
        case 8:
            for (int bit = 0; bit < 3; ++bit)
                reading.flags[bit] = ((byte(0) >> bit) & 1) != 0;
            break;
        case 9:
            reading.numbers[0] = word(0);
            break;
        case 10:
            for (size_t axis = 0; axis < 3; ++axis)
                reading.numbers[axis] = GyroAxis(word(4 * axis));
            break;
        case 11:
            // These eight digits stay as text and are not converted to a number.
            reading.text = CString(digits.substr(0, 8));
            break;
        case 12:
            reading.values[0] = SegwayValue(word(0));
            break;
        default:
            break;
    }
    return reading;
}

void SerialFramer::Append(const CString& chunk) {
    std::string_view digits = chunk.View();
    // A zero byte right after an end mark closes the message on the wire; it
    // belongs to no message.
    if (m_buffer.ends_with(kSerialEnd) && digits.starts_with("00"))
        digits.remove_prefix(2);
    m_buffer += digits;
    // Tested after appending, so a buffer over the limit survives if this chunk completes it. A
    // drop loses the newest chunk too, and the rest of that message then starts the empty buffer.
    if (m_buffer.size() > static_cast<size_t>(kSerialBufferLimit) && !m_buffer.ends_with(kSerialEnd)) {
        m_buffer.clear();
        ++m_drops;
        OutputDebugStringA("Board serial buffer passed its limit without an end mark: dropped\n");
    }
}

bool SerialFramer::Take(CString& message) {
    // Only the end of the buffer is tested: two messages received together come out as one, and
    // ReadReplies passes over the inner end mark as an unknown letter.
    if (!m_buffer.ends_with(kSerialEnd))
        return false;
    // The 4 is the length of kSerialEnd; the two must change together.
    m_buffer.resize(m_buffer.size() - 4);
    message = CString(std::move(m_buffer));
    // A moved-from string has unspecified contents, so it is cleared before the next Append.
    m_buffer.clear();
    return true;
}

}  // namespace board
