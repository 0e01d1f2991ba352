// Bitmap sources and storage: the shared-image file component, the run-time
// loader, the sample-and-hold copy with its storage format, the file writer
// and the clipboard paste.
#include <gtest/gtest.h>

#include <cstring>

#include "catalogue/CreationTable.h"
#include "components/graphics/BitmapStorage.h"
#include "components/graphics/InstBitmapSources.h"
#include "core/InstCustom.h"
#include "drawing/SchematicImageList.h"
#include "editor/SchematicWnd.h"
#include "platform/win/WindowBackend.h"
#include "tests/components/graphics/BitmapTestSupport.h"

namespace {

constexpr int kFileId = 105;
constexpr int kLoadId = 276;
constexpr int kSampleId = 281;
constexpr int kSaveId = 274;

// The first four bytes of the PNG signature are enough to tell it from the other formats used
// here.
const uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G'};

// The length is tested first, so a short vector gives false and memcmp does not read past its end.
// `at` skips a header, such as the five bytes before a stored block.
bool StartsWith(const std::vector<uint8_t>& bytes, size_t at, const void* prefix, size_t size) {
    return bytes.size() >= at + size && std::memcmp(bytes.data() + at, prefix, size) == 0;
}

class BitmapSources : public ::testing::Test {
protected:
    ComponentBench bench;
    TemporaryFolder folder;

