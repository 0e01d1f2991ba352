// The media audio input in our 32-bit plug-in, rendered by the 32-bit
// tessark-host: played from the schematic's load, through the component's
// stream code into the host's output file.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "components/x86only/media/VlcAudioStreamIn.h"
#include "platform/audio/WavFile.h"
#include "tests/components/x86only/HostRender.h"
#include "tests/components/x86only/media/MediaSupport.h"
#include "tests/support/TemporaryFolder.h"

namespace {

using Audio = CInstVlcAudioStreamIn;
constexpr int kRate = 44100;
constexpr int kAfterLoad = 258;
constexpr int kStringBox = 88;

// libvlc decodes in real time while the render runs at its own pace: a block
// the ring could not fill is silent in both channels. The frames it did
// deliver, in order, are the file's.
std::vector<std::vector<float>> DeliveredFrames(const WavAudio& audio) {
    std::vector<std::vector<float>> sides(2);
    for (size_t i = 0; i < audio.channels[0].size(); ++i) {
        if (audio.channels[0][i] == 0.0f && audio.channels[1][i] == 0.0f)
            continue;
        sides[0].push_back(audio.channels[0][i]);
        sides[1].push_back(audio.channels[1][i]);
    }
    return sides;
}

// The stereo file's tones on their sides, the mono file on both alike.
TEST(MediaHost, TheFilePlaysThroughTheStreamCodeIntoTheHostRender) {
    SKIP_UNLESS_32_BIT_PLUGIN();
    struct Case {
        const char* file;
        double left;
        double right;
    };
    TemporaryFolder folder;
    for (const Case& c : {Case{"stereo.wav", 440, 1000}, Case{"mono.wav", 440, 440}}) {
        SCOPED_TRACE(c.file);
        std::string plugin;
        {
            hostrender::Schematic schematic(2);
            CInst* media = schematic.Add(603, 20, 10);
            CInst* location = schematic.AddBox(kStringBox, (MediaFolder() / c.file).string(), 5, 10);
            schematic.Link(location, 0, media, Audio::kLocation);
            schematic.Link(schematic.Add(kAfterLoad, 5, 14), 0, media, Audio::kPlay);
            schematic.Link(media, Audio::kLeft, schematic.Output(0), 0);
            schematic.Link(media, Audio::kRight, schematic.Output(1), 0);
            plugin = schematic.Pack(folder.Path("media.so"));
        }
        const auto out = folder.Path("media.wav");
        const auto log = folder.Path("media.txt");
        // libvlc decodes in real time: the host renders at that pace.
        ASSERT_EQ(hostrender::RunHost("--realtime --rate 44100 --seconds 4 --out " + out.string(), plugin, log), 0)
            << hostrender::ReadText(log);
        const WavAudio audio = ReadWavFile(out.string());
        ASSERT_EQ(audio.channels.size(), 2u);
        std::vector<std::vector<float>> sides = DeliveredFrames(audio);
        ASSERT_GE(sides[0].size(), static_cast<size_t>(Audio::kCodeFrames)) << hostrender::ReadText(log);
        if (c.left == c.right) {
            EXPECT_EQ(audio.channels[0], audio.channels[1]);
        }
        const double bin = static_cast<double>(kRate) / Audio::kCodeFrames;
        for (auto& side : sides)
            side.resize(Audio::kCodeFrames);
        EXPECT_NEAR(PeakFrequency(sides[0], kRate), c.left, bin);
        EXPECT_NEAR(PeakFrequency(sides[1], kRate), c.right, bin);
    }
}

}  // namespace
