#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "package/AppendedArchive.h"
#include "support/PluginRuntime.h"
#include "support/TemporaryFolder.h"
#include "tools/plugrt64/PluginFixture.h"

namespace {

const std::string Pack = BinaryPath("tools/tessark-pack/tessark-pack").string();
const std::string Runtime = PluginRuntime();

Bytes FixtureStream() {
    return PluginBuilder(PluginShape{}).Stream();
}

template <class T>
void Put(Bytes& bytes, size_t offset, const T& value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// The least i386 shared object the checks take: one segment over the whole
// file and a dynamic symbol table that may define VSTPluginMain.
Bytes MakeI386SharedObject(bool exportsEntry) {
    const char names[] = "\0VSTPluginMain";
    const size_t namesAt = sizeof(Elf32_Ehdr) + sizeof(Elf32_Phdr);
    const size_t symbolsAt = namesAt + 16;
    const size_t sectionsAt = symbolsAt + 2 * sizeof(Elf32_Sym);
    Bytes bytes(sectionsAt + 3 * sizeof(Elf32_Shdr), 0);

    Elf32_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS32;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = EM_386;
    header.e_version = EV_CURRENT;
    header.e_phoff = sizeof(Elf32_Ehdr);
    header.e_shoff = static_cast<Elf32_Off>(sectionsAt);
    header.e_ehsize = sizeof(Elf32_Ehdr);
    header.e_phentsize = sizeof(Elf32_Phdr);
    header.e_phnum = 1;
    header.e_shentsize = sizeof(Elf32_Shdr);
    header.e_shnum = 3;
    Put(bytes, 0, header);

    Elf32_Phdr segment{};
    segment.p_type = PT_LOAD;
    segment.p_filesz = static_cast<Elf32_Word>(bytes.size());
    segment.p_memsz = segment.p_filesz;
    Put(bytes, header.e_phoff, segment);
    std::memcpy(bytes.data() + namesAt, names, sizeof names);

    Elf32_Sym entry{};
    entry.st_name = 1;
    entry.st_info = ELF32_ST_INFO(STB_GLOBAL, STT_FUNC);
    entry.st_shndx = exportsEntry ? 1 : SHN_UNDEF;
    Put(bytes, symbolsAt + sizeof(Elf32_Sym), entry);

    Elf32_Shdr symbols{};
    symbols.sh_type = SHT_DYNSYM;
    symbols.sh_offset = static_cast<Elf32_Off>(symbolsAt);
    symbols.sh_size = 2 * sizeof(Elf32_Sym);
    symbols.sh_link = 2;
    symbols.sh_entsize = sizeof(Elf32_Sym);
    Put(bytes, sectionsAt + sizeof(Elf32_Shdr), symbols);
    Elf32_Shdr strings{};
    strings.sh_type = SHT_STRTAB;
    strings.sh_offset = static_cast<Elf32_Off>(namesAt);
    strings.sh_size = sizeof names;
    Put(bytes, sectionsAt + 2 * sizeof(Elf32_Shdr), strings);
    return bytes;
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

// A 32-bit run time takes only 32-bit libraries, and only with --arch x86_32.
TEST(TessarkPack, PacksAnI386RunTimeWithItsOwnKindOfLibrary) {
    TemporaryFolder folder;
    WriteFileBytes(folder.Path("mod.tks"), FixtureStream());
    const Bytes runtime = MakeI386SharedObject(true);
    WriteFileBytes(folder.Path("plugrt32.so"), runtime);
    WriteFileBytes(folder.Path("lib32.so"), MakeI386SharedObject(false));
    const auto out = folder.Path("plugin32.so");
    ASSERT_EQ(RunCommand(Pack + " --arch x86_32 --runtime " + folder.Path("plugrt32.so").string() + " --stream " +
                         folder.Path("mod.tks").string() + " --lib " + folder.Path("lib32.so").string() + " --out " +
                         out.string()),
              0);
    const Bytes written = ReadFileBytes(out);
    ASSERT_GT(written.size(), runtime.size());
    EXPECT_TRUE(std::equal(runtime.begin(), runtime.end(), written.begin()));
    AppendedArchiveReader reader;
    reader.Read(out.c_str());
    EXPECT_EQ(reader.m_schematicFiles.size(), 1u);
    EXPECT_EQ(reader.m_libraries.size(), 1u);
}

// Nothing is written unless the arguments, the run time and the stream are what
// a plug-in needs. The refusals run in two entries, each a launch of the packer per row.
class TessarkPackRefusals : public testing::Test {
protected:
    struct Case {
        std::string arguments;
        std::string message;
    };

    TessarkPackRefusals() {
        WriteFileBytes(folder.Path("mod.tks"), FixtureStream());
        WriteFileBytes(folder.Path("damaged.tks"), Bytes{2, 0, 5, 0, 'h', 'e', 'a', 'd', 'e', 'r'});
        Bytes cut = ReadFileBytes(Runtime);
        cut.resize(cut.size() / 2);
        WriteFileBytes(folder.Path("cut.so"), cut);
        WriteFileBytes(runtime32, MakeI386SharedObject(true));
        WriteFileBytes(library32, MakeI386SharedObject(false));
    }

    void ExpectRefused(std::initializer_list<Case> cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.arguments);
            std::string errors;
            EXPECT_EQ(CaptureCommand(Pack + " " + c.arguments + " 2>&1", errors), 2);
            EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        }
        EXPECT_FALSE(std::filesystem::exists(out));
    }

    TemporaryFolder folder;
    const std::string stream = folder.Path("mod.tks").string();
    const std::string out = folder.Path("out.so").string();
    const std::string sample = BinaryPath("tests/data/memlib/libtk_memlib_sample.so").string();
    const std::string runtime32 = folder.Path("plugrt32.so").string();
    const std::string library32 = folder.Path("lib32.so").string();
};

TEST_F(TessarkPackRefusals, BadArgumentsAndMissingFiles) {
    ExpectRefused({
        {"", "--runtime, --stream and --out are needed"},
        {"--runtime " + Runtime + " --out " + out, "--runtime, --stream and --out are needed"},
        {"--runtime " + Runtime + " --stream " + folder.Path("absent").string() + " --out " + out,
         "absent: No such file or directory"},
        {"--runtime " + Runtime + " --stream " + stream + " --lib " + stream + " --out " + out,
         "a library must end in .so or .dll"},
        {"--runtime " + folder.Path("absent.so").string() + " --stream " + stream + " --out " + out,
         "absent.so: No such file or directory"},
        {"--runtime " + Runtime + " --stream " + stream + " --bogus x --out " + out, "unknown option --bogus"},
        {"--arch arm --runtime " + Runtime + " --stream " + stream + " --out " + out,
         "--arch must be x86_64 or x86_32, not arm"},
        {"--runtime " + Runtime + " --stream " + folder.Path("damaged.tks").string() + " --out " + out,
         "damaged.tks: does not load as a plug-in's schematic"},
    });
}

TEST_F(TessarkPackRefusals, RunTimesAndLibrariesOfTheWrongKind) {
    ExpectRefused({
        {"--runtime " + sample + " --stream " + stream + " --out " + out,
         "not a plug-in run time: it exports no VSTPluginMain"},
        {"--runtime " + stream + " --stream " + stream + " --out " + out, "not a plug-in run time: not an ELF file"},
        {"--runtime " + folder.Path("cut.so").string() + " --stream " + stream + " --out " + out,
         "not a plug-in run time: the file is cut short"},
        {"--arch x86_64 --runtime " + runtime32 + " --stream " + stream + " --out " + out,
         "not a plug-in run time: not an ELF x86-64 file"},
    });
    // A run time and a library of the other kind than the build's: only the
    // 64-bit build has a real x86-64 run time and an x86-64 sample library.
    if (kBuildArchitecture != 2)
        return;
    ExpectRefused({
        {"--arch x86_32 --runtime " + Runtime + " --stream " + stream + " --out " + out,
         "not a plug-in run time: not an ELF i386 file"},
        {"--runtime " + runtime32 + " --stream " + stream + " --out " + out,
         "not a plug-in run time: not an ELF x86-64 file"},
        {"--arch x86_32 --runtime " + runtime32 + " --stream " + stream + " --lib " + sample + " --out " + out,
         "libtk_memlib_sample.so: not a library for the run time: not an ELF i386 file"},
        {"--runtime " + Runtime + " --stream " + stream + " --lib " + library32 + " --out " + out,
         "lib32.so: not a library for the run time: not an ELF x86-64 file"},
    });
}

}  // namespace
