// Placing modules from module files: a whole file places its module; a
// damaged, truncated or newer file places nothing, records nothing and is
// logged once with its name.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "FrontPanelEditFixture.h"
#include "core/SchematicIO.h"
#include "editor/SchematicWnd.h"
#include "editor/toolbox/Module.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "support/ProcessState.h"

namespace {

// Appends the low byte first, as the archive format expects: 156 (0x009C) goes out as 9C 00.
void Put16(std::vector<uint8_t>& bytes, int16_t value) {
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// Shifts by 0, 8, 16 and 24 bits, so the bytes go out low to high whatever the host's byte order:
// 0x40C00000 becomes 00 00 C0 40.
void Put32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Writes one length byte and then the characters without a terminator, so "Gain" takes five bytes.
// This short form holds only for texts under 255 characters, since MFC's string format uses the
// byte 0xFF to announce a longer length.
void PutText(std::vector<uint8_t>& bytes, const char* text) {
    bytes.push_back(static_cast<uint8_t>(std::strlen(text)));
    bytes.insert(bytes.end(), text, text + std::strlen(text));
}

// The counts a test may falsify. The defaults agree with what ModuleFileBytes writes: nothing
// skipped, two pin types, one tag. Changing a count leaves the data behind it as it was, so the
// header then promises more than the file holds.
struct HeaderCounts {
    uint32_t skipped = 0;
    uint32_t pins = 2;
    uint32_t tags = 1;
};

// A module file of version 156 as the toolbox writes it, around a record.
std::vector<uint8_t> ModuleFileBytes(const std::vector<uint8_t>& record, short version = 156,
                                     HeaderCounts counts = {}) {
    std::vector<uint8_t> bytes;
    Put16(bytes, version);
    PutText(bytes, "Gain");
    // No block follows this count, so any value but 0 makes a reader skip over the fields below.
    Put32(bytes, counts.skipped);
    Put32(bytes, counts.pins);
    // Both pin types, 2 and 3, are written whatever counts.pins says.
    Put32(bytes, 2);
    Put32(bytes, 3);
    bytes.push_back(0);
    PutText(bytes, "about");
    PutText(bytes, "Effects");
    Put16(bytes, 0);
    bytes.push_back(1);
    Put32(bytes, 0x40C00000);  // 6.0f
    Put32(bytes, 0x40400000);  // 3.0f
    Put32(bytes, counts.tags);
    PutText(bytes, "Tag");
    // The record comes last and has no length in front of it, so cutting bytes off the end always
    // damages the record first.
    bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

class ModuleFileTest : public ::testing::Test {
protected:
    // The order matters: the window is bound to the fixture's synth, so the fixture has to exist
    // first, and the synth then gets a plain pointer back to the window.
    void SetUp() override {
        ResetProcessState();
        RegisterAllCreators();
        SetWindowBackend(&m_backend);
        f = std::make_unique<FrontPanelEditFixture>();
        window = std::make_unique<CSchematicWnd>();
        window->BindEngine(&f->synth);
        f->synth.m_schematicWindow = window.get();
        m_folder = std::filesystem::path(::testing::TempDir()) / "module_files";
        std::filesystem::create_directories(m_folder);
    }
    // Takes things down in reverse: the window goes while the synth it is bound to is still there,
    // and the synth's pointer to it is cleared before the fixture is destroyed. The backend is
    // detached only after both are gone.
    void TearDown() override {
        window.reset();
        f->synth.m_schematicWindow = nullptr;
        f.reset();
        SetWindowBackend(nullptr);
        ResetProcessState();
    }

    // Replaces a file of the same name, so the damaged cases can share one path. The temporary
    // stream closes at the end of its statement, so the bytes are on disk before the path is
    // returned. Binary mode keeps 0x0A bytes in the record from being expanded on Windows.
    CString Write(const char* name, const std::vector<uint8_t>& bytes) {
        const std::filesystem::path path = m_folder / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return CString(path.string().c_str());
    }

    // The module "grouped" as a module record.
    std::vector<uint8_t> Record() { return SaveModuleRecord(*f->grouped); }

    HeadlessWindowBackend m_backend;
    ManualMode m_manual;
    std::unique_ptr<FrontPanelEditFixture> f;
    std::unique_ptr<CSchematicWnd> window;
    std::filesystem::path m_folder;
};

TEST_F(ModuleFileTest, AWholeFilePlacesItsModule) {
    const CString path = Write("whole.hom", ModuleFileBytes(Record()));
    // Counted before the drop, so the check does not depend on how many modules the fixture starts
    // with.
    const size_t count = f->root->GetContents().m_insts.size();
    CInstHandle placed;
    ASSERT_TRUE(window->PlaceModuleFile({400, 320}, path, placed));
    ASSERT_TRUE(placed.IsModule());
    EXPECT_EQ(f->root->GetContents().m_insts.size(), count + 1);
    EXPECT_EQ(placed.GetLabel(), CString("grouped"));
    // The cast relies on the IsModule assertion above, which ends the test for any other kind of
    // instance.
    EXPECT_EQ(static_cast<CInstCustom*>(placed.Get())->GetContents().m_insts.size(),
              f->grouped->GetContents().m_insts.size());
    EXPECT_FALSE(window->CanUndo()) << "the caller records the drop";

    // The same file through the toolbox's reader, which the drop uses.
    std::vector<uint8_t> bytes = ModuleFileBytes(Record());
    // The file reads straight from this buffer, so bytes must stay alive and unchanged while the
    // archive is in use.
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive in(&file, CArchive::load);
    CModule entry;
    // Starts at 0, so the 156 checked below can only have come from the file.
    short version = 0;
    ASSERT_TRUE(entry.LoadFromArchive(in, true, version));
    EXPECT_EQ(version, 156);
    EXPECT_EQ(entry.GetName(), CString("Gain"));
    EXPECT_EQ(entry.GetPinTypes(), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(entry.GetCategory(), CString("Effects"));
    EXPECT_TRUE(entry.HasFrontPanel());
    EXPECT_EQ(entry.GetSymbolSize().Width, 6.0f);
    ASSERT_EQ(entry.GetFileTags().size(), 1u);
    EXPECT_EQ(entry.GetFileTags()[0], CString("Tag"));
}

// Mends: a damaged file escaped the window's handlers as an exception.
TEST_F(ModuleFileTest, Mends_DamagedFilesPlaceNothingAndAreLoggedOnce) {
    const std::vector<uint8_t> whole = ModuleFileBytes(Record());
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    // Apart from the empty file, each of these spoils one thing: the version on either side of
    // what is accepted, one count, or the record. The header of the last two is whole, so only the
    // missing or foreign record can make them fail.
    std::vector<Case> cases = {
        {"empty", {}},
        {"newer version", ModuleFileBytes(Record(), 157)},
        {"version 0", ModuleFileBytes(Record(), 0)},
        {"huge skipped block", ModuleFileBytes(Record(), 156, {0xFFFFFFF0u, 2, 1})},
        {"huge pin count", ModuleFileBytes(Record(), 156, {0, 0x7FFFFFFFu, 1})},
        {"huge tag count", ModuleFileBytes(Record(), 156, {0, 2, 0xFFFFFFFFu})},
        {"not a module", ModuleFileBytes({29, 0, 0, 0})},
        {"no record", ModuleFileBytes({})},
    };
    // Cut anywhere: in the header, at the record's start, inside the module.
    for (size_t cut = 1; cut < whole.size(); cut += 7)
        cases.push_back({"cut at " + std::to_string(cut), {whole.begin(), whole.begin() + cut}});
    // The loop cuts at 1, 8, 15 and so on and may step over the last position, so the loss of just
    // the final byte gets its own case.
    cases.push_back({"cut before the last byte", {whole.begin(), whole.end() - 1}});
    const size_t count = f->root->GetContents().m_insts.size();
    for (const Case& c : cases) {
        const CString path = Write("damaged.hom", c.bytes);
        // Made anew for each case, so the count below sees only what this file logged.
        DiagnosticsCapture capture;
        // Starts out holding the root, so IsEmpty below proves that a failed placement clears the
        // handle rather than leaving it untouched.
        CInstHandle placed(f->root);
        EXPECT_FALSE(window->PlaceModuleFile({400, 320}, path, placed)) << c.name;
        EXPECT_TRUE(placed.IsEmpty()) << c.name;
        EXPECT_EQ(f->root->GetContents().m_insts.size(), count) << c.name;
        EXPECT_FALSE(window->CanUndo()) << c.name;
        // Counts only records that contain the path. 0 would mean a silent failure and 2 a
        // repeated report; records without the name do not matter.
        int naming = 0;
        for (const DiagnosticsRecord& record : capture.Records())
            naming += record.text.find(path.GetString()) != std::string::npos ? 1 : 0;
        EXPECT_EQ(naming, 1) << c.name;
    }
    CInstHandle placed;
    EXPECT_FALSE(window->PlaceModuleFile({400, 320}, (m_folder / "missing.hom").string().c_str(), placed));
}

}  // namespace
