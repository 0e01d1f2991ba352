// The wave file components on the component test bench: the loader, the
// wave file array and the saver, with files of make_fixtures.py and files
// the writer makes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "catalogue/ConnectorTypes.h"
#include "components/midi/InstWaveFiles.h"
#include "components/midi/WaveFileWriter.h"
#include "core/ConnectorIn.h"
#include "core/InstCustom.h"
#include "platform/mfc/Exceptions.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/midi/AudioFilesTest.h"
#include "tests/components/values/WaveMemoryDoubles.h"

using namespace audiotest;

namespace {

using Floats = std::vector<float>;

// These numbers select the component type, both when the bench creates a component and when it
// loads one from stored bytes.
constexpr int kWaveLoad = 340;
constexpr int kWaveFileArray = 364;
constexpr int kWaveSave = 539;

// A missing block comes back as an empty list, so a comparison with expected samples fails cleanly
// instead of reading through a null pointer. A null block and a block without values look the same
// here, so tests that care check the pointer itself.
Floats BlockFloats(const MemBlock* block) {
    if (block == nullptr)
        return {};
    return Floats(block->GetFloats(), block->GetFloats() + block->GetFloatCount());
}

// Dividing by a power of two is exact for 16-bit values, so the tests can compare floats with
// EXPECT_EQ. For example 1000 gives 0.030517578125, and -32768 would give exactly -1.
float WaveS16(int value) {
    return static_cast<float>(value) / 32768.0f;
}

// Builds stored records by hand, so that a test can feed the loading code data that saving would
// not produce, such as negative counts or records of older versions. Each call returns the object,
// so fields are chained in the order in which they are stored.
struct StoredBytes {
    std::vector<uint8_t> bytes;
    // The lowest byte goes first, whatever the byte order of the machine. The value is made
    // unsigned before the shift, so negative numbers keep their bit pattern: -4 is stored as FC FF
    // FF FF.
    StoredBytes& I32(int32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
        return *this;
    }
    // The bits are copied, not converted, so 0.5f becomes 0x3F000000 and is stored as 00 00 00 3F.
    StoredBytes& F32(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return I32(static_cast<int32_t>(bits));
    }
};

// ---------------------------------------------------------------------------
// Loader

class WaveLoad : public ::testing::Test {
protected:
    // The numbers given to Feed are input positions and must match the component's own order. The
    // outputs, as the tests read them, are 0 the wave, 1 the sample rate, 2 the channel count, 3
    // the length in frames and 4 the status.
    void SetUp() override {
        bench.KeepTriggerIds();
        loader = bench.Create<CInstWaveLoad>(kWaveLoad);
        name = bench.Feed(loader, 0, ConnectorType::String);
        load = bench.Feed(loader, 1, ConnectorType::Trigger);
        clear = bench.Feed(loader, 2, ConnectorType::Trigger);
        select = bench.Feed(loader, 3, ConnectorType::Int);
        outputs = bench.Watch(loader, {0, 1, 2, 3, 4});
    }
    // Name and channel are set before the trigger fires, because setting a source's value sends
    // nothing by itself; only Fire starts the load.
    void Load(const std::string& path, int32_t channel = 0) {
        name->stringValue = path.c_str();
        select->intValue = channel;
        load->Fire();
    }
    int32_t Int(int output) { return bench.PullInt(loader, output); }

