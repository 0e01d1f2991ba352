// The camera (fed from a video file through the settings), the frame delay,
// the image window and the AVI writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "components/x86only/vision/ImageSinks.h"
#include "components/x86only/vision/ImageSources.h"
#include "components/x86only/vision/VisionLibrary.h"
#include "base/Folders.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/Registry.h"
#include "platform/win/Window.h"
#include "core/InstCustom.h"
#include "core/SchematicIO.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/x86only/vision/VisionSupport.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TemporaryHome.h"

namespace {

// Each test builds components on a ComponentBench by catalogue id, links sources to their inputs,
// sends trigger ids into numbered input pins and reads the results through the getters. Frames
// enter through a NativeImageSource whose image the test replaces between triggers, while the
// camera reads a video that a Python script writes once for its suite. Recorded videos are checked
// from outside by running ffprobe and parsing what it prints, so the host needs Python with OpenCV
// and ffprobe. The last test saves a linked schematic and compares its bytes with a stored seed
// file.
constexpr int kWebCamId = 648;
constexpr int kDelayId = 602;
constexpr int kImShowId = 649;
constexpr int kVideoSaveId = 600;

// An image whose every sample is the value.
std::unique_ptr<CvImage> Filled(int rows, int cols, int channels, uint8_t value) {
    // Samples are written row by row through Row(y), so nothing here assumes that the rows adjoin
    // in memory.
    std::unique_ptr<CvImage> image = CvImage::Create(rows, cols, channels);
    for (int y = 0; y < rows; ++y)
        std::fill_n(image->Row(y), cols * channels, value);
    return image;
}

// What a shell command printed.
std::string Output(const std::string& command) {
    std::string text;
    // When the pipe cannot be opened the text stays empty, so callers see missing output rather
    // than an error.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        // fgets takes at most 255 characters at a time, and a longer line arrives in pieces that
        // the appending joins again.
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            text += buffer;
        // The exit status is dropped. A command that fails shows only through what it did not
        // print.
        pclose(pipe);
    }
    return text;
}

// Counts the records that contain the part, not its occurrences: find gives a bool that adds 0 or
// 1, so a record holding the part twice still counts once.
int LogLines(const DiagnosticsCapture& capture, const std::string& part) {
    int count = 0;
    for (const DiagnosticsRecord& record : capture.Records())
        count += record.text.find(part) != std::string::npos;
    return count;
}

class VisionSources : public ::testing::Test {
protected:
    // Both paths are set before each test, so no test depends on what an earlier one left. The
    // plug-in path is built from TESSARK_BINARY_DIR, or from the current folder when that is not
    // set.
    void SetUp() override {
        SetPluginPath(CString((BinaryFolder() / "plugrt64.so").string().c_str()));
        SetVisionLibraryPath("");
    }

    // Adds the source to the root's contents first and then joins its output 0 to the target's
    // input 0. The returned pointer lets the test replace the image between triggers; the tests do
    // not delete it.
    NativeImageSource* AddImageSource(CInst* target) {
        auto* source = new NativeImageSource(&bench.Root());
        bench.Root().GetContents().AddInst(source);
        bench.Join(source, 0, target, 0);
        return source;
    }

    // googletest makes a new fixture object for each test, so components never carry over from one
    // test to the next. The rows of a table inside one test do share the bench.
    ComponentBench bench;
};

