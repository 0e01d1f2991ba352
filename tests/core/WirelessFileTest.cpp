// Stored wireless targets: the files of tests/data/wireless, legacy
// components saved again, messages for stale paths, and a packed plug-in.
#include <gtest/gtest.h>

#include <map>

#include "WirelessFixture.h"
#include "core/IndexPath.h"
#include "core/SchematicIO.h"
#include "drawing/SchematicImageList.h"
#include "editor/InstHandle.h"
#include "package/AppendedArchive.h"
#include "package/PluginHeader.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/Diagnostics.h"
#include "support/PluginRuntime.h"
#include "support/TemporaryFolder.h"

namespace {

namespace Type = ConnectorType;

// Loads stored wireless components into an engine and compares the targets each output ends up
// with. Load puts a parsed root under the top module and then relinks, so stored paths are
// resolved during that call; a DiagnosticsCapture has to exist beforehand to receive the resulting
// messages, which MessageBoxTexts filters out of the other records. Expected inputs are named by
// index paths through the loaded tree. The last test takes the longer route: it writes a header
// and schematic, packs them, and reads them back through a second engine.
std::vector<std::string> MessageBoxTexts(const DiagnosticsCapture& capture) {
    std::vector<std::string> texts;
    for (const DiagnosticsRecord& record : capture.Records()) {
        if (record.kind == DiagnosticsRecord::Kind::MessageBox)
            texts.push_back(record.text);
    }
    return texts;
}

class WirelessFiles : public WirelessTest {
protected:
    // Loaded as tkdump and the plug-in load: into the top module, then the
    // outputs take their stored targets.
    CInstCustom& Load(const Bytes& bytes) {
        // The plain pointer is taken while the smart pointer still owns the root. After release()
        // hands the root to the top module's contents, that pointer is what remains to return.
        std::unique_ptr<CInstCustom> root = LoadRootModuleFromBytes(bytes, &synth);
        CInstCustom* loaded = root.get();
        Module().GetContents().AddInst(root.release());
        synth.RelinkWirelessOutputs();
        return *loaded;
    }

    CInstCustom& LoadFixture(const std::string& name) {
        return Load(ReadFileBytes(SourcePath("tests/data/wireless/" + name + ".tks")));
    }

