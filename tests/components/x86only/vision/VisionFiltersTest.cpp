// Edges and blur against python3-opencv's references, the processors'
// output rules, and the presence check with the bridge missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Folders.h"
#include "components/x86only/vision/ColourDetect.h"
#include "components/x86only/vision/ImageFilters.h"
#include "components/x86only/vision/VisionLibrary.h"
#include "engine/SyncEvent.h"
#include "platform/win/Diagnostics.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/x86only/vision/VisionSupport.h"
#include "tests/support/TemporaryFolder.h"

namespace {

// Drives the Canny, blur and colour detection components through a component bench and checks what
// comes out. A test joins an image source to input 0, feeds the parameters to the higher inputs,
// fires a trigger and then reads the output image, bitmap or numbers. Inputs have to be joined and
// set before the trigger, because processing on the test's own thread is finished when the trigger
// call returns. One fixture supplies the bench and the library paths; a second derives from it and
// adds reference files shared by its whole suite, against which pixels are compared with no
// tolerance.
constexpr int kCannyId = 650;
constexpr int kGaussianId = 595;
constexpr int kColourId = 598;

// GoogleTest builds a new fixture object for every test, so no components or links carry over from
// one test to the next.
class VisionFilters : public ::testing::Test {
protected:
    void SetUp() override {
        SetPluginPath(CString((BinaryFolder() / "plugrt64.so").string().c_str()));
        // Set before every test because the missing library test points this path at a folder that
        // does not exist, and the setting does not belong to the bench.
        SetVisionLibraryPath("");
    }

    // Hands the new source to the root's contents, so callers do not delete it. The returned
    // pointer lets a test swap or reset the image later while the link to input 0 stays in place.
    NativeImageSource* FeedImage(CInst* target, std::unique_ptr<CvImage> image) {
        auto* source = new NativeImageSource(&bench.Root());
        bench.Root().GetContents().AddInst(source);
        source->image = std::move(image);
        bench.Join(source, 0, target, 0);
        return source;
    }