TEST(VisionVideoRules, FourCC) {
    // The rows show a leading number of exactly -1 asking, whatever follows it: "-1x" and "-01"
    // ask, "-12" and "-10x" do not. Otherwise the first four characters are the code, as in
    // "MJPGextra", and a shorter text such as "mp4" falls back to IYUV.
    const struct {
        const char* codec;
        const char* fourcc;
        bool asks;
    } kCases[] = {
        {"", "IYUV", false},
        {"XVID", "XVID", false},
        {"MJPGextra", "MJPG", false},
        {"mp4", "IYUV", false},
        {"-1", "IYUV", true},
        {"-1x", "IYUV", true},
        {"-01", "IYUV", true},
        {"-12", "-12", false},
        {"-10x", "-10x", false},
        {"1", "IYUV", false},
        {"+1ab", "+1ab", false},
    };
    for (const auto& c : kCases) {
        // Starts false for every row, so a true from an earlier row cannot carry over.
        bool asks = false;
        const int32_t fourcc = VideoFourCC(c.codec, asks);
        // The first character sits in the lowest byte: "XVID" is 0x44495658, and 0x58 is the X.
        // The shift binds tighter than the mask, so each expression moves its byte down before
        // cutting it out.
        const std::string got{static_cast<char>(fourcc & 0xFF), static_cast<char>(fourcc >> 8 & 0xFF),
                              static_cast<char>(fourcc >> 16 & 0xFF), static_cast<char>(fourcc >> 24 & 0xFF)};
        // A row whose expected text is shorter than four characters, here "-12", stands for a
        // codec that is too short, and the fallback IYUV is expected instead.
        if (std::string(c.fourcc).size() == 4)
            EXPECT_EQ(got, c.fourcc) << c.codec;
        else
            EXPECT_EQ(got, "IYUV") << c.codec << ": shorter than four characters";
        EXPECT_EQ(asks, c.asks) << c.codec;
    }
}

TEST(VisionVideoRules, FileName) {
    // Only a path that ends in lower-case ".avi", or one with no dot at all, gives a file. The dot
    // counts even in a folder name, so "/tmp/a.b/out" is refused, and a bare dot at the end is
    // refused too.
    const struct {
        const char* path;
        const char* file;  // null: no recording
    } kCases[] = {
        {"/tmp/out", "/tmp/out.avi"},
        {"/tmp/out.avi", "/tmp/out.avi"},
        {"/tmp/out.AVI", nullptr},
        {"/tmp/out.mp4", nullptr},
        {"/tmp/a.b/out", nullptr},
        {"", nullptr},
        {"/tmp/out.avi.avi", "/tmp/out.avi.avi"},
        {"/tmp/out.", nullptr},
    };
    for (const auto& c : kCases) {
        const std::optional<std::string> file = VideoFileName(c.path);
        // For rows that expect a file, value_or turns a missing name into "(none)", so the
        // comparison fails with a readable text instead of reading an empty optional.
        if (c.file == nullptr)
            EXPECT_FALSE(file.has_value()) << c.path;
        else
            EXPECT_EQ(file.value_or("(none)"), c.file) << c.path;
    }
}

