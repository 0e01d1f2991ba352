// The media video input over Debian's libvlc: buffer sizes, the asynchronous
// size probe, frames in order, step mode, stop and the end of the video.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

#include "catalogue/ConnectorTypes.h"
#include "components/x86only/media/VlcVideoStreamIn.h"
#include "components/x86only/media/VlcLibrary.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/x86only/media/MediaSupport.h"

namespace {

constexpr int kVideoId = 661;
// Playback waits on a loaded machine: the probe and the three seconds of the
// small video under the sanitizers, while other tests run.
constexpr std::chrono::milliseconds kLoadedBound = std::chrono::seconds(40);
using Video = CInstVlcVideoStreamIn;

// The frame number stamped into the top left corner of the small video:
// luma 16 + 7 n, which the decoder widens from video range to 0..255.
int StampOf(const CvImage& image) {
    const int grey = image.Row(4)[4 * 4 + 1];
    return static_cast<int>(std::lround(grey * 219.0 / 255.0 / 7.0));
}

class MediaVideo : public ::testing::Test {
protected:
    void SetUp() override {
        SetVlcLibraryPath("");
        SetVlcPluginFolderOverride("");
        KeepVlcModulesLoaded();
        component = bench.Create<Video>(kVideoId);
        ASSERT_NE(component, nullptr);
        location = bench.Feed(component, Video::kLocation, static_cast<int>(ConnectorType::String));
        open = bench.Feed(component, Video::kOpen, static_cast<int>(ConnectorType::Trigger));
        stop = bench.Feed(component, Video::kStop, static_cast<int>(ConnectorType::Trigger));
        stepMode = bench.Feed(component, Video::kStepMode, static_cast<int>(ConnectorType::Boolean));
        step = bench.Feed(component, Video::kStep, static_cast<int>(ConnectorType::Trigger));
        frames = bench.Watch(component, {Video::kImage, Video::kState, Video::kPosition});
        frames->onArrival = [this](uint32_t id, int pin) {
            if (pin == 0 && component->R2L_GetCvImage(id, 0) != nullptr)
                stamps.push_back(StampOf(*component->R2L_GetCvImage(id, 0)));
        };
    }

    void OpenFile(const char* file) {
        location->stringValue = CString((MediaFolder() / file).string().c_str());
        open->Fire();
    }

