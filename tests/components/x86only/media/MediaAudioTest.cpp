// The media audio input: ring lengths, the receive ring, states and
// positions over Debian's libvlc, the block split, and the presence checks.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <optional>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/x86only/media/AudioRing.h"
#include "components/x86only/media/VlcAudioStreamIn.h"
#include "components/x86only/media/VlcVideoStreamIn.h"
#include "components/x86only/media/VlcLibrary.h"
#include "engine/Synth.h"
#include "platform/arch/BuildArchitecture.h"
#include "platform/dynlib/DeviceLibraries.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/x86only/media/MediaSupport.h"
#include "tests/engine/BlockRig.h"
#include "tests/support/TemporaryFolder.h"

namespace {

// Checks the media audio input from its ring arithmetic up to real playback. The plain tests call
// static rules and a bare AudioRing, so they need no player. The fixture tests fire the play,
// pause and stop pins of a bench component, let libvlc or the test itself fill the component's
// ring, and call OnBlockStart or the engine's Process to move frames from the ring into the code
// buffer. Play sets the ring length and stop empties the ring, so tests that write their own
// frames fire both first. The library path and plug-in folder are process-wide settings that
// several tests change.
constexpr int kAudioId = 603;
using Audio = CInstVlcAudioStreamIn;

class MediaAudio : public ::testing::Test {
protected:
    // Runs before each fixture test and sets the library path and plug-in folder again, because
    // WithoutLibvlcOneMessagePerGroup leaves its own path behind.
    void SetUp() override {
        SetVlcLibraryPath("");
        SetVlcPluginFolderOverride("");
        KeepVlcModulesLoaded();
        component = bench.Create<Audio>(kAudioId);
        ASSERT_NE(component, nullptr);
        location = bench.Feed(component, Audio::kLocation, static_cast<int>(ConnectorType::String));
        // The tests change this string between plays without any further signal; the next play
        // trigger picks up the new file.
        location->stringValue = CString((MediaFolder() / "stereo.wav").string().c_str());
        play = bench.Feed(component, Audio::kPlay, static_cast<int>(ConnectorType::Trigger));
        pause = bench.Feed(component, Audio::kPause, static_cast<int>(ConnectorType::Trigger));
        stop = bench.Feed(component, Audio::kStop, static_cast<int>(ConnectorType::Trigger));
    }

    // Player events reach the component's state through OnSyncEvent, so each poll calls it by hand
    // before looking at the state. The states used here are 0 for stopped, 1 for playing and 2 for
    // paused.
    bool WaitForState(int32_t state) {
        return WaitFor([&] {
            component->OnSyncEvent(nullptr);
            return component->GetState() == state;
        });
    }