// Each row: the delay n at a step, and the step whose frame comes out (-1:
// the input itself, the queue untouched). Frames carry their step number.
TEST_F(VisionSources, DelayTable) {
    // With n 3 the frames 0, 1 and 2 fill the queue and 0 keeps coming out; step 3 pushes 0 out
    // and gives 1. Going from 5 to 2 at step 5 leaves frames 4 and 5, so 4 comes out. In the last
    // row steps 2 and 3 never enter the queue, so step 4 completes it as 0, 1, 4 and gives 0
    // again.
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> steps;  // n, frame out
        size_t queued;
    } kCases[] = {
        {"n 1 passes the current frame", {{1, 0}, {1, 1}, {1, 2}}, 1},
        {"n 3 gives the frame of two steps before", {{3, 0}, {3, 0}, {3, 0}, {3, 1}, {3, 2}}, 3},
        {"5 then 2 drops the three oldest", {{5, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 0}, {2, 4}, {2, 5}}, 2},
        {"n 0 passes the input", {{3, 0}, {3, 0}, {0, -1}, {-4, -1}, {3, 0}}, 3},
    };
    for (const auto& c : kCases) {
        // A new component for each row means that its queue starts empty.
        auto* delay = bench.Create<CInstVideoDelay>(kDelayId);
        ASSERT_NE(delay, nullptr);
        NativeImageSource* source = AddImageSource(delay);
        BenchSource* length = bench.Feed(delay, 1, ConnectorType::Int);
        for (size_t step = 0; step < c.steps.size(); ++step) {
            // The delay length has to be in place before the trigger, because the step reads it
            // then.
            length->intValue = c.steps[step].first;
            // The assignment frees the previous frame, so a frame that comes out steps later must
            // be one the delay holds itself.
            source->image = Filled(3, 5, 3, static_cast<uint8_t>(step));
            delay->L2R_TriggerId(delay->NewTriggerId(), 0);
            const CvImage* out = delay->GetOutputImage();
            ASSERT_NE(out, nullptr) << c.name;
            // A negative entry means the current input, whose samples carry the current step
            // number.
            const int want = c.steps[step].second < 0 ? static_cast<int>(step) : c.steps[step].second;
            // This is the last sample of a 3 by 5 image with 3 channels: row 2, index 5 * 3 - 1 =
            // 14.
            EXPECT_EQ(out->Row(2)[14], want) << c.name << ", step " << step;
            EXPECT_NE(out->Row(0), source->image->Row(0)) << c.name << ": never the input's own pixels";
        }
        EXPECT_EQ(delay->QueuedFrames(), c.queued) << c.name;
        // A pull with a new trigger id must return the same image object as before; only a trigger
        // on pin 0 moves the queue.
        EXPECT_EQ(delay->R2L_GetCvImage(delay->NewTriggerId(), 0), delay->GetOutputImage()) << "a pull does not step";
    }
}

// The queue keeps at most 1000 frames and 256 MiB whatever n says: the
// newest that fit, logged once a component.
TEST_F(VisionSources, DelayQueueIsCapped) {
    // Capturing starts before the component exists, so the count below covers everything it logs.
    DiagnosticsCapture capture;
    auto* delay = bench.Create<CInstVideoDelay>(kDelayId);
    NativeImageSource* source = AddImageSource(delay);
    bench.Feed(delay, 1, ConnectorType::Int)->intValue = 100000;
    for (int step = 0; step < 1005; ++step) {
        // One-sample frames keep the queue far below the byte limit, so only the frame limit can
        // act. The step number wraps at 256, which is why the queue length is checked along with
        // the value.
        source->image = Filled(1, 1, 1, static_cast<uint8_t>(step));
        delay->L2R_TriggerId(delay->NewTriggerId(), 0);
    }
    EXPECT_EQ(delay->QueuedFrames(), 1000u);
    // Steps 0 to 1004 were sent and the newest 1000 are 5 to 1004, so the oldest one left carries
    // 5.
    EXPECT_EQ(delay->GetOutputImage()->Row(0)[0], static_cast<uint8_t>(5)) << "the oldest of the newest 1000";
    EXPECT_EQ(LogLines(capture, "Video delay"), 1) << "once";
}

TEST_F(VisionSources, DelayQueueIsCappedInBytes) {
    DiagnosticsCapture capture;
    auto* big = bench.Create<CInstVideoDelay>(kDelayId);
    NativeImageSource* bigSource = AddImageSource(big);
    // 40 frames of 16 MiB would need 640 MiB, so the byte limit acts long before the length asked
    // for is reached.
    bench.Feed(big, 1, ConnectorType::Int)->intValue = 40;
    bigSource->image = Filled(2048, 2048, 4, 0);  // 16 MiB
    for (int step = 0; step < 18; ++step) {
        // One image is reused and only its first sample changes. The test relies on the delay
        // copying pixels: if it kept the pointer, every queued frame would show the latest step.
        bigSource->image->Row(0)[0] = static_cast<uint8_t>(step);
        big->L2R_TriggerId(big->NewTriggerId(), 0);
    }
    // 256 MiB hold 16 frames of 16 MiB. Of steps 0 to 17 that leaves 2 to 17, so the frame coming
    // out carries 2.
    EXPECT_EQ(big->QueuedFrames(), 16u);
    EXPECT_EQ(big->GetOutputImage()->Row(0)[0], 2);
    EXPECT_EQ(LogLines(capture, "Video delay"), 1) << "once";
}