    ComponentBench bench;
};

// Adds each comparison as 0 or 1, so records of other kinds in the capture do not affect the
// count.
int MessageBoxCount(const DiagnosticsCapture& capture) {
    int count = 0;
    for (const DiagnosticsRecord& record : capture.Records())
        count += record.kind == DiagnosticsRecord::Kind::MessageBox;
    return count;
}

TEST(VisionFilterRules, ApertureAndKernelSides) {
    // The choice is held to 0..2 and gives 3 + 2 * choice: 1 gives 5, while -5 ends at 3 and 9
    // ends at 7.
    const std::pair<int, int> kApertures[] = {{-5, 3}, {0, 3}, {1, 5}, {2, 7}, {9, 7}};
    for (auto [choice, aperture] : kApertures)
        EXPECT_EQ(CannyAperture(choice), aperture) << choice;
    // OpenCV takes only odd, positive kernel sides here, so an even value goes up to the next odd
    // one (4 gives 5) and anything below 1 gives 1.
    const std::pair<int, int> kSides[] = {{0, 1}, {4, 5}, {-3, 1}, {1, 1}, {6, 7}, {7, 7}};
    for (auto [value, side] : kSides)
        EXPECT_EQ(GaussianKernelSide(value), side) << value;
}

TEST(VisionFilterRules, MissingLibraryIsNamed) {
    // The text in brackets is the dynamic loader's form: the name before the colon is the
    // dependency that failed, not the bridge that asked for it.
    const std::string problem =
        "/x/libtessark-vision.so was not found or could not be loaded (libopencv_imgproc.so.406: cannot open "
        "shared object file: No such file or directory)";
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test
    // and leaves the rest of the message free.
    EXPECT_EQ(DescribeMissingVisionLibrary(problem).rfind("The OpenCV library libopencv_imgproc.so.406 is missing", 0),
              0u);
    // Without loader text in brackets there is no dependency to name, and the problem comes back
    // unchanged.
    EXPECT_EQ(DescribeMissingVisionLibrary("/x/libtessark-vision.so was not found"),
              "/x/libtessark-vision.so was not found");
}

// Two different image components without the bridge: one message in all, no
// output, nothing else.
TEST_F(VisionFilters, WithoutTheLibraryOneMessageAndNoOutput) {
    SetVisionLibraryPath((BinaryFolder() / "no-such-folder" / "libtessark-vision.so").string());
    // The capture starts before the components exist, so a message raised while creating them
    // would count as well.
    DiagnosticsCapture capture;
    auto* canny = bench.Create<CInstCannyEdge>(kCannyId);
    auto* blur = bench.Create<CInstGaussianBlur>(kGaussianId);
    ASSERT_NE(canny, nullptr);
    ASSERT_NE(blur, nullptr);
    FeedImage(canny, CvImage::Create(8, 8, 3));
    FeedImage(blur, CvImage::Create(8, 8, 3));
    TriggerRecorder* cannyOut = bench.Watch(canny, {0});
    TriggerRecorder* blurOut = bench.Watch(blur, {0});
    // Two rounds over two components make four failed runs, which shows that the single message is
    // neither per component nor per trigger.
    for (int i = 0; i < 2; ++i) {
        canny->L2R_TriggerId(canny->NewTriggerId(), 0);
        blur->L2R_TriggerId(blur->NewTriggerId(), 0);
    }
    EXPECT_EQ(MessageBoxCount(capture), 1);
    // Calling back() on an empty list is undefined, so this check has to end the test first.
    ASSERT_FALSE(capture.Records().empty());
    EXPECT_NE(capture.Records().back().text.find("libtessark-vision.so"), std::string::npos);
    EXPECT_EQ(canny->GetOutputImage(), nullptr);
    EXPECT_EQ(blur->GetOutputBitmap(), nullptr);
    EXPECT_EQ(cannyOut->CountAt(0), 2) << "the trigger still goes on";
    EXPECT_EQ(blurOut->CountAt(0), 2);
}

// One line of cases.txt. The meaning of a to d depends on the kind: they go to the component's
// inputs 1, 2, 3 and 4 in that order, and d is filled for gaussian only. For colour lines none of
// them is read, nor is reference; everything after the image name is in rest.
struct OracleCase {
    std::string kind;
    std::string image;
    double a;
    double b;
    double c;
    double d;
    std::string reference;
    std::string rest;  // what follows the reference
};

// Splits at commas, so "0,100,100" gives three values. Empty text gives an empty list and a
// trailing comma adds no item; an item that does not start with a number makes stof throw.
std::vector<float> Numbers(const std::string& text) {
    std::vector<float> numbers;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        numbers.push_back(std::stof(item));
    return numbers;
}

// The references of tests/oracles/vision.py for the images of make.py.
class VisionOracle : public VisionFilters {
protected:
    // Runs once before the first test of the suite, so the tests share one prepared set of files.
    // It is static and therefore cannot use the bench, which belongs to a single test.
    static void SetUpTestSuite() {
        oracle = new OracleFiles;
        ASSERT_TRUE(oracle->Prepare({}));
    }
    static void TearDownTestSuite() {
        delete oracle;
        oracle = nullptr;
    }

    // Parses every line and keeps those of the wanted kind. A file that cannot be opened gives an
    // empty list instead of an error, which is why the callers check the number of cases first.
    static std::vector<OracleCase> Cases(const std::string& kind) {
        std::ifstream in(oracle->Refs() / "cases.txt");
        std::vector<OracleCase> cases;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            OracleCase c;
            fields >> c.kind >> c.image;
            if (c.kind == "canny")
                fields >> c.a >> c.b >> c.c >> c.reference;
            else if (c.kind == "gaussian")
                fields >> c.a >> c.b >> c.c >> c.d >> c.reference;
            // Starts right after the last field read, so it usually begins with a space; the
            // colour test reads it with >>, which skips that.
            std::getline(fields, c.rest);
            if (c.kind == kind)
                cases.push_back(c);
        }
        return cases;
    }

