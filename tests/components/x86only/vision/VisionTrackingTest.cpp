// Motion history, colour tracking and cascade detection against
// python3-opencv's references, and their rules around the library calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/Folders.h"
#include "components/x86only/vision/ImageTracking.h"
#include "components/x86only/vision/VisionLibrary.h"
#include "platform/win/Clock.h"
#include "platform/win/Diagnostics.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/x86only/vision/VisionSupport.h"
#include "tests/support/TemporaryFolder.h"

namespace {

// Runs three components on prepared images and compares each result with the line that the Python
// oracle wrote for the same input. Lines() has the references of one kind made and returns the
// matching rows of cases.txt split at white space; the Check functions walk these rows in order.
// For motion and tracking, a row with step 0 starts a new component that the following rows keep
// using, so a sequence must stay whole and in order. The shard arguments divide sequences, or
// single rows for cascades, among several tests. The other tests cover clock wrap, restarts, flags
// and failures without reference rows.
constexpr int kMotionId = 599;
constexpr int kCamShiftId = 597;
constexpr int kHaarId = 596;
// The cascade files come from the host's OpenCV data, not from the source tree.
constexpr const char* kCascades = "/usr/share/opencv4/haarcascades/";

// Turns "30,40,24,20" into four floats. A single "-" stands for no values and gives an empty list,
// so it can be compared directly with an empty output array.
std::vector<float> TrackingNumbers(const std::string& text) {
    std::vector<float> numbers;
    if (text == "-")
        return numbers;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        numbers.push_back(static_cast<float>(std::stod(item)));
    return numbers;
}

// The oracle's lines of one kind, split into fields.
class VisionTracking : public ::testing::Test {
protected:
    // Prepares the images only. The references are made kind by kind in Lines(), so a test run
    // alone does not wait for the others' kinds.
    static void SetUpTestSuite() {
        oracle = new OracleFiles;
        ASSERT_TRUE(oracle->PrepareImages());
    }
    static void TearDownTestSuite() {
        delete oracle;
        oracle = nullptr;
    }
    void SetUp() override {
        SetPluginPath(CString((BinaryFolder() / "plugrt64.so").string().c_str()));
        SetVisionLibraryPath("");
    }

    // The references of one kind only: each test runs alone.
    static std::vector<std::vector<std::string>> Lines(const std::string& kind) {
        // EXPECT is used because an ASSERT cannot return from a function that has a result. If
        // preparation fails the list may come back short or empty, and the row counts asserted by
        // the callers then stop the test.
        EXPECT_TRUE(oracle->Prepare({kind})) << kind;
        std::ifstream in(oracle->Refs() / "cases.txt");
        std::vector<std::vector<std::string>> lines;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::vector<std::string> fields;
            for (std::string word; words >> word;)
                fields.push_back(word);
            // The file may hold other kinds too, as when a stored reference folder is used, so
            // rows are picked by their first field.
            if (!fields.empty() && fields[0] == kind)
                lines.push_back(fields);
        }
        return lines;
    }
    // Gives null for an image that cannot be read, as ReadPnm does.
    static std::unique_ptr<CvImage> Data(const std::string& name) { return ReadPnm(oracle->Data() / name); }

    NativeImageSource* AddImageSource(CInst* target) {
        auto* source = new NativeImageSource(&bench.Root());
        bench.Root().GetContents().AddInst(source);
        bench.Join(source, 0, target, 0);
        return source;
    }

    // Each runs the sequences (cases) whose index modulo shards is shard.
    void CheckMotion(int shard, int shards);
    void CheckCamShift(int shard, int shards);
    void CheckHaar(int shard, int shards);

    static OracleFiles* oracle;
    ComponentBench bench;
};

OracleFiles* VisionTracking::oracle = nullptr;

