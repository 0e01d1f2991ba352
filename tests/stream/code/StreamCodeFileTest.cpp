// Storing and loading the code component in every layout, and the rewrites of
// old sources.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <random>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "asm/assembler/AsmCompiler.h"
#include "asm/image/SaveArchitecture.h"
#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "dsp/DspStackItem.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/Diagnostics.h"
#include "stream/code/InstStreamCode.h"
#include "tests/stream/StreamRig.h"
#include "tests/support/TemporaryFolder.h"

namespace {

// Squares its input: the input is loaded, multiplied by itself and written out, so the engine
// tests compare this fixture's output with x * x.
const char kAsmText[] = "streamin a; streamout b; movaps xmm0,a; mulps xmm0,a; movaps b,xmm0;";
// Doubles its input. The older DSP fixtures carry this text too, and they must still render x * 2
// after their sources are upgraded.
const char kDspText[] = "streamin x; streamout y; y = x*2;";
// The upgrade puts this line, with its CRLF, in front of sources up to version 138. In the cases
// below, even an empty text of version 50 becomes exactly this line, while version 139 is left
// alone.
const char kCompatibility[] = "# COMPATIBILITY_3_0_8 // remove this line and check for errors\r\n";

using LineFlags = std::map<std::int32_t, std::int32_t>;

// Stored images run only in the build of their architecture.
constexpr bool kBuild64 = CAsmMem::kBuildArchitecture == CAsmMem::ArchitectureX86_64;
// The architecture this build cannot run. The save tests ask for it to force a fresh assembly in
// place of the component's own image.
constexpr CAsmMem::Architecture kOtherArchitecture =
    kBuild64 ? CAsmMem::ArchitectureX86_32 : CAsmMem::ArchitectureX86_64;
// These names follow the build, so the tests that need a stored image to be kept pass on both
// architectures: a 64-bit build reads the x86_64 files and a 32-bit build the x86_32 ones.
const char* const kOwnFixture = kBuild64 ? "v156_asm_x86_64.bin" : "v156_asm_x86_32.bin";
const char* const kOwnExported = kBuild64 ? "v156_asm_exported.bin" : "v156_asm_exported_x86_32.bin";
const char* const kOwnImage = kBuild64 ? "image_x86_64.bin" : "image_x86_32.bin";

std::filesystem::path DataPath(const std::string& name) {
    return SourcePath("tests/data/stream_code/" + name);
}

// A fixture file: the format version, then the component's record.
struct Record {
    short version = 0;
    Bytes bytes;
};

// Splits a fixture into its two leading version bytes and the record after them. A file shorter
// than two bytes adds a failure without throwing and gives version 0 with no bytes, so the caller
// still runs on.
Record ReadRecord(const std::filesystem::path& path) {
    Bytes file = ReadFileBytes(path);
    Record record;
    if (file.size() < 2) {
        ADD_FAILURE() << path << " is missing";
        return record;
    }
    // The bytes are copied into an unsigned value first, which avoids reading through a misaligned
    // pointer. They are taken in the machine's own byte order.
    std::uint16_t version = 0;
    std::memcpy(&version, file.data(), 2);
    record.version = static_cast<short>(version);
    record.bytes.assign(file.begin() + 2, file.end());
    return record;
}

// Collects whatever the callback writes to an archive. The records, the bare images and the
// hand-made damaged layouts all come from here, so they share the archive's encoding.
template <typename Write>
Bytes Store(Write write) {
    CMemFile file;
    {
        // The inner block closes and destroys the archive before the buffer is read. An archive
        // buffers its writes, so taking the bytes earlier could lose the end of the record.
        CArchive ar(&file, CArchive::store);
        write(ar);
        ar.Close();
    }
    return Bytes(file.GetBufferPtr(), file.GetBufferPtr() + file.GetLength());
}

Bytes Save(CInstStreamCode& component) {
    return Store([&](CArchive& ar) { component.SaveBinData(ar); });
}

// Loads the record; the bytes the load left unread.
std::uint64_t Load(CInstStreamCode& component, Bytes bytes, short version) {
    // The record comes in by value because the file needs a writable buffer that outlives the
    // archive. An empty record is passed as a null pointer with length 0.
    CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    // An exception from the load is not caught here, so the damaged-record tests see it with its
    // own type. The unread count is returned only when the load succeeds.
    component.LoadBinData(ar, version);
    return ar.GetBytesLeft();
}

Bytes SaveImage(const CAsmMem& image) {
    return Store([&](CArchive& ar) { image.SaveBin(ar); });
}

// The stored image of a version-156 record, or nothing when it has none.
struct StoredRecord {
    std::string text;
    int inputs = 0;
    int outputs = 0;
    LineFlags flags;
    std::unique_ptr<CAsmMem> image;
};

// Reads the current layout field by field without using the component's own loader. A mistake made
// alike in saving and loading would therefore still show up here.
StoredRecord ParseRecord(Bytes bytes) {
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    StoredRecord record;
    float width = 0.0f;
    float height = 0.0f;
    BYTE inputs = 0;
    BYTE outputs = 0;
    CString text;
    std::int32_t count = 0;
    // The order of these reads is the stored order: size, the two one-byte pin counts, text, then
    // the number of line flags. Changing the order or the width of one field shifts all that
    // follow.
    ar >> width >> height >> inputs >> outputs >> text >> count;
    record.inputs = inputs;
    record.outputs = outputs;
    record.text = text.Bytes();
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t line = 0;
        std::int32_t value = 0;
        ar >> line >> value;
        record.flags[line] = value;
    }
    BYTE images = 0;
    ar >> images;
    // A count of 1 is followed by an image. With another count the pointer stays null, and bytes
    // left behind it fail the check at the end.
    if (images == 1) {
        record.image = std::make_unique<CAsmMem>();
        record.image->LoadBin(ar, CAsmMem::kFormatVersion);
    }
    EXPECT_EQ(ar.GetBytesLeft(), 0u);
    return record;
}

