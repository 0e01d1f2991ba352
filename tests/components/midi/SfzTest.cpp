// The SFZ region reader: instrument texts to region arrays as tables, line
// ends and encodings, sample paths on disk, sampler loops from the fixture
// files, hostile files, and a bus end reading the arrays by name.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "base/ParsePath.h"
#include "catalogue/ConnectorTypes.h"
#include "components/generic/InstBusEnd.h"
#include "components/midi/InstSFZ.h"
#include "components/midi/SfzRegions.h"
#include "platform/audio/WavLoopPoints.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/FileSystem.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/midi/AudioFilesTest.h"

using namespace audiotest;

namespace {

using Ints = std::vector<int32_t>;

// The lists keep the order of the regions in the text, so entry i of Field and entry i of Samples
// belong to the same region.
struct Parsed {
    bool ok = false;
    std::vector<SfzRegion> regions;
    Ints Field(SfzIntField field) const {
        Ints values;
        for (const SfzRegion& region : regions)
            values.push_back(region.ints[field]);
        return values;
    }
    std::vector<CString> Samples() const {
        std::vector<CString> values;
        for (const SfzRegion& region : regions)
            values.push_back(region.sample);
        return values;
    }
};

// Parsed against the folder "C:\inst\", with a loop reader that finds a
// loop 1000..1999 in every file whose name holds "loop".
Parsed Parse(const char* text) {
    Parsed parsed;
    SfzParser parser("C:\\inst\\", [](const CString& path, WavLoop& loop) {
        if (CString(path).Find("loop") < 0)
            return false;
        // The end is one past the last looped frame, so the loop 1000..1999 is given as 1000 and
        // 2000.
        loop = {0, 1000, 2000};
        return true;
    });
    parsed.ok = parser.Parse(TokenizeSfz(text), parsed.regions);
    return parsed;
}

}  // namespace