    // Each index picks from the contents of the module reached so far, so {2, 0} is the first
    // component inside the root's third one, and an empty path gives the root itself. The cast is
    // unchecked: every index but the last must lead to a module. An index past the end throws from
    // at().
    static CInst* At(CInstCustom& module, std::initializer_list<int> path) {
        CInst* current = &module;
        for (int index : path)
            current = static_cast<CInstCustom*>(current)->GetContents().m_insts.at(static_cast<size_t>(index));
        return current;
    }
    // Gives null when the component at the path is of another class, which lets a test assert on
    // it before use.
    static CInstWirelessOut* OutAt(CInstCustom& module, std::initializer_list<int> path) {
        return dynamic_cast<CInstWirelessOut*>(At(module, path));
    }
    static CInstWirelessIn* InAt(CInstCustom& module, std::initializer_list<int> path) {
        return dynamic_cast<CInstWirelessIn*>(At(module, path));
    }
};

TEST_F(WirelessFiles, EachVersionLoadsToItsTargets) {
    for (const char* name : {"pairs_v057", "pairs_v058", "pairs_v059", "pairs_v060", "pairs_v100", "pairs_v101"}) {
        SCOPED_TRACE(name);
        // A fresh capture for each file keeps one version's messages out of the next version's
        // check.
        DiagnosticsCapture capture;
        CInstCustom& root = LoadFixture(name);
        // Skips the seven characters of "pairs_v". atoi reads decimal, so "057" gives 57 and not
        // an octal value.
        const int version = std::atoi(name + 7);
        CInstWirelessOut* a = OutAt(root, {0});
        CInstWirelessOut* view = OutAt(root, {1});
        CInstWirelessOut* outer = OutAt(root, {3, 0});
        // Stops the whole test, later versions included, before a null pointer is used below.
        ASSERT_TRUE(a && view && outer);
        EXPECT_EQ(Targets(*a), std::vector<CInstWirelessIn*>{InAt(root, {2, 0})});
        EXPECT_EQ(Targets(*outer), std::vector<CInstWirelessIn*>{InAt(root, {4, 0})});
        EXPECT_EQ(outer->GetPinType(), Type::Poly) << "stored 26 reads as Poly";
        // Before version 60 any flags read as typed.
        EXPECT_EQ(a->m_flags, version < 60 ? 1 : 3);
        EXPECT_EQ(InAt(root, {2, 0})->m_flags, version < 60 ? 1 : 3);
        // Without stored keys the inputs keep their visiting order.
        const std::vector<CInstWirelessIn*> expected =
            version < 58 ? std::vector<CInstWirelessIn*>{InAt(root, {2, 2}), InAt(root, {2, 3}), InAt(root, {2, 4})}
                         : std::vector<CInstWirelessIn*>{InAt(root, {2, 3}), InAt(root, {2, 4}), InAt(root, {2, 2})};
        // The vectors are compared element by element, so the order of the targets counts as well
        // as their set.
        EXPECT_EQ(Targets(*view), expected);
        // The stored paths are used up by the relink and released, so a later relink cannot take
        // them again.
        EXPECT_EQ(view->m_storedPaths, nullptr);
        EXPECT_TRUE(MessageBoxTexts(capture).empty());
        // The input at {2, 1} is no target of this output; it is listed to check that it does not
        // name the output as a source.
        ExpectConsistent(*a, {InAt(root, {2, 0}), InAt(root, {2, 1})});
    }
}

TEST_F(WirelessFiles, ACountOfZeroStaysWithoutTargets) {
    CInstCustom& root = LoadFixture("count0");
    EXPECT_TRUE(OutAt(root, {0})->m_targets.empty());
    // Paths of length 0 and -1 are skipped, the third is resolved.
    EXPECT_EQ(Targets(*OutAt(root, {1})), std::vector<CInstWirelessIn*>{InAt(root, {2, 1})});
}

TEST_F(WirelessFiles, AStalePathGivesOneMessageAndTheOutputLinksBySearch) {
    struct Case {
        const char* name;
        const char* message;
    };
    // The doubled backslashes are C++ escapes; the message itself has one between labels.
    const Case cases[] = {
        {"nonwireless", "Error: loading wireless - found non wireless in - Type=1, Path:[noname]\\stale\\[noname]\\S"},
        {"unresolved", "Error: loading wireless - could not find wireless input for [noname]\\stale\\[noname]\\a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must precede the load, because the message is raised while the outputs relink inside it.
        DiagnosticsCapture capture;
        CInstCustom& root = LoadFixture(c.name);
        // Comparing with a one-element vector also fails on a repeated message.
        EXPECT_EQ(MessageBoxTexts(capture), std::vector<std::string>{c.message});
        // The input found lies in a sub-module next to the output, both inside the root's first
        // component.
        EXPECT_EQ(Targets(*OutAt(root, {0, 0})), std::vector<CInstWirelessIn*>{InAt(root, {0, 1, 0})});
    }
}

TEST_F(WirelessFiles, AnUnlabelledOutputIsNamedInItsMessageByNothing) {
    CInstCustom& R = AddModule(Module(), "R");
    CInstWirelessOut& out = AddOut(R, "");
    // Sets by hand what a load would leave behind. The last number is a component index, and the
    // test puts just this output into R, so 7 leads to nothing.
    out.m_storedPaths = std::make_unique<std::vector<std::vector<int32_t>>>(std::vector<std::vector<int32_t>>{{1, 7}});
    DiagnosticsCapture capture;
    synth.RelinkWirelessOutputs();
    // The text ends after "input": the " for" and the path seen with labelled outputs are left
    // out.
    EXPECT_EQ(MessageBoxTexts(capture), std::vector<std::string>{"Error: loading wireless - could not find wireless input"});
}

TEST_F(WirelessFiles, LegacyComponentsTakeTheirTypeAndSaveAsTheFullRecord) {
    CInstCustom& root = LoadFixture("legacy");
    struct Case {
        std::initializer_list<int> output;
        std::initializer_list<int> input;
        int type;
        short outputId;
        short inputId;
    };
    // The index lists are initializer_list members of an aggregate, so their backing arrays live
    // as long as this array and both loops below can read them.
    const Case cases[] = {{{0}, {2, 0}, Type::View, 187, 188}, {{1}, {2, 1}, Type::Preset, 202, 203}};
    for (const Case& c : cases) {
        CInstWirelessOut* out = OutAt(root, c.output);
        CInstWirelessIn* in = InAt(root, c.input);
        ASSERT_TRUE(out && in);
        // Right after loading, the components still report the ids the file asked for; the change
        // to the general ids shows after the save.
        EXPECT_EQ(out->m_requestedId, c.outputId);
        EXPECT_EQ(in->m_requestedId, c.inputId);
        EXPECT_EQ(out->GetPinType(), c.type);
        EXPECT_EQ(in->GetPinType(), c.type);
        EXPECT_EQ(Targets(*out), std::vector<CInstWirelessIn*>{in});
    }
    // Changed before saving, so the last check can tell that the value came back through the file.
    OutAt(root, {0})->m_flags = 1;
    const std::vector<uint8_t> saved = SaveSchematicBytes(root);
    // The saved copy becomes a second root in the same engine. The first one stays, and paths are
    // taken from the returned root, so the two do not get mixed up.
    CInstCustom& again = Load(saved);
    for (const Case& c : cases) {
        CInstWirelessOut* out = OutAt(again, c.output);
        CInstWirelessIn* in = InAt(again, c.input);
        // Both pairs now share the same two ids, so the id no longer tells View from Preset and
        // the type has to come from the saved record.
        EXPECT_EQ(out->m_requestedId, kWirelessOutputId);
        EXPECT_EQ(in->m_requestedId, kWirelessInputId);
        EXPECT_EQ(out->GetPinType(), c.type);
        EXPECT_EQ(in->GetPinType(), c.type);
        EXPECT_EQ(Targets(*out), std::vector<CInstWirelessIn*>{in});
    }
    EXPECT_EQ(OutAt(again, {0})->m_flags, 1) << "the full record carries the flags";
}

// ---------------------------------------------------------------------------
// A plug-in packed with tessark-pack: the targets come from the stored paths,
// with no search. One stored target was renamed after it was linked, so only
// its path, never a search, links it.

TEST_F(WirelessFiles, APackedPlugInTakesItsStoredTargetsWithoutASearch) {
    // The top module is given as parent, but the root is not added to its contents; the smart
    // pointer keeps ownership while the tree is written.
    auto root = std::make_unique<CInstCustom>(0, &synth, synth.GetTopModule(), 10, 10);
    CInstWirelessOut& out = AddOut(*root, "p", Type::View);
    CInstCustom& S = AddModule(*root, "S");
    std::vector<CInstWirelessIn*> inputs;
    // Keys run against creation order: the input made first gets key 1 and the second gets 0, so a
    // target list in key order differs from one in contents order.
    for (short key : {1, 0}) {
        inputs.push_back(&AddIn(S, "p", Type::View));
        inputs.back()->m_orderKey = key;
    }
    out.Relink();
    ASSERT_EQ(out.m_targets.size(), 2u);
    // Renamed after the link was made. This is the input with key 1, so it stays second in the
    // target order.
    inputs[0]->SetLabel("renamed");

    PluginHeader header;
    header.uniqueId = "TkWl";
    SchematicImageList images;
    CMemFile stream;
    {
        // The inner scope ends the archive's life before the stream's buffer is read, so buffered
        // data has been flushed into it.
        CArchive archive(&stream, CArchive::store);
        header.Write(archive, images, *root);
    }
    TemporaryFolder folder;
    WriteFileBytes(folder.Path("wireless.bin"), Bytes(stream.GetBufferPtr(), stream.GetBufferPtr() + stream.GetLength()));
    const std::string packed = folder.Path("wireless.so").string();
    ASSERT_EQ(RunCommand(BinaryPath("tools/tessark-pack/tessark-pack").string() + " --runtime " +
                         PluginRuntime() + " --stream " +
                         folder.Path("wireless.bin").string() + " --out " + packed),
              0);
    AppendedArchiveReader reader;
    reader.Read(packed.c_str());
    ASSERT_EQ(reader.m_schematicFiles.size(), 1u);
    // The file stays owned by the reader, which is declared before the archive and so outlives it.
    CMemFile& file = *reader.m_schematicFiles[0];
    // Loading starts at the archive's current file position, so the file is rewound first.
    file.SeekToBegin();
    CArchive archive(&file, CArchive::load);

    // Starts after packing, so it covers the reading of the header and the linking done there.
    DiagnosticsCapture capture;
    PluginStartup startup{"/opt/plugins/wireless.so", nullptr, nullptr, nullptr};
    PluginHeaderLoad load = ReadPluginHeader(archive, startup);
    ASSERT_NE(load.engine, nullptr);
    EXPECT_TRUE(MessageBoxTexts(capture).empty());
    // This tree belongs to the engine in the load result, not to the fixture's, so that result
    // must stay alive while the pointers below are used.
    CInstCustom& loaded = *load.engine->GetRootModule();
    CInstWirelessOut* loadedOut = OutAt(loaded, {0});
    ASSERT_NE(loadedOut, nullptr);
    CInstWirelessIn* renamed = InAt(loaded, {1, 0});
    EXPECT_EQ(renamed->GetLabel(), "renamed");
    // Key order again: index 1 has key 0 and comes first, and the renamed input with key 1
    // follows.
    EXPECT_EQ(Targets(*loadedOut), (std::vector<CInstWirelessIn*>{InAt(loaded, {1, 1}), renamed}));

    // A search drops the renamed input.
    load.engine->RelinkWireless();
    EXPECT_EQ(Targets(*loadedOut), std::vector<CInstWirelessIn*>{InAt(loaded, {1, 1})});
}

}  // namespace