// The video folder is static and shared by the suite, because writing the video starts Python,
// while the temporary home is a member and so is new for each test. The registry entry that names
// a file for a camera is therefore written inside the test that needs it.
class VisionCamera : public VisionSources {
protected:
    // Runs once before the suite's first test. Frame n has 20 + 10n on the left and 200 + 10n on
    // the right, so the last one holds 60 and 240 and nothing reaches 255.
    static void SetUpTestSuite() {
        // The folder must exist before Video() is called, since that goes through this pointer.
        folder = new TemporaryFolder;
        // Five frames, left half dark and right half light, each a step lighter.
        const std::string script =
            "import cv2, numpy as np, sys\n"
            "w = cv2.VideoWriter(sys.argv[1], cv2.CAP_FFMPEG, cv2.VideoWriter_fourcc(*'MJPG'), 10, (64, 48))\n"
            "for n in range(5):\n"
            "    f = np.zeros((48, 64, 3), np.uint8)\n"
            "    f[:, :32] = 20 + 10 * n\n"
            "    f[:, 32:] = 200 + 10 * n\n"
            "    w.write(f)\n"
            "w.release()\n";
        // The stream is a temporary that closes at the end of the statement, so the script is
        // complete on disk before Python starts.
        std::ofstream(folder->Path("make_video.py")) << script;
        const std::string command = "/usr/bin/python3 " + folder->Path("make_video.py").string() + " " + Video();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    static std::string Video() { return folder->Path("frames.avi").string(); }

    // Stores the file name under the key of the camera index, so index 2 uses the key ending in
    // "Cameras\2". A failed assertion here ends only this helper; the calling test is marked
    // failed but runs on.
    static void NameFileForCamera(int index, const std::string& file) {
        const std::string key = "Software\\Kelvrin\\Tessark\\Devices\\Cameras\\" + std::to_string(index);
        ASSERT_EQ(RegistryCreateKey(HKEY_CURRENT_USER, key), ERROR_SUCCESS);
        // The size includes the terminating null, as REG_SZ data should.
        ASSERT_EQ(RegistrySetValue(HKEY_CURRENT_USER, key, "", REG_SZ, file.c_str(), file.size() + 1), ERROR_SUCCESS);
    }

    static TemporaryFolder* folder;
    TemporaryHome home;
};

TemporaryFolder* VisionCamera::folder = nullptr;

// A grab before open does nothing; the file's frames come in order, mirrored
// when input 4 says so; at its end the camera is reopened, which finds none
// here: no output, logged once; close drops the output.
TEST_F(VisionCamera, FramesFromTheFileNamedForTheIndex) {
    // The name has to be in the registry before the trigger that opens the camera.
    NameFileForCamera(2, Video());
    auto* camera = bench.Create<CInstWebCam>(kWebCamId);
    ASSERT_NE(camera, nullptr);
    bench.Feed(camera, 0, ConnectorType::Int)->intValue = 2;
    BenchSource* mirror = bench.Feed(camera, 4, ConnectorType::Boolean);
    TriggerRecorder* out = bench.Watch(camera, {0});
    DiagnosticsCapture capture;
    // Pin 3 grabs a frame, pin 1 opens the camera and pin 2 closes it. This grab comes before any
    // open.
    camera->L2R_TriggerId(camera->NewTriggerId(), 3);
    EXPECT_EQ(camera->GetOutputImage(), nullptr);
    EXPECT_EQ(out->CountAt(0), 0);

    camera->L2R_TriggerId(camera->NewTriggerId(), 1);
    ASSERT_TRUE(camera->IsOpen());
    for (int n = 0; n < 5; ++n) {
        // Frames 1 and 3 are mirrored and the others are not, which shows that the input is read
        // again at each grab.
        mirror->boolValue = n % 2 == 1;
        camera->L2R_TriggerId(camera->NewTriggerId(), 3);
        const CvImage* image = camera->GetOutputImage();
        ASSERT_NE(image, nullptr) << n;
        ASSERT_TRUE(image->HasShape(48, 64, 3)) << n;
        // Columns 4 and 60 of the middle row lie well inside the two halves, away from the edge at
        // column 32 where compression blurs the step. The factor 3 skips whole pixels to reach the
        // first channel.
        const int left = image->Row(24)[4 * 3];
        const int right = image->Row(24)[60 * 3];
        const int dark = 20 + 10 * n;
        const int light = 200 + 10 * n;
        // The tolerance of 4 allows for lossy compression, yet stays below the 10 levels between
        // frames, so a skipped or repeated frame fails. In a mirrored frame the dark half is on
        // the right.
        EXPECT_NEAR(mirror->boolValue ? right : left, dark, 4) << n;
        EXPECT_NEAR(mirror->boolValue ? left : right, light, 4) << n;
        ASSERT_NE(camera->GetOutputBitmap(), nullptr);
        EXPECT_EQ(out->CountAt(0), n + 1);
    }
    // The file holds five frames, so both grabs come after its end. The second shows that the
    // closed camera stays quiet, and the trigger count must remain 5.
    for (int i = 0; i < 2; ++i)
        camera->L2R_TriggerId(camera->NewTriggerId(), 3);
    EXPECT_EQ(camera->GetOutputImage(), nullptr);
    EXPECT_EQ(camera->GetOutputBitmap(), nullptr);
    EXPECT_FALSE(camera->IsOpen());
    EXPECT_EQ(out->CountAt(0), 5);

    // Opening again after the end must work, and the grab makes an output for the close below to
    // drop.
    camera->L2R_TriggerId(camera->NewTriggerId(), 1);
    camera->L2R_TriggerId(camera->NewTriggerId(), 3);
    ASSERT_NE(camera->GetOutputImage(), nullptr);
    camera->L2R_TriggerId(camera->NewTriggerId(), 2);
    EXPECT_FALSE(camera->IsOpen());
    EXPECT_EQ(camera->GetOutputImage(), nullptr);
    EXPECT_EQ(camera->GetOutputBitmap(), nullptr);
}

// No file named and no such camera: open fails, grabs do nothing.
TEST_F(VisionCamera, MissingCameraDoesNothing) {
    auto* camera = bench.Create<CInstWebCam>(kWebCamId);
    // No file was named for index 37, so the test counts on the host having no camera of that
    // number.
    bench.Feed(camera, 0, ConnectorType::Int)->intValue = 37;
    TriggerRecorder* out = bench.Watch(camera, {0});
    camera->L2R_TriggerId(camera->NewTriggerId(), 1);
    EXPECT_FALSE(camera->IsOpen());
    camera->L2R_TriggerId(camera->NewTriggerId(), 3);
    EXPECT_EQ(out->CountAt(0), 0);
    EXPECT_EQ(camera->GetOutputImage(), nullptr);
}

// Two components of one window name share a window; it closes with the last.
// A bitmap input shows nothing and sends nothing.
TEST_F(VisionSources, ImageWindowsByName) {
    auto* first = bench.Create<CInstImShow>(kImShowId);
    auto* second = bench.Create<CInstImShow>(kImShowId);
    ASSERT_NE(first, nullptr);
    // The two images differ in size, so the window's bounds tell whose image was shown last: 40 by
    // 30 after the first, a width of 10 after the second.
    AddImageSource(first)->image = Filled(30, 40, 3, 90);
    AddImageSource(second)->image = Filled(20, 10, 1, 200);
    bench.Feed(first, 1, ConnectorType::String)->stringValue = "View";
    bench.Feed(second, 1, ConnectorType::String)->stringValue = "View";
    TriggerRecorder* out = bench.Watch(first, {0});
    EXPECT_EQ(first->R2L_GetCvImage(0, 0), nullptr) << "nothing shown yet";
    first->L2R_TriggerId(first->NewTriggerId(), 0);
    EXPECT_EQ(out->CountAt(0), 1);
    PlatformWindow* window = FindImageWindow("View");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsCreated());
    EXPECT_EQ(window->Bounds().width, 40);
    EXPECT_EQ(window->Bounds().height, 30);
    ASSERT_NE(first->R2L_GetCvImage(0, 0), nullptr);
    // The last sample of the image: row 29, index 40 * 3 - 1 = 119.
    EXPECT_EQ(first->R2L_GetCvImage(0, 0)->Row(29)[119], 90);
    EXPECT_EQ(first->R2L_GetBitmap(0, 0, 0), nullptr) << "no bitmap answer";
    second->L2R_TriggerId(second->NewTriggerId(), 0);
    EXPECT_EQ(FindImageWindow("View"), window) << "one window for the name";
    EXPECT_EQ(window->Bounds().width, 10);
    // The second component still uses the name, so the window must survive this deletion and be
    // the same object.
    bench.Delete(first);
    EXPECT_EQ(FindImageWindow("View"), window);
    bench.Delete(second);
    EXPECT_EQ(FindImageWindow("View"), nullptr);