    // The shape is checked first because the loops index both images by the reference's size. A
    // failure there leaves only this helper, and the calling test goes on. Rows are fetched one by
    // one, so padding at their ends is not compared, and differences are counted to give one
    // message per image instead of one per byte.
    static void ExpectSamePixels(const CvImage& got, const CvImage& want, const std::string& what) {
        ASSERT_TRUE(got.HasShape(want.Rows(), want.Cols(), want.Channels()))
            << what << ": " << got.Rows() << " x " << got.Cols() << " x " << got.Channels();
        int differing = 0;
        for (int y = 0; y < want.Rows(); ++y)
            for (int i = 0; i < want.Cols() * want.Channels(); ++i)
                differing += got.Row(y)[i] != want.Row(y)[i];
        EXPECT_EQ(differing, 0) << what;
    }

    static OracleFiles* oracle;
};

OracleFiles* VisionOracle::oracle = nullptr;

TEST_F(VisionOracle, CannyEdgesBitIdentical) {
    const std::vector<OracleCase> cases = Cases("canny");
    // A fixed count keeps a short or unreadable case file from passing with few or no comparisons.
    ASSERT_EQ(cases.size(), 7u);
    for (const OracleCase& c : cases) {
        ComponentBench& local = bench;
        // A new component for each case, so an output left by the case before cannot pass for this
        // one's.
        auto* canny = local.Create<CInstCannyEdge>(kCannyId);
        ASSERT_NE(canny, nullptr);
        auto* source = new NativeImageSource(&local.Root());
        local.Root().GetContents().AddInst(source);
        source->image = ReadPnm(oracle->Data() / c.image);
        ASSERT_NE(source->image, nullptr);
        local.Join(source, 0, canny, 0);
        local.Feed(canny, 1, ConnectorType::Float)->floatValue = static_cast<float>(c.a);
        local.Feed(canny, 2, ConnectorType::Float)->floatValue = static_cast<float>(c.b);
        // The case file's numbers are all read as doubles, so this one is converted back for an
        // integer input.
        local.Feed(canny, 3, ConnectorType::Int)->intValue = static_cast<int32_t>(c.c);
        canny->L2R_TriggerId(canny->NewTriggerId(), 0);
        ASSERT_NE(canny->GetOutputImage(), nullptr) << c.reference;
        std::unique_ptr<CvImage> want = ReadPnm(oracle->Refs() / c.reference);
        ASSERT_NE(want, nullptr);
        ExpectSamePixels(*canny->GetOutputImage(), *want, c.reference);
        // Edges are one channel: their bitmap is grey ARGB.
        ASSERT_NE(canny->GetOutputBitmap(), nullptr);
        EXPECT_EQ(canny->GetOutputBitmap()->GetPixelFormat(), GdiplusFlat::PixelFormat32bppARGB);
    }
}

TEST_F(VisionOracle, GaussianBlurBitIdentical) {
    const std::vector<OracleCase> cases = Cases("gaussian");
    ASSERT_EQ(cases.size(), 5u);
    for (const OracleCase& c : cases) {
        ComponentBench& local = bench;
        auto* blur = local.Create<CInstGaussianBlur>(kGaussianId);
        ASSERT_NE(blur, nullptr);
        auto* source = new NativeImageSource(&local.Root());
        local.Root().GetContents().AddInst(source);
        source->image = ReadPnm(oracle->Data() / c.image);
        ASSERT_NE(source->image, nullptr);
        local.Join(source, 0, blur, 0);
        // The first two parameters go to integer inputs and the last two to float inputs, so the
        // order of the fields in the case file has to match the input numbers.
        local.Feed(blur, 1, ConnectorType::Int)->intValue = static_cast<int32_t>(c.a);
        local.Feed(blur, 2, ConnectorType::Int)->intValue = static_cast<int32_t>(c.b);
        local.Feed(blur, 3, ConnectorType::Float)->floatValue = static_cast<float>(c.c);
        local.Feed(blur, 4, ConnectorType::Float)->floatValue = static_cast<float>(c.d);
        blur->L2R_TriggerId(blur->NewTriggerId(), 0);
        ASSERT_NE(blur->GetOutputImage(), nullptr) << c.reference;
        std::unique_ptr<CvImage> want = ReadPnm(oracle->Refs() / c.reference);
        ASSERT_NE(want, nullptr);
        ExpectSamePixels(*blur->GetOutputImage(), *want, c.reference);
    }
}

