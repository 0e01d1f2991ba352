// Bitmap arrays: slots filled from files or from a bitmap, their stored form
// (empty slots keep their place), slot indexes from pins, and picking a slot.
#include <gtest/gtest.h>

#include "components/graphics/InstBitmapArrays.h"
#include "core/InstCustom.h"
#include "tests/components/graphics/BitmapTestSupport.h"

namespace {

// Both array ids read the same stored form, so the storage tests run each record through both.
constexpr int kArrayId = 269;
constexpr int kArray2Id = 280;
constexpr int kGetAtId = 270;

class BitmapArrays : public ::testing::Test {
protected:
    ComponentBench bench;
    TemporaryFolder folder;

    // A file array with its path, index and format inputs fed.
    struct FileArray {
        // The bench sources are settable after creation, which lets one array go through several
        // loads.
        CInstBitmapArray* array;
        BenchSource* path;
        BenchSource* index;
        BenchSource* format;
        TriggerRecorder* triggers;
    };
    // Pin 2 is left unfed because it is the load trigger, sent by LoadSlot. The recorder is
    // attached at creation, so every load of a test is counted unless the test clears it.
    FileArray MakeFileArray() {
        auto* array = bench.Create<CInstBitmapArray>(kArrayId);
        return {array, bench.Feed(array, 0, ConnectorType::String), bench.Feed(array, 1, ConnectorType::Int),
                bench.Feed(array, 3, ConnectorType::String), bench.Watch(array, {0, 1})};
    }
    // The inputs are set before the trigger goes to pin 2, because the component reads path and
    // index while it handles that trigger.
    void LoadSlot(FileArray& a, const std::string& path, int32_t index) {
        a.path->stringValue = path.c_str();
        a.index->intValue = index;
        a.array->L2R_TriggerId(bench.NewTriggerId(), 2);
    }
    // This is a reference to the vector the component answers with, not a copy. The pointer is not
    // checked, so call it just for components with a bitmap array on output 0.
    std::vector<Gdiplus::Bitmap*>& Slots(CInst* array) { return *array->R2L_GetBitmapArray(bench.NewTriggerId(), 0); }
};

// The array grows to index + 1 slots: index 3 on an empty array gives size 4, with slots 0 to 2
// null and the picture in the last.
TEST_F(BitmapArrays, LoadingIndex3IntoAnEmptyArrayMakesFourSlots) {
    FileArray a = MakeFileArray();
    LoadSlot(a, FixturePath("picture.png"), 3);
    const auto& slots = Slots(a.array);
    ASSERT_EQ(slots.size(), 4u);
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_EQ(slots[2], nullptr);
    ASSERT_NE(slots[3], nullptr);
    EXPECT_EQ(slots[3]->GetWidth(), 6u);
    // Pixels are compared as 0xAARRGGBB, so this is opaque red.
    EXPECT_EQ(PixelOf(*slots[3], 0, 0), 0xFFFF0000u);
    // One load sends both triggers, output 0 before output 1.
    EXPECT_EQ(a.triggers->Pins(), (std::vector<int>{0, 1}));
}

// Indexes from pins that change nothing; the triggers still go out.
TEST_F(BitmapArrays, UnusableIndexesAndMissingFilesChangeNothing) {
    FileArray a = MakeFileArray();
    // Loading index 1 leaves two slots with slot 0 empty. The loop depends on this start: any
    // growth shows in the size, and a wrongly filled slot shows in slot 0.
    LoadSlot(a, FixturePath("picture.png"), 1);
    // Index 65536 would need 65537 slots, the count that the storage test below sees refused. The
    // last case has a usable index and fails on the file alone.
    const struct {
        int32_t index;
        std::string path;
    } cases[] = {
        {-1, FixturePath("picture.png")},
        {65536, FixturePath("picture.png")},
        {1000000000, FixturePath("picture.png")},
        {INT32_MIN, FixturePath("picture.png")},
        {0, folder.Path("missing.png").string()},
    };
    for (const auto& c : cases) {
        // The recorder accumulates, so it is emptied per case to show that each refused load still
        // sends its own pair.
        a.triggers->Clear();
        LoadSlot(a, c.path, c.index);
        EXPECT_EQ(Slots(a.array).size(), 2u) << c.index;
        EXPECT_EQ(Slots(a.array)[0], nullptr) << c.index;
        EXPECT_EQ(a.triggers->Pins(), (std::vector<int>{0, 1})) << c.index;
    }
    auto* set = bench.Create<CInstBitmapArray2>(kArray2Id);
    BenchSource* index = bench.Feed(set, 1, ConnectorType::Int);
    // No bitmap is linked here. A negative index and a huge one must both leave the array at size
    // 0, without null slots being added on the way to the index.
    for (int32_t bad : {-1, 1000000000}) {
        index->intValue = bad;
        set->L2R_TriggerId(bench.NewTriggerId(), 2);
        EXPECT_TRUE(Slots(set).empty()) << bad;
    }
}

// An empty slot is stored as the byte 0 and comes back as an empty slot, so
// later frames of a strip keep their indexes.
TEST_F(BitmapArrays, GapsSurviveSaveAndLoad) {
    FileArray a = MakeFileArray();
    LoadSlot(a, FixturePath("picture.png"), 0);
    LoadSlot(a, FixturePath("picture.bmp"), 2);
    // The record is a 32-bit slot count, then per slot a byte 1 with a 32-bit length and the
    // picture's bytes, or a single byte 0 for an empty slot.
    const std::vector<uint8_t> stored = bench.SaveData(a.array);
    ASSERT_GT(stored.size(), 10u);
    EXPECT_EQ(Int32At(stored, 0), 3);
    EXPECT_EQ(stored[4], 1);
    // Slot 1 starts after the count (4 bytes), the flag of slot 0 (1), its length (4) and its
    // block. With a block of 100 bytes the flag of slot 1 is at 109 and that of slot 2 at 110.
    const size_t second = 9 + static_cast<size_t>(Int32At(stored, 5));
    ASSERT_LT(second, stored.size());
    EXPECT_EQ(stored[second], 0);
    EXPECT_EQ(stored[second + 1], 1);

    for (int id : {kArrayId, kArray2Id}) {
        CInst* loaded = bench.LoadData(id, stored, 156);
        const auto& slots = Slots(loaded);
        ASSERT_EQ(slots.size(), 3u) << id;
        ASSERT_NE(slots[0], nullptr);
        EXPECT_EQ(slots[1], nullptr);
        ASSERT_NE(slots[2], nullptr);
        // Slot 2 came from the BMP file, so the right colour here shows that the block after the
        // gap was read from the right offset.
        EXPECT_EQ(PixelOf(*slots[2], 0, 0), 0xFFFF0000u);
    }

    a.format->stringValue = "none";
    const std::vector<uint8_t> none = bench.SaveData(a.array);
    // The format "none" drops the pictures but not the places: count 3 as 3, 0, 0, 0, then one 0
    // byte for each of the three slots.
    EXPECT_EQ(none, (std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 0}));
    const auto& empty = Slots(bench.LoadData(kArrayId, none, 156));
    EXPECT_EQ(empty, (std::vector<Gdiplus::Bitmap*>{nullptr, nullptr, nullptr}));
}