// Copies one stage's machine code so that two images can be compared by content. Their addresses
// would differ even for equal code.
std::vector<std::uint8_t> StageBytes(const CAsmMem& image, int stage) {
    const std::uint8_t* code = image.GetStageCode(stage);
    return std::vector<std::uint8_t>(code, code + image.GetStageSize(stage));
}

// Output 0 exists without being declared in the text, so it is subtracted. A text with one
// streamout has two outputs, and its declared one has index 1.
int DeclaredPins(CInstStreamCode& component, bool inputs) {
    return inputs ? component.GetInputCount() : component.GetOutputCount() - 1;
}

// ---------------------------------------------------------------------------

TEST(StreamCodeUpgrade, OldSourcesAreRewrittenByVersionAndMode) {
    // Mode 1 stands for DSP text and mode 0 for assembler text. The two spell a stage differently,
    // and each rewrite must leave the other's spelling alone.
    struct Case {
        const char* name;
        int mode;
        short version;
        const char* source;
        std::string expected;
    };
    const std::string compat = kCompatibility;
    // Up to version 112 stage 1 becomes stage 2. In "stage ( 1 ) {}" the blanks inside the call go
    // and the one after it stays, giving "stage(2) {}". The whole number is compared, so 10 is
    // kept, and an unclosed bracket or a missing semicolon stops the rewrite. From 113 to 138 the
    // compatibility line is still added, but stages stay as they are.
    const Case cases[] = {
        {"dsp stage with spaces", 1, 112, "stage ( 1 ) {}", compat + "stage(2) {}"},
        {"dsp stage with tab", 1, 112, "stage\t(1\t){}", compat + "stage(2){}"},
        {"dsp stage 10 kept", 1, 112, "stage(10){}stage(0){}", compat + "stage(10){}stage(0){}"},
        {"dsp every stage", 1, 100, "stage(1);stage (1);x", compat + "stage(2);stage(2);x"},
        {"dsp unclosed", 1, 112, "stage(1", compat + "stage(1"},
        {"dsp no bracket", 1, 112, "stage 1;", compat + "stage 1;"},
        {"dsp after 112", 1, 113, "stage(1){}", compat + "stage(1){}"},
        {"asm stage with spaces", 0, 112, "stage 1 ;\r\nmovaps xmm0,a;", compat + "stage2;\r\nmovaps xmm0,a;"},
        {"asm stage joined", 0, 112, "stage1;stage1 ;", compat + "stage2;stage2;"},
        {"asm stage 10 kept", 0, 112, "stage10;stage 0;", compat + "stage10;stage 0;"},
        {"asm no semicolon", 0, 112, "stage 1", compat + "stage 1"},
        {"asm in dsp mode", 1, 112, "stage 1;", compat + "stage 1;"},
        {"dsp in asm mode", 0, 112, "stage(1);", compat + "stage(1);"},
        {"compatibility at 138", 1, 138, "x", compat + "x"},
        {"none at 139", 0, 139, "stage 1;", "stage 1;"},
        {"empty old text", 0, 50, "", compat},
        {"current", 1, 156, "stage(1)", "stage(1)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpgradeStreamCodeSource(CString(c.source), c.mode, c.version).Bytes(), c.expected) << c.name;
}

// The current layout's images were written by our own writer from kAsmText;
// TESSARK_WRITE_FIXTURES=1 writes them again.
TEST(StreamCodeFixtures, StoredImagesComeFromOurWriter) {
    const struct {
        const char* file;
        int architecture;
    } images[] = {{"image_x86_32.bin", 1}, {"image_x86_64.bin", 2}};
    // Both architectures are assembled in either build, since assembling and storing need no
    // execution. A change to the assembler or to the stored form therefore shows for both images.
    for (const auto& entry : images) {
        auto image = AssembleCode(CString(kAsmText), entry.architecture);
        ASSERT_FALSE(image->HasError());
        const Bytes written = SaveImage(*image);
        // Writing comes before the comparison, so a run that refreshes the files then compares
        // them with what it has just written. The variable merely has to exist: a value of 0 also
        // turns writing on.
        if (std::getenv("TESSARK_WRITE_FIXTURES") != nullptr)
            WriteFileBytes(DataPath(entry.file), written);
        EXPECT_EQ(ReadFileBytes(DataPath(entry.file)), written) << entry.file;
    }
}

TEST(StreamCodeFixtures, ScriptReproducesTheFixturesAndSeeds) {
    TemporaryFolder folder;
    const auto out = folder.Path("out");
    const auto seeds = folder.Path("seeds");
    // The script gets temporary folders, so the committed files stay untouched. A non-zero exit
    // ends the test here, before missing folders could be walked.
    ASSERT_EQ(RunCommand("/usr/bin/python3 " + DataPath("make_fixtures.py").string() + " " + out.string() + " " +
                         seeds.string()),
              0);
    int compared = 0;
    for (const auto& [made, committed] :
         {std::pair{out, SourcePath("tests/data/stream_code")},
          std::pair{seeds, SourcePath("tests/fuzz/corpus/stream_code_load")}}) {
        // The walk goes over what the script made. A made file without a committed twin fails,
        // while committed files that the script does not make, such as the stored images, are not
        // looked at.
        for (const auto& entry : std::filesystem::directory_iterator(made)) {
            const auto name = entry.path().filename();
            EXPECT_EQ(ReadFileBytes(entry.path()), ReadFileBytes(committed / name)) << name;
            ++compared;
        }
    }
    // Without this count a script that produced nothing would pass, because the loops would
    // compare nothing. At least 14 files must have been compared.
    EXPECT_GT(compared, 13);
}

// ---------------------------------------------------------------------------
// Loading without an engine: what each layout gives.

struct FixtureCase {
    const char* file;
    // The component kind: 154 is created for DSP text and 22 for assembler text. It also decides
    // which of the stage rewrites applies to an old source.
    short id;
    std::string text;
    LineFlags flags;
    // True when the load is expected to hold on to the stored image. For the two intact
    // version-156 files it depends on the build, so exactly one of them is kept in each.
    bool keptImage;
    int inputs;
    int outputs;
};

// The texts are those expected after loading. Files up to version 138 gain the compatibility line,
// and in the version-112 ones stage 1 has become stage 2 while stage 10 stays. Images from
// versions 154 and 155 are not kept, even on their own architecture.
const FixtureCase kFixtures[] = {
    {"v156_asm_x86_64.bin", 22, kAsmText, {{2, 1}, {5, 0x100}}, kBuild64, 1, 1},
    {"v156_asm_x86_32.bin", 22, kAsmText, {}, !kBuild64, 1, 1},
    // Read to their end, but a relocation points past the code: never kept.
    {"v156_asm_x86_64_bad_relocation.bin", 22, kAsmText, {}, false, 1, 1},
    {"v156_asm_x86_32_bad_relocation.bin", 22, kAsmText, {}, false, 1, 1},
    {"v155_asm_x86_64.bin", 22, kAsmText, {}, false, 1, 1},
    {"v154_asm_x86_32.bin", 22, kAsmText, {{0, 1}}, false, 1, 1},
    {"v153_dsp.bin", 154, kDspText, {{3, 1}, {7, 2}}, false, 1, 1},
    {"v150_dsp.bin", 154, kDspText, {{1, 5}, {3, 1}, {4, 2}}, false, 1, 1},
    {"v143_dsp.bin", 154, kDspText, {}, false, 1, 1},
    {"v138_dsp.bin", 154, std::string(kCompatibility) + kDspText, {}, false, 1, 1},
    {"v112_dsp.bin", 154, std::string(kCompatibility) + "streamin x; streamout y;\r\nstage(2) { y = x; }\r\nstage(10) { y = x; }\r\nstage(2){ y = x; }\r\n", {}, false, 1, 1},
    {"v112_asm.bin", 22, std::string(kCompatibility) + "streamin a; streamout b;\r\nstage2;\r\nmovaps xmm0,a;\r\nstage10;\r\nstage2;movaps b,xmm0;\r\n", {}, false, 1, 1},
    {"v086_dsp.bin", 154, std::string(kCompatibility) + kDspText, {}, false, 1, 1},
    {"v085_dsp.bin", 154, std::string(kCompatibility) + kDspText, {}, false, 1, 1},
};

TEST(StreamCodeLoad, EveryLayoutLoadsItsFieldsAndNothingMore) {
    for (const FixtureCase& c : kFixtures) {
        SCOPED_TRACE(c.file);
        const Record record = ReadRecord(DataPath(c.file));
        CInstStreamCode component(c.id, nullptr, nullptr, 0, 0);
        // Zero unread bytes matters most for images that are dropped: the loader still has to read
        // past them, or whatever follows in the archive would start at the wrong place.
        EXPECT_EQ(Load(component, record.bytes, record.version), 0u);
        EXPECT_EQ(component.GetState().text.Bytes(), c.text);
        EXPECT_EQ(component.GetState().lineFlags, c.flags);
        EXPECT_EQ(component.IsImageFromFile(), c.keptImage);
        // With no engine nothing is compiled here, so an image can only have come from the file. A
        // dropped image must leave the pointer null, not some half-loaded object.
        EXPECT_EQ(component.GetImage() != nullptr, c.keptImage);
        EXPECT_EQ(DeclaredPins(component, true), c.inputs);
        EXPECT_EQ(DeclaredPins(component, false), c.outputs);
        EXPECT_EQ(component.GetPreviewEditor().GetText().Bytes(), c.text);
    }
}

TEST(StreamCodeLoad, AKeptImageIsTheStoredOne) {
    const Record record = ReadRecord(DataPath(kOwnFixture));
    CInstStreamCode component(22, nullptr, nullptr, 0, 0);
    Load(component, record.bytes, record.version);
    ASSERT_NE(component.GetImage(), nullptr);
    // The image is stored again and compared as bytes, because the object itself holds addresses.
    // The expected file holds a bare image, without version or record around it.
    EXPECT_EQ(SaveImage(*component.GetImage()), ReadFileBytes(DataPath(kOwnImage)));
}

TEST(StreamCodeSave, CurrentRecordsWriteBackTheirOwnBytes) {
    for (const char* file : {kOwnFixture, kOwnExported}) {
        SCOPED_TRACE(file);
        const Record record = ReadRecord(DataPath(file));
        CInstStreamCode first(22, nullptr, nullptr, 0, 0);
        Load(first, record.bytes, record.version);
        const Bytes written = Save(first);
        // The first check proves that loading loses nothing the record holds. The second round
        // then shows that the written bytes are themselves a complete record, with nothing left
        // unread.
        EXPECT_EQ(written, record.bytes);
        CInstStreamCode second(22, nullptr, nullptr, 0, 0);
        EXPECT_EQ(Load(second, written, CAsmMem::kFormatVersion), 0u);
        EXPECT_EQ(Save(second), written);
    }
}

// Stands in for the translator and fails at once, so the load meets a translation error without
// needing a source text that is really too complex.
std::string ThrowingTranslation(std::string_view) {
    throw DspTranslateError("Expression too complex");
}

TEST(StreamCodeLoad, ATranslatorErrorLeavesTheLoadWholeAndSetsTheErrorFlag) {
    const Record record = ReadRecord(DataPath("v153_dsp.bin"));
    CInstStreamCode component(154, nullptr, nullptr, 0, 0);
    DiagnosticsCapture capture;
    // The translator is set on the class, so the replacement reaches all components. It has to be
    // put back before the test ends, or later tests would translate with the throwing one.
    const auto previous = CInstStreamCode::SetDspTranslateFunction(&ThrowingTranslation);
    // Starts at 1 so that a load that throws cannot pass the zero check below by leaving the
    // variable untouched.
    std::uint64_t unread = 1;
    // The macro catches an exception from the load, which makes sure the next line still restores
    // the previous translator.
    EXPECT_NO_THROW(unread = Load(component, record.bytes, record.version));
    CInstStreamCode::SetDspTranslateFunction(previous);
    EXPECT_EQ(unread, 0u);
    EXPECT_EQ(component.GetState().text, kDspText);
    // The source text and the declared input survive the failed translation; what is lost is the
    // assembler text made from it. The error flag is how the component reports this.
    EXPECT_TRUE(component.GetAsmText().IsEmpty());
    EXPECT_TRUE(component.HasError());
    EXPECT_EQ(component.GetInputCount(), 1);
}

// ---------------------------------------------------------------------------
// Damaged records: a typed archive error, and the component as it was.

TEST(StreamCodeLoad, DamagedRecordsFailWholeAndChangeNothing) {
    const auto seeds = SourcePath("tests/fuzz/corpus/stream_code_load");
    // The component is filled with a sound record first. Starting from an empty one, a load that
    // cleared the state before failing would look as if it had changed nothing.
    const Record good = ReadRecord(DataPath("v156_asm_x86_64.bin"));
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        const std::string name = entry.path().filename().string();
        // Only seeds whose names begin with "bad_" are expected to fail. The folder holds other
        // seeds too, and those are passed over.
        if (name.rfind("bad_", 0) != 0)
            continue;
        SCOPED_TRACE(name);
        Bytes file = ReadFileBytes(entry.path());
        ASSERT_GE(file.size(), 3u);
        std::uint16_t version = 0;
        // A seed has one byte more than a fixture: the lowest bit of byte 0 chooses the component
        // kind, bytes 1 and 2 hold the version, and the record starts at byte 3.
        std::memcpy(&version, file.data() + 1, 2);
        CInstStreamCode component((file[0] & 1) != 0 ? 154 : 22, nullptr, nullptr, 0, 0);
        Load(component, good.bytes, good.version);
        const Bytes before = Save(component);
        const CAsmMem* image = component.GetImage();
        EXPECT_THROW(Load(component, Bytes(file.begin() + 3, file.end()), static_cast<short>(version)),
                     CArchiveException);
        // The same pointer is required, not an equal image: a failed load must not replace or
        // rebuild the image. Saving again covers the text, flags and counts in the same way.
        EXPECT_EQ(component.GetImage(), image);
        EXPECT_EQ(Save(component), before);
        ++checked;
    }
    // Guards against an empty or renamed seed folder, where the loop would check nothing and the
    // test would still pass.
    EXPECT_GE(checked, 6);
}

TEST(StreamCodeLoad, LineFlagCountsAreCheckedInBothLayouts) {
    struct Case {
        const char* name;
        short version;
        std::int32_t count;
        int valuesFollowing;
        bool fails;
    };
    // The array layout stores one value per entry, so a count of 3 with 2 values runs short. The
    // pair layout stores a line and a value, so a count of 2 needs 4 numbers and 3 are too few.
    // Negative counts must fail before they are used as a size.
    const Case cases[] = {
        {"array negative", 150, -1, 0, true},
        {"array beyond data", 150, 3, 2, true},
        {"array exact", 150, 2, 2, false},
        {"pairs negative", 156, -5, 0, true},
        {"pairs beyond data", 156, 2, 3, true},
        {"pairs exact", 156, 2, 4, false},
        {"pairs zero", 156, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = Store([&](CArchive& ar) {
            if (c.version < 154) {
                ar << BYTE(0) << CString("x") << 20.0f << 18.0f << BYTE(0) << BYTE(0) << CString() << BYTE(0)
                   << BYTE(0);
            } else {
                ar << 20.0f << 18.0f << BYTE(0) << BYTE(0) << CString("x");
            }
            ar << c.count;
            for (int i = 0; i < c.valuesFollowing; ++i)
                ar << std::int32_t{i + 1};
            // The pair layout ends with the image count, so a sound record needs this last zero.
            // The failing ones leave it out because the load should stop at the line flags.
            if (c.version >= 154 && !c.fails)
                ar << BYTE(0);
        });
        CInstStreamCode component(154, nullptr, nullptr, 0, 0);
        if (c.fails) {
            EXPECT_THROW(Load(component, bytes, c.version), CArchiveException);
            // The text comes before the count in both layouts and has been read by the time the
            // load fails. It must still be empty here, which shows that fields are not applied one
            // at a time.
            EXPECT_TRUE(component.GetState().text.IsEmpty());
        } else {
            EXPECT_EQ(Load(component, bytes, c.version), 0u);
            EXPECT_EQ(component.GetState().text, "x");
        }
    }
}

// ---------------------------------------------------------------------------
// Saving.

TEST(StreamCodeSave, AnotherSaveArchitectureStoresAFreshAssembly) {
    // cmp encodes differently in the two architectures.
    const CString text = CString(kAsmText) + " cmp rax,rbx;";
    CInstStreamCode component(22, nullptr, nullptr, 0, 0);
    CMultiLineStateData state;
    state.text = text;
    component.SetData(&state);
    ASSERT_EQ(component.GetAsmText(), text);
    // There is no engine to compile the text, so the image is set by hand. It is assembled from
    // the same text, as the component would hold it after compiling.
    component.SetImage(AssembleCode(text, CAsmMem::kBuildArchitecture));
    const Bytes own = Save(component);
    EXPECT_EQ(GetSaveArchitecture(), CAsmMem::kBuildArchitecture);
    {
        // The scope changes the save architecture for this block and puts the old one back when it
        // ends, which is checked right after.
        SaveArchitectureScope scope(kOtherArchitecture);
        const StoredRecord stored = ParseRecord(Save(component));
        ASSERT_NE(stored.image, nullptr);
        EXPECT_EQ(stored.image->GetArchitecture(), kOtherArchitecture);
        const auto expected = AssembleCode(text, kOtherArchitecture);
        // Proves that the comparison below means something. If stage 1 were equal in both
        // architectures, a save that just copied the component's own image could pass it.
        EXPECT_NE(StageBytes(*expected, 1), StageBytes(*component.GetImage(), 1));
        for (int stage = 0; stage < CAsmMem::kStageCount; ++stage)
            EXPECT_EQ(StageBytes(*stored.image, stage), StageBytes(*expected, stage)) << "stage " << stage;
        EXPECT_EQ(stored.image->GetInputs().size(), 1u);
        EXPECT_EQ(stored.image->GetOutputs().size(), 1u);
    }
    EXPECT_EQ(GetSaveArchitecture(), CAsmMem::kBuildArchitecture);
    // The component's own image is untouched by the other architecture's save.
    EXPECT_EQ(ParseRecord(own).image->GetArchitecture(), CAsmMem::kBuildArchitecture);
    EXPECT_EQ(Save(component), own);
}

// The pin counts are stored in one byte each. Plain narrowing would turn 300 inputs into 44, so
// the save has to stop at 255. Pins are pushed straight into the lists, since no text is needed
// for this.
TEST(StreamCodeSave, PinCountsNeverExceedOneByte) {
    CInstStreamCode component(22, nullptr, nullptr, 0, 0);
    for (int i = 0; i < 300; ++i) {
        component.m_inputs.push_back(std::make_unique<CConnectorIn>(&component, component.GetInputCount(), 0, 0));
        component.m_outputs.push_back(
            std::make_unique<CConnectorOut>(&component, component.GetOutputCount(), 0, 0));
    }
    const StoredRecord record = ParseRecord(Save(component));
    EXPECT_EQ(record.inputs, 255);
    EXPECT_EQ(record.outputs, 255);
}

TEST(StreamCodeSave, AnImageTheStoredFormCannotHoldIsLeftOut) {
    CInstStreamCode component(22, nullptr, nullptr, 0, 0);
    auto image = std::make_unique<CAsmMem>();
    // 256 inputs are one more than a byte can count. The assertion after the loop confirms that
    // this image really is one the stored form refuses, before the save is tried.
    for (int i = 0; i < 256; ++i)
        image->AddInput(CString("in"), ConnectorType::Stream);
    ASSERT_FALSE(image->CanSaveBin());
    component.SetImage(std::move(image));
    const Bytes written = Save(component);
    const StoredRecord record = ParseRecord(written);
    EXPECT_EQ(record.image, nullptr);
    // The last byte is the image count. It must be written as 0 even though the component holds an
    // image, so that the record stays readable.
    EXPECT_EQ(written.back(), 0);
}

TEST(StreamCodeSave, WithoutAnImageTheCountIsZero) {
    CInstStreamCode component(154, nullptr, nullptr, 0, 0);
    const Bytes written = Save(component);
    EXPECT_EQ(ParseRecord(written).image, nullptr);
    // width, height, two counts, an empty text, no line flags, no image
    const Bytes expected = Store([](CArchive& ar) {
        // A fresh component is 20 wide and 18 high. The types are spelled out because each decides
        // how many bytes are written: one for the pin and image counts, four for the number of
        // line flags.
        ar << 20.0f << 18.0f << BYTE(0) << BYTE(0) << CString() << std::int32_t{0} << BYTE(0);
    });
    EXPECT_EQ(written, expected);
}

// ---------------------------------------------------------------------------
// With an engine: which loads run their stored image and which compile.

constexpr int kFrames = 6000;

// A code component loaded from a fixture between the host input and output.
class LoadedRoad {
public:
    // Replays the order of opening a file: load, OnInit, then wiring. The exporting flag covers
    // the load and OnInit, as both belong to what is tested, and is cleared before the program is
    // built. When creation fails the pointer stays null and Ready reports it.
    LoadedRoad(const char* fixture, bool exporting) {
        m_rig.m_engine.AddHostAudioInput(0);
        m_rig.m_engine.AddHostAudioOutput(0);
        const Record record = ReadRecord(DataPath(fixture));
        m_code = dynamic_cast<CInstStreamCode*>(m_rig.Create(std::string(fixture).find("_dsp") != std::string::npos ? 154 : 22));
        if (m_code == nullptr)
            return;
        m_rig.m_engine.m_exporting = exporting ? 1 : 0;
        m_unread = Load(*m_code, record.bytes, record.version);
        // Noted before OnInit, so that a test can tell whether OnInit went on with the stored
        // image or put a compiled one in its place.
        m_loadedImage = m_code->GetImage();
        m_code->OnInit();
        m_rig.m_engine.m_exporting = 0;
        m_rig.WireBetweenHost(m_code);
    }

    bool Ready() { return m_code != nullptr && m_rig.IsProgramReady(); }

    // The output for a random input, frame by frame, compared with f(input).
    template <typename F>
    void ExpectOutput(F expected) {
        std::mt19937 random(99);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        std::vector<float> x(kFrames);
        // -9 lies outside what x * x or x * 2 can give for inputs between -1 and 1, so a frame the
        // engine never wrote cannot pass as a result.
        std::vector<float> y(kFrames, -9.0f);
        for (float& sample : x)
            sample = value(random);
        float* inputs[1] = {x.data()};
        float* outputs[1] = {y.data()};
        // Six blocks of 1000 frames pass through, each starting where the last ended. The pointers
        // stay at the start of the buffers and the offset tells the engine where to work.
        for (int first = 0; first < kFrames; first += 1000)
            m_rig.m_engine.Process(inputs, outputs, first, 1000, true);
        // Comparing bit patterns is stricter than comparing floats: 0 and -0 would be equal as
        // floats but differ here.
        for (int i = 0; i < kFrames; ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(y[i]), std::bit_cast<std::uint32_t>(expected(x[i]))) << "frame " << i;
    }

    streamtest::Rig m_rig;
    CInstStreamCode* m_code = nullptr;
    // Used for comparison alone and never followed, since the image it names may have been
    // replaced by then.
    const CAsmMem* m_loadedImage = nullptr;
    std::uint64_t m_unread = 0;
};

TEST(StreamCodeEngine, StoredImagesRunOnlyFromCurrentFilesOfThisArchitecture) {
    struct Case {
        const char* file;
        bool exporting;
        bool runsStoredImage;
        const char* text;
    };
    const char* const otherFixture = kBuild64 ? "v156_asm_x86_32.bin" : "v156_asm_x86_64.bin";
    // Exporting empties the text when a stored image is kept, because the image alone can run.
    // Where the image is dropped the text must stay: it is the one thing left to compile from.
    const Case cases[] = {
        {kOwnFixture, false, true, kAsmText},
        {kOwnFixture, true, true, ""},
        {kOwnExported, true, true, ""},
        {kOwnExported, false, true, ""},
        // No image is kept: the text stays, even while exporting, and compiles.
        {otherFixture, false, false, kAsmText},
        {otherFixture, true, false, kAsmText},
        {"v155_asm_x86_64.bin", true, false, kAsmText},
        {"v154_asm_x86_32.bin", true, false, kAsmText},
        // An image that fails its own checks is never run, whatever it claims.
        {"v156_asm_x86_64_bad_relocation.bin", true, false, kAsmText},
        {"v156_asm_x86_32_bad_relocation.bin", true, false, kAsmText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.exporting ? " exporting" : ""));
        LoadedRoad road(c.file, c.exporting);
        ASSERT_TRUE(road.Ready());
        EXPECT_EQ(road.m_unread, 0u);
        EXPECT_EQ(road.m_code->GetState().text.Bytes(), c.text);
        EXPECT_EQ(road.m_code->IsImageFromFile(), c.runsStoredImage);
        ASSERT_NE(road.m_code->GetImage(), nullptr);
        EXPECT_EQ(road.m_code->GetImage()->GetArchitecture(), CAsmMem::kBuildArchitecture);
        if (c.runsStoredImage)
            EXPECT_EQ(road.m_code->GetImage(), road.m_loadedImage) << "OnInit compiled";
        else
            EXPECT_EQ(road.m_loadedImage, nullptr);
        // Assembler code is its own assembler text; an exported one has none.
        EXPECT_EQ(road.m_code->GetAsmText().Bytes(), c.text);
        road.ExpectOutput([](float x) { return x * x; });
    }
}

// Loaded as exporting to show that these texts are not emptied, since no stored image could run in
// their place. The version-85 source compiles with the compatibility line in front and still
// doubles.
TEST(StreamCodeEngine, OldDspFilesCompileTheirUpgradedText) {
    for (const char* file : {"v153_dsp.bin", "v143_dsp.bin", "v085_dsp.bin"}) {
        SCOPED_TRACE(file);
        LoadedRoad road(file, true);
        ASSERT_TRUE(road.Ready());
        EXPECT_FALSE(road.m_code->IsImageFromFile());
        road.ExpectOutput([](float x) { return x * 2.0f; });
    }
}

TEST(StreamCodeEngine, ExportingSavesAnEmptyTextAndTheImage) {
    // The other architecture's file is used so that its image is dropped on loading. The image
    // saved below has therefore been compiled here and not merely carried over from a file.
    LoadedRoad road(kBuild64 ? "v156_asm_x86_32.bin" : "v156_asm_x86_64.bin", false);
    ASSERT_TRUE(road.Ready());
    road.m_rig.m_engine.m_exporting = 1;
    const StoredRecord exported = ParseRecord(Save(*road.m_code));
    road.m_rig.m_engine.m_exporting = 0;
    EXPECT_EQ(exported.text, "");
    ASSERT_NE(exported.image, nullptr);
    // The exported record must carry the image that is in use. The save after it shows that
    // exporting emptied the text in the record alone, as the component still has its own.
    EXPECT_EQ(SaveImage(*exported.image), SaveImage(*road.m_code->GetImage()));
    EXPECT_EQ(ParseRecord(Save(*road.m_code)).text, kAsmText);
}

// Saves for both architectures while another thread recompiles: a save never
// writes an image that is being replaced, nor one assembled from a text that
// is changing, and every image it writes is whole.
TEST(StreamCodeEngine, SavesWhileAnotherThreadRecompiles) {
    LoadedRoad road(kOwnFixture, false);
    ASSERT_TRUE(road.Ready());
    const CString text(kAsmText);
    // Both expected images are assembled before the second thread starts, so the reference is not
    // itself part of the race.
    const std::unique_ptr<CAsmMem> expected[] = {AssembleCode(text, CAsmMem::kBuildArchitecture),
                                                 AssembleCode(text, kOtherArchitecture)};
    // From here on the image is a fresh assembly, not placed in a program.
    road.m_code->Recompile();
    std::atomic<bool> stop{false};
    std::atomic<int> recompiles{0};
    // The thread uses the flag, the counter and the component by reference, so it must be joined
    // before any of them goes away.
    std::thread recompiler([&] {
        while (!stop.load()) {
            road.m_code->Recompile();
            ++recompiles;
        }
    });
    // The saves race recompiles only once the other thread has started them.
    while (recompiles.load() == 0)
        std::this_thread::yield();
    int whole = 0;
    const int kSaves = 120;
    for (int i = 0; i < kSaves; ++i) {
        const CAsmMem& want = *expected[i % 2];
        // The saves alternate: even rounds store the build's own architecture from the current
        // image, odd rounds need a fresh assembly of the text. Both paths thus meet a recompile in
        // progress.
        SaveArchitectureScope scope(want.GetArchitecture());
        const StoredRecord stored = ParseRecord(Save(*road.m_code));
        if (stored.image == nullptr || stored.image->GetArchitecture() != want.GetArchitecture()) {
            // A failure is added and the loop goes on. An assertion would leave the test while the
            // thread is still joinable, and destroying such a thread ends the whole process.
            ADD_FAILURE() << "save " << i << ": no image of architecture " << want.GetArchitecture();
            continue;
        }
        bool same = stored.image->GetInputs().size() == 1 && stored.image->GetOutputs().size() == 1;
        for (int stage = 0; stage < CAsmMem::kStageCount; ++stage)
            same = same && StageBytes(*stored.image, stage) == StageBytes(want, stage);
        whole += same ? 1 : 0;
        EXPECT_TRUE(same) << "save " << i << ", architecture " << want.GetArchitecture();
    }
    stop = true;
    recompiler.join();
    EXPECT_EQ(whole, kSaves);
    EXPECT_GT(recompiles.load(), 0);
    // Rendered after the join, so no recompile runs beside it. The road must still square its
    // input after all the replaced images.
    road.ExpectOutput([](float x) { return x * x; });
}

TEST(StreamCodeEngine, ACompiledAndPlacedComponentWritesBackItsOwnBytes) {
    LoadedRoad road("v154_asm_x86_32.bin", false);
    ASSERT_TRUE(road.Ready());
    // Rendering first makes sure the image has been placed in a program and run. Saving must then
    // still give a record that loads as a valid image and writes back the same bytes.
    road.ExpectOutput([](float x) { return x * x; });
    const Bytes written = Save(*road.m_code);
    CInstStreamCode copy(22, nullptr, nullptr, 0, 0);
    EXPECT_EQ(Load(copy, written, CAsmMem::kFormatVersion), 0u);
    EXPECT_TRUE(copy.IsImageFromFile());
    EXPECT_EQ(Save(copy), written);
}

}  // namespace
