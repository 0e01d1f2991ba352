/*
 * Builds a small schematic in memory, writes it behind a plugin header, and reads the bytes back
 * through ReadPluginHeader to check the engine, the components found by path and the settings that
 * result. The fixture's SetUp makes the source tree and a filled header; Stream turns a header
 * plus that tree into bytes, and Read turns bytes into a PluginHeaderLoad. Tests differ mainly in
 * what they change between those two steps: a path, a code size, or the length of the stream.
 * Reading also sets process-wide values such as the maximum code size, so the fixture resets the
 * process state after each test.
 */
#include <gtest/gtest.h>

#include <climits>

#include "base/Folders.h"
#include "base/Preferences.h"
#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "core/GraphState.h"
#include "core/IndexPath.h"
#include "core/InstCustom.h"
#include "core/SchematicIO.h"
#include "editor/InstHandle.h"
#include "engine/Synth.h"
#include "engine/Ticker.h"
#include "package/PluginHeader.h"
#include "platform/win/Diagnostics.h"
#include "support/ProcessState.h"
#include "support/TemporaryFolder.h"

namespace {

// A counter (326) holding the count, as its stored record gives it.
void LoadCount(CInst& counter, int32_t count) {
    CMemFile record;
    {
        // The storing archive buffers its output, so it sits in its own scope: its end flushes the
        // count into the file before the file is rewound.
        CArchive archive(&record, CArchive::store);
        ArchiveWriteInt32(archive, count);
    }
    record.SeekToBegin();
    CArchive archive(&record, CArchive::load);
    counter.LoadBinData(archive, GetSchematicVersion());
}

// Uses EXPECT_TRUE because the fatal ASSERT macros cannot be used in a function that returns a
// value. A target that is not found marks the test as failed, but the caller still goes on with
// the path as it stands.
std::vector<int32_t> PathTo(CInstCustom& root, CInst* target) {
    std::vector<int32_t> path;
    EXPECT_TRUE(BuildIndexPath(&root, target, path));
    return path;
}

// Keeps the order of the capture and drops records of other kinds, so a test can compare the exact
// list of messages.
std::vector<std::string> MessageBoxTexts(const DiagnosticsCapture& capture) {
    std::vector<std::string> texts;
    for (const DiagnosticsRecord& record : capture.Records()) {
        if (record.kind == DiagnosticsRecord::Kind::MessageBox)
            texts.push_back(record.text);
    }
    return texts;
}

// A small schematic: a preset manager, an empty module (another id), and a
// sub-module holding the delay component, whose input a counter at 64 feeds.
class PluginHeaderReadTest : public ::testing::Test {
protected:
    // The order of the Add calls fixes the positions that index paths refer to: the preset manager
    // comes first in the root, which the first test checks as m_insts[0].
    void SetUp() override {
        RegisterAllCreators();
        m_root = std::make_unique<CInstCustom>(0, &m_source, m_source.GetTopModule(), 10, 10);
        m_presetManager = Add(*m_root, 190);
        m_plain = Add(*m_root, 1);
        auto* inner = static_cast<CInstCustom*>(Add(*m_root, 1));
        m_delay = Add(*inner, 453);
        CInst* counter = Add(*inner, 326);
        // Must come before LoadCount, which takes a reference to the counter.
        ASSERT_NE(counter, nullptr);
        LoadCount(*counter, 64);
        // Through this link the count of 64 reaches the delay component; it is where the expected
        // initialDelay of 64 comes from.
        ASSERT_NE(inner->LinkInsts(counter, m_delay, 0, 0), nullptr);
        ASSERT_NE(m_presetManager, nullptr);
        ASSERT_NE(m_plain, nullptr);
        ASSERT_NE(m_delay, nullptr);
        m_header.programs = 2;
        m_header.parameters = 3;
        m_header.uniqueId = "abcd";
        m_header.zoom = 2.0f;
        m_header.vendorVersion = 77;
        m_header.maxCodeSize = 123456;
        m_header.rubyTimeout = 4321;
        m_header.triggerLimit = 1;
        m_header.noWaveTableFiles = 1;
        // Paths are built last, from the finished tree. Components inserted earlier in a module
        // afterwards would make them point elsewhere.
        m_header.presetManagerPath = PathTo(*m_root, m_presetManager);
        m_header.delayCompensationPath = PathTo(*m_root, m_delay);
    }
    void TearDown() override { ResetProcessState(); }