// The mask, count, outline centre and box of the largest blob equal those of
// connectedComponentsWithStats over the same closing and smoothing.
TEST_F(VisionOracle, ColourBlobsMatchTheReference) {
    const std::vector<OracleCase> cases = Cases("colour");
    ASSERT_EQ(cases.size(), 7u);
    for (const OracleCase& c : cases) {
        std::istringstream fields(c.rest);
        std::string lower, upper, reference, box;
        int minimumArea = 0, count = 0, x = 0, y = 0, area = 0;
        // The order follows the case line. The area is read only to get to the box behind it and
        // is not compared.
        fields >> lower >> upper >> minimumArea >> reference >> count >> x >> y >> area >> box;
        ComponentBench& local = bench;
        auto* detect = local.Create<CInstColourDetect>(kColourId);
        ASSERT_NE(detect, nullptr);
        auto* source = new NativeImageSource(&local.Root());
        local.Root().GetContents().AddInst(source);
        source->image = ReadPnm(oracle->Data() / c.image);
        local.Join(source, 0, detect, 0);
        local.Feed(detect, 1, ConnectorType::FloatArray)->floatArray = Numbers(lower);
        local.Feed(detect, 2, ConnectorType::FloatArray)->floatArray = Numbers(upper);
        local.Feed(detect, 3, ConnectorType::Int)->intValue = minimumArea;
        // The recorder reports positions in this list, not output numbers: 0 to 3 stand for
        // outputs 1 to 4, and 4 stands for output 0. The expected 0, 1, 2, 3, 4 below therefore
        // means that output 0 fires last.
        TriggerRecorder* outputs = local.Watch(detect, {1, 2, 3, 4, 0});
        // The trigger and the pulls after it share one id, so they all refer to the same run.
        const uint32_t id = detect->NewTriggerId();
        detect->L2R_TriggerId(id, 0);
        EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 2, 3, 4})) << reference << ": outputs 1 to 4, then 0";
        EXPECT_EQ(detect->R2L_GetInt(id, 2), count) << reference;
        EXPECT_EQ(detect->R2L_GetInt(id, 3), x) << reference;
        EXPECT_EQ(detect->R2L_GetInt(id, 4), y) << reference;
        const Gdiplus::RectF* found = detect->R2L_GetArea(id, 1);
        // Without a blob there is no area at all, so a null pointer is expected and not an empty
        // rectangle.
        if (count == 0) {
            EXPECT_EQ(found, nullptr) << reference;
        } else {
            ASSERT_NE(found, nullptr) << reference;
            const std::vector<float> want = Numbers(box);
            EXPECT_EQ((std::vector<float>{found->X, found->Y, found->Width, found->Height}), want) << reference;
        }
        std::unique_ptr<CvImage> mask = ReadPnm(oracle->Refs() / reference);
        const CvImage* image = detect->GetOutputImage();
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(image->HasShape(mask->Rows(), mask->Cols(), 4));
        int differing = 0;
        for (int row = 0; row < mask->Rows(); ++row)
            for (int col = 0; col < mask->Cols(); ++col) {
                const uint8_t* pixel = image->Row(row) + col * 4;
                const uint8_t want = mask->Row(row)[col];
                // The reference has one byte per pixel and the output four: the mask value
                // repeated three times, then 0. A set pixel of 255 has to read 255, 255, 255, 0.
                differing += pixel[0] != want || pixel[1] != want || pixel[2] != want || pixel[3] != 0;
            }
        EXPECT_EQ(differing, 0) << reference;
    }
}