    ComponentBench bench;
    CInstWaveLoad* loader = nullptr;
    BenchSource* name = nullptr;
    BenchSource* load = nullptr;
    BenchSource* clear = nullptr;
    BenchSource* select = nullptr;
    TriggerRecorder* outputs = nullptr;
};

// Select 0 keeps the channels of the file, 1 and up picks a single channel, and -1 mixes all of
// them to mono. A channel the file does not have, such as 3 in a stereo file, gives the same
// result as 0. The stereo mix is silent because 1000 and -1000 cancel out; the six channels add up
// to 12600 and average 2100.
TEST_F(WaveLoad, ChannelSelect) {
    const Floats stereo{WaveS16(1000), WaveS16(-1000), WaveS16(2000), WaveS16(-2000)};
    struct Case {
        const char* file;
        int32_t select;
        int32_t channels;
        Floats values;
    };
    const Case cases[] = {
        {"stereo_s16.wav", 0, 2, stereo},
        {"stereo_s16.wav", 1, 1, {WaveS16(1000), WaveS16(2000)}},
        {"stereo_s16.wav", 2, 1, {WaveS16(-1000), WaveS16(-2000)}},
        {"stereo_s16.wav", -1, 1, {0.0f, 0.0f}},
        {"stereo_s16.wav", 3, 2, stereo},
        {"fmt16.wav", 1, 1, {0.5f}},
        {"fmt16.wav", -1, 1, {0.5f}},
        {"six_channels.wav", -1, 1, {(WaveS16(600) + WaveS16(1200) + WaveS16(1800) + WaveS16(2400) + WaveS16(3000) + WaveS16(3600)) / 6.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.select));
        Load(Fixture(c.file), c.select);
        EXPECT_EQ(Int(4), CInstWaveLoad::kLoaded);
        EXPECT_EQ(Int(2), c.channels);
        const Floats& expected = c.values;
        EXPECT_EQ(BlockFloats(bench.PullMem(loader, 0)), expected);
        // The length counts frames, not values: four stereo values are two frames, while two
        // values of one picked channel are also two.
        EXPECT_EQ(Int(3), static_cast<int32_t>(expected.size()) / c.channels);
        EXPECT_EQ(bench.PullMem(loader, 0)->m_channels, c.channels);
    }
    Load(Fixture("stereo_s16.wav"));
    EXPECT_EQ(Int(1), 22050);
}

TEST_F(WaveLoad, StatusAndTriggers) {
    Load(Fixture("fmt16.wav"));
    // Status loading, then the wave and its numbers, then status loaded.
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{4, 0, 1, 2, 3, 4}));
    // The address of the block is kept so that the failed loads below can be shown to leave this
    // very wave in place, not just an equal one.
    const MemBlock* wave = bench.PullMem(loader, 0);

    struct Case {
        std::string file;
        int32_t status;
    };
    const Case cases[] = {
        {ScratchFolder() + "/missing.wav", CInstWaveLoad::kNotOpened},
        {Fixture("fmt14.wav"), CInstWaveLoad::kNotOpened},
        {Fixture("bits4.wav"), CInstWaveLoad::kNoSamples},
        {Fixture("f64.wav"), CInstWaveLoad::kNoSamples},
        // A reader that reports no channel gives no wave.
        {Fixture("zero_channels.wav"), CInstWaveLoad::kNoSamples},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Recorded arrivals are dropped before each load, so the count at output 0 covers this
        // case alone.
        outputs->Clear();
        Load(c.file);
        // A failed load changes the status but neither replaces the wave nor announces it. Files
        // that cannot be opened and files that open without usable samples are told apart by the
        // status.
        EXPECT_EQ(Int(4), c.status);
        EXPECT_EQ(bench.PullMem(loader, 0), wave) << "the previous wave stays";
        EXPECT_EQ(outputs->CountAt(0), 0);
    }
    // A clear announces every output once, with the status last. Unlike a load it sends no status
    // ahead of the wave.
    outputs->Clear();
    clear->Fire();
    EXPECT_EQ(bench.PullMem(loader, 0), nullptr);
    EXPECT_EQ(Int(4), CInstWaveLoad::kEmpty);
    EXPECT_EQ(Int(1), 0);
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 2, 3, 4}));
}

// Relative names and bare names lie in the document folder.
TEST_F(WaveLoad, NamesResolveAgainstTheDocumentFolder) {
    // Only the folder part of the document path matters for resolving names; the song file itself
    // is never opened by this test.
    bench.Engine().m_schematicPath = (FixtureFolder() + "/song.tsk").c_str();
    for (const char* text : {"u8.wav", "./u8.wav", "../fixtures/u8.wav"}) {
        SCOPED_TRACE(text);
        // A trigger on input 2 clears the wave, so a name that fails to resolve cannot pass on the
        // wave left by the name before it. All three names lead to the same file.
        loader->L2R_TriggerId(bench.NewTriggerId(), 2);
        name->stringValue = text;
        load->Fire();
        // The last value is 127/128, the highest an unsigned 8-bit sample centred on 128 can
        // reach, while the lowest reaches -1 exactly.
        EXPECT_EQ(BlockFloats(bench.PullMem(loader, 0)), (Floats{-1.0f, 0.0f, 0.9921875f}));
    }
}

