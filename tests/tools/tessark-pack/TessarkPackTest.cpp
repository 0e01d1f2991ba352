#include <gtest/gtest.h>

#include <dlfcn.h>

#include "engine/AppendedArchive.h"
#include "support/TemporaryFolder.h"

namespace {

const std::string Pack = BinaryPath("tools/tessark-pack/tessark-pack").string();
const std::string Runtime = BinaryPath("tests/data/memlib/libtk_memlib_sample.so").string();

TEST(TessarkPack, OutputStillLoadsAsALibraryAndCarriesTheEntries) {
    TemporaryFolder folder;
    const Bytes schematic = {2, 0, 5, 0, 'h', 'e', 'a', 'd', 'e', 'r'};
    WriteFileBytes(folder.Path("mod.bin"), schematic);
    const std::string library = BinaryPath("tests/data/memlib/libtk_memlib_dependency.so").string();
    const auto out = folder.Path("plugin.so");
    ASSERT_EQ(RunCommand(Pack + " --runtime " + Runtime + " --stream " + folder.Path("mod.bin").string() + " --lib " +
                         library + " --out " + out.string()),
              0);

    EXPECT_EQ(RunCommand("readelf -h " + out.string() + " > /dev/null"), 0);
    const auto runtimeSize = std::filesystem::file_size(Runtime);
    EXPECT_EQ(RunCommand("cmp -n " + std::to_string(runtimeSize) + " " + Runtime + " " + out.string()), 0);

    void* handle = dlopen(out.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto add = reinterpret_cast<int (*)(int, int)>(dlsym(handle, "TkSampleAdd"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(20, 22), 42);
    dlclose(handle);

    AppendedArchiveReader reader;
    reader.Read(out.c_str());
    ASSERT_EQ(reader.m_schematicFiles.size(), 1u);
    const CMemFile& stream = *reader.m_schematicFiles[0];
    EXPECT_EQ(Bytes(stream.GetBufferPtr(), stream.GetBufferPtr() + stream.GetLength()), schematic);
    ASSERT_EQ(reader.m_libraries.size(), 1u);
    EXPECT_EQ(reader.m_libraries.begin()->first, CString(library.c_str()));
    EXPECT_NE(reader.m_libraries.begin()->second, nullptr);
}

TEST(TessarkPack, RefusesBadArguments) {
    TemporaryFolder folder;
    WriteFileBytes(folder.Path("mod.bin"), Bytes{1, 2, 3});
    const std::string stream = folder.Path("mod.bin").string();
    const std::string out = folder.Path("out.so").string();
    struct Case {
        std::string arguments;
        int code;
    };
    const Case cases[] = {
        {"", 2},
        {"--runtime " + Runtime + " --out " + out, 2},
        {"--runtime " + Runtime + " --stream " + folder.Path("absent").string() + " --out " + out, 2},
        {"--runtime " + Runtime + " --stream " + stream + " --lib " + stream + " --out " + out, 2},
        {"--runtime " + folder.Path("absent.so").string() + " --stream " + stream + " --out " + out, 1},
        {"--runtime " + Runtime + " --stream " + stream + " --bogus x --out " + out, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunCommand(Pack + " " + c.arguments + " 2> /dev/null"), c.code) << c.arguments;
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