// A stored slot whose picture decodes to an image no encoder takes saves as
// an empty slot, so what loads saves the same again.
TEST_F(BitmapArrays, SlotsNoEncoderTakesRoundTrip) {
    const Bytes file = ReadFileBytes(FixturePath("bilevel.tif"));
    // A hand-made record: count 1, then the flag 1. The loop appends the length with its low byte
    // first, so a file of 300 bytes adds 44, 1, 0, 0.
    std::vector<uint8_t> record = {1, 0, 0, 0, 1};
    for (int shift = 0; shift < 32; shift += 8)
        record.push_back(static_cast<uint8_t>(file.size() >> shift));
    record.insert(record.end(), file.begin(), file.end());
    for (int id : {kArrayId, kArray2Id}) {
        const std::vector<uint8_t> saved = bench.SaveData(bench.LoadData(id, record, 156));
        // The comparison is with the first save, not with the record, because saving may turn the
        // picture into an empty slot. From then on the bytes must stay the same.
        EXPECT_EQ(bench.SaveData(bench.LoadData(id, saved, 156)), saved) << id;
    }
}

TEST_F(BitmapArrays, StoredCountsAndLengthsAreCheckedFirst) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // True expects a SchematicLoadError whose text has the component's id; false expects the
        // archive's own exception for data that ends too early or exceeds the limit.
        bool namesComponent;
    };
    // The block claims INT32_MAX bytes while 11 follow its length (20 less 4, 1 and 4). The length
    // has to be held against the remaining bytes before a buffer of that size is made.
    std::vector<uint8_t> blockClaims2To31 = {1, 0, 0, 0, 1};
    AppendInt32(blockClaims2To31, INT32_MAX);
    blockClaims2To31.resize(20, 0);
    // Each slot takes at least one byte, so a million slots cannot fit into the 16 bytes after the
    // count.
    std::vector<uint8_t> countBeyondBytes;
    AppendInt32(countBeyondBytes, 1000000);
    countBeyondBytes.resize(20, 0);
    // Here every slot has its 0 byte, so the data is long enough and the slot limit alone can
    // refuse it.
    std::vector<uint8_t> countBeyondLimit;
    AppendInt32(countBeyondLimit, 65537);
    countBeyondLimit.resize(65537 + 4, 0);
    const Case cases[] = {
        {"negative count", {0xFF, 0xFF, 0xFF, 0xFF}, true},
        {"negative length", {1, 0, 0, 0, 1, 0, 0, 0, 0x80}, true},
        {"block of 2^31 in 20 bytes", blockClaims2To31, false},
        {"count beyond the bytes", countBeyondBytes, false},
        {"count beyond the slot limit", countBeyondLimit, false},
    };
    for (const Case& c : cases) {
        for (int id : {kArrayId, kArray2Id}) {
            try {
                bench.LoadData(id, c.bytes, 156);
                // Reaching this line means that LoadData returned normally, which is a failure for
                // every case.
                ADD_FAILURE() << c.what << " loaded";
            } catch (const SchematicLoadError& error) {
                EXPECT_TRUE(c.namesComponent) << c.what;
                // The id is looked for in parentheses, for example "(269)", so that a user can
                // find the component the message is about.
                EXPECT_NE(std::string(error.what()).find("(" + std::to_string(id) + ")"), std::string::npos);
            } catch (const CArchiveException&) {
                EXPECT_FALSE(c.namesComponent) << c.what;
            }
        }
    }
}