// The reader of the old wave reads it on the trigger that announces the new one.
TEST_F(WaveLoad, OldWaveLivesUntilAnnounced) {
    // The reader stands for a component further down the chain that still holds the previous block
    // when output 0 fires. The loader may therefore release an old wave only after that trigger
    // has gone out.
    auto* reader = new BlockReader(&bench.Root(), ConnectorType::Mem);
    bench.Root().GetContents().AddInst(reader);
    bench.Join(loader, 0, reader, 0);
    Load(Fixture("stereo_s16.wav"));
    // The first wave is pulled here so that the reader has a block in hand before the next load
    // replaces it.
    reader->Pull();
    Load(Fixture("u8.wav"));
    Load(Fixture("s24.wav"), 1);
    clear->Fire();
    // Three loads and one clear each announce the wave once, which makes four triggers. The byte
    // count shows that the reader did touch old data and was not just triggered.
    EXPECT_EQ(reader->triggers, 4);
    EXPECT_GT(reader->bytesRead, 0);
}

// The record holds the sample rate, the channel count, the number of values and then the values.
// Saving a loaded copy must give identical bytes, which would reveal a field that is lost or
// altered on the way. The last argument of LoadData is the version the record is read as.
TEST_F(WaveLoad, StoredData) {
    Load(Fixture("stereo_s16.wav"));
    const std::vector<uint8_t> saved = bench.SaveData(loader);
    auto* copy = bench.LoadData<CInstWaveLoad>(kWaveLoad, saved, 156);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetStatus(), CInstWaveLoad::kLoaded);
    EXPECT_EQ(BlockFloats(copy->GetWave()), BlockFloats(bench.PullMem(loader, 0)));
    EXPECT_EQ(bench.SaveData(copy), saved);

    // A channel count below 1 with samples reads as mono.
    auto* mono = bench.LoadData<CInstWaveLoad>(
        kWaveLoad, StoredBytes().I32(8000).I32(0).I32(1).F32(0.5f).bytes, 156);
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(mono->GetWave()->m_channels, 1);

    // Counts that the record cannot hold, or negative ones, fail the load
    // before anything is allocated.
    for (int32_t count : {-1, 1 << 28, 0x7FFFFFFF, 2}) {
        // Only one float follows the header, so even a count of 2 is four bytes short. The count
        // 0x7FFFFFFF would not fit 32 bits once multiplied by the four bytes of a float, so a size
        // check must not wrap.
        SCOPED_TRACE(count);
        EXPECT_THROW(bench.LoadData(kWaveLoad, StoredBytes().I32(8000).I32(1).I32(count).F32(0.5f).bytes, 156),
                     CException);
    }
    auto* empty = bench.LoadData<CInstWaveLoad>(kWaveLoad, StoredBytes().I32(0).I32(0).I32(0).bytes, 156);
    ASSERT_NE(empty, nullptr);
    // A count of zero is valid and differs from the bad counts above: the load succeeds and the
    // component is simply empty.
    EXPECT_EQ(empty->GetStatus(), CInstWaveLoad::kEmpty);
}

// ---------------------------------------------------------------------------
// Wave file array

class WaveFileArray : public ::testing::Test {
protected:
    // All nine inputs are linked, so a test changes only the values it needs. The no-store input
    // on 8 is never fired here; its value is looked up when the array is saved.
    void SetUp() override {
        bench.KeepTriggerIds();
        array = bench.Create<CInstWaveFileArray>(kWaveFileArray);
        size = bench.Feed(array, 0, ConnectorType::Int);
        setSize = bench.Feed(array, 1, ConnectorType::Trigger);
        clearOne = bench.Feed(array, 2, ConnectorType::Trigger);
        index = bench.Feed(array, 3, ConnectorType::Int);
        name = bench.Feed(array, 4, ConnectorType::String);
        load = bench.Feed(array, 5, ConnectorType::Trigger);
        mono = bench.Feed(array, 6, ConnectorType::Boolean);
        clearAll = bench.Feed(array, 7, ConnectorType::Trigger);
        noStore = bench.Feed(array, 8, ConnectorType::Boolean);
        outputs = bench.Watch(array, {0, 1, 2, 3});
    }
    // The size input alone changes nothing; the array is resized by the trigger on input 1, which
    // must come after the value is set.
    void Resize(int32_t count) {
        size->intValue = count;
        setSize->Fire();
    }
    void LoadAt(int32_t at, const std::string& path) {
        index->intValue = at;
        name->stringValue = path.c_str();
        load->Fire();
    }
    // The mode input is fired itself, with no separate trigger input, and the change also converts
    // the waves already held.
    void SetMono(bool on) {
        mono->boolValue = on;
        mono->Fire();
    }
    // The checked access throws for a slot that does not exist, while a slot without a wave gives
    // an empty list.
    Floats Slot(size_t at) { return BlockFloats(array->GetWaves().at(at)); }