    // Makes a new component, feeds its path and triggers pin 1 to load. The result is not checked
    // here, so GetImage() may be null when the file cannot be read.
    CInstBitmapFile* LoadedFile(const std::string& path) {
        auto* file = bench.Create<CInstBitmapFile>(kFileId);
        bench.Feed(file, 0, ConnectorType::String)->stringValue = path.c_str();
        file->L2R_TriggerId(bench.NewTriggerId(), 1);
        return file;
    }
};

TEST_F(BitmapSources, EveryIdCreatesItsClass) {
    // The ids are written out instead of using the constants above, so a changed constant cannot
    // hide a changed entry in the creation table.
    const std::pair<int, const char*> cases[] = {
        {105, "CInstBitmapFile"},
        {276, "CInstBitmapLoad"},
        {281, "CInstBitmapSH"},
        {274, "CInstBitmapSave"},
        {1185, "CInstSvg"},
        {269, "CInstBitmapArray"},
        {280, "CInstBitmapArray2"},
        {270, "CInstBitmapGetAt"},
        {282, "CInstBitmapCreate"},
        {278, "CInstBitmapToView"},
        {275, "CInstBitmapResize"},
        {226, "CInstBitmapSize"},
        {375, "CInstGetPixel"},
    };
    for (const auto& [id, className] : cases) {
        CInst* component = bench.Create(id);
        ASSERT_NE(component, nullptr) << id;
        EXPECT_EQ(component->GetRuntimeClassName(), className) << id;
        // A newly created component has no title of its own.
        EXPECT_TRUE(component->GetTitle().IsEmpty()) << id;
    }
}

TEST_F(BitmapSources, StorageFormatRule) {
    // Names match exactly, with case and blanks counting: "JPEG", "None" and " bmp" all become
    // "png", and so does "jpg", which is not one of the names. "none" passes just where the caller
    // allows it; elsewhere it too becomes "png".
    const std::tuple<const char*, bool, const char*> cases[] = {
        {"none", true, "none"},
        {"none", false, "png"},
        {"bmp", true, "bmp"},
        {"jpeg", true, "jpeg"},
        {"gif", false, "gif"},
        {"tiff", true, "tiff"},
        {"png", true, "png"},
        {"JPEG", true, "png"},
        {"jpg", true, "png"},
        {"", true, "png"},
        {" bmp", true, "png"},
        {"None", true, "png"},
    };
    for (const auto& [text, allowNone, format] : cases)
        EXPECT_STREQ(ChooseStorageFormat(text, allowNone), format) << text << allowNone;
}

TEST_F(BitmapSources, FileComponentsLoadingOnePictureShareIt) {
    CInstBitmapFile* first = LoadedFile(FixturePath("picture.png"));
    // Attached after the first load and before the second component exists, so neither the first
    // load nor the other component's load may appear in it.
    TriggerRecorder* triggers = bench.Watch(first, {0, 1, 2});
    CInstBitmapFile* second = LoadedFile(FixturePath("picture.png"));
    ASSERT_NE(first->GetImage(), nullptr);
    EXPECT_EQ(first->GetImage(), second->GetImage());
    // One listed image with two users: the second load of the same path found the first's image
    // and raised its count instead of adding an entry.
    EXPECT_EQ(first->GetImage()->m_useCount, 2);
    EXPECT_EQ(bench.Engine().m_imageList.GetCount(), 1);
    EXPECT_EQ(bench.PullInt(first, 1), 6);
    EXPECT_EQ(bench.PullInt(first, 2), 4);
    Gdiplus::Bitmap* display = first->R2L_GetBitmap(bench.NewTriggerId(), 0, 0);
    ASSERT_NE(display, nullptr);
    // Pin 0 hands out the premultiplied display bitmap, which need not have the pixel format of
    // the file.
    EXPECT_EQ(display->GetPixelFormat(), Gdiplus::PixelFormat32bppPARGB);

    // Loading again sends the three triggers; releasing one keeps the image for the other.
    first->L2R_TriggerId(bench.NewTriggerId(), 1);
    EXPECT_EQ(triggers->Pins(), (std::vector<int>{0, 1, 2}));
    // Deleting a component gives up its use of the image. The count falls from 2 to 1 and the
    // entry stays, because the second component still needs it.
    bench.Delete(first);
    ASSERT_EQ(bench.Engine().m_imageList.GetCount(), 1);
    EXPECT_EQ(second->GetImage()->m_useCount, 1);
    EXPECT_EQ(bench.PullInt(second, 1), 6);
}

TEST_F(BitmapSources, FileComponentWithoutAFileHasNoImageAndSendsNothing) {
    auto* file = bench.Create<CInstBitmapFile>(kFileId);
    bench.Feed(file, 0, ConnectorType::String)->stringValue = (folder.Path("missing.png")).string().c_str();
    TriggerRecorder* triggers = bench.Watch(file, {0, 1, 2});
    file->L2R_TriggerId(bench.NewTriggerId(), 1);
    EXPECT_EQ(file->GetImage(), nullptr);
    // A missing file sends no trigger here, whereas the run-time loader tested further down sends
    // its triggers even then.
    EXPECT_TRUE(triggers->arrivals.empty());
    EXPECT_EQ(bench.PullInt(file, 1), 0);
    EXPECT_FALSE(file->TriggerOnLink(0));
}

TEST_F(BitmapSources, FileComponentStoresItsListPositionOrItsPixels) {
    CInstBitmapFile* file = LoadedFile(FixturePath("picture.png"));
    const std::vector<uint8_t> byReference = bench.SaveData(file);
    // The flag byte 1 means "by list position", followed by the position as a 32-bit number, here
    // 0 for the first listed image.
    EXPECT_EQ(byReference, (std::vector<uint8_t>{1, 0, 0, 0, 0}));
    auto* again = bench.LoadData<CInstBitmapFile>(kFileId, byReference, 156);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetImage(), file->GetImage());
    // Loading by position counts as a use of its own, so the list must not drop the image while
    // either component has it.
    EXPECT_EQ(file->GetImage()->m_useCount, 2);