    // An id that cannot be created gives null, which is returned without being added, so callers
    // assert on the result.
    CInst* Add(CInstCustom& module, int id) {
        CInst* component = CreateInstById(id, &m_source, &module, 20, 20);
        if (component != nullptr)
            module.GetContents().AddInst(component);
        return component;
    }
    // The bytes are copied only after the archive's scope has ended; before that, the tail could
    // still be in the archive's buffer.
    Bytes Stream(const PluginHeader& header) {
        SchematicImageList images;
        CMemFile file;
        {
            CArchive archive(&file, CArchive::store);
            header.Write(archive, images, *m_root);
        }
        return Bytes(file.GetBufferPtr(), file.GetBufferPtr() + file.GetLength());
    }
    // The file and archive are local, so whatever the returned load holds is used after both are
    // gone.
    PluginHeaderLoad Read(const Bytes& bytes) {
        CMemFile file;
        file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        file.SeekToBegin();
        CArchive archive(&file, CArchive::load);
        return ReadPluginHeader(archive, m_startup);
    }

    // Declared before m_root, because members are destroyed in reverse order: the tree goes first,
    // while the synth it was built with still exists.
    CSynth m_source;
    std::unique_ptr<CInstCustom> m_root;
    CInst* m_presetManager = nullptr;
    CInst* m_plain = nullptr;
    CInst* m_delay = nullptr;
    PluginHeader m_header;
    PluginStartup m_startup{"/opt/plugins/test.so", nullptr, nullptr, nullptr};
};

TEST_F(PluginHeaderReadTest, CreatesTheEngineAndFindsBothComponents) {
    LoadedLibraryMap libraries;
    libraries["C:\\libs\\user.dll"] = nullptr;
    // Only a pointer is stored, so the map has to live until Read returns. Its one entry is
    // expected again in the engine's services.
    m_startup.libraries = &libraries;
    DiagnosticsCapture capture;
    PluginHeaderLoad load = Read(Stream(m_header));
    ASSERT_NE(load.engine, nullptr);
    CSynth& engine = *load.engine;
    CInstCustom* root = engine.GetRootModule();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(engine.GetTopModule()->GetContents().Contains(root));
    // Counts direct children only: the preset manager, the plain module and the inner module. The
    // delay component and its counter belong to the inner one.
    EXPECT_EQ(root->GetContents().m_insts.size(), 3u);
    ASSERT_NE(load.presetManager, nullptr);
    EXPECT_EQ(load.presetManager->GetPrimitiveId(), 190);
    EXPECT_EQ(load.presetManager, root->GetContents().m_insts[0]);
    EXPECT_EQ(load.initialDelay, 64);
    EXPECT_EQ(engine.GetTopModule()->m_zoom, 2.0f);
    EXPECT_EQ(engine.m_vendorVersion, 77);
    EXPECT_EQ(engine.m_pluginPath, "/opt/plugins/test.so");
    EXPECT_EQ(engine.GetServices()->m_loadedLibraries.size(), 1u);
    EXPECT_EQ(engine.GetServices()->GetTriggerLimitMode(), 1);
    EXPECT_EQ(GetMaxCodeSize(), 123456);
    EXPECT_EQ(GetPreferences().m_rubyTimeout, 4321);
    EXPECT_TRUE(NoWaveTableFiles.load());
    EXPECT_EQ(load.header.programs, 2);
    int32_t id = 0;
    EXPECT_TRUE(load.header.GetUniqueId(id));
    EXPECT_EQ(id, 0x61626364);
    // The load state ends with the read.
    EXPECT_EQ(g_loadInProgress.load(), 0);
    EXPECT_EQ(engine.m_loading, 0);
    EXPECT_EQ(engine.m_loadInProgress, 0);
    EXPECT_EQ(engine.m_exporting, 0);
    EXPECT_EQ(engine.m_initDepth, 0);
    EXPECT_TRUE(engine.m_ready);
    EXPECT_EQ(engine.GetServices()->m_suspended, 0);
    EXPECT_TRUE(MessageBoxTexts(capture).empty());
}

// Each row spoils at most one path, which shows that the two lookups are independent: a wrong
// delay path still leaves the preset manager found.
TEST_F(PluginHeaderReadTest, WrongOrMissingComponents) {
    struct Case {
        const char* what;
        bool presetToPlain;
        bool delayToPlain;
        bool noDelayPath;
        std::vector<std::string> messages;
        bool presetFound;
    };
    const Case cases[] = {
        {"preset path to another id", true, false, false, {"Could not find preset manager"}, false},
        {"delay path to another id", false, true, false, {"Could not find delay compensation"}, true},
        {"delay path of count 0", false, false, true, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy per row keeps one row's path from leaking into the next.
        PluginHeader header = m_header;
        if (c.presetToPlain)
            header.presetManagerPath = PathTo(*m_root, m_plain);
        if (c.delayToPlain)
            header.delayCompensationPath = PathTo(*m_root, m_plain);
        if (c.noDelayPath)
            header.delayCompensationPath.clear();
        DiagnosticsCapture capture;
        PluginHeaderLoad load = Read(Stream(header));
        EXPECT_EQ(MessageBoxTexts(capture), c.messages);
        EXPECT_EQ(load.presetManager != nullptr, c.presetFound);
        EXPECT_EQ(load.initialDelay, c.delayToPlain || c.noDelayPath ? 0 : 64);
    }
    // A path that resolves to nothing changes nothing and says nothing.
    PluginHeader header = m_header;
    // The root has three children, so index 7 names none of them. This differs from the rows
    // above, where the path leads to an existing component with the wrong id and a message
    // appears.
    header.presetManagerPath = {7};
    DiagnosticsCapture capture;
    PluginHeaderLoad load = Read(Stream(header));
    EXPECT_EQ(load.presetManager, nullptr);
    EXPECT_TRUE(MessageBoxTexts(capture).empty());
}

TEST_F(PluginHeaderReadTest, CodeSizesReachTheEngineClamped) {
    for (int32_t size : {0, INT_MAX}) {
        PluginHeader header = m_header;
        header.maxCodeSize = size;
        Read(Stream(header));
        // Calling the setter directly gives the reference value, so the test needs no copy of the
        // limits: 0 has to come out above 0 and INT_MAX below INT_MAX.
        SetMaxCodeSize(size);
        const int clamped = GetMaxCodeSize();
        EXPECT_GT(clamped, 0);
        EXPECT_LT(clamped, INT_MAX);
        Read(Stream(header));
        EXPECT_EQ(GetMaxCodeSize(), clamped) << size;
    }
}

TEST_F(PluginHeaderReadTest, AStreamCutAnywhereFailsAndLeavesNothing) {
    const Bytes whole = Stream(m_header);
    // The uncut stream must read first; otherwise the failures below would prove nothing about
    // cutting.
    ASSERT_NO_THROW(Read(whole));
    for (size_t length = 0; length < whole.size(); ++length) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(length));
        // Expects any std::exception, since a cut may fall in the fields, the images, the module
        // record or the paths.
        EXPECT_THROW(Read(cut), std::exception) << length;
        // The counter has to return to 0 on the throwing path too, or later reads in the process
        // would look nested.
        EXPECT_EQ(g_loadInProgress.load(), 0) << length;
    }
}