// A bound with fewer than three values: count, x and y 0, no area, the mask
// left as it was, and no trigger from outputs 1 to 4.
TEST_F(VisionFilters, ColourBoundsTooShortLeaveTheMask) {
    auto* detect = bench.Create<CInstColourDetect>(kColourId);
    std::unique_ptr<CvImage> image = CvImage::Create(40, 40, 3);
    for (int row = 0; row < 40; ++row)
        for (int col = 0; col < 40 * 3; col += 3)
            image->Row(row)[col + 2] = 255;  // red everywhere
    FeedImage(detect, std::move(image));
    BenchSource* lower = bench.Feed(detect, 1, ConnectorType::FloatArray);
    BenchSource* upper = bench.Feed(detect, 2, ConnectorType::FloatArray);
    // As hue, saturation and value, full red is 0, 255, 255 and lies inside these bounds. Taken as
    // plain colour channels it would fall outside, since its green and blue are 0.
    lower->floatArray = std::vector<float>{0, 100, 100};
    upper->floatArray = std::vector<float>{30, 255, 255};
    // Output 0 is not watched, so the empty list at the end says nothing about it.
    TriggerRecorder* outputs = bench.Watch(detect, {1, 2, 3, 4});
    detect->L2R_TriggerId(detect->NewTriggerId(), 0);
    // The first run must find the blob; otherwise the zeros after the second run would not prove
    // that the results were reset.
    ASSERT_EQ(detect->R2L_GetInt(0, 2), 1);
    ASSERT_NE(detect->R2L_GetArea(0, 1), nullptr);
    // Byte 80 of a four-channel row is the first channel of pixel 20, so this looks at the middle
    // of the image.
    ASSERT_EQ(detect->GetOutputImage()->Row(20)[80], 255);
    // Drops the arrivals of the valid run, so that only those of the short bound are judged.
    outputs->Clear();
    upper->floatArray = std::vector<float>{30, 255};
    detect->L2R_TriggerId(detect->NewTriggerId(), 0);
    EXPECT_EQ(detect->R2L_GetInt(0, 2), 0);
    EXPECT_EQ(detect->R2L_GetInt(0, 3), 0);
    EXPECT_EQ(detect->R2L_GetArea(0, 1), nullptr);
    EXPECT_EQ(detect->GetOutputImage()->Row(20)[80], 255) << "not written";
    EXPECT_TRUE(outputs->arrivals.empty());
}

// A chain of two processors hands over the native image: the second reads the
// first's output, not a copy of its bitmap.
TEST_F(VisionFilters, ChainPassesTheNativeImage) {
    auto* blur = bench.Create<CInstGaussianBlur>(kGaussianId);
    auto* canny = bench.Create<CInstCannyEdge>(kCannyId);
    std::unique_ptr<CvImage> image = CvImage::Create(20, 30, 3);
    // A bright band over rows 5 to 14; 90 bytes are the full 30 pixels of three channels. It gives
    // the edge detector two horizontal edges.
    for (int y = 5; y < 15; ++y)
        for (int x = 0; x < 90; ++x)
            image->Row(y)[x] = 200;
    FeedImage(blur, std::move(image));
    bench.Join(blur, 0, canny, 0);
    bench.Feed(canny, 1, ConnectorType::Float)->floatValue = 50;
    bench.Feed(canny, 2, ConnectorType::Float)->floatValue = 100;
    // Only the blur is triggered. The edge detector runs because the blur's output trigger reaches
    // it over the link, so its thresholds have to be set by now.
    blur->L2R_TriggerId(blur->NewTriggerId(), 0);
    ASSERT_NE(blur->GetOutputImage(), nullptr);
    ASSERT_NE(canny->GetOutputImage(), nullptr);
    // Compares addresses, not pixels: an equal copy would fail here.
    EXPECT_EQ(PullNativeImage(*canny, canny->NewTriggerId(), 0), blur->GetOutputImage());
    InputImage input(*canny, canny->NewTriggerId(), 0);
    EXPECT_FALSE(input.IsOwned());
    EXPECT_EQ(canny->GetOutputImage()->Channels(), 1);
    EXPECT_EQ(blur->GetOutputImage()->Channels(), 3);
}

// An unlinked image input: a trigger drops the output, and a pull processes
// again (these processors do on pull) and still finds nothing.
TEST_F(VisionFilters, UnlinkedInputDropsTheOutput) {
    auto* canny = bench.Create<CInstCannyEdge>(kCannyId);
    NativeImageSource* source = FeedImage(canny, CvImage::Create(10, 10, 3));
    canny->L2R_TriggerId(canny->NewTriggerId(), 0);
    ASSERT_NE(canny->GetOutputImage(), nullptr);
    // The link stays and only the image goes, so the component meets a joined input that delivers
    // nothing.
    source->image.reset();
    canny->L2R_TriggerId(canny->NewTriggerId(), 0);
    EXPECT_EQ(canny->GetOutputImage(), nullptr);
    // Both pulls use new ids, so they are new requests and not repeats of the trigger above.
    EXPECT_EQ(canny->R2L_GetBitmap(canny->NewTriggerId(), 0, 0), nullptr);
    EXPECT_EQ(canny->R2L_GetCvImage(canny->NewTriggerId(), 0), nullptr);
    // A pull with an image upstream processes it.
    source->image = CvImage::Create(6, 9, 1);
    EXPECT_NE(canny->R2L_GetCvImage(canny->NewTriggerId(), 0), nullptr);
    // The new size and channel count show that this output comes from the new image and not from
    // the earlier 10 x 10 one.
    EXPECT_TRUE(canny->GetOutputImage()->HasShape(6, 9, 1));
}