TEST_F(BitmapArrays, SetSlotsFromABitmap) {
    auto picture = FilledBitmap(4, 2, 0x80FF0000);
    auto* set = bench.Create<CInstBitmapArray2>(kArray2Id);
    auto* source = PlaceIn<BitmapSource>(bench, ConnectorType::Bitmap);
    bench.Join(source, 0, set, 0);
    BenchSource* index = bench.Feed(set, 1, ConnectorType::Int);
    TriggerRecorder* triggers = bench.Watch(set, {0, 1});
    // The source holds a plain pointer, and the picture stays owned by the test.
    source->bitmap = picture.get();
    index->intValue = 1;
    set->L2R_TriggerId(bench.NewTriggerId(), 2);
    ASSERT_EQ(Slots(set).size(), 2u);
    ASSERT_NE(Slots(set)[1], nullptr);
    EXPECT_EQ(Slots(set)[1]->GetPixelFormat(), Gdiplus::PixelFormat32bppPARGB);
    // A null bitmap is a valid value to store: it empties slot 1 and both triggers go out again,
    // which makes four arrivals so far.
    source->bitmap = nullptr;
    set->L2R_TriggerId(bench.NewTriggerId(), 2);
    EXPECT_EQ(Slots(set)[1], nullptr);
    EXPECT_EQ(triggers->Pins(), (std::vector<int>{0, 1, 0, 1}));
    set->L2R_TriggerId(bench.NewTriggerId(), 4);
    EXPECT_TRUE(Slots(set).empty());
    // Pin 4 clears the array without a trigger, so the count stays at the four from the two sets.
    EXPECT_EQ(triggers->arrivals.size(), 4u);
}