    // Without an image: the byte 1 and -1, loaded back without image.
    auto* empty = bench.Create<CInstBitmapFile>(kFileId);
    const std::vector<uint8_t> none = bench.SaveData(empty);
    // The four 0xFF bytes are -1 as a 32-bit number. Position 0 is a real entry and could not
    // stand for "no image".
    EXPECT_EQ(none, (std::vector<uint8_t>{1, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(bench.LoadData<CInstBitmapFile>(kFileId, none, 156)->GetImage(), nullptr);

    // Copies carry their pixels as PNG; an equal image shares the listed one.
    bench.Engine().m_imagesByReference = 0;
    const std::vector<uint8_t> byValue = bench.SaveData(file);
    // Switched back before anything is loaded, so the loads below depend on the flag byte in the
    // data and not on this setting.
    bench.Engine().m_imagesByReference = 1;
    ASSERT_GT(byValue.size(), 9u);
    EXPECT_EQ(byValue[0], 0);
    // Five bytes come before the block, the flag 0 and the 32-bit length, so the length must be
    // the total less 5.
    EXPECT_EQ(Int32At(byValue, 1), static_cast<int32_t>(byValue.size() - 5));
    EXPECT_TRUE(StartsWith(byValue, 5, kPngSignature, sizeof kPngSignature));
    auto* copy = bench.LoadData<CInstBitmapFile>(kFileId, byValue, 156);
    // The data has pixels and no position, so sharing means that the decoded picture was
    // recognised as equal to the listed one.
    EXPECT_EQ(copy->GetImage(), file->GetImage());

    // Before the flag byte came, the block stands alone.
    std::vector<uint8_t> version78(byValue.begin() + 1, byValue.end());
    // Dropping the flag leaves the length and the block. The 78 passed here is what makes the
    // reader expect no flag; read as 156, the first length byte would be taken for one.
    auto* old = bench.LoadData<CInstBitmapFile>(kFileId, version78, 78);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->GetImage(), file->GetImage());
    // A length of 0 is the old form's way to say "no image" and must load without an exception.
    auto* emptyBlock = bench.LoadData<CInstBitmapFile>(kFileId, std::vector<uint8_t>{0, 0, 0, 0}, 78);
    EXPECT_EQ(emptyBlock->GetImage(), nullptr);
}

TEST_F(BitmapSources, FileComponentGivesUpItsImageWhileUnplugged) {
    CInstBitmapFile* file = LoadedFile(FixturePath("picture.png"));
    CQVBitmap* image = file->GetImage();
    // Unplugging swaps the pointer for the image's list position, here 0, and gives up the use.
    // The image itself stays in the list with a count of 0, which is why it can still be read
    // below.
    file->Unplug();
    EXPECT_EQ(file->GetImage(), nullptr);
    EXPECT_EQ(file->GetSavedIndex(), 0);
    EXPECT_EQ(image->m_useCount, 0);
    file->Replug();
    EXPECT_EQ(file->GetImage(), image);
    // Replugging consumes the saved position: the image is taken back, its count rises again, and
    // -1 marks that nothing is remembered.
    EXPECT_EQ(file->GetSavedIndex(), -1);
    EXPECT_EQ(image->m_useCount, 1);
}

TEST_F(BitmapSources, PasteNeedsTheSchematicWindowAndAnImage) {
    HeadlessWindowBackend backend;
    // The backend is set for the whole program and points to a local object, so the end of the
    // test has to reset it before that object is gone.
    SetWindowBackend(&backend);
    backend.clipboardImage = ReadFileBytes(FixturePath("picture.png"));
    auto* file = bench.Create<CInstBitmapFile>(kFileId);
    TriggerRecorder* triggers = bench.Watch(file, {0, 1, 2});

    // The clipboard already holds a good picture, so the missing schematic window is the one
    // reason for the refusal.
    file->L2R_TriggerId(bench.NewTriggerId(), 2);
    EXPECT_EQ(file->GetImage(), nullptr) << "pasted without the schematic window";

    CSchematicWnd window;
    // The schematic window is a child style window and needs a parent, which the backend supplies.
    const NativeWindowId host = backend.CreateChild(0, WindowBounds{0, 0, 40, 30}, true, 0);
    ASSERT_TRUE(window.CreateEx(0, "schematic", CSchematicWnd::kChildVisibleStyle, 0, 0, 40, 30, host));
    bench.Engine().m_schematicWindow = &window;
    file->L2R_TriggerId(bench.NewTriggerId(), 2);
    ASSERT_NE(file->GetImage(), nullptr);
    EXPECT_EQ(file->GetImage()->m_width, 6);
    EXPECT_EQ(file->GetImage()->m_height, 4);
    // A pasted image has both a source bitmap and the display bitmap made from it, like one that
    // came from a file.
    ASSERT_NE(file->GetImage()->GetSourceBitmap(), nullptr);
    EXPECT_EQ(PixelOf(*file->GetImage()->GetDisplayBitmap(), 1, 0), 0xFF00FF00u);
    EXPECT_EQ(triggers->Pins(), (std::vector<int>{0, 1, 2}));

    // Oversized or undecodable data, or a clipboard that will not open, pastes nothing.
    for (const std::string fixture : {"huge_header.png", "make_fixtures.py"}) {
        // One fixture has a header announcing a huge picture, the other is a Python script and no
        // image at all.
        backend.clipboardImage = ReadFileBytes(FixturePath(fixture));
        file->L2R_TriggerId(bench.NewTriggerId(), 2);
        // The earlier pasted picture is gone: failed data leaves the component empty instead of
        // keeping the old image.
        EXPECT_EQ(file->GetImage(), nullptr) << fixture;
    }
    // The picture is good again, so the clipboard that does not open is the one obstacle.
    backend.clipboardImage = ReadFileBytes(FixturePath("picture.png"));
    backend.clipboardOpens = false;
    triggers->Clear();
    file->L2R_TriggerId(bench.NewTriggerId(), 2);
    EXPECT_EQ(file->GetImage(), nullptr);
    EXPECT_TRUE(triggers->arrivals.empty());
    // The engine's pointer is cleared before the window is destroyed, and the backend goes last
    // because destroying the window still needs it.
    bench.Engine().m_schematicWindow = nullptr;
    window.DestroyWindow();
    SetWindowBackend(nullptr);
}

TEST_F(BitmapSources, LoadComponentKeepsItsImageWhenTheFileIsMissing) {
    auto* load = bench.Create<CInstBitmapLoad>(kLoadId);
    BenchSource* path = bench.Feed(load, 0, ConnectorType::String);
    TriggerRecorder* triggers = bench.Watch(load, {0, 1});
    path->stringValue = FixturePath("picture.gif").c_str();
    load->L2R_TriggerId(bench.NewTriggerId(), 1);
    Gdiplus::Bitmap* loaded = load->R2L_GetBitmap(bench.NewTriggerId(), 0, 0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetWidth(), 6u);
    EXPECT_EQ(PixelOf(*loaded, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(triggers->Pins(), (std::vector<int>{0, 1}));

    path->stringValue = folder.Path("missing.png").string().c_str();
    // A missing file keeps the very same bitmap object, and both triggers still go out. A receiver
    // therefore cannot tell from the trigger that a new picture has come.
    load->L2R_TriggerId(bench.NewTriggerId(), 1);
    EXPECT_EQ(load->R2L_GetBitmap(bench.NewTriggerId(), 0, 0), loaded);
    EXPECT_EQ(triggers->Pins(), (std::vector<int>{0, 1, 0, 1}));

    // A file that does not decode leaves a bitmap object without image.
    path->stringValue = FixturePath("huge_header.png").c_str();
    load->L2R_TriggerId(bench.NewTriggerId(), 1);
    Gdiplus::Bitmap* undecoded = load->R2L_GetBitmap(bench.NewTriggerId(), 0, 0);
    ASSERT_NE(undecoded, nullptr);
    // Here the file exists, so the old bitmap is replaced by an object without pixels. This
    // differs from the missing file above, which replaces nothing.
    EXPECT_EQ(undecoded->NativeBitmap(), nullptr);
    EXPECT_EQ(undecoded->GetWidth(), 0u);

    load->L2R_TriggerId(bench.NewTriggerId(), 2);
    // Clearing through pin 2 gives a null pointer, unlike the failed decode, which gave an object
    // without image.
    EXPECT_EQ(load->R2L_GetBitmap(bench.NewTriggerId(), 0, 0), nullptr);
    // Three loads with two triggers each make six, whether or not the load brought a picture.
    EXPECT_EQ(triggers->arrivals.size(), 6u) << "clearing sends no trigger";
}

TEST_F(BitmapSources, SampleAndHoldStoresInItsFormat) {
    // The colour is half transparent, so the conversion to the premultiplied format has real work
    // to do.
    auto picture = FilledBitmap(5, 3, 0x80C86432);
    auto* sample = bench.Create<CInstBitmapSH>(kSampleId);
    auto* source = PlaceIn<BitmapSource>(bench, ConnectorType::Bitmap);
    source->bitmap = picture.get();
    bench.Join(source, 0, sample, 0);
    BenchSource* format = bench.Feed(sample, 2, ConnectorType::String);
    TriggerRecorder* triggers = bench.Watch(sample, {0, 1});

    // Before the first sample nothing is held, and the record is the single byte 0 even though the
    // source has a bitmap.
    EXPECT_EQ(bench.SaveData(sample), (std::vector<uint8_t>{0}));
    // Pin 1 takes the sample. What is held is in the premultiplied format and is what the later
    // saves encode.
    sample->L2R_TriggerId(bench.NewTriggerId(), 1);
    Gdiplus::Bitmap* held = sample->R2L_GetBitmap(bench.NewTriggerId(), 0, 0);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetPixelFormat(), Gdiplus::PixelFormat32bppPARGB);
    EXPECT_EQ(triggers->Pins(), (std::vector<int>{0, 1}));

    struct Case {
        const char* format;
        const char* magic;
    };
    // The first two texts are not accepted names and fall back to PNG. The escape \x89 ends before
    // the P because P is no hex digit, and the texts hold no zero byte, so strlen gives their full
    // length.
    const Case cases[] = {{"JPEG", "\x89PNG"}, {"", "\x89PNG"}, {"bmp", "BM"}, {"png", "\x89PNG"}};
    for (const Case& c : cases) {
        format->stringValue = c.format;
        const std::vector<uint8_t> stored = bench.SaveData(sample);
        ASSERT_GT(stored.size(), 5u) << c.format;
        EXPECT_EQ(stored[0], 1);
        // The record is the flag 1, a 32-bit length and the block, so the length is the total less
        // 5.
        EXPECT_EQ(Int32At(stored, 1), static_cast<int32_t>(stored.size() - 5));
        EXPECT_TRUE(StartsWith(stored, 5, c.magic, std::strlen(c.magic))) << c.format;
        auto* loaded = bench.LoadData<CInstBitmapSH>(kSampleId, stored, 156);
        Gdiplus::Bitmap* back = loaded->R2L_GetBitmap(bench.NewTriggerId(), 0, 0);
        ASSERT_NE(back, nullptr);
        // Just the size is compared after loading, which holds for every format in the list.
        EXPECT_EQ(back->GetWidth(), 5u);
        EXPECT_EQ(back->GetHeight(), 3u);
    }
    format->stringValue = "none";
    const std::vector<uint8_t> none = bench.SaveData(sample);
    // Saving with "none" gives the same byte as holding nothing, so the picture is lost on the
    // next load although the component still holds it now.
    EXPECT_EQ(none, (std::vector<uint8_t>{0}));
    EXPECT_EQ(bench.LoadData<CInstBitmapSH>(kSampleId, none, 156)->R2L_GetBitmap(1, 0, 0), nullptr);
    // The flag 1 with a length of 0 is accepted and loads as no bitmap, not as an error.
    EXPECT_EQ(bench.LoadData<CInstBitmapSH>(kSampleId, std::vector<uint8_t>{1, 0, 0, 0, 0}, 156)->R2L_GetBitmap(1, 0, 0),
              nullptr);
}

// A picture that decodes to an image no encoder takes stores as none, so what
// loads saves the same again, not an empty block that loads as nothing.
TEST_F(BitmapSources, SampleAndHoldRoundTripsAPictureNoEncoderTakes) {
    const Bytes file = ReadFileBytes(FixturePath("bilevel.tif"));
    // A single picture has no slot count in front, so the record is the flag 1, the length with
    // its low byte first, and the file as it is.
    std::vector<uint8_t> record = {1};
    for (int shift = 0; shift < 32; shift += 8)
        record.push_back(static_cast<uint8_t>(file.size() >> shift));
    record.insert(record.end(), file.begin(), file.end());
    const std::vector<uint8_t> saved = bench.SaveData(bench.LoadData<CInstBitmapSH>(kSampleId, record, 156));
    // Two outcomes are allowed: the byte 0, or a flag with a block that has a length above 0. The
    // one ruled out is 1, 0, 0, 0, 0, which claims a picture and loads as nothing.
    EXPECT_TRUE(saved == std::vector<uint8_t>{0} || (saved.size() > 5 && Int32At(saved, 1) > 0));
    // The first save may differ from the hand-made record, so the stable form is tested by loading
    // and saving a second time.
    EXPECT_EQ(bench.SaveData(bench.LoadData<CInstBitmapSH>(kSampleId, saved, 156)), saved);
}

// Stored lengths are checked before anything is allocated.
TEST_F(BitmapSources, StoredBlockLengthsAreCheckedFirst) {
    // A negative length can be no real block and is reported as a schematic error, however many
    // bytes follow it.
    std::vector<uint8_t> huge = {1};
    AppendInt32(huge, INT32_MIN);
    huge.resize(21, 0);
    EXPECT_THROW(bench.LoadData(kSampleId, huge, 156), SchematicLoadError);
    // This length is a valid positive number, but 15 bytes follow it. The archive must notice that
    // before a buffer of 2 GB is requested.
    std::vector<uint8_t> claims = {1};
    AppendInt32(claims, 0x7FFFFFFF);
    claims.resize(20, 0);
    EXPECT_THROW(bench.LoadData(kSampleId, claims, 156), CArchiveException);
    // For the file component the flag 0 is the one that announces pixels, so this record reaches
    // the same length check.
    std::vector<uint8_t> fileBlock = {0};
    AppendInt32(fileBlock, 0x7FFFFFFF);
    fileBlock.resize(20, 0);
    EXPECT_THROW(bench.LoadData(kFileId, fileBlock, 156), CArchiveException);
    try {
        // The four bytes after the flag are -2. The message has to carry the component's id, as it
        // does for the arrays.
        bench.LoadData(kFileId, std::vector<uint8_t>{0, 0xFE, 0xFF, 0xFF, 0xFF}, 156);
        ADD_FAILURE() << "a negative length loaded";
    } catch (const SchematicLoadError& error) {
        EXPECT_NE(std::string(error.what()).find("(105)"), std::string::npos) << error.what();
    }
}

TEST_F(BitmapSources, SaveWritesTheChosenEncoderUnderTheGivenName) {
    auto picture = FilledBitmap(7, 5, 0xFF3366CC);
    auto* save = bench.Create<CInstBitmapSave>(kSaveId);
    auto* source = PlaceIn<BitmapSource>(bench, ConnectorType::Bitmap);
    bench.Join(source, 0, save, 0);
    BenchSource* path = bench.Feed(save, 1, ConnectorType::String);
    BenchSource* format = bench.Feed(save, 3, ConnectorType::String);
    TriggerRecorder* triggers = bench.Watch(save, {0});

    // Neither a path nor a bitmap is set yet; the missing bitmap already stops the save, and no
    // trigger goes out.
    save->L2R_TriggerId(bench.NewTriggerId(), 2);
    EXPECT_TRUE(triggers->arrivals.empty()) << "nothing happens without a bitmap";

    source->bitmap = picture.get();
    // The folders "made" and "below" do not exist yet, so saving has to create them.
    const std::filesystem::path target = folder.Path("made/below/picture.jpg");
    path->stringValue = target.string().c_str();
    format->stringValue = "jpg";
    save->L2R_TriggerId(bench.NewTriggerId(), 2);
    EXPECT_EQ(triggers->arrivals.size(), 1u);
    const Bytes written = ReadFileBytes(target);
    // The format input alone chooses the encoder. The name keeps its .jpg ending even though the
    // content is PNG.
    EXPECT_TRUE(StartsWith(written, 0, kPngSignature, sizeof kPngSignature)) << "jpg is not a format: PNG";

    // A failing encoder leaves the previous picture; the trigger still goes out.
    auto withoutImage = Gdiplus::Bitmap::WithoutImage(Gdiplus::InvalidParameter);
    // The pointer is not null but there are no pixels to encode, so the save gets past the bitmap
    // check and fails in the encoder.
    source->bitmap = withoutImage.get();
    save->L2R_TriggerId(bench.NewTriggerId(), 2);
    EXPECT_EQ(triggers->arrivals.size(), 2u);
    // The same bytes as before show that a failed save does not cut off or empty the existing
    // file.
    EXPECT_EQ(ReadFileBytes(target), written);
    // A default-made directory iterator marks the end, so the distance is the number of entries in
    // the folder: the picture and nothing else.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()), {}), 1)
        << "no temporary left behind";
}

// Each encoder the build offers writes a file that identify and PIL read as
// that format and size, with the same pixels (JPEG and GIF within tolerance).
TEST_F(BitmapSources, EveryEncoderWritesAFileOtherToolsRead) {
    // `format` goes to the component's pin, `magickName` is the name the outside tools give the
    // format, and `tolerance` is handed to the checking script as text.
    struct Case {
        const char* format;
        const char* magickName;
        const char* picture;
        int width;
        int height;
        const char* tolerance;
    };
    // A lossy encoder gets blocks of one colour, which it keeps within a few steps.
    const Case cases[] = {
        {"png", "PNG", "picture.bmp", 6, 4, "0"},
        {"bmp", "BMP", "picture.bmp", 6, 4, "0"},
        {"tiff", "TIFF", "picture.bmp", 6, 4, "0"},
        {"jpeg", "JPEG", "blocks.bmp", 64, 16, "8i"},
        {"gif", "GIF", "blocks.bmp", 64, 16, "8"},
    };
    auto* save = bench.Create<CInstBitmapSave>(kSaveId);
    auto* source = PlaceIn<BitmapSource>(bench, ConnectorType::Bitmap);
    bench.Join(source, 0, save, 0);
    BenchSource* path = bench.Feed(save, 1, ConnectorType::String);
    BenchSource* format = bench.Feed(save, 3, ConnectorType::String);
    for (const Case& c : cases) {
        std::unique_ptr<Gdiplus::Bitmap> picture = Gdiplus::Bitmap::FromFile(FixturePath(c.picture));
        ASSERT_NE(picture, nullptr);
        // The source holds a plain pointer to a picture that is freed at the end of the round, so
        // it must be set anew before each trigger.
        source->bitmap = picture.get();
        Gdiplus::CLSID clsid{};
        // GetEncoderClsid gives a negative number when no encoder has the MIME type. The failure
        // is recorded and the loop goes on, so one missing encoder does not hide the results of
        // the others.
        if (Gdiplus::GetEncoderClsid(Gdiplus::ImageMimeType(c.format).c_str(), &clsid) < 0) {
            ADD_FAILURE() << "no encoder for " << c.format << ": docs/gdiplus.md says this build has one";
            continue;
        }
        const std::filesystem::path target = folder.Path(std::string("out.") + c.format);
        path->stringValue = target.string().c_str();
        format->stringValue = c.format;
        save->L2R_TriggerId(bench.NewTriggerId(), 2);
        // The script gets the written file, the expected format name and size, the source picture
        // to compare with, and the tolerance. Paths are quoted because they pass through a shell.
        const std::string command = "/usr/bin/python3 " + Quoted(SourcePath("tests/oracles/images.py")) + " check " +
                                    Quoted(target) + " " + c.magickName + " " + std::to_string(c.width) + " " +
                                    std::to_string(c.height) + " " + Quoted(FixturePath(c.picture)) + " " +
                                    c.tolerance;
        std::string output;
        const int status = CaptureCommand(command, output);
        // An exit status of 0 means that the tools agree; otherwise their output becomes part of
        // the failure message.
        EXPECT_EQ(status, 0) << c.format << ": " << output;
        // Kept for a look when the tools disagree.
        if (status != 0)
            std::filesystem::copy_file(target, BinaryPath(std::string("encoded-") + c.format),
                                       std::filesystem::copy_options::overwrite_existing);
    }
}

}  // namespace
