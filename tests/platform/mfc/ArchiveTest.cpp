/*
 * Pins down the byte format of the archive and its behaviour as a stream. Most tests either store
 * values into memory and compare the bytes, or feed handwritten hex to a loading archive and
 * compare the values. Failures are checked by the cause carried in the exception. The last tests
 * cover buffering, the direction of an archive, and how it shares the file position with the file
 * beneath it.
 */
#include "ArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

Bytes Concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

CString Repeated(char ch, int count) {
    return CString(ch, count);
}

// Exceptions from the reader pass through Loaded to the caller, which is how CauseOf can see a
// failed read.
CString ReadText(const Bytes& bytes) {
    CString text;
    Loaded(bytes, [&](CArchive& archive) { ArchiveReadString(archive, text); });
    return text;
}

// Gives the cause of the expected exception, or -1 if nothing was thrown. An exception of another
// type is not caught here and fails the test by itself.
template <typename Exception>
int CauseOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& error) {
        return error.m_cause;
    }
    return -1;
}

TEST(ArchiveText, PrefixHasTheFormOfItsLength) {
    struct Case {
        int length;
        Bytes prefix;
    };
    // The prefix grows with the length: one byte up to 254, ff and 16 bits up to 65533, then ff ff
    // ff and 32 bits, low byte first. 65534 cannot use the middle form, because ff fe ff marks
    // UTF-16 text. For example, 70000 is 0x11170 and is stored as 70 11 01 00.
    const Case cases[] = {
        {0, Hex("00")},
        {1, Hex("01")},
        {254, Hex("fe")},
        {255, Hex("ff ff 00")},
        {256, Hex("ff 00 01")},
        {65533, Hex("ff fd ff")},
        {65534, Hex("ff ff ff fe ff 00 00")},
        {65535, Hex("ff ff ff ff ff 00 00")},
        {70000, Hex("ff ff ff 70 11 01 00")},
    };
    for (const Case& c : cases) {
        CString text = Repeated('x', c.length);
        Bytes stored = Stored([&](CArchive& archive) { archive << text; });
        // Each character takes one byte after the prefix, so a wrong form shows up in the size
        // before the bytes are compared.
        ASSERT_EQ(stored.size(), c.prefix.size() + static_cast<size_t>(c.length)) << c.length;
        EXPECT_EQ(Bytes(stored.begin(), stored.begin() + static_cast<long>(c.prefix.size())), c.prefix) << c.length;
        EXPECT_EQ(ReadText(stored), text) << c.length;
    }
}

// The reader must accept a length in a wider form than it needs. Here 5 is given in 16, 32 and 64
// bits.
TEST(ArchiveText, LongerPrefixFormsAreRead) {
    const Bytes hello = Hex("68 65 6c 6c 6f");
    EXPECT_EQ(ReadText(Concat(Hex("ff 05 00"), hello)), "hello");
    EXPECT_EQ(ReadText(Concat(Hex("ff ff ff 05 00 00 00"), hello)), "hello");
    EXPECT_EQ(ReadText(Concat(Hex("ff ff ff ff ff ff ff 05 00 00 00 00 00 00 00"), hello)), "hello");
}

TEST(ArchiveText, Utf16TextIsConvertedToWindows1252) {
    struct Case {
        const char* bytes;
        CString expected;
    };
    // After the marker ff fe ff the length counts 16-bit units, not bytes: 02 is followed by four
    // bytes.
    const Case cases[] = {
        {"ff fe ff 02 41 00 62 00", CString("Ab")},
        {"ff fe ff 00", CString()},
        // Euro sign, an undefined byte's code point, a character without a byte.
        {"ff fe ff 03 ac 20 81 00 2d 4e", CString("\x80\x81?")},
        // Unpaired high and low surrogates, then a pair: one '?' each.
        {"ff fe ff 05 00 d8 41 00 00 dc 3d d8 00 de", CString("?A??")},
        // The UTF-16 length itself may use the longer forms.
        {"ff fe ff ff 02 00 41 00 62 00", CString("Ab")},
        {"ff fe ff ff ff ff 02 00 00 00 41 00 62 00", CString("Ab")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadText(Hex(c.bytes)), c.expected) << c.bytes;
}

TEST(ArchiveText, SecondUnicodeMarkerIsAnOrdinaryLength) {
    // The first ff fe ff is the marker. The second is read as ff and the 16-bit length 0xFFFE, so
    // 65534 units follow.
    Bytes bytes = Hex("ff fe ff ff fe ff");
    // Each unit takes two bytes. The high bytes stay zero and the loop fills the low ones, which
    // begin at offset 6, after both markers.
    bytes.resize(bytes.size() + 2 * 0xFFFE, 0);
    for (size_t i = 6; i < bytes.size(); i += 2)
        bytes[i] = 'z';
    EXPECT_EQ(ReadText(bytes), Repeated('z', 0xFFFE));
}

TEST(ArchiveText, EmptyTextIsOneZeroByte) {
    EXPECT_EQ(Stored([](CArchive& archive) { archive << CString(); }), Hex("00"));
    EXPECT_EQ(ReadText(Hex("00")), "");
}

// The 256 characters need the 16-bit length form, and the zero at the front would cut the text
// short if any step treated it as a terminator.
TEST(ArchiveText, AllBytesSurviveIncludingZero) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    CString text(all);
    EXPECT_EQ(ReadText(Stored([&](CArchive& archive) { archive << text; })), text);
}