// Every step of each sequence: the regions' arrays and directions equal
// cv2.motempl's at the same time stamps, and the history mask lands in the
// blue channel. The first sequence runs with the parameter inputs unlinked,
// so it also shows their defaults.
void VisionTracking::CheckMotion(int shard, int shards) {
    const auto lines = Lines("motion");
    // The fixed count keeps a short or empty reference file from passing with nothing compared.
    ASSERT_EQ(lines.size(), 24u);
    CInstMotionDetect* motion = nullptr;
    NativeImageSource* source = nullptr;
    int sequence = -1;
    for (const std::vector<std::string>& f : lines) {
        // Fields 1 and 2 name the image and its step, 3 is the time in milliseconds, 4 to 7 are
        // the parameters for inputs 1 to 4, 8 is the mask file and 9 to 13 are the arrays of
        // outputs 2 to 6.
        ASSERT_EQ(f.size(), 14u);
        // The comparison adds 1 on each row with step 0. Starting from -1, the first sequence gets
        // number 0.
        sequence += f[2] == "0";
        if (sequence % shards != shard)
            continue;
        const std::string what = f[1] + " " + f[2] + " at " + f[3] + " ms";
        // The component and its source live on through the rows of a sequence, because each step
        // builds on the history left by the steps before it.
        if (f[2] == "0") {
            motion = bench.Create<CInstMotionDetect>(kMotionId);
            ASSERT_NE(motion, nullptr);
            source = AddImageSource(motion);
            // The values are compared as text, so the inputs stay unlinked only when the oracle
            // writes the defaults in exactly this form.
            if (f[4] != "30" || f[5] != "1.0" || f[6] != "0.05" || f[7] != "0.5") {
                bench.Feed(motion, 1, ConnectorType::Int)->intValue = std::stoi(f[4]);
                bench.Feed(motion, 2, ConnectorType::Float)->floatValue = std::stof(f[5]);
                bench.Feed(motion, 3, ConnectorType::Float)->floatValue = std::stof(f[6]);
                bench.Feed(motion, 4, ConnectorType::Float)->floatValue = std::stof(f[7]);
            }
        }
        source->image = Data(f[1] + "_" + f[2] + ".ppm");
        ASSERT_NE(source->image, nullptr);
        // The clock is set before the trigger, so that the step takes the same time stamp as the
        // reference.
        bench.Clock().Set(std::stoull(f[3]));
        TriggerRecorder* outputs = bench.Watch(motion, {1, 2, 3, 4, 5, 6, 0});
        const uint32_t id = motion->NewTriggerId();
        motion->L2R_TriggerId(id, 0);
        EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6})) << what << ": outputs 1 to 6, then 0";
        // Output n is compared with field 7 + n: output 2 with field 9, output 6 with field 13.
        // The equality is exact, without tolerance.
        for (int pin = 2; pin <= 6; ++pin)
            EXPECT_EQ(*motion->R2L_GetFloatArray(id, pin), TrackingNumbers(f[7 + pin])) << what << ", output " << pin;
        // Output 1 says whether there is any region, and the reference shows none by "-" in the
        // first array field.
        EXPECT_EQ(motion->R2L_GetBoolean(id, 1), f[9] != "-") << what;
        std::unique_ptr<CvImage> mask = ReadPnm(oracle->Refs() / f[8]);
        const CvImage* image = motion->GetOutputImage();
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(image->HasShape(mask->Rows(), mask->Cols(), 4));
        int differing = 0;
        for (int y = 0; y < mask->Rows(); ++y)
            for (int x = 0; x < mask->Cols(); ++x) {
                const uint8_t* pixel = image->Row(y) + x * 4;
                // The blue sample may be one level off the mask, but the other three channels, the
                // fourth included, must be exactly zero.
                differing += std::abs(pixel[0] - mask->Row(y)[x]) > 1 || pixel[1] != 0 || pixel[2] != 0 || pixel[3] != 0;
            }
        EXPECT_EQ(differing, 0) << what;
    }
}

// The time stamps go on across the clock's 32-bit wrap.
TEST(VisionMotionClock, SumsAcrossTheWrap) {
    // Adding 0x200 to 0xFFFFFF00 passes 32 bits, and the low half becomes 0x100. The time between
    // is still 512 ms, so 0.512 s is expected; subtracting the low halves as plain numbers would
    // give about -4294967 s.
    ManualClock clock(0xFFFFFF00ull);
    SetMillisecondClock(&clock);
    MotionClock motion;
    const double first = motion.Now();
    clock.Advance(0x200);
    EXPECT_NEAR(motion.Now() - first, 0.512, 1e-9);
    // The replaced clock is a local object, so the pointer to it has to be taken back before the
    // test returns.
    SetMillisecondClock(nullptr);
}