TEST(SfzText, RegionsFromText) {
    struct Case {
        const char* text;
        bool ok;
        Ints lokeys;
        std::vector<CString> samples;
    };
    // Regions without any opcode are dropped, as the trailing one after lokey=3 shows. A second
    // group keeps what the first one set, so all three regions there have lokey 10. An unknown
    // header opens nothing: the lokey=4 after <control> still goes to the region before it. A
    // sample name may hold spaces and runs up to its .wav in either case; a name without that
    // ending fails the whole text. Slashes become backslashes, and ".." removes one folder from
    // the base path.
    const Case cases[] = {
        {"// a comment <region> lokey=5\r\n<region> sample=a.wav lokey=1\r\n<region> sample=b.wav lokey=2", true, {1, 2}, {"C:\\inst\\a.wav", "C:\\inst\\b.wav"}},
        {"<group> lokey=10 <region> sample=a.wav <region> sample=b.wav hikey=3 <group> hikey=4 <region> sample=c.wav",
         true,
         {10, 10, 10},
         {"C:\\inst\\a.wav", "C:\\inst\\b.wav", "C:\\inst\\c.wav"}},
        {"<region> nothing here <region> lokey=7", true, {7}, {""}},
        {"<region> sample=my nice file.wav", true, {0}, {"C:\\inst\\my nice file.wav"}},
        {"<region> sample=two  spaces.WAV", true, {0}, {"C:\\inst\\two  spaces.WAV"}},
        {"<region> sample=drum.flac <region> lokey=1", false, {}, {}},
        {"<region> lokey=3 <region>", true, {3}, {""}},
        {"lokey=9 <unknown> <region> <control> lokey=4", true, {4}, {""}},
        {"<region> sample=Samples/x.wav <region> sample=../Other/y.wav <region> sample=\\root\\z.wav", true, {0, 0, 0}, {"C:\\inst\\Samples\\x.wav", "C:\\Other\\y.wav", "C:\\inst\\\\root\\z.wav"}},
        // The end of a line ends a comment and a sample name.
        {"<region> lokey=1 // note\nlokey=2", true, {2}, {""}},
        {"<region> sample=name\nwith.wav", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed parsed = Parse(c.text);
        EXPECT_EQ(parsed.ok, c.ok);
        // A failed parse promises nothing about the regions, so they are not compared.
        if (!c.ok)
            continue;
        EXPECT_EQ(parsed.Field(kSfzLokey), c.lokeys);
        EXPECT_EQ(parsed.Samples(), c.samples);
    }
}

TEST(SfzText, OpcodeValues) {
    struct Case {
        const char* text;
        SfzIntField field;
        int32_t value;
    };
    // A note name gives (octave + 1) * 12 plus the semitone: c4 is 60, a0 is 12 + 9 = 21 and C#3
    // is 48 + 1 = 49. The opcode key fills three fields at once, and count sets the loop mode to 1
    // besides the count. A number ends at the first character that does not fit, so 2x is 2.
    // Opcode names are case-sensitive, which leaves LOKEY without effect and lokey at its default
    // of 0.
    const Case cases[] = {
        {"key=60", kSfzLokey, 60},
        {"key=60", kSfzHikey, 60},
        {"key=60", kSfzPitchKeycenter, 60},
        {"lokey=c4", kSfzLokey, 60},
        {"lokey=0", kSfzLokey, 0},
        {"lokey=db4", kSfzLokey, 61},
        {"lokey=a0", kSfzLokey, 21},
        {"lokey=g9", kSfzLokey, 7},
        {"hikey=C#3", kSfzHikey, 49},
        {"lokey=-3", kSfzLokey, -3},
        {"lochan=2x", kSfzLochan, 2},
        {"loop_mode=loop_sustain", kSfzLoopMode, 3},
        {"loop_mode=one_shot", kSfzLoopMode, 1},
        {"count=4", kSfzLoopMode, 1},
        {"count=4", kSfzLoopCount, 4},
        {"pitch_keytrack=0", kSfzPitchKeytrack, 0},
        {"LOKEY=5", kSfzLokey, 0},
        {"tune=-20", kSfzTune, -20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The sample name does not contain "loop", so the loop reader finds nothing and the loop
        // fields come from the opcode under test alone.
        const Parsed parsed = Parse((std::string("<region> sample=s.wav ") + c.text).c_str());
        ASSERT_EQ(parsed.regions.size(), 1u);
        EXPECT_EQ(parsed.regions[0].ints[c.field], c.value);
    }
    const Parsed floats = Parse("<region> volume=-6.5 ampeg_release=0.25 effect2=3");
    ASSERT_EQ(floats.regions.size(), 1u);
    // These values are exact in binary, so a plain comparison works.
    EXPECT_EQ(floats.regions[0].floats[0], -6.5f);
    EXPECT_EQ(floats.regions[0].floats[6], 100.0f) << "ampeg_sustain's default";
    EXPECT_EQ(floats.regions[0].floats[7], 0.25f);
}

TEST(SfzText, LoopsFromTheSample) {
    const Parsed parsed = Parse(
        "<region> sample=loop.wav <region> sample=loop.wav loop_start=5 "
        "<region> loop_end=9 loop_mode=one_shot sample=loop.wav <region> sample=plain.wav");
    // The sample's loop fills in just the points that the text leaves open: the second region
    // keeps its start of 5 and takes the end 2000, while the third keeps its end of 9 and takes
    // the start 1000, although its opcodes stand before the sample.
    EXPECT_EQ(parsed.Field(kSfzLoopStart), (Ints{1000, 5, 1000, 0}));
    EXPECT_EQ(parsed.Field(kSfzLoopEnd), (Ints{2000, 2000, 9, 0}));
    // The mode is treated differently: a loop found in the sample sets it to 2 even where the text
    // asked for one_shot, which alone would give 1.
    EXPECT_EQ(parsed.Field(kSfzLoopMode), (Ints{2, 2, 2, 0}));
}

TEST(SfzText, LoopReaderOnFixtures) {
    struct Case {
        const char* file;
        bool found;
    };
    for (const Case& c : {Case{"smpl_loop.wav", true}, Case{"smpl_after_odd_list.wav", true},
                          Case{"smpl_count_huge.wav", false}, Case{"smpl_no_loops.wav", false},
                          Case{"u8.wav", false}}) {
        SCOPED_TRACE(c.file);
        WavLoop loop;
        EXPECT_EQ(ReadWavLoopFile(Fixture(c.file), loop), c.found);
        // The loop is looked at only when the reader reports one. Its end is again one past the
        // last frame, the same convention as in the parser tests above.
        if (c.found) {
            EXPECT_EQ(loop.start, 1000);
            EXPECT_EQ(loop.end, 2000);
        }
    }
}

// ---------------------------------------------------------------------------
// The component

namespace {

class Sfz : public ::testing::Test {
protected:
    void SetUp() override {
        sfz = bench.Create<CInstSFZ>(489);
        name = bench.Feed(sfz, 0, ConnectorType::String);
        load = bench.Feed(sfz, 1, ConnectorType::Trigger);
        outputs = bench.Watch(sfz, {0, 1});
        // Instrument and Samples lie side by side, so an instrument reaches its samples through
        // "../Samples". The results of mkdir are ignored, which allows the folders to exist
        // already.
        folder = ScratchFolder() + "/sfz";
        ::mkdir(folder.c_str(), 0700);
        ::mkdir((folder + "/Instrument").c_str(), 0700);
        ::mkdir((folder + "/Samples").c_str(), 0700);
    }
    std::string Write(const std::string& file, const std::string& text) {
        const std::string path = folder + "/Instrument/" + file;
        // Binary mode keeps the line ends exactly as given. The stream is a temporary that closes
        // at the end of the statement, so the file is complete before it is loaded.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Clears the recorder first, so the pins seen afterwards belong to this load alone. The name
    // must be in place before the trigger fires; the result code is then pulled from output 0.
    int32_t Load(const std::string& path) {
        outputs->Clear();
        name->stringValue = FromNativePath(path);
        load->Fire();
        return bench.PullInt(sfz, 0);
    }
    Ints IntArray(const char* member) {
        const std::vector<int32_t>* values = sfz->R2L_BusGetIntArray(member, bench.NewTriggerId(), 1);
        // A null array reads as an empty one here, so a comparison fails cleanly instead of
        // crashing.
        return values != nullptr ? *values : Ints{};
    }
    // Dereferences without a check: the component has to supply this array even after a failed
    // load, when it is empty.
    std::vector<CString> Samples() { return *sfz->R2L_BusGetStringArray("sample", bench.NewTriggerId(), 1); }

    ComponentBench bench;
    CInstSFZ* sfz = nullptr;
    BenchSource* name = nullptr;
    BenchSource* load = nullptr;
    TriggerRecorder* outputs = nullptr;
    std::string folder;
};

TEST_F(Sfz, LineEndsAndEncodingsGiveTheSameArrays) {
    // Each bar marks a line end that is filled in below, so the body cannot contain a bar of its
    // own.
    const std::string body =
        "// drums|<group> lovel=10|<region> sample=kick.wav key=36|"
        "<region>\tsample=snare drum.wav lokey=d2 // the snare|hikey=40";
    auto with = [&](const std::string& end, const std::string& prefix) {
        std::string text = prefix;
        for (char c : body)
            text += c == '|' ? end : std::string(1, c);
        return text;
    };
    ASSERT_EQ(Load(Write("crlf.sfz", with("\r\n", ""))), CInstSFZ::kLoaded);
    const Ints lokeys = IntArray("lokey");
    const Ints hikeys = IntArray("hikey");
    const std::vector<CString> samples = Samples();
    // The first region's key sets both limits to 36. The second has d2, which is (2 + 1) * 12 + 2
    // = 38, and its hikey of 40 is seen only if the comment before it ends with its line.
    EXPECT_EQ(lokeys, (Ints{36, 38}));
    EXPECT_EQ(hikeys, (Ints{36, 40}));
    EXPECT_EQ(IntArray("lovel"), (Ints{10, 10}));
    // A lone carriage return has to count as a line end too, or the opening comment would swallow
    // the whole text. The three bytes in the last case are the UTF-8 byte order mark, which must
    // not disturb the first line.
    for (const auto& [file, end, prefix] : {std::tuple{"lf.sfz", "\n", ""}, std::tuple{"cr.sfz", "\r", ""},
                                            std::tuple{"bom.sfz", "\r\n", "\xEF\xBB\xBF"}}) {
        SCOPED_TRACE(file);
        ASSERT_EQ(Load(Write(file, with(end, prefix))), CInstSFZ::kLoaded);
        EXPECT_EQ(IntArray("lokey"), lokeys);
        EXPECT_EQ(IntArray("hikey"), hikeys);
        EXPECT_EQ(Samples(), samples);
    }
    // Every output gets a trigger, each with its own id.
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1}));
    EXPECT_NE(outputs->Ids()[0], outputs->Ids()[1]);
}

TEST_F(Sfz, SamplePathsReachFilesOnDisk) {
    std::ofstream(folder + "/Samples/a.wav", std::ios::binary)
        << std::string(reinterpret_cast<const char*>(ReadBytes(Fixture("smpl_loop.wav")).data()),
                       ReadBytes(Fixture("smpl_loop.wav")).size());
    // The name holds a letter outside ASCII, encoded in UTF-8, and has to survive the way into a
    // CString and back to a native path. The content is no WAV file, so this sample yields no
    // loop.
    std::ofstream(folder + "/Instrument/Fl\xC3\xBCgel.wav") << "x";
    ASSERT_EQ(Load(Write("paths.sfz", "<region> sample=../Samples/a.wav\n<region> sample=Fl\xC3\xBCgel.wav\n")),
              CInstSFZ::kLoaded);
    const std::vector<CString> samples = Samples();
    ASSERT_EQ(samples.size(), 2u);
    for (const CString& sample : samples) {
        // Checking with stat shows that a region's path, turned back into a native one, leads to a
        // real file.
        struct stat info {};
        EXPECT_EQ(::stat(ToNativePath(sample).c_str(), &info), 0) << sample;
    }
    // The first sample's loop comes from the copied fixture, the second has none and stays at 0.
    EXPECT_EQ(IntArray("loopstart"), (Ints{1000, 0}));
    EXPECT_EQ(IntArray("loopend"), (Ints{2000, 0}));
    EXPECT_EQ(IntArray("loopmode"), (Ints{2, 0}));
}

TEST_F(Sfz, FailuresAndHostileFiles) {
    EXPECT_EQ(Load(folder + "/none.sfz"), CInstSFZ::kNotOpened);
    EXPECT_EQ(Load(Write("flac.sfz", "<region> sample=a.flac")), CInstSFZ::kParseFailed);
    EXPECT_TRUE(Samples().empty());
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1})) << "the triggers go out after a failure too";
    // A pipe without a writer is refused at once; so is a folder.
    const std::string fifo = folder + "/pipe.sfz";
    // Opening a pipe for reading normally waits for a writer. There is none here, so a reader that
    // simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Load(fifo), CInstSFZ::kNotOpened);
    // The sample does not exist yet, and a missing sample does not make the load fail.
    ASSERT_EQ(Load(Write("fifo_sample.sfz", "<region> sample=../pipe.wav")), CInstSFZ::kLoaded);
    ::mkfifo((folder + "/pipe.wav").c_str(), 0600);
    // Now a pipe stands at the sample's path. The loop reader must neither wait on it nor report a
    // loop, so the mode stays 0.
    ASSERT_EQ(Load(Write("fifo_sample.sfz", "<region> sample=../pipe.wav")), CInstSFZ::kLoaded);
    EXPECT_EQ(IntArray("loopmode"), Ints{0});
    EXPECT_EQ(Load(folder), CInstSFZ::kNotOpened);
    // Larger than 16 MiB (a sparse file): not read, said once.
    const std::string huge = folder + "/huge.sfz";
    // truncate needs an existing file, so an empty one is created first and then extended to one
    // byte over the limit.
    std::ofstream(huge).close();
    ASSERT_EQ(::truncate(huge.c_str(), CInstSFZ::kMaxTextBytes + 1), 0);
    // The capture starts only here, so messages from the failures above are not counted.
    DiagnosticsCapture capture;
    EXPECT_EQ(Load(huge), CInstSFZ::kNotOpened);
    EXPECT_EQ(capture.Records().size(), 1u);
}