TEST(ArchiveText, LengthBeyondTheBytesLeftIsEndOfFile) {
    // The lengths come in several forms and exceed what follows: 5 with two bytes left, 256 with
    // one, or three UTF-16 units with five of their six bytes. The huge ones must be refused
    // without trying to allocate them. The last two end inside the prefix itself.
    const char* cases[] = {
        "05 61 62",
        "ff 00 01 61",
        "ff fe ff 03 41 00 42 00 43",
        "ff ff ff 00 00 00 01",
        "ff ff ff ff ff ff ff 00 00 00 00 00 01 00 00",
        "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff",
        "ff fe ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff 7f",
        "ff",
        "ff fe",
    };
    for (const char* c : cases) {
        int cause = CauseOf<CArchiveException>([&] { ReadText(Hex(c)); });
        EXPECT_EQ(cause, CArchiveException::endOfFile) << c;
    }
}

// A file that claims far more bytes than it holds: the length check must
// refuse a text beyond CString's limit before it tries to allocate it.
class HugeLookingFile : public CMemFile {
public:
    using CMemFile::CMemFile;
    // A claim of 2^40 bytes keeps the end-of-file check from firing first, so the text limit alone
    // decides.
    ULONGLONG GetLength() const override { return 1ULL << 40; }
};

TEST(ArchiveText, LengthBeyondTheTextLimitIsInvalidArgument) {
    // The 32-bit length is 0x80000000, one more than a signed 32-bit int can hold.
    Bytes prefix = Hex("ff ff ff 00 00 00 80");
    HugeLookingFile file(prefix.data(), static_cast<UINT>(prefix.size()));
    CArchive archive(&file, CArchive::load);
    CString text;
    EXPECT_THROW(ArchiveReadString(archive, text), CInvalidArgException);
}

TEST(ArchiveScalars, LittleEndianWithTheirOwnSizes) {
    Bytes stored = Stored([](CArchive& archive) {
        // Values are stored low byte first and without padding: 0x3456 becomes 56 34, and -2
        // becomes fe ff ff ff. A bool takes one byte.
        archive << BYTE(0x12) << WORD(0x3456) << DWORD(0x789ABCDE) << LONG(-2) << ULONGLONG(0x0102030405060708ULL)
                << 1.0f << -2.5 << true << false;
        ArchiveWriteInt32(archive, -1);
        ArchiveWriteBool(archive, true);
    });
    EXPECT_EQ(stored, Hex("12 5634 debc9a78 feffffff 0807060504030201 0000803f 00000000000004c0 01 00"
                          "ffffffff 01"));
}

TEST(ArchiveScalars, ReadBackAndBoolIsAnyNonZeroByte) {
    // The bytes 02 and ff must both read as true, through ArchiveReadBool and through the
    // operator. The last eight bytes are the double 1.1.
    Loaded(Hex("2a 78563412 02 00 ff 9a99 9999 9999 f13f"), [](CArchive& archive) {
        BYTE byte = 0;
        int32_t number = 0;
        bool two = false, zero = true, all = false;
        double value = 0;
        ArchiveReadByte(archive, byte);
        ArchiveReadInt32(archive, number);
        ArchiveReadBool(archive, two);
        ArchiveReadBool(archive, zero);
        archive >> all >> value;
        EXPECT_EQ(byte, 0x2a);
        EXPECT_EQ(number, 0x12345678);
        EXPECT_TRUE(two);
        EXPECT_FALSE(zero);
        EXPECT_TRUE(all);
        EXPECT_DOUBLE_EQ(value, 1.1);
    });
}

