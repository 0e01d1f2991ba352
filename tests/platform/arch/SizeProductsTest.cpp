// Products of outside values that pass 2^32: in the 32-bit build a size_t
// product would wrap to a small number and pass every check. Each row is
// chosen so that its wrapped product is small (0 or a few bytes), and each
// must be refused in both builds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "components/values/FloatLists.h"
#include "platform/audio/FakeSoundDevices.h"
#include "platform/audio/WavFile.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/ImageHeader.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exceptions.h"
#include "platform/mfc/File.h"
#include "platform/vision/CvImage.h"
#include "platform/win/RunLoop.h"
#include "stream/devices/DirectSoundLayer.h"

namespace {

constexpr uint64_t k4GiB = uint64_t{1} << 32;

void Put32(std::vector<uint8_t>& out, uint32_t value, bool bigEndian = false) {
    for (int b = 0; b < 4; ++b)
        out.push_back(static_cast<uint8_t>(value >> (bigEndian ? 24 - 8 * b : 8 * b)));
}

void PutTag(std::vector<uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

// A PNG signature and IHDR with the given sides; nothing after the header.
std::vector<uint8_t> PngHeader(uint32_t width, uint32_t height) {
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Put32(bytes, 13, true);
    PutTag(bytes, "IHDR");
    Put32(bytes, width, true);
    Put32(bytes, height, true);
    bytes.insert(bytes.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    return bytes;
}

TEST(SizeProducts, ImageSidesWhosePixelCountPasses4GiB) {
    struct Row {
        uint32_t width;
        uint32_t height;
        uint64_t pixels;
    } const rows[] = {
        {65536, 65536, k4GiB},                             // wraps to 0
        {65537, 65535, uint64_t{65537} * 65535},           // wraps to 1
        {0x80000000u, 2, k4GiB},                           // one side past the caps
        {0x40000001u, 4, uint64_t{0x40000001u} * 4},       // wraps to 4
        {4294967295u, 4294967295u, 18446744065119617025u}  // every bit of both sides
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height));
        const std::vector<uint8_t> png = PngHeader(row.width, row.height);
        Gdiplus::ImageHeaderSize size;
        ASSERT_TRUE(Gdiplus::ReadImageHeaderSize(png.data(), png.size(), size));
        EXPECT_EQ(size.pixels, row.pixels);
        EXPECT_FALSE(Gdiplus::IsAcceptedImageSize(row.width, row.height));
        EXPECT_FALSE(Gdiplus::IsAcceptedImageHeader(png.data(), png.size()));
        EXPECT_EQ(Gdiplus::DecodeCheckedImage(png.data(), png.size()), nullptr);
        for (uint64_t channels : {1, 3, 4}) {
            EXPECT_FALSE(CvImage::IsAcceptedSize(row.height, row.width, channels)) << channels << " channels";
            EXPECT_EQ(CvImage::Create(row.height, row.width, channels), nullptr) << channels << " channels";
        }
    }
    // The largest accepted image stays accepted: the check is not simply stricter.
    EXPECT_TRUE(CvImage::IsAcceptedSize(4096, 16384, 4));
    EXPECT_TRUE(Gdiplus::IsAcceptedImageSize(8192, 8192));
}

// A stored count followed by the bytes that are really there.
std::vector<uint8_t> Stored(int32_t count, size_t bytesAfter) {
    std::vector<uint8_t> bytes;
    Put32(bytes, static_cast<uint32_t>(count));
    bytes.resize(bytes.size() + bytesAfter, 0);
    return bytes;
}

TEST(SizeProducts, StoredCountsTimesElementSizes) {
    struct Row {
        int32_t count;
        int64_t elementBytes;
        size_t bytesAfter;  // what the wrapped product would ask for
    } const rows[] = {
        {0x40000001, 4, 4},    // floats: wraps to 4
        {0x20000001, 8, 8},    // doubles: wraps to 8
        {0x10000001, 16, 16},  // four lanes: wraps to 16
        {0x7FFFFFFF, 4, 0},    // the largest count: wraps to 0xFFFFFFFC
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.count) + " x " + std::to_string(row.elementBytes));
        EXPECT_FALSE(FitsStorage(row.count, row.elementBytes));
        std::vector<uint8_t> bytes = Stored(row.count, row.bytesAfter);
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        bool refused = false;
        try {
            ReadStoredCount(ar, row.elementBytes);
        } catch (const CArchiveException& e) {
            refused = e.m_cause == CArchiveException::endOfFile;
        }
        EXPECT_TRUE(refused);
    }
    // The stored float list takes the same path and is left as it was.
    std::vector<uint8_t> bytes = Stored(0x40000001, 4);
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    std::vector<float> list = {1.0f, 2.0f};
    bool refused = false;
    try {
        ReadFloatList(ar, list);
    } catch (const CArchiveException&) {
        refused = true;
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(list, (std::vector<float>{1.0f, 2.0f}));
}