// A bus end named "lokey,sample" reads the arrays.
TEST_F(Sfz, BusEndReadsTheArraysByName) {
    ASSERT_EQ(Load(Write("bus.sfz", "<region> sample=a.wav lokey=3 <region> sample=b.wav lokey=4")),
              CInstSFZ::kLoaded);
    auto* end = bench.Create<CInstBusEnd>(200);
    BenchSource* names = bench.Feed(end, 0, ConnectorType::String);
    // The bus end is joined before its names fire. The order of the names gives the output
    // numbers: lokey is 0 and sample is 1.
    bench.Join(sfz, 1, end, 1);
    names->stringValue = "lokey,sample";
    names->Fire();
    // Both arrays are read under one trigger id.
    const uint32_t id = bench.NewTriggerId();
    ASSERT_NE(end->R2L_GetIntArray(id, 0), nullptr);
    EXPECT_EQ(*end->R2L_GetIntArray(id, 0), (Ints{3, 4}));
    ASSERT_NE(end->R2L_GetStringArray(id, 1), nullptr);
    EXPECT_EQ(end->R2L_GetStringArray(id, 1)->size(), 2u);
}

TEST_F(Sfz, StoredData) {
    const std::vector<uint8_t> saved = bench.SaveData(sfz);
    EXPECT_EQ(saved, (std::vector<uint8_t>{0x69, 0x07, 0, 0}));
    // Starts at a value no successful load leaves behind, so the 0 below must have been written by
    // the call.
    uint64_t left = 99;
    EXPECT_NE(bench.LoadData(489, saved, 156, &left), nullptr);
    EXPECT_EQ(left, 0u);
    // With 156 the load uses up all four bytes, with 110 it reads none of them and leaves 4. Both
    // still give a component.
    EXPECT_NE(bench.LoadData(489, saved, 110, &left), nullptr);
    EXPECT_EQ(left, 4u);
}

}  // namespace