    ComponentBench bench;
    Video* component = nullptr;
    BenchSource* location = nullptr;
    BenchSource* open = nullptr;
    BenchSource* stop = nullptr;
    BenchSource* stepMode = nullptr;
    BenchSource* step = nullptr;
    TriggerRecorder* frames = nullptr;
    std::vector<int> stamps;
};

TEST(MediaVideoRules, OneScaleFactorForBothSides) {
    struct Case {
        int width, height, bufferWidth, bufferHeight;
    };
    const Case kCases[] = {{1920, 1080, 1600, 900}, {64, 48, 64, 48}, {1200, 1600, 900, 1200}, {3200, 100, 1600, 50}, {1600, 1200, 1600, 1200}, {0, 0, 1, 1}, {16384, 1, 1600, 1}};
    for (const Case& c : kCases) {
        int width = 0;
        int height = 0;
        Video::ScaledSize(c.width, c.height, width, height);
        EXPECT_EQ(width, c.bufferWidth) << c.width << " x " << c.height;
        EXPECT_EQ(height, c.bufferHeight) << c.width << " x " << c.height;
    }
}

TEST(MediaVideoRules, ProbedSizesAreCheckedBeforeUse) {
    const std::tuple<int, int, bool> kCases[] = {{1, 1, true}, {16384, 16384, true}, {0, 480, false}, {640, -1, false}, {16385, 10, false}, {10, 1 << 30, false}};
    for (auto [width, height, accepted] : kCases)
        EXPECT_EQ(Video::IsAcceptedProbeSize(width, height), accepted) << width << " x " << height;
}

// libvlc asks the probe for a frame buffer from its C decoder threads: a
// size past the probe's bound is refused without allocating, and nothing
// throws into libvlc.
TEST(MediaVideoRules, TheProbesFrameIsBounded) {
    struct Case {
        unsigned width, height;
        unsigned answer;
        size_t lent;
    };
    const Case cases[] = {
        {640, 480, 1, size_t{640} * 480 * 4},
        {16384, 16384, 0, 0},
        {16384, 4097, 0, 0},
        {1920, 1088, 1, size_t{1920} * 1088 * 4},
        {0, 480, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        VideoSizeProbe probe;
        void* opaque = &probe;
        char chroma[5] = {};
        unsigned width = c.width, height = c.height, pitches[3] = {}, lines[3] = {};
        EXPECT_EQ(VideoSizeProbe::FormatSetup(&opaque, chroma, &width, &height, pitches, lines), c.answer);
        EXPECT_EQ(probe.LentBytes(), c.lent);
    }
}

// Frames arrive in order; after the end the position reads 100 and the state 0.
// How many arrive depends on the machine's load: libvlc drops late frames,
// and a frame event taken after the player has ended copies its frame but
// sends no trigger. The image after the end is never older than the last
// frame sent.
TEST_F(MediaVideo, FramesInOrderThenTheEnd) {
    OpenFile("small.mkv");
    EXPECT_TRUE(component->IsProbing()) << "the trigger does not wait for the probe";
    ASSERT_TRUE(WaitFor([&] { return component->HasPlayer(); }, kLoadedBound));
    EXPECT_EQ(component->GetWidth(), 64);
    EXPECT_EQ(component->GetHeight(), 48);
    ASSERT_TRUE(WaitFor([&] { return component->GetState() == 0 && component->GetPosition() == 100.0f; }, kLoadedBound));
    ASSERT_FALSE(stamps.empty());
    EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
    ASSERT_NE(component->R2L_GetCvImage(0, 0), nullptr);
    EXPECT_GE(StampOf(*component->R2L_GetCvImage(0, 0)), stamps.back());
    EXPECT_EQ(bench.PullInt(component, Video::kState), 0);
    EXPECT_EQ(bench.PullFloat(component, Video::kPosition), 100.0f);
}

TEST_F(MediaVideo, LargeVideoKeepsItsAspect) {
    OpenFile("large.mkv");
    ASSERT_TRUE(WaitFor([&] { return component->HasPlayer(); }));
    EXPECT_EQ(component->GetWidth(), 1600);
    EXPECT_EQ(component->GetHeight(), 900);
    ASSERT_TRUE(WaitFor([&] { return !stamps.empty(); }));
    const CvImage* image = component->R2L_GetCvImage(0, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->HasShape(900, 1600, 4));
    EXPECT_NE(component->R2L_GetBitmap(0, 0, 0), nullptr);
}

// The same location again skips the probe; a pending probe ends with its
// component or with an open of another location.
TEST_F(MediaVideo, ProbeSkippedAndCancelled) {
    OpenFile("small.mkv");
    ASSERT_TRUE(WaitFor([&] { return component->HasPlayer(); }));
    open->Fire();
    EXPECT_FALSE(component->IsProbing());
    EXPECT_TRUE(component->HasPlayer());
    EXPECT_EQ(component->GetProbeCount(), 1);
    OpenFile("large.mkv");
    EXPECT_TRUE(component->IsProbing());
    OpenFile("small.mkv");
    EXPECT_EQ(component->GetProbeCount(), 2) << "back to the last opened location";
    ASSERT_TRUE(WaitFor([&] { return component->HasPlayer(); }));
    EXPECT_EQ(component->GetWidth(), 64) << "the cancelled probe's result is not used";
    OpenFile("large.mkv");
    bench.Delete(component);
    component = nullptr;
    DispatchSyncEvents();
}

// A location without video ends the probe at its bound: no player, state 0.
TEST_F(MediaVideo, ProbeWithoutVideoEndsAtItsBound) {
    component->Probe().SetBound(std::chrono::milliseconds(300));
    OpenFile("stereo.wav");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return !component->IsProbing() || component->GetProbeCount() == 0; }));
    ASSERT_TRUE(WaitFor([&] {
        DispatchSyncEvents();
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(600);
    }));
    EXPECT_FALSE(component->HasPlayer());
    EXPECT_EQ(component->GetState(), 0);
    OpenFile("no-such-file.mkv");
    ASSERT_TRUE(WaitFor([&] { return !component->IsProbing(); }));
    EXPECT_FALSE(component->HasPlayer());
}

// Step mode: no frame goes out without a step; each step lets one through.
TEST_F(MediaVideo, StepModeLetsOneFramePerStep) {
    stepMode->boolValue = true;
    OpenFile("small.mkv");
    ASSERT_TRUE(WaitFor([&] { return component->GetState() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    DispatchSyncEvents();
    EXPECT_EQ(frames->CountAt(0), 0);
    for (int i = 1; i <= 3; ++i) {
        step->Fire();
        ASSERT_TRUE(WaitFor([&] { return frames->CountAt(0) == i; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        DispatchSyncEvents();
        EXPECT_EQ(frames->CountAt(0), i);
    }
    EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
}

// After a stop, a frame event still queued triggers the image output only in
// step mode or with a pending step.
TEST_F(MediaVideo, StopWithAFrameEventQueued) {
    OpenFile("small.mkv");
    // Playing, with its buffers; whether a frame went out before the stop
    // depends on the machine's load.
    ASSERT_TRUE(WaitFor([&] { return component->HasPlayer(); }, kLoadedBound));
    stop->Fire();
    EXPECT_EQ(component->GetState(), 0);
    DispatchSyncEvents();
    const int before = frames->CountAt(0);
    SyncEventBool frame(true, Video::kFrameEvent);
    component->OnSyncEvent(&frame);
    EXPECT_EQ(frames->CountAt(0), before);
    stepMode->boolValue = true;
    component->L2R_TriggerId(bench.NewTriggerId(), Video::kStepMode);
    component->OnSyncEvent(&frame);
    EXPECT_EQ(frames->CountAt(0), before + 1);
}

}  // namespace