    auto* third = bench.Create<CInstImShow>(kImShowId);
    // This source answers bitmaps only and is no IImageProducer, so the window component gets no
    // native image from it.
    auto* bitmapSource = new BitmapImageSource(&bench.Root());
    bench.Root().GetContents().AddInst(bitmapSource);
    bitmapSource->bitmap = std::make_unique<Gdiplus::Bitmap>(8, 8, GdiplusFlat::PixelFormat32bppARGB);
    bench.Join(bitmapSource, 0, third, 0);
    TriggerRecorder* thirdOut = bench.Watch(third, {0});
    third->L2R_TriggerId(third->NewTriggerId(), 0);
    EXPECT_EQ(thirdOut->CountAt(0), 0);
    EXPECT_EQ(third->R2L_GetCvImage(0, 0), nullptr);
}

// The defaults are empty or zero, so a field that ffprobe does not print makes the comparison with
// the expected value fail.
struct Probe {
    std::string codec;
    std::string rate;
    int frames = 0;
    int width = 0;
    int height = 0;
};

Probe ProbeVideo(const std::string& file) {
    // With -count_frames ffprobe reads the stream through, so nb_read_frames is a real count and
    // not a number taken from the header. The output form gives one key=value pair a line without
    // section marks, which the loop below depends on.
    std::istringstream in(Output(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_tag_string,r_frame_rate,nb_read_frames,width,height -of "
        "default=noprint_wrappers=1 '" +
        file + "'"));
    Probe probe;
    for (std::string line; std::getline(in, line);) {
        // A line without an equals sign is skipped. The fields are matched by key, so their order
        // does not matter.
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "codec_tag_string")
            probe.codec = value;
        else if (key == "r_frame_rate")
            probe.rate = value;
        else if (key == "nb_read_frames")
            probe.frames = std::stoi(value);
        else if (key == "width")
            probe.width = std::stoi(value);
        else if (key == "height")
            probe.height = std::stoi(value);
    }
    return probe;
}