TEST_F(BitmapArrays, GetAtPicksASlotAndKeepsItsCopy) {
    FileArray a = MakeFileArray();
    // Filling 0 and 2 leaves an empty slot 1 in an array of three, which gives the loop below its
    // empty slot and its index at the count.
    LoadSlot(a, FixturePath("picture.png"), 0);
    LoadSlot(a, FixturePath("picture.png"), 2);
    auto* pick = bench.Create<CInstBitmapGetAt>(kGetAtId);
    bench.Join(a.array, 0, pick, 0);
    BenchSource* index = bench.Feed(pick, 1, ConnectorType::Int);
    TriggerRecorder* triggers = bench.Watch(pick, {0, 1});
    bench.KeepTriggerIds();

    const uint32_t id = bench.NewTriggerId();
    pick->L2R_TriggerId(id, 2);
    Gdiplus::Bitmap* picked = pick->R2L_GetBitmap(bench.NewTriggerId(), 0, 0);
    ASSERT_NE(picked, nullptr);
    // The component answers with its own bitmap. Handing out the array's pointer would leave it
    // dangling once the array is cleared, as happens at the end of this test.
    EXPECT_NE(picked, Slots(a.array)[0]);
    EXPECT_EQ(pick->R2L_GetInt(bench.NewTriggerId(), 1), 6);
    EXPECT_EQ(pick->R2L_GetInt(bench.NewTriggerId(), 2), 4);
    // Both triggers carry the incoming id on instead of a new one.
    EXPECT_EQ(triggers->Ids(), (std::vector<uint32_t>{id, id}));

    // An empty slot, an index at the slot count, a negative one: nothing changes.
    for (int32_t unusable : {1, 3, -1}) {
        index->intValue = unusable;
        pick->L2R_TriggerId(bench.NewTriggerId(), 2);
        EXPECT_EQ(pick->R2L_GetBitmap(bench.NewTriggerId(), 0, 0), picked) << unusable;
    }
    // Two arrivals are those of the one successful pick, so the three unusable indexes sent
    // nothing.
    EXPECT_EQ(triggers->arrivals.size(), 2u);

    // Clearing sends nothing and the copy stays.
    a.triggers->Clear();
    a.array->L2R_TriggerId(bench.NewTriggerId(), 4);
    EXPECT_TRUE(a.triggers->arrivals.empty());
    EXPECT_EQ(pick->R2L_GetBitmap(bench.NewTriggerId(), 0, 0)->GetWidth(), 6u);
}

TEST_F(BitmapArrays, GetAtSelectsAfterASchematicLoad) {
    // The vector holds plain pointers; `frame` owns the bitmap and has to live as long as the
    // source is read.
    std::vector<Gdiplus::Bitmap*> slots;
    auto frame = FilledBitmap(3, 3, 0xFF00FF00);
    slots.push_back(frame.get());
    auto* source = PlaceIn<BitmapSource>(bench, ConnectorType::BitmapArray);
    source->slots = &slots;
    auto* pick = bench.CreateAsLoaded<CInstBitmapGetAt>(kGetAtId);
    bench.Join(source, 0, pick, 0);
    // The recorder is attached before the pending inits run, since they send the triggers this
    // test expects.
    TriggerRecorder* triggers = bench.Watch(pick, {0, 1});
    // No trigger is sent to the component here. The init step alone makes it select, and with the
    // index pin unlinked it takes slot 0.
    bench.RunPendingInits();
    ASSERT_NE(pick->R2L_GetBitmap(bench.NewTriggerId(), 0, 0), nullptr);
    EXPECT_EQ(PixelOf(*pick->R2L_GetBitmap(bench.NewTriggerId(), 0, 0), 1, 1), 0xFF00FF00u);
    EXPECT_EQ(triggers->Pins(), (std::vector<int>{0, 1}));
}

}  // namespace