TEST(SizeProducts, GrowthFromPinValues) {
    for (int64_t count : {int64_t{0x40000001}, int64_t{0x7FFFFFFF}, int64_t{k4GiB + 1}}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(TryAllocateFloats(count), nullptr);
        std::vector<float> floats = {3.0f};
        EXPECT_FALSE(TryResizeFloats(floats, count));
        EXPECT_EQ(floats.size(), 1u);
        std::vector<double> doubles;
        EXPECT_FALSE(TryResizeDoubles(doubles, count / 2 + 1));
        EXPECT_TRUE(doubles.empty());
    }
}

// A WAVE file whose data chunk states far more than it holds: the frames are
// what the bytes hold, whatever the stated length times the frame size.
std::vector<uint8_t> Wave(uint16_t channels, uint32_t statedDataBytes, size_t presentBytes) {
    std::vector<uint8_t> bytes;
    PutTag(bytes, "RIFF");
    Put32(bytes, 0xFFFFFFFFu);
    PutTag(bytes, "WAVE");
    PutTag(bytes, "fmt ");
    Put32(bytes, 16);
    const uint16_t blockAlign = static_cast<uint16_t>(channels * 4);
    bytes.insert(bytes.end(), {3, 0, static_cast<uint8_t>(channels), static_cast<uint8_t>(channels >> 8)});
    Put32(bytes, 44100);
    Put32(bytes, 44100u * blockAlign);
    bytes.insert(bytes.end(), {static_cast<uint8_t>(blockAlign), static_cast<uint8_t>(blockAlign >> 8), 32, 0});
    PutTag(bytes, "data");
    Put32(bytes, statedDataBytes);
    bytes.resize(bytes.size() + presentBytes, 0);
    return bytes;
}

TEST(SizeProducts, WaveLengthsStatedPastTheBytes) {
    struct Row {
        uint16_t channels;
        uint32_t statedDataBytes;
        size_t presentBytes;
        size_t frames;
    } const rows[] = {
        {2, 0xFFFFFFF8u, 16, 2},  // 2^29 - 1 stated frames of 8 bytes
        {1, 0xFFFFFFFCu, 4, 1},   // 2^30 - 1 stated frames of 4 bytes
        {8, 0xFFFFFFE0u, 40, 1},  // eight channels: 32-byte frames
        {2, 0xFFFFFFF8u, 7, 0},   // not one whole frame there
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.channels) + " channels, " + std::to_string(row.presentBytes) + " bytes");
        const std::vector<uint8_t> bytes = Wave(row.channels, row.statedDataBytes, row.presentBytes);
        const WavAudio audio = ReadWav(bytes.data(), bytes.size());
        EXPECT_EQ(audio.channels.size(), row.channels);
        EXPECT_EQ(audio.FrameCount(), row.frames);
    }
}

int32_t Silent(void*, void*, uint32_t, int64_t, void*) {
    return 0;
}

// Buffer sizes a host asks of the sound device layer: frames per buffer times
// channels times sample bytes, refused before any buffer is allocated.
TEST(SizeProducts, HostBufferSizes) {
    struct Row {
        int32_t frames;
        int32_t inputChannels;
        int32_t outputChannels;
        int32_t format;
    } const rows[] = {
        {0x40000000, 0, 2, DirectSoundFormat::kInt16},            // output: wraps to 0
        {0x40000000, 2, 0, DirectSoundFormat::kInt16},            // capture: wraps to 0
        {0x20000001, 0, 2, DirectSoundFormat::kFloat32},          // wraps to 8
        {0x7FFFFFFF, 0, 0x7FFFFFFF, DirectSoundFormat::kFloat32}  // every figure at its largest
    };
    ManualMode manual;
    FakeSoundDevices::Config config;
    config.outputs = {{"", "Default"}};
    config.captures = {{"", "Default"}};
    FakeSoundDevices devices(config);
    SetSoundDevices(&devices);
    ResetDirectSoundDevices();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.frames) + " frames, " + std::to_string(row.inputChannels) + " in, " +
                     std::to_string(row.outputChannels) + " out");
        DirectSoundStream* stream = nullptr;
        const int32_t result = CDirectSound::OpenStream(
            &stream, row.inputChannels > 0 ? 0 : -1, row.inputChannels, row.format, nullptr,
            row.outputChannels > 0 ? 0 : -1, row.outputChannels, row.format, nullptr, 44100.0, row.frames, 0, 0,
            &Silent, nullptr);
        EXPECT_EQ(result, DirectSoundCode::kBufferTooBig);
        EXPECT_EQ(stream, nullptr);
    }
    EXPECT_EQ(devices.GetLiveOutputs(), 0);
    EXPECT_EQ(devices.GetLiveCaptures(), 0);
    SetSoundDevices(nullptr);
    ResetDirectSoundDevices();
}

}  // namespace