// Each row records frames through the component and probes the file.
TEST_F(VisionSources, VideoFilesPassFfprobe) {
    TemporaryFolder files;
    // A rate of 0 must give 30 frames a second. The first name gets ".avi" added and the second
    // keeps its own, while the last three rows name no file that can be recorded.
    const struct {
        const char* name;   // path under the folder
        const char* codec;  // input 2
        int framesPerSecond;
        int triggers;      // frames written after the start
        const char* file;  // what ffprobe finds; null: nothing recorded
        const char* tag;
        const char* rate;
    } kCases[] = {
        {"plain", "", 0, 4, "plain.avi", "IYUV", "30/1"},
        {"kept.avi", "XVID", 12, 2, "kept.avi", "XVID", "12/1"},
        {"asks", "-1", 25, 1, "asks.avi", "IYUV", "25/1"},
        {"upper.AVI", "", 10, 1, nullptr, "", ""},
        {"other.mp4", "", 10, 1, nullptr, "", ""},
        {"", "", 10, 1, nullptr, "", ""},
    };
    for (const auto& c : kCases) {
        auto* save = bench.Create<CInstVideoSave>(kVideoSaveId);
        ASSERT_NE(save, nullptr);
        NativeImageSource* source = AddImageSource(save);
        source->image = Filled(36, 50, 3, 120);
        // An empty name must reach the component as an empty path, so it is not joined to the
        // folder.
        const std::string path = std::string(c.name).empty() ? "" : files.Path(c.name).string();
        bench.Feed(save, 1, ConnectorType::String)->stringValue = CString(path.c_str());
        bench.Feed(save, 2, ConnectorType::String)->stringValue = c.codec;
        bench.Feed(save, 3, ConnectorType::Int)->intValue = c.framesPerSecond;
        TriggerRecorder* out = bench.Watch(save, {0});
        // Pin 4 starts a recording, pin 0 writes a frame and pin 5 stops. Start and stop each send
        // one trigger from output 0 even when nothing is recorded, and written frames send none,
        // so the count goes from 1 to 2.
        save->L2R_TriggerId(save->NewTriggerId(), 4);
        EXPECT_EQ(out->CountAt(0), 1) << c.name;
        EXPECT_EQ(save->R2L_GetBoolean(0, 0), c.file != nullptr) << c.name;
        for (int i = 0; i < c.triggers; ++i) {
            // Frames 1 and 3 have four channels and the others three. Both kinds must be written,
            // since the frame count checked below includes them all.
            source->image = Filled(36, 50, i % 2 ? 4 : 3, static_cast<uint8_t>(40 * i));
            save->L2R_TriggerId(save->NewTriggerId(), 0);
        }
        // The recording has to be stopped before ffprobe looks at the file.
        save->L2R_TriggerId(save->NewTriggerId(), 5);
        EXPECT_EQ(out->CountAt(0), 2) << c.name;
        EXPECT_FALSE(save->R2L_GetBoolean(0, 0));
        if (c.file == nullptr)
            continue;
        const Probe probe = ProbeVideo(files.Path(c.file).string());
        EXPECT_EQ(probe.codec, c.tag) << c.name;
        EXPECT_EQ(probe.rate, c.rate) << c.name;
        // Starting already writes the current frame, so the four triggers of "plain" make five
        // frames.
        EXPECT_EQ(probe.frames, 1 + c.triggers) << c.name << ": the start's frame and the written ones";
        EXPECT_EQ(probe.width, 50) << c.name;
        EXPECT_EQ(probe.height, 36) << c.name;
    }
}