// Started on the first frame from input 1's area, tracked on the others: the
// window and the negated angle of cv2.CamShift.
void VisionTracking::CheckCamShift(int shard, int shards) {
    const auto lines = Lines("camshift");
    ASSERT_EQ(lines.size(), 18u);
    CInstCamShift* tracker = nullptr;
    NativeImageSource* source = nullptr;
    int sequence = -1;
    for (const std::vector<std::string>& f : lines) {
        // Fields 3 and 4 are the minimums for inputs 4 and 5, 5 is the start area, 7 the expected
        // window and 8 the expected angle. Field 6 is not read.
        ASSERT_EQ(f.size(), 9u);
        sequence += f[2] == "0";
        if (sequence % shards != shard)
            continue;
        const std::string what = f[1] + " " + f[2] + " from " + f[5] + " minimums " + f[3] + ", " + f[4];
        if (f[2] == "0") {
            tracker = bench.Create<CInstCamShift>(kCamShiftId);
            ASSERT_NE(tracker, nullptr);
            source = AddImageSource(tracker);
            const std::vector<float> start = TrackingNumbers(f[5]);
            // The start area is x, y, width and height, and it is linked once for each sequence.
            // Later rows go on from the window found before.
            bench.Feed(tracker, 1, ConnectorType::Area)->area = Gdiplus::RectF{start[0], start[1], start[2], start[3]};
            bench.Feed(tracker, 4, ConnectorType::Int)->intValue = std::stoi(f[3]);
            bench.Feed(tracker, 5, ConnectorType::Int)->intValue = std::stoi(f[4]);
        }
        source->image = Data(f[1] + "_" + f[2] + ".ppm");
        TriggerRecorder* outputs = bench.Watch(tracker, {0, 1, 2});
        // Pin 2 tracks. On the first row of a sequence it starts from the area, and on the others
        // it follows the previous window.
        tracker->L2R_TriggerId(tracker->NewTriggerId(), 2);
        EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 2})) << what;
        ASSERT_TRUE(tracker->R2L_GetBoolean(0, 2)) << what;
        const Gdiplus::RectF* window = tracker->R2L_GetArea(0, 0);
        ASSERT_NE(window, nullptr) << what;
        const std::vector<float> want = TrackingNumbers(f[7]);
        EXPECT_NEAR(window->X, want[0], 1e-3) << what;
        EXPECT_NEAR(window->Y, want[1], 1e-3) << what;
        EXPECT_NEAR(window->Width, want[2], 1e-3) << what;
        EXPECT_NEAR(window->Height, want[3], 1e-3) << what;
        // The reference holds the angle with its sign already turned, so the two are compared as
        // they are.
        EXPECT_FLOAT_EQ(tracker->R2L_GetFloat(0, 1), std::stof(f[8])) << what;
    }
}

