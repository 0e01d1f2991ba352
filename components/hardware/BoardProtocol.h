// The board's record protocol as pure functions over hexadecimal text (two
// upper-case digits a byte): the record builders, the reply reader, the claw
// data decodings and the serial framer. A record is "#", a command letter and
// binary arguments; a message is records back to back. Replies come from a
// device and are not trusted: the reader never reads outside the text, and
// the framer's buffer is bounded.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mfc/String.h"

namespace board {

// One HID report carries this many message bytes; a longer message is cut.
constexpr int kHidMessageBytes = 64;
// The serial receive buffer's limit, in hexadecimal digits.
constexpr int kSerialBufferLimit = 65536;
// Claws 1 to 4 and the extension socket, 5.
constexpr int kClawCount = 5;
constexpr int kExtensionClaw = 5;

// Encodings.
CString ByteHex(int32_t value);        // two digits of the low byte
CString WordHex(int32_t value);        // at least four digits, high byte first
CString TextHex(const CString& text);  // each character as two digits
// A "%X" scan: leading blanks, a sign and "0x" allowed; 0 without a digit.
int32_t HexToInt(std::string_view text);
// Data bytes of a "C" reply for a device type (0 above 13 and below 0).
int DataByteCount(int32_t type);

// Commands.
CString VersionRecord();                                // "#V"
CString ResetRecord();                                  // "#R"
CString RevisionRecord();                               // "#H"
CString DigitalOutputRecord(int32_t mask);              // "#L" and the mask's low byte
CString CommonValueRecord(int32_t value);               // "#P" and a 16-bit value
CString ChannelRecord(int32_t channel, int32_t value);  // "#S" channel, value
// "#P" with the common value, then "#S" for channels 0 to 7.
CString ChannelMessage(int32_t common, const std::array<int32_t, 8>& channels);
CString AnnounceRecord(int32_t claw, int32_t type);  // "#X" claw, type
// "#C" claw, type and the device's bytes (already hexadecimal).
CString ClawRecord(int32_t claw, int32_t type, const CString& bytes);

// The text a HID report carries: the first 64 bytes of the message.
CString HidMessage(const CString& message);
// A serial message: the message followed by "#E".
CString SerialMessage(const CString& message);
constexpr const char* kSerialEnd = "2345";
constexpr const char* kDigitalOutputHead = "234C";
constexpr const char* kChannelHead = "2353";

// One record read from a reply message.
struct Reply {
    char letter = 0;
    // B, D, H: values[0]; A: values[0..4]; C: claw, type; Z: the first byte;
    // V: major, minor, claws supported.
    std::array<int32_t, 5> values{};
    // C: the claw's data bytes (as many digits as the message still held);
    // Z: the second byte's two digits.
    CString data;

    bool operator==(const Reply&) const = default;
};

// Every record of a reply message, in order. Bytes outside a record are
// skipped; a stray "#" starts a record; unknown letters have no arguments;
// arguments missing at the end read as 0.
std::vector<Reply> ReadReplies(const CString& message);

// What a claw's data gives, by device type: the decoding of each input
// module. Not valid when the data has fewer digits than the type needs (or
// the type has no decoding).
struct ClawReading {
    bool valid = false;
    std::array<bool, 3> flags{};
    std::array<int32_t, 3> numbers{};
    std::array<float, 3> values{};
    CString text;
};
ClawReading DecodeClawData(int32_t type, const CString& data);
// The single decodings, also checked against an independent model.
float ProximityValue(int32_t raw);     // 0.2 x log10(raw + 1)
float AccelerationAxis(int32_t byte);  // -1 at 0, 0 at 128, 1 at 255
int32_t GyroAxis(int32_t word);        // offset binary around 0x8000
float SegwayValue(int32_t word);       // offset binary, thousandths
float TemperatureValue(int32_t word);  // hundredths

// Collects serial chunks until the buffer ends with "#E" (a zero byte after
// the end mark is dropped: the board may close a message with one). A buffer that
// grows past the limit without it is dropped with one log line, so a peer
// that never ends a message cannot grow it without end.
class SerialFramer {
public:
    void Append(const CString& chunk);
    // The message before a final "#E", taking the buffer; false without one.
    bool Take(CString& message);
    void Clear() { m_buffer.clear(); }
    size_t Size() const { return m_buffer.size(); }
    int Drops() const { return m_drops; }

private:
    std::string m_buffer;
    int m_drops = 0;
};

}  // namespace board