// A frame of another size than the video's is dropped with one log line.
TEST_F(VisionSources, VideoFrameOfAnotherSizeIsDropped) {
    TemporaryFolder files;
    DiagnosticsCapture capture;
    auto* save = bench.Create<CInstVideoSave>(kVideoSaveId);
    NativeImageSource* source = AddImageSource(save);
    source->image = Filled(20, 30, 3, 60);
    bench.Feed(save, 1, ConnectorType::String)->stringValue = CString(files.Path("sizes").string().c_str());
    save->L2R_TriggerId(save->NewTriggerId(), 4);
    ASSERT_TRUE(save->R2L_GetBoolean(0, 0));
    // 40 rows instead of 20: both triggers with this image must be dropped, but only the first may
    // log.
    source->image = Filled(40, 30, 3, 60);
    save->L2R_TriggerId(save->NewTriggerId(), 0);
    save->L2R_TriggerId(save->NewTriggerId(), 0);
    // Back at the starting size but with one channel. This frame is written, so the file holds
    // two: the one from the start and this one.
    source->image = Filled(20, 30, 1, 60);
    save->L2R_TriggerId(save->NewTriggerId(), 0);
    save->L2R_TriggerId(save->NewTriggerId(), 5);
    EXPECT_EQ(LogLines(capture, "frame dropped"), 1);
    EXPECT_EQ(ProbeVideo(files.Path("sizes.avi").string()).frames, 2);
}