    // The bench creates the component and its sources; the pointers below only refer to them and
    // are not deleted here.
    ComponentBench bench;
    Audio* component = nullptr;
    BenchSource* location = nullptr;
    BenchSource* play = nullptr;
    BenchSource* pause = nullptr;
    BenchSource* stop = nullptr;
};

// Interleaved int16 frames whose left and right samples are given.
std::vector<int16_t> Frames(int count, int16_t left, int16_t right) {
    // Two samples make a frame, so a count of 7 gives 14 values. The ring's Write takes the frame
    // count, not the size of this vector.
    std::vector<int16_t> samples;
    for (int i = 0; i < count; ++i) {
        samples.push_back(left);
        samples.push_back(right);
    }
    return samples;
}

// Counts sign changes between neighbours, with zero counted as positive: -1, 0, 1 is one crossing,
// not two. A tone crosses twice per period, so the count is about 2 * frequency * count / rate.
int ZeroCrossings(const float* samples, int count) {
    int crossings = 0;
    for (int i = 1; i < count; ++i)
        crossings += (samples[i - 1] < 0.0f) != (samples[i] < 0.0f);
    return crossings;
}

TEST(MediaAudioRules, RingLengthFollowsRateAndFactor) {
    struct Case {
        double rate;
        bool linked;
        float factor;
        int32_t frames;
    };
    // A linked factor is a length in seconds, at least 0.25, and the result is at least 11025
    // frames. At 44100 a factor of 0.5 gives 22050, while at 22050 a factor of 0.25 gives 5512 and
    // the floor applies. The unlinked row passes a factor of 0 to show that it is ignored.
    const Case kCases[] = {
        {44100, false, 0.0f, 44100},  // unlinked: one second
        {44100, true, 0.1f, 11025},   // raised to 0.25
        {44100, true, 0.2f, 11025},
        {44100, true, 0.5f, 22050},
        {22050, true, 0.25f, 11025},  // 5512, raised to the floor
        {48000, true, 2.0f, 96000},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(Audio::RingFramesFor(c.rate, c.linked, c.factor), c.frames) << c.rate << " " << c.factor;
}

TEST(MediaAudioRules, MediaOptionsCarryAddressesAsSigned64BitDecimals) {
    // 0x1234 is 4660 in decimal. The address made from -2 has its top bit set, so an unsigned
    // conversion would print a huge positive number instead of -2; the null data pointer prints as
    // 0.
    const auto options = Audio::MediaOptions(48000, reinterpret_cast<const void*>(intptr_t{0x1234}),
                                             reinterpret_cast<const void*>(intptr_t{-2}), nullptr);
    EXPECT_EQ(options, (std::vector<std::string>{
                           ":no-video-title-show",
                           ":sout=#transcode{vcodec=none,acodec=s16l,samplerate=48000}:smem{audio-prerender-callback=4660,"
                           "audio-postrender-callback=-2,audio-data=0,time-sync=1}"}));
}

TEST(MediaAudioRules, InstanceArgumentsNameNoPluginPath) {
    // The fixed arguments come first and the caller's follow in their order. The whole list is
    // compared, so any extra argument fails the test.
    const auto arguments = VlcInstanceArguments({"--sout", "#x"});
    EXPECT_EQ(arguments, (std::vector<std::string>{"-I", "dummy", "--ignore-config", "--no-xlib", "--sout", "#x"}));
}

// The ring plays once half filled, duplicates mono, scales by 32767, plays
// silence once dry, and skips back to half when more than three quarters fill.
TEST(MediaAudioRing, FillsPlaysAndRunsDry) {
    AudioRing ring;
    ring.Resize(16);
    std::array<float, 16> left{}, right{};
    const std::vector<int16_t> loud = Frames(7, 32767, -32767);
    // Half of 16 is 8, so 7 frames are one short of starting playback.
    EXPECT_EQ(ring.Write(loud.data(), 2, 7), 7);
    ring.Read(left.data(), right.data(), 4);
    EXPECT_EQ(left[0], 0.0f) << "below half: silence";
    // The silent read consumed nothing: all 7 frames are still waiting.
    EXPECT_EQ(ring.Filled(), 7);
    const int16_t mono[] = {16384};
    // The eighth frame reaches the half mark, so the next read plays. It asks for 10 and gets the
    // 7 loud frames, the mono frame and two of silence; once started, falling below half does not
    // stop it before the ring is dry.
    EXPECT_EQ(ring.Write(mono, 1, 1), 1);
    ring.Read(left.data(), right.data(), 10);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(left[i], 1.0f);
        EXPECT_EQ(right[i], -1.0f);
    }
    EXPECT_FLOAT_EQ(left[7], 16384 / 32767.0f);
    EXPECT_EQ(left[7], right[7]) << "mono goes to both sides";
    EXPECT_EQ(left[8], 0.0f);
    EXPECT_EQ(left[9], 0.0f);
    // A full ring keeps one frame free; more is dropped.
    const std::vector<int16_t> many = Frames(40, 100, 100);
    // With one slot kept free, 16 hold 15 frames, so 25 of the 40 are dropped. Since 15 is above
    // the three-quarter mark of 12, the next read first skips ahead to 8.
    EXPECT_EQ(ring.Write(many.data(), 2, 40), 15);
    ring.Read(left.data(), right.data(), 1);
    EXPECT_EQ(ring.Filled(), 7) << "15 of 16 skip back to 8, one read";
    ring.Clear();
    EXPECT_EQ(ring.Filled(), 0);
}

TEST(MediaAudioRing, EmptyRingAndBadArgumentsGiveSilence) {
    AudioRing ring;
    // Both arrays start at 1 so that the zeros prove Read wrote silence, even for a ring that has
    // no length yet.
    std::array<float, 4> left{1, 1, 1, 1}, right{1, 1, 1, 1};
    ring.Read(left.data(), right.data(), 4);
    EXPECT_EQ(left, (std::array<float, 4>{}));
    EXPECT_EQ(right, (std::array<float, 4>{}));
    ring.Resize(8);
    const int16_t samples[] = {1, 2};
    // A null pointer, zero channels and a negative frame count each store nothing and report 0.
    EXPECT_EQ(ring.Write(nullptr, 2, 1), 0);
    EXPECT_EQ(ring.Write(samples, 0, 1), 0);
    EXPECT_EQ(ring.Write(samples, 2, -3), 0);
}

// A 512-frame block after the audio stopped arriving, and after a stop, is silent.
TEST_F(MediaAudio, BlocksAfterTheAudioStopsAreSilent) {
    bench.Engine().SetSampleRate(44100, true);
    play->Fire();
    // The buffer pin is unlinked, so play makes the ring one second long. Half of it is 22050 and
    // three quarters 33075, so the 30000 frames written below start playback without a skip.
    ASSERT_EQ(component->Ring().Length(), 44100);
    stop->Fire();
    const std::vector<int16_t> samples = Frames(30000, 1000, 2000);
    ASSERT_EQ(component->Ring().Write(samples.data(), 2, 30000), 30000);
    // 30000 / 512 is 58 with 304 frames left over, so the 59th block is only partly filled and
    // drains the ring.
    for (int i = 0; i < 30000 / 512 + 1; ++i)
        component->OnBlockStart(512);
    EXPECT_EQ(component->Ring().Filled(), 0);
    component->OnBlockStart(512);
    // The written samples, 1000 and 2000, are both positive, so a leftover frame could not cancel
    // to zero in the sum of the two sides.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(component->CodeBuffer()[i] + component->CodeBuffer()[Audio::kCodeFrames + i], 0.0f) << i;
    // 30000 frames are above the half mark and would play at the next block; the silence after the
    // stop shows that it discards them.
    ASSERT_EQ(component->Ring().Write(samples.data(), 2, 30000), 30000);
    stop->Fire();
    component->OnBlockStart(512);
    EXPECT_EQ(component->CodeBuffer()[0], 0.0f);
    EXPECT_EQ(component->CodeCounter(), 0);
}

TEST_F(MediaAudio, RingLengthsOfPlay) {
    struct Case {
        int32_t rate;
        std::optional<float> factor;
        int32_t frames;
    };
    // The row without a factor must stay first. The factor pin is linked at the first row that has
    // one and remains linked, and from then on each row's factor is dereferenced.
    const Case kCases[] = {{44100, std::nullopt, 44100}, {44100, 0.1f, 11025}, {44100, 0.2f, 11025}, {22050, 0.25f, 11025}};
    BenchSource* factor = nullptr;
    for (const Case& c : kCases) {
        if (c.factor && factor == nullptr)
            factor = bench.Feed(component, Audio::kBufferSeconds, static_cast<int>(ConnectorType::Float));
        if (factor != nullptr)
            factor->floatValue = *c.factor;
        bench.Engine().SetSampleRate(c.rate, true);
        // Play fires again while the component is still open, and the ring must take the length
        // for the new rate and factor each time.
        play->Fire();
        EXPECT_EQ(component->Ring().Length(), c.frames) << c.rate;
        EXPECT_TRUE(component->IsOpen());
    }
    stop->Fire();
    EXPECT_FALSE(component->IsOpen());
}

// States and positions against a real player: pause on a stopped component
// does nothing, two pauses return to playing, play twice restarts.
TEST_F(MediaAudio, PlayPauseStopStates) {
    // Records the triggers sent from the state pin, so the test can tell an unchanged state from
    // one announced again.
    TriggerRecorder* states = bench.Watch(component, {Audio::kState});
    pause->Fire();
    EXPECT_EQ(component->GetState(), 0);
    EXPECT_EQ(states->CountAt(0), 0) << "pause when stopped";
    play->Fire();
    ASSERT_TRUE(WaitForState(1));
    const int before = states->CountAt(0);
    // libvlc pauses on its own thread: the state follows with its events.
    pause->Fire();
    ASSERT_TRUE(WaitForState(2));
    // Pause is a toggle: the second trigger resumes playing.
    pause->Fire();
    ASSERT_TRUE(WaitForState(1));
    EXPECT_GT(states->CountAt(0), before);
    ASSERT_TRUE(WaitFor([&] { return component->GetPosition() > 0.0f; }));
    const float position = component->GetPosition();
    play->Fire();
    ASSERT_TRUE(WaitForState(1));
    component->OnSyncEvent(nullptr);
    EXPECT_LT(component->GetPosition(), position + 1.0f);
    stop->Fire();
    // No waiting here: stop sets the state to 0 and the position to 100 before the trigger
    // returns.
    EXPECT_EQ(component->GetState(), 0);
    EXPECT_EQ(component->GetPosition(), 100.0f);
    EXPECT_EQ(bench.PullInt(component, Audio::kState), 0);
}

// The stereo file through libvlc's memory output: 440 Hz on the left and
// 1 kHz on the right, counted by zero crossings over 8192 frames.
TEST_F(MediaAudio, StereoFileArrivesInTheRing) {
    struct Case {
        const char* file;
        int leftCrossings;
        int rightCrossings;
    };
    bench.Engine().SetSampleRate(44100, true);
    // Over 8192 frames at 44100, 440 Hz gives 2 * 440 * 8192 / 44100, about 163 crossings, and
    // 1000 Hz about 371. The mono file must give 163 on both sides.
    for (const Case& c : {Case{"stereo.wav", 163, 371}, Case{"mono.wav", 163, 163}}) {
        SCOPED_TRACE(c.file);
        location->stringValue = CString((MediaFolder() / c.file).string().c_str());
        play->Fire();
        // Playback starts at half of the 44100 frames, so waiting for 22050 + 8192 ensures that
        // the block is full of sound. If libvlc fills past three quarters meanwhile, the skip back
        // to half still leaves enough.
        ASSERT_TRUE(WaitFor([&] { return component->Ring().Filled() >= 22050 + 8192; }));
        component->OnBlockStart(Audio::kCodeFrames);
        // The code buffer is not interleaved: kCodeFrames left samples come first, then the right
        // ones.
        const float* left = component->CodeBuffer();
        const float* right = left + Audio::kCodeFrames;
        EXPECT_NEAR(ZeroCrossings(left, Audio::kCodeFrames), c.leftCrossings, 4);
        EXPECT_NEAR(ZeroCrossings(right, Audio::kCodeFrames), c.rightCrossings, 4);
        float peak = 0.0f;
        for (int i = 0; i < Audio::kCodeFrames; ++i)
            peak = std::max(peak, std::abs(left[i]));
        EXPECT_NEAR(peak, 0.5f, 0.05f);
        stop->Fire();
    }
}

// The 32-bit build's stream code carries the file to the host output: the
// stereo file's tones on their sides, the mono file on both alike. The
// 64-bit build has no code for the component.
TEST_F(MediaAudio, StreamCodeCarriesTheFileToTheHostOutput) {
    if (kBuildArchitecture != 1)
        GTEST_SKIP() << "the component's stream code exists in the 32-bit build only";
    struct Case {
        const char* file;
        double left;
        double right;
    };
    CSynth& engine = bench.Engine();
    engine.SetSampleRate(44100, true);
    engine.AddHostAudioOutput(0);
    engine.AddHostAudioOutput(1);
    CInst* output = engine.GetActiveOutput();
    ASSERT_NE(output, nullptr);
    ASSERT_NE(bench.Link(component, Audio::kLeft, output, 0), nullptr);
    ASSERT_NE(bench.Link(component, Audio::kRight, output, 1), nullptr);
    // The streams are regenerated after both links are made, so that the code includes the
    // component and its path to the outputs.
    engine.RegenerateStreams(false);
    ASSERT_NE(component->GetImage(), nullptr);
    // Width of one frequency step over 8192 frames, about 5.4 Hz, used as the tolerance for the
    // measured peaks.
    const double bin = 44100.0 / Audio::kCodeFrames;
    for (const Case& c : {Case{"stereo.wav", 440, 1000}, Case{"mono.wav", 440, 440}}) {
        SCOPED_TRACE(c.file);
        location->stringValue = CString((MediaFolder() / c.file).string().c_str());
        play->Fire();
        ASSERT_TRUE(WaitFor([&] { return component->Ring().Filled() >= 22050 + Audio::kCodeFrames; }));
        std::vector<float> left(Audio::kCodeFrames), right(Audio::kCodeFrames);
        float* outputs[] = {left.data(), right.data()};
        // Process prepares the component's block itself, so OnBlockStart is not called here. The
        // frame count equals the code buffer, so one piece is enough.
        engine.Process(nullptr, outputs, 0, Audio::kCodeFrames, true);
        EXPECT_NEAR(PeakFrequency(left, 44100), c.left, bin);
        EXPECT_NEAR(PeakFrequency(right, 44100), c.right, bin);
        if (c.left == c.right) {
            EXPECT_EQ(left, right);
        }
        stop->Fire();
    }
}

// A host block of 16384 frames reaches the component as two pieces of 8192.
TEST_F(MediaAudio, ALongHostBlockIsPreparedInPieces) {
    bench.Engine().SetSampleRate(44100, true);
    // Play gives the ring its 44100 frames and stop leaves it empty with that length, so only the
    // ramp below is in it.
    play->Fire();
    stop->Fire();
    std::vector<int16_t> samples;
    for (int i = 0; i < 30000; ++i) {
        // Each frame carries its own index, positive on the left and negative on the right, so a
        // sample read later tells which frame it came from. 29999 still fits in 16 bits.
        samples.push_back(static_cast<int16_t>(i % 30000));
        samples.push_back(static_cast<int16_t>(-(i % 30000)));
    }
    ASSERT_EQ(component->Ring().Write(samples.data(), 2, 30000), 30000);
    blockrig::SwappableOutput output(&bench.Engine());
    EXPECT_EQ(bench.Engine().BufferedInputBlockLimit(), Audio::kCodeFrames);
    std::array<std::vector<float>, 2> buffers{std::vector<float>(16384), std::vector<float>(16384)};
    float* outputs[] = {buffers[0].data(), buffers[1].data()};
    bench.Engine().Process(nullptr, outputs, 0, 16384, true);
    EXPECT_EQ(output.Frames(), 16384);
    EXPECT_EQ(component->Ring().Filled(), 30000 - 16384);
    // The second piece overwrote the first: the buffer now starts at frame 8192 and its last right
    // sample is frame 16383.
    EXPECT_FLOAT_EQ(component->CodeBuffer()[0], 8192 / 32767.0f) << "the second piece";
    EXPECT_FLOAT_EQ(component->CodeBuffer()[Audio::kCodeFrames + 8191], -16383 / 32767.0f);
    // A block longer than the code buffer, handed in by anyone, is cut.
    component->OnBlockStart(20000);
    // Of 20000 frames asked for, 8192 are taken, and 13616 - 8192 leaves 5424. The ring was
    // already below half, but it was playing and so continues.
    EXPECT_EQ(component->Ring().Filled(), 30000 - 16384 - 8192);
}

// Without libvlc: one message per group whatever triggers, and no crash.
TEST_F(MediaAudio, WithoutLibvlcOneMessagePerGroup) {
    TemporaryFolder folder;
    // The folder is empty, so the path names a library that does not exist.
    SetVlcLibraryPath(folder.Path("libvlc.so.5").string());
    DiagnosticsCapture capture;
    play->Fire();
    pause->Fire();
    stop->Fire();
    EXPECT_FALSE(component->IsOpen());
    // Three triggers but one message; the video triggers and the direct check below add just one
    // more, for their own group.
    EXPECT_EQ(MessageBoxCount(capture), 1);
    auto* video = bench.Create<CInstVlcVideoStreamIn>(661);
    ASSERT_NE(video, nullptr);
    for (int pin : {CInstVlcVideoStreamIn::kOpen, CInstVlcVideoStreamIn::kStep, CInstVlcVideoStreamIn::kOpen})
        video->L2R_TriggerId(bench.NewTriggerId(), pin);
    EXPECT_FALSE(video->HasPlayer());
    EXPECT_FALSE(video->IsProbing());
    EXPECT_FALSE(EnsureVlcVideoDlls(true, true));
    EXPECT_EQ(MessageBoxCount(capture), 2);
    component->OnBlockStart(512);
    EXPECT_EQ(component->CodeBuffer()[0], 0.0f);
}

// A plug-in folder without the group's modules names them.
TEST(MediaLibrary, MissingModulesAreNamed) {
    TemporaryFolder folder;
    std::filesystem::create_directories(folder.Path("stream_out"));
    // One byte is enough, because MissingVlcModules looks for the files and does not load them.
    // The folder is created first since a stream does not create it.
    std::ofstream(folder.Path("stream_out/libstream_out_smem_plugin.so")).put('x');
    std::filesystem::create_directories(folder.Path("codec"));
    std::ofstream(folder.Path("codec/libavcodec_plugin.so")).put('x');
    EXPECT_EQ(MissingVlcModules(folder.Path().string(), VlcGroup::Audio), std::vector<std::string>{"transcode"});
    EXPECT_EQ(MissingVlcModules(folder.Path().string(), VlcGroup::Video),
              (std::vector<std::string>{"swscale", "vmem"}));
    // With no folder at all, both audio modules are missing: the transcode module and the smem
    // module.
    EXPECT_EQ(MissingVlcModules(folder.Path("none").string(), VlcGroup::Audio).size(), 2u);

    SetVlcPluginFolderOverride(folder.Path().string());
    DiagnosticsCapture capture;
    EXPECT_FALSE(EnsureVlcAudioDlls(true, true));
    ASSERT_EQ(MessageBoxCount(capture), 1);
    EXPECT_NE(capture.Records().back().text.find("transcode"), std::string::npos);
    SetVlcPluginFolderOverride("");
    // The earlier failure is not remembered: with the override removed, the same call succeeds.
    EXPECT_TRUE(EnsureVlcAudioDlls(true, true));
    EXPECT_TRUE(EnsureVlcVideoDlls(true, true));
    EXPECT_FALSE(GetVlcPluginFolder().empty());
}

}  // namespace