    ComponentBench bench;
    CInstWaveFileArray* array = nullptr;
    BenchSource *size = nullptr, *setSize = nullptr, *clearOne = nullptr, *index = nullptr, *name = nullptr,
                *load = nullptr, *mono = nullptr, *clearAll = nullptr, *noStore = nullptr;
    TriggerRecorder* outputs = nullptr;
};

// The array starts in stereo, and each file is fitted to that layout on loading: six channels keep
// only their first two, and a mono file is doubled to both sides. Rates and lengths stay per slot,
// with lengths counted in frames.
TEST_F(WaveFileArray, LoadsInTheArraysLayout) {
    Resize(3);
    LoadAt(0, Fixture("six_channels.wav"));
    LoadAt(1, Fixture("fmt16.wav"));
    LoadAt(2, Fixture("stereo_s16.wav"));
    EXPECT_EQ(Slot(0), (Floats{WaveS16(600), WaveS16(1200)}));
    EXPECT_EQ(Slot(1), (Floats{0.5f, 0.5f}));
    EXPECT_EQ(array->GetSampleRates(), (std::vector<int32_t>{44100, 44100, 22050}));
    EXPECT_EQ(array->GetLengths(), (std::vector<int32_t>{1, 1, 2}));

    // Switching to mono converts the slot in place without reading the file again, so {0.5, 0.5}
    // becomes {0.5}; switching back doubles it again.
    SetMono(true);
    EXPECT_EQ(array->GetChannelMode(), 1);
    EXPECT_EQ(Slot(1), Floats{0.5f});
    LoadAt(0, Fixture("six_channels.wav"));
    const float sum = WaveS16(600) + WaveS16(1200) + WaveS16(1800) + WaveS16(2400) + WaveS16(3000) + WaveS16(3600);
    // The expected value is multiplied by 1/6, where the loader's test divides by 6. One sixth has
    // no exact float, so the two can differ in the last bit, and EXPECT_EQ compares exactly. Keep
    // the form of the expression in step with the component's.
    EXPECT_EQ(Slot(0), Floats{sum * (1.0f / 6.0f)});
    SetMono(false);
    EXPECT_EQ(Slot(1), (Floats{0.5f, 0.5f}));

    outputs->Clear();
    // With three slots the valid indexes are 0 to 2, so -1 and 3 lie just outside on either side.
    // Both loading and clearing must ignore them.
    for (int32_t at : {-1, 3}) {
        LoadAt(at, Fixture("fmt16.wav"));
        index->intValue = at;
        clearOne->Fire();
    }
    // Slot 0 holds a wave at this point. A file that is missing or has no channels must leave it
    // alone and send no trigger.
    LoadAt(0, Fixture("missing.wav"));
    LoadAt(0, Fixture("zero_channels.wav"));
    EXPECT_TRUE(outputs->arrivals.empty());
    EXPECT_EQ(array->GetLengths(), (std::vector<int32_t>{1, 1, 2}));
}

TEST_F(WaveFileArray, SizeChanges) {
    Resize(2);
    LoadAt(1, Fixture("fmt16.wav"));
    // Shrinking to nothing drops the waves for good: growing again gives empty slots, and the old
    // rate and length do not come back either.
    Resize(0);
    Resize(2);
    EXPECT_EQ(array->GetWaves(), (std::vector<MemBlock*>{nullptr, nullptr}));
    EXPECT_EQ(array->GetSampleRates(), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(array->GetLengths(), (std::vector<int32_t>{0, 0}));
    outputs->Clear();
    Resize(2);
    EXPECT_TRUE(outputs->arrivals.empty()) << "an equal size does nothing";
    // A negative size counts as zero. Because the array had two slots before, this is a real
    // change and outputs 0 to 2 each fire once.
    Resize(-5);
    EXPECT_TRUE(array->GetWaves().empty());
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 2}));
    outputs->Clear();
    // A growth that cannot be had changes nothing and sends nothing.
    Resize(0x7FFFFFFF);
    EXPECT_TRUE(array->GetWaves().empty());
    EXPECT_TRUE(outputs->arrivals.empty());
}