// A track without a start area sends the triggers and stays untracked; a
// reset and a track restart from the area; an image of another size than the
// first is a reported failure that keeps the outputs.
TEST_F(VisionTracking, CamShiftStartResetAndSizeChange) {
    auto* tracker = bench.Create<CInstCamShift>(kCamShiftId);
    NativeImageSource* source = AddImageSource(tracker);
    source->image = Data("track_0.ppm");
    TriggerRecorder* outputs = bench.Watch(tracker, {0, 1, 2});
    tracker->L2R_TriggerId(tracker->NewTriggerId(), 2);
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(tracker->R2L_GetBoolean(0, 2));
    EXPECT_EQ(tracker->R2L_GetArea(0, 0), nullptr);

    // The area is linked only now, after a track without one, so the next track is the first that
    // can start.
    BenchSource* area = bench.Feed(tracker, 1, ConnectorType::Area);
    area->area = Gdiplus::RectF{30, 40, 24, 20};
    bench.Feed(tracker, 4, ConnectorType::Int)->intValue = 30;
    bench.Feed(tracker, 5, ConnectorType::Int)->intValue = 10;
    tracker->L2R_TriggerId(tracker->NewTriggerId(), 2);
    ASSERT_TRUE(tracker->R2L_GetBoolean(0, 2));
    // The first track only takes over the start area. The second frame is needed to get an angle
    // other than 0.
    source->image = Data("track_1.ppm");
    tracker->L2R_TriggerId(tracker->NewTriggerId(), 2);
    ASSERT_NE(tracker->R2L_GetArea(0, 0), nullptr);
    const float angle = tracker->R2L_GetFloat(0, 1);
    EXPECT_NE(angle, 0.0f);

    // Clearing leaves only the triggers sent by the reset on pin 3 in the recorder.
    outputs->Clear();
    tracker->L2R_TriggerId(tracker->NewTriggerId(), 3);
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 2})) << "a reset sends all three";
    EXPECT_FALSE(tracker->R2L_GetBoolean(0, 2));
    // The width of 50 differs from the earlier 24, so a restart from the new area can be told from
    // a window kept across the reset.
    area->area = Gdiplus::RectF{20, 30, 50, 45};
    tracker->L2R_TriggerId(tracker->NewTriggerId(), 2);
    ASSERT_TRUE(tracker->R2L_GetBoolean(0, 2));
    EXPECT_EQ(tracker->R2L_GetArea(0, 0)->Width, 50.0f) << "restarted from the new area";
    EXPECT_EQ(tracker->R2L_GetFloat(0, 1), 0.0f);

    // One more track on the same image, so the values noted next come from tracking and not
    // straight from the start area.
    tracker->L2R_TriggerId(tracker->NewTriggerId(), 2);
    const Gdiplus::RectF before = *tracker->R2L_GetArea(0, 0);
    const float angleBefore = tracker->R2L_GetFloat(0, 1);
    // Capturing begins after the good tracks, so the error found below can only come from the
    // image of another size.
    DiagnosticsCapture capture;
    source->image = CvImage::Create(50, 50, 3);
    outputs->Clear();
    tracker->L2R_TriggerId(tracker->NewTriggerId(), 2);
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(tracker->R2L_GetBoolean(0, 2));
    EXPECT_EQ(tracker->R2L_GetArea(0, 0)->X, before.X);
    EXPECT_EQ(tracker->R2L_GetFloat(0, 1), angleBefore);
    bool reported = false;
    for (const DiagnosticsRecord& record : capture.Records())
        reported |= record.text.find("OpenCV Error") != std::string::npos;
    EXPECT_TRUE(reported);
}

TEST(VisionHaarRules, Flags) {
    // The two options add up without touching each other: 9 for prune and 4 for biggest give 13
    // together.
    const struct {
        bool prune;
        bool biggest;
        int flags;
    } kCases[] = {{false, false, 0}, {true, false, 9}, {false, true, 4}, {true, true, 13}};
    for (const auto& c : kCases)
        EXPECT_EQ(HaarFlags(c.prune, c.biggest), c.flags) << c.prune << c.biggest;
}

// The number of detections and the first rectangle equal detectMultiScale's
// with the same cascade, flags and minimum size.
void VisionTracking::CheckHaar(int shard, int shards) {
    const auto lines = Lines("haar");
    ASSERT_EQ(lines.size(), 5u);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Rows are independent here, each with its own component, so they are shared out one by
        // one. Of five rows in three shards, shard 0 takes rows 0 and 3, shard 1 takes 1 and 4,
        // and shard 2 takes row 2.
        if (static_cast<int>(i) % shards != shard)
            continue;
        const std::vector<std::string>& f = lines[i];
        // Fields 1 and 2 are the image and the cascade, 3 the minimum size, 4 and 5 the two
        // options, 7 the count and 8 the first rectangle. Field 6, the flags, serves only the
        // failure message.
        ASSERT_EQ(f.size(), 9u);
        const std::string what = f[1] + " " + f[2] + " minimum " + f[3] + " flags " + f[6];
        auto* haar = bench.Create<CInstHaarFace>(kHaarId);
        ASSERT_NE(haar, nullptr);
        AddImageSource(haar)->image = Data(f[1]);
        bench.Feed(haar, 1, ConnectorType::String)->stringValue = CString((kCascades + f[2]).c_str());
        bench.Feed(haar, 2, ConnectorType::Int)->intValue = std::stoi(f[3]);
        bench.Feed(haar, 3, ConnectorType::Boolean)->boolValue = f[4] == "1";
        bench.Feed(haar, 4, ConnectorType::Boolean)->boolValue = f[5] == "1";
        TriggerRecorder* outputs = bench.Watch(haar, {0, 1});
        haar->L2R_TriggerId(haar->NewTriggerId(), 0);
        EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1})) << what;
        EXPECT_EQ(haar->R2L_GetInt(0, 1), std::stoi(f[7])) << what;
        const Gdiplus::RectF* area = haar->R2L_GetArea(0, 0);
        // A "-" means that the reference found nothing, and then the area must be null rather than
        // an empty rectangle.
        if (f[8] == "-") {
            EXPECT_EQ(area, nullptr) << what;
        } else {
            ASSERT_NE(area, nullptr) << what;
            EXPECT_EQ((std::vector<float>{area->X, area->Y, area->Width, area->Height}), TrackingNumbers(f[8])) << what;
        }
    }
}

