#include <gtest/gtest.h>

#include "engine/AppendedArchive.h"
#include "support/TemporaryFolder.h"
#include "tools/plugrt64/PluginFixture.h"

namespace {

const std::string Pack = BinaryPath("tools/tessark-pack/tessark-pack").string();
const std::string Runtime = BinaryPath("plugrt64.so").string();

Bytes FixtureStream() {
    return PluginBuilder(PluginShape{}).Stream();
}

TEST(TessarkPack, OutputStillLoadsAsALibraryAndCarriesTheEntries) {
    TemporaryFolder folder;
    const Bytes schematic = FixtureStream();
    WriteFileBytes(folder.Path("mod.tks"), schematic);
    const std::string library = BinaryPath("tests/data/memlib/libtk_memlib_dependency.so").string();
    const auto out = folder.Path("plugin.so");
    ASSERT_EQ(RunCommand(Pack + " --runtime " + Runtime + " --stream " + folder.Path("mod.tks").string() + " --lib " +
                         library + " --out " + out.string()),
              0);

    EXPECT_EQ(RunCommand("readelf -h " + out.string() + " > /dev/null"), 0);
    const auto runtimeSize = std::filesystem::file_size(Runtime);
    EXPECT_EQ(RunCommand("cmp -n " + std::to_string(runtimeSize) + " " + Runtime + " " + out.string()), 0);
    EXPECT_EQ(std::filesystem::status(out).permissions(), std::filesystem::status(Runtime).permissions());

    AppendedArchiveReader reader;
    reader.Read(out.c_str());
    ASSERT_EQ(reader.m_schematicFiles.size(), 1u);
    const CMemFile& stream = *reader.m_schematicFiles[0];
    EXPECT_EQ(Bytes(stream.GetBufferPtr(), stream.GetBufferPtr() + stream.GetLength()), schematic);
    ASSERT_EQ(reader.m_libraries.size(), 1u);
    EXPECT_EQ(reader.m_libraries.begin()->first, CString(library.c_str()));
    EXPECT_NE(reader.m_libraries.begin()->second, nullptr);
}

// Nothing is written unless the run time and the stream are what a plug-in needs.
TEST(TessarkPack, RefusesBadArgumentsAndInputsBeforeWriting) {
    TemporaryFolder folder;
    WriteFileBytes(folder.Path("mod.tks"), FixtureStream());
    WriteFileBytes(folder.Path("damaged.tks"), Bytes{2, 0, 5, 0, 'h', 'e', 'a', 'd', 'e', 'r'});
    Bytes cut = ReadFileBytes(Runtime);
    cut.resize(cut.size() / 2);
    WriteFileBytes(folder.Path("cut.so"), cut);
    const std::string stream = folder.Path("mod.tks").string();
    const std::string out = folder.Path("out.so").string();
    const std::string sample = BinaryPath("tests/data/memlib/libtk_memlib_sample.so").string();
    struct Case {
        std::string arguments;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"", 2, "--runtime, --stream and --out are needed"},
        {"--runtime " + Runtime + " --out " + out, 2, "--runtime, --stream and --out are needed"},
        {"--runtime " + Runtime + " --stream " + folder.Path("absent").string() + " --out " + out, 2,
         "absent: No such file or directory"},
        {"--runtime " + Runtime + " --stream " + stream + " --lib " + stream + " --out " + out, 2,
         "a library must end in .so or .dll"},
        {"--runtime " + folder.Path("absent.so").string() + " --stream " + stream + " --out " + out, 2,
         "absent.so: No such file or directory"},
        {"--runtime " + Runtime + " --stream " + stream + " --bogus x --out " + out, 2, "unknown option --bogus"},
        {"--runtime " + sample + " --stream " + stream + " --out " + out, 2,
         "not a plug-in run time: it exports no VSTPluginMain"},
        {"--runtime " + stream + " --stream " + stream + " --out " + out, 2, "not a plug-in run time: not an ELF file"},
        {"--runtime " + folder.Path("cut.so").string() + " --stream " + stream + " --out " + out, 2,
         "not a plug-in run time: the file is cut short"},
        {"--runtime " + Runtime + " --stream " + folder.Path("damaged.tks").string() + " --out " + out, 2,
         "damaged.tks: does not load as a plug-in's schematic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::string errors;
        EXPECT_EQ(CaptureCommand(Pack + " " + c.arguments + " 2>&1", errors), c.code);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