// A bitmap from another producer is converted to 3 channels first; at 101
// pixels wide its rows stay aligned (a 1 x 1 kernel copies the image).
TEST_F(VisionFilters, OddWidthBitmapInputKeepsItsRows) {
    auto* blur = bench.Create<CInstGaussianBlur>(kGaussianId);
    auto* source = new BitmapImageSource(&bench.Root());
    bench.Root().GetContents().AddInst(source);
    // A bitmap takes width before height, while CvImage takes rows before columns. At 24 bits a
    // row has 303 bytes, padded to 304, so code that ignored the padding would shift each row
    // against the one before.
    source->bitmap = std::make_unique<Gdiplus::Bitmap>(101, 5, GdiplusFlat::PixelFormat24bppRGB);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 101; ++x)
            source->bitmap->SetPixel(x, y, 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t(x ^ y));
    bench.Join(source, 0, blur, 0);
    blur->L2R_TriggerId(blur->NewTriggerId(), 0);
    const CvImage* image = blur->GetOutputImage();
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(image->HasShape(5, 101, 3));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 101; ++x) {
            // The bytes are in blue, green, red order, and each pixel encodes its own position. At
            // x = 100, y = 3 they are 103, 3 and 100, so a shifted row shows up at once.
            ASSERT_EQ(image->Row(y)[x * 3], x ^ y) << x << ", " << y;
            ASSERT_EQ(image->Row(y)[x * 3 + 1], y);
            ASSERT_EQ(image->Row(y)[x * 3 + 2], x);
        }
}

// Triggers from another thread (timed events inside an audio block) are
// processed on the GUI thread, while it keeps reading the output's pixels.
TEST_F(VisionFilters, TriggersFromAnotherThreadRunOnTheGuiThread) {
    auto* blur = bench.Create<CInstGaussianBlur>(kGaussianId);
    FeedImage(blur, CvImage::Create(32, 48, 3));
    TriggerRecorder* out = bench.Watch(blur, {0});
    // A first run on this thread provides the bitmap that the loop below reads, and accounts for
    // one of the 21 arrivals counted at the end.
    blur->L2R_TriggerId(blur->NewTriggerId(), 0);
    ASSERT_NE(blur->GetOutputBitmap(), nullptr);
    const CvImage* before = blur->GetOutputImage();
    // Nothing dispatches events while this thread runs, so its 20 triggers have to wait. If they
    // were processed here, the output could be replaced while the main thread is reading its
    // pixels.
    std::thread audio([&] {
        for (int i = 0; i < 20; ++i)
            blur->L2R_TriggerId(1000 + i, 0);
    });
    uint32_t sum = 0;
    for (int i = 0; i < 200; ++i) {
        Gdiplus::ARGB pixel = 0;
        // The image is 48 wide and 32 high, so the two remainders keep every read inside it.
        blur->GetOutputBitmap()->GetPixel(i % 48, i % 32, &pixel);
        sum += pixel;
    }
    // Joining first makes sure that all 20 triggers have been sent before the count is checked.
    audio.join();
    EXPECT_EQ(out->CountAt(0), 1) << "nothing processed on the other thread";
    EXPECT_EQ(blur->GetOutputImage(), before);
    DispatchSyncEvents();
    // One arrival from the first run and 20 from the queue: waiting triggers are not merged into
    // one.
    EXPECT_EQ(out->CountAt(0), 21);
    // Uses the sum so that the pixel reads have a result. The image is black, so each value has
    // its low 24 bits clear and the sum cannot be 1.
    EXPECT_NE(sum, 1u);
}

}  // namespace