TEST_F(PluginHeaderReadTest, AStoringArchiveIsRefused) {
    CMemFile file;
    CArchive archive(&file, CArchive::store);
    EXPECT_THROW(ReadPluginHeader(archive, m_startup), CArchiveException);
    // Drops the archive without flushing, so its destructor has nothing left to write.
    archive.Abort();
}

TEST_F(PluginHeaderReadTest, OracleHeaderWithARootReads) {
    TemporaryFolder folder;
    WriteFileBytes(folder.Path("module.bin"), SaveModuleRecord(*m_root));
    // Turns each path into comma-separated text for the script; a path {2, 0} would become "2,0".
    std::string preset, delay;
    for (int32_t entry : PathTo(*m_root, m_presetManager))
        preset += (preset.empty() ? "" : ",") + std::to_string(entry);
    for (int32_t entry : PathTo(*m_root, m_delay))
        delay += (delay.empty() ? "" : ",") + std::to_string(entry);
    const auto out = folder.Path("header.bin");
    ASSERT_EQ(RunCommand("/usr/bin/python3 " + SourcePath("tests/oracles/plugin_header.py").string() + " " + out.string() +
                         " programs=1 id=wxyz synth=0 zoom=1.5 images= module=" + folder.Path("module.bin").string() +
                         " preset=" + preset + " delay=" + delay),
              0);
    PluginHeaderLoad load = Read(ReadFileBytes(out));
    EXPECT_EQ(load.header.GetCategory(), 1);
    EXPECT_EQ(load.engine->GetTopModule()->m_zoom, 1.5f);
    EXPECT_NE(load.presetManager, nullptr);
    EXPECT_EQ(load.initialDelay, 64);
    EXPECT_EQ(load.engine->m_imageList.GetCount(), 1);
}

}  // namespace