// A cascade that will not load: count 0, no area, both triggers, one message
// however often it is retried; a later good path loads at the next detection.
TEST_F(VisionTracking, HaarUnreadableCascade) {
    auto* haar = bench.Create<CInstHaarFace>(kHaarId);
    AddImageSource(haar)->image = Data("faces.pgm");
    TemporaryFolder files;
    const std::filesystem::path broken = files.Path("broken.xml");
    // Well-formed XML that holds no cascade, so this case fails on the content and not on reading
    // the file. The temporary stream closes at the end of the statement, before the component
    // opens the file.
    std::ofstream(broken) << "<?xml version=\"1.0\"?><opencv_storage><nothing/></opencv_storage>\n";
    const std::string paths[] = {(files.Path("missing.xml")).string(), broken.string(), ""};
    BenchSource* path = bench.Feed(haar, 1, ConnectorType::String);
    bench.Feed(haar, 2, ConnectorType::Int)->intValue = 20;
    TriggerRecorder* outputs = bench.Watch(haar, {0, 1});
    DiagnosticsCapture capture;
    // All three paths go to the same component, so the single message expected below also covers a
    // change from one bad path to another.
    for (const std::string& text : paths) {
        path->stringValue = CString(text.c_str());
        outputs->Clear();
        haar->L2R_TriggerId(haar->NewTriggerId(), 0);
        EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1})) << text;
        EXPECT_EQ(haar->R2L_GetInt(0, 1), 0) << text;
        EXPECT_EQ(haar->R2L_GetArea(0, 0), nullptr) << text;
    }
    // Only message boxes are counted; other kinds of records are left out.
    int boxes = 0;
    for (const DiagnosticsRecord& record : capture.Records())
        boxes += record.kind == DiagnosticsRecord::Kind::MessageBox;
    EXPECT_EQ(boxes, 1);
    // The same component gets a good path, so earlier failures must not block a later load. The
    // count of 2 also differs from the 0 that a failed load leaves.
    path->stringValue = CString((std::string(kCascades) + "haarcascade_frontalface_alt.xml").c_str());
    haar->L2R_TriggerId(haar->NewTriggerId(), 0);
    EXPECT_EQ(haar->R2L_GetInt(0, 1), 2);
}

// Shards of the reference tables, each well within a test's time.
TEST_F(VisionTracking, MotionMatchesTheReference0) {
    // Takes sequences 0, 3, 6 and so on. The three motion tests must pass the same shard count and
    // cover the remainders 0, 1 and 2, or some sequences would never run.
    CheckMotion(0, 3);
}
TEST_F(VisionTracking, MotionMatchesTheReference1) {
    CheckMotion(1, 3);
}
TEST_F(VisionTracking, MotionMatchesTheReference2) {
    CheckMotion(2, 3);
}
TEST_F(VisionTracking, CamShiftMatchesTheReference0) {
    // With two shards this one takes the even-numbered sequences and the next one the odd.
    CheckCamShift(0, 2);
}
TEST_F(VisionTracking, CamShiftMatchesTheReference1) {
    CheckCamShift(1, 2);
}
TEST_F(VisionTracking, HaarMatchesTheReference0) {
    CheckHaar(0, 3);
}
TEST_F(VisionTracking, HaarMatchesTheReference1) {
    CheckHaar(1, 3);
}
TEST_F(VisionTracking, HaarMatchesTheReference2) {
    // Remainder 2 leaves just the third of the five rows here.
    CheckHaar(2, 3);
}

}  // namespace