// A schematic of the ten image components, linked, saves, loads and saves
// again to the same bytes: those of the stored fuzz seed. TESSARK_VISION_CORPUS
// names a file to receive it as that seed instead (a first byte 1, then the
// schematic).
TEST(VisionSchematic, SavesAndLoadsByteIdentically) {
    ComponentBench bench;
    std::vector<CInst*> components;
    // The order of the ids fixes the indexes used below: 595 is 0, 597 is 2, 602 is 6, 648 is 7
    // and 650 is 9. Moving an id changes both the links and the saved bytes.
    for (short id : {595, 596, 597, 598, 599, 600, 602, 648, 649, 650}) {
        CInst* component = bench.Create(id);
        ASSERT_NE(component, nullptr) << id;
        // Lays the components out in two rows of five. The size before the push is the component's
        // own index, so index 7 lands at x 10 + 60 * 2 = 130 and y 20 + 80 * 1 = 100. These
        // positions are part of the saved bytes.
        component->m_x = static_cast<short>(10 + 60 * (components.size() % 5));
        component->m_y = static_cast<short>(20 + 80 * (components.size() / 5));
        components.push_back(component);
    }
    components[7]->SetLabel("camera");
    bench.Join(components[7], 0, components[6], 0);  // camera -> delay
    bench.Join(components[6], 0, components[4], 0);  // delay -> motion
    bench.Join(components[4], 0, components[8], 0);  // motion -> window
    bench.Join(components[7], 0, components[9], 0);  // camera -> edges
    bench.Join(components[9], 0, components[5], 0);  // edges -> video file
    bench.Join(components[3], 1, components[2], 1);  // largest blob -> tracker start
    const std::vector<uint8_t> saved = SaveSchematicBytes(bench.Root());
    std::unique_ptr<CInstCustom> loaded = LoadRootModuleFromBytes(saved, &bench.Engine());
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetContents().m_insts.size(), 10u);
    // Loading must also keep the order of the components, so index 7 is still the camera.
    EXPECT_NE(dynamic_cast<CInstWebCam*>(loaded->GetContents().m_insts[7]), nullptr);
    EXPECT_EQ(SaveSchematicBytes(*loaded), saved);
    auto write = [&](const std::string& path) {
        std::ofstream out(path, std::ios::binary);
        out.put(1);
        out.write(reinterpret_cast<const char*>(saved.data()), static_cast<std::streamsize>(saved.size()));
    };
    // With the variable set the test only writes the seed and returns, without comparing against
    // the stored one. This is how to renew the seed after a wanted change to the saved form or to
    // the schematic built above.
    if (const char* corpus = std::getenv("TESSARK_VISION_CORPUS")) {
        write(corpus);
        return;
    }
    const std::string seed = (SourceFolder() / "tests/fuzz/corpus/vision_state/schematic_ten_components").string();
    std::ifstream in(seed, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(stored.empty()) << seed;
    // The seed's first byte is not part of the schematic and is skipped. The check for an empty
    // file above makes begin() + 1 valid.
    EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 1, stored.end()), saved);
}

}  // namespace