TEST(ArchiveScalars, TooFewBytesIsEndOfFile) {
    // An int32_t needs four bytes and only three are there. A partial value must raise an error
    // rather than be returned.
    int cause = CauseOf<CArchiveException>([] {
        Loaded(Hex("01 02 03"), [](CArchive& archive) {
            int32_t value;
            ArchiveReadInt32(archive, value);
        });
    });
    EXPECT_EQ(cause, CArchiveException::endOfFile);
}

TEST(ArchiveDirection, ReadingStoringAndWritingLoadingAreRefused) {
    CMemFile file;
    CArchive storing(&file, CArchive::store);
    BYTE byte;
    int32_t number;
    bool flag;
    CString text;
    char buffer[4];
    // The same storing archive serves all the calls, so a refused read must leave it able to
    // refuse the next one. The cause names what the archive can do: writeOnly here, readOnly for
    // the loading archive below.
    const std::function<void()> reads[] = {
        [&] { ArchiveReadByte(storing, byte); },
        [&] { ArchiveReadInt32(storing, number); },
        [&] { ArchiveReadBool(storing, flag); },
        [&] { ArchiveReadString(storing, text); },
        [&] { storing.Read(buffer, 4); },
        [&] { storing >> number; },
    };
    for (const auto& read : reads)
        EXPECT_EQ(CauseOf<CArchiveException>(read), CArchiveException::writeOnly);

    Bytes bytes = Hex("00 00 00 00");
    CMemFile source(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive loading(&source, CArchive::load);
    const std::function<void()> writes[] = {
        [&] { ArchiveWriteInt32(loading, 1); },
        [&] { ArchiveWriteBool(loading, true); },
        [&] { loading << CString("x"); },
        [&] { loading << BYTE(1); },
        [&] { loading.Write(buffer, 1); },
    };
    for (const auto& write : writes)
        EXPECT_EQ(CauseOf<CArchiveException>(write), CArchiveException::readOnly);
}

TEST(ArchiveBuffer, ValuesAcrossBufferRefillsAndLargeReads) {
    CString big = Repeated('q', 10000);
    Bytes block(9000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<BYTE>(i * 7);
    // The integers take 12000 bytes, the text 10003 with its prefix, the block 9000 and the double
    // 8. The order matters: small values, then large pieces, then a small value that shows the
    // position is still right.
    Bytes stored = Stored([&](CArchive& archive) {
        for (int i = 0; i < 3000; ++i)
            archive << i;
        archive << big;
        archive.Write(block.data(), static_cast<UINT>(block.size()));
        archive << 1.5;
    });
    Loaded(stored, [&](CArchive& archive) {
        for (int i = 0; i < 3000; ++i) {
            // Starting at -1 lets a read that stores nothing fail, even for the first value, which
            // is 0.
            int value = -1;
            archive >> value;
            ASSERT_EQ(value, i);
        }
        CString text;
        archive >> text;
        EXPECT_EQ(text, big);
        Bytes read(block.size());
        EXPECT_EQ(archive.Read(read.data(), static_cast<UINT>(read.size())), block.size());
        EXPECT_EQ(read, block);
        double last = 0;
        archive >> last;
        EXPECT_EQ(last, 1.5);
        char more;
        // A raw Read at the end returns a count of 0, whereas reading a typed value there throws.
        EXPECT_EQ(archive.Read(&more, 1), 0u);
    });
}

TEST(ArchiveLifetime, DestructorFlushesAndCloseDetaches) {
    CMemFile file;
    {
        CArchive archive(&file, CArchive::store);
        // The int must reach the file when the block ends, without a call to Close.
        archive << 7;
    }
    EXPECT_EQ(file.GetLength(), 4u);

    // The second archive goes on at the file's current position, so its four bytes follow the
    // first four.
    CArchive archive(&file, CArchive::store);
    archive << 8;
    archive.Close();
    EXPECT_EQ(file.GetLength(), 8u);
    // After Close the archive no longer has a file. Storing into it must throw instead of
    // collecting bytes that would never be written.
    EXPECT_EQ(CauseOf<CArchiveException>([&] { archive << 9; }), CArchiveException::genericException);
}

TEST(ArchiveLifetime, FlushingALoadingArchiveGivesBackWhatWasReadAhead) {
    Bytes bytes = Hex("01000000 02000000 03000000");
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive archive(&file, CArchive::load);
    int value = 0;
    archive >> value;
    // The archive may have read all twelve bytes into its buffer. Flush moves the file back to the
    // first byte not yet consumed, offset 4, so that others can go on reading there.
    archive.Flush();
    EXPECT_EQ(file.GetPosition(), 4u);
}

}  // namespace