TEST_F(WaveFileArray, ClearOneAndAll) {
    Resize(2);
    LoadAt(0, Fixture("fmt16.wav"));
    LoadAt(1, Fixture("fmt16.wav"));
    index->intValue = 0;
    clearOne->Fire();
    EXPECT_EQ(array->GetWaves()[0], nullptr);
    EXPECT_NE(array->GetWaves()[1], nullptr);
    // Clearing everything empties the slots but keeps their number, so the array still has two
    // entries afterwards, unlike after a resize to zero.
    clearAll->Fire();
    EXPECT_EQ(array->GetWaves(), (std::vector<MemBlock*>{nullptr, nullptr}));
    EXPECT_EQ(array->GetLengths(), (std::vector<int32_t>{0, 0}));
}

TEST_F(WaveFileArray, StoredData) {
    Resize(2);
    LoadAt(1, Fixture("stereo_s16.wav"));
    const std::vector<uint8_t> saved = bench.SaveData(array);
    auto* copy = bench.LoadData<CInstWaveFileArray>(kWaveFileArray, saved, 156);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(BlockFloats(copy->GetWaves()[1]), Slot(1));
    EXPECT_EQ(copy->GetSampleRates(), (std::vector<int32_t>{0, 22050}));
    EXPECT_EQ(bench.SaveData(copy), saved);

    // Without stored waves the record keeps the mode and the slot count but writes zeros for each
    // slot's value count, rate and length. That is why the six zeros follow the two leading twos,
    // even though slot 1 still holds a wave at 22050.
    noStore->boolValue = true;
    const std::vector<uint8_t> bare = bench.SaveData(array);
    EXPECT_EQ(bare, StoredBytes().I32(2).I32(2).I32(0).I32(0).I32(0).I32(0).I32(0).I32(0).bytes);

    // Before version 85 no mode is stored (stereo); before 88 no rate or length.
    auto* old = bench.LoadData<CInstWaveFileArray>(
        kWaveFileArray, StoredBytes().I32(1).I32(4).F32(1).F32(2).F32(3).F32(4).bytes, 84);
    // This record starts with the slot count, since no mode comes before it. The length is worked
    // out from the data: four values in stereo are two frames. The rate cannot be recovered and
    // reads as 0.
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->GetChannelMode(), 2);
    EXPECT_EQ(old->GetLengths(), std::vector<int32_t>{2});
    EXPECT_EQ(old->GetSampleRates(), std::vector<int32_t>{0});

    struct Bad {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The valid modes are 1 and 2, so 0 and 3 are the nearest values on either side. The large
    // counts ask for far more than the record holds: 0x20000000 floats would be 2 to the power 31
    // bytes, just past a signed 32-bit size.
    const Bad bad[] = {
        {"mode 3", StoredBytes().I32(3).I32(0).bytes},
        {"mode 0", StoredBytes().I32(0).I32(0).bytes},
        {"slot count past the record", StoredBytes().I32(2).I32(0x10000000).bytes},
        {"negative value count", StoredBytes().I32(2).I32(1).I32(-4).I32(0).I32(0).bytes},
        {"value count past the record", StoredBytes().I32(2).I32(1).I32(0x20000000).I32(0).I32(0).bytes},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        EXPECT_THROW(bench.LoadData(kWaveFileArray, b.bytes, 156), CException);
    }
}

// ---------------------------------------------------------------------------
// Saver

class WaveSave : public ::testing::Test {
protected:
    void SetUp() override {
        saver = bench.Create(kWaveSave);
        wave = bench.Feed(saver, 0, ConnectorType::Mem);
        save = bench.Feed(saver, 1, ConnectorType::Trigger);
        name = bench.Feed(saver, 2, ConnectorType::String);
        rate = bench.Feed(saver, 3, ConnectorType::Int);
        format = bench.Feed(saver, 4, ConnectorType::String);
        outputs = bench.Watch(saver, {0, 1});
        // The block is built over the buffer's data, and the fixture declares the buffer first, so
        // the block is destroyed before the memory under it. The four floats fill the 16 bytes and
        // make two stereo frames.
        buffer = SampleBuffer::Allocate(16);
        std::memcpy(buffer.GetData(), values, sizeof values);
        block = std::make_unique<MemBlock>(buffer.GetData(), static_cast<int32_t>(sizeof values), 2);
        wave->mem = block.get();
        rate->intValue = 32000;
    }
    // The saved output (0) or the failed one (1).
    int Save(const std::string& file, const char* code = "") {
        // Arrivals from an earlier save are dropped, so the check at the end sees this save alone.
        outputs->Clear();
        name->stringValue = file.c_str();
        format->stringValue = code;
        save->Fire();
        // Exactly one output has to fire. If none fires, or both do, the result is -1, which
        // matches neither the expected success nor the expected failure.
        return outputs->arrivals.size() == 1 ? outputs->arrivals[0].pin : -1;
    }

