// Framing of received bytes, send encoding and the capped log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/hardware/ComPortText.h"

namespace {

// Returns what one Feed call delivers, in order. Without a framer, a fresh one is used, so bytes
// left unfinished are lost on return; pass one to carry them into the next call.
std::vector<std::string> Frame(const std::string& bytes, ComPortFramer::Mode mode, ComPortFramer* framer = nullptr) {
    ComPortFramer own;
    ComPortFramer& used = framer != nullptr ? *framer : own;
    std::vector<std::string> messages;
    used.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), mode,
              [&](const CString& message) { messages.push_back(message.Bytes()); });
    return messages;
}

TEST(ComPortText, Framing) {
    using Messages = std::vector<std::string>;
    struct Case {
        std::string bytes;
        ComPortFramer::Mode mode;
        Messages expected;
    };
    // Explicit lengths keep the embedded zeros. With the second flag set a zero ends a message, so
    // "ab\0c" gives "ab" and c stays pending; with it clear, "ab" gives "a" and "b".
    const Case cases[] = {
        {std::string("ab\0c", 4), {false, true, 0}, Messages{"ab"}},
        {std::string("ab\0\0", 4), {false, true, 0}, Messages{"ab", ""}},
        {"ab", {false, false, 0}, Messages{"a", "b"}},
        {std::string("\n\0", 2), {true, true, 0}, Messages{"0A"}},
        {std::string("\n\xff", 2), {true, false, 0}, Messages{"0A", "FF"}},
        {std::string("\0", 1), {false, false, 0}, Messages{""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Frame(c.bytes, c.mode), c.expected);
}

TEST(ComPortText, EndlessMessageIsDeliveredAtTheLimit) {
    ComPortFramer framer;
    const std::string chunk(100000, 'x');
    size_t delivered = 0;
    for (int i = 0; i < 6; ++i) {
        // Six chunks make 600000 bytes without a zero. Four full messages with less than one
        // pending fit only a limit above 120000 and up to 150000.
        for (const std::string& message : Frame(chunk, {true, true, 0}, &framer)) {
            EXPECT_EQ(message.size(), ComPortFramer::kMessageLimit);
            ++delivered;
        }
        EXPECT_LT(framer.Pending(), ComPortFramer::kMessageLimit);
    }
    EXPECT_EQ(delivered, 4u);
}

TEST(ComPortText, SendBytes) {
    struct Case {
        const char* text;
        bool hex;
        bool noTrailingZero;
        std::vector<uint8_t> bytes;
    };
    // Hex input never gains a trailing zero here: "41420" gives 0x41 0x42 and loses its odd digit,
    // while "zz" becomes a single 0.
    const Case cases[] = {
        {"abc", false, false, {'a', 'b', 'c', 0}},
        {"abc", false, true, {'a', 'b', 'c'}},
        {"", false, false, {0}},
        {"41420", true, false, {0x41, 0x42}},
        {"ff0a", true, true, {0xFF, 0x0A}},
        {"zz", true, false, {0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComPortSendBytes(c.text, c.hex, c.noTrailingZero), c.bytes) << c.text;
}

TEST(ComPortText, LogDropsOldestWholeLines) {
    ComPortLog log;
    const std::string line = std::string(999, 'x') + "\n";
    for (int i = 0; i < 3000; ++i)
        log.Append(CString(std::string_view(line)));
    EXPECT_LE(log.Size(), ComPortLog::kLimit);
    // Lines are 1000 bytes long, so a remainder would mean the cut fell inside a line.
    EXPECT_EQ(log.Size() % line.size(), 0u);
    // One entry above the limit, with no line end to cut at, replaces the older text and stays
    // whole.
    const std::string huge(ComPortLog::kLimit + 10, 'y');
    log.Append(CString(std::string_view(huge)));
    EXPECT_EQ(log.Text().Bytes(), huge);
}

}  // namespace