    ComponentBench bench;
    CInst* saver = nullptr;
    BenchSource *wave = nullptr, *save = nullptr, *name = nullptr, *rate = nullptr, *format = nullptr;
    TriggerRecorder* outputs = nullptr;
    const float values[4] = {0.5f, -0.5f, 0.25f, 1.0f};
    SampleBuffer buffer;
    std::unique_ptr<MemBlock> block;
};

TEST_F(WaveSave, NamesGetTheWavExtension) {
    const std::string folder = ScratchFolder() + "/saved";
    ::mkdir(folder.c_str(), 0700);
    struct Case {
        std::string given;
        std::string written;
    };
    // A missing extension is added and another one is replaced, not extended. A backslash counts
    // as a folder separator, so the last name ends up in the same folder as the others.
    const Case cases[] = {
        {folder + "/take1", folder + "/take1.wav"},
        {folder + "/take2.aif", folder + "/take2.wav"},
        {folder + "\\take3.wav", folder + "/take3.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(Save(c.given, "float32"), 0);
        EXPECT_FALSE(ReadBytes(c.written).empty());
    }
    EXPECT_EQ(Save(folder + "/.wav"), 1) << "an empty name";
    // The name is valid this time, so the failure can only come from the missing wave.
    wave->mem = nullptr;
    EXPECT_EQ(Save(folder + "/none"), 1) << "no wave";
}

// A folder that does not exist yet is made, and the first save succeeds.
TEST_F(WaveSave, MissingFolderIsMadeFirst) {
    // Two levels are missing, so making just the last folder would not be enough.
    const std::string path = ScratchFolder() + "/new/deeper/take";
    EXPECT_EQ(Save(path, "int24"), 0);
    EXPECT_FALSE(ReadBytes(path + ".wav").empty());
}

// A relative name follows the document folder, as the loaders' names do.
TEST_F(WaveSave, RelativeNamesFollowTheDocumentFolder) {
    const std::string folder = ScratchFolder() + "/docs";
    ::mkdir(folder.c_str(), 0700);
    bench.Engine().m_schematicPath = (folder + "/song.tsk").c_str();
    EXPECT_EQ(Save("bare"), 0);
    EXPECT_FALSE(ReadBytes(folder + "/bare.wav").empty());
    // The subfolder is not created by the test, so a relative name must first be joined to the
    // document folder and then have its own folder made.
    EXPECT_EQ(Save("sub/inner.wav"), 0);
    EXPECT_FALSE(ReadBytes(folder + "/sub/inner.wav").empty());
}

// Saved in each format, loaded, saved again: the same bytes.
TEST_F(WaveSave, SaveLoadSave) {
    auto* loader = bench.Create<CInstWaveLoad>(kWaveLoad);
    BenchSource* loadName = bench.Feed(loader, 0, ConnectorType::String);
    BenchSource* load = bench.Feed(loader, 1, ConnectorType::Trigger);
    for (const char* code : {"int8", "", "int24", "int32", "float32"}) {
        SCOPED_TRACE(code);
        const std::string first = ScratchFolder() + "/first_" + code;
        // The test stops here if the save fails, because loading and comparing the files below
        // would mean nothing.
        ASSERT_EQ(Save(first, code), 0);
        loadName->stringValue = (first + ".wav").c_str();
        load->Fire();
        ASSERT_EQ(bench.PullInt(loader, 4), CInstWaveLoad::kLoaded);
        // The second save takes its samples from the loader's block, so it writes what was read
        // back and not the original floats. The bytes match only if reading and writing scale
        // alike, including for 1.0f at the very top of the range.
        wave->mem = bench.PullMem(loader, 0);
        const std::string second = ScratchFolder() + "/second_" + code;
        ASSERT_EQ(Save(second, code), 0);
        EXPECT_EQ(ReadBytes(first + ".wav"), ReadBytes(second + ".wav"));
        // Each format starts again from the original samples. The loader's block must not stay
        // connected, since the next load replaces it.
        wave->mem = block.get();
    }
}

}  // namespace
