// The independent oracle writes a corpus of typed values; our reader must
// read every value it lists and our writer must give back the same bytes.
#include "ArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// TESSARK_SOURCE_DIR must be set in the environment: std::getenv gives null for an unset name, and
// a std::string cannot be built from null.
std::string Source(const std::string& relative) {
    return std::string(std::getenv("TESSARK_SOURCE_DIR")) + "/" + relative;
}

// Each test makes its own corpus, so that tests may run in parallel.
std::filesystem::path MakeCorpus(const std::string& name) {
    // TESSARK_BINARY_DIR must be set as well. The name keeps the corpora apart, so two tests must
    // not use the same one.
    auto folder = std::filesystem::path(std::getenv("TESSARK_BINARY_DIR")) / "tests/platform/mfc/carchive" / name;
    std::filesystem::create_directories(folder);
    std::string command = "/usr/bin/python3 " + Source("tests/oracles/carchive.py") + " " + folder.string();
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return folder;
}

std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes pass through a std::string built from a range, so a zero byte does not end the text
// there as it would in a C string.
CString FromHex(const std::string& hex) {
    Bytes bytes = Hex(hex);
    return CString(std::string(bytes.begin(), bytes.end()));
}

// One value of the listing: its kind and its text ("-" for an empty text).
struct Entry {
    std::string kind;
    std::string value;
};

std::vector<Entry> Listing(const std::filesystem::path& path) {
    std::vector<Entry> entries;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Entry entry;
        // Extraction splits at white space, and a line with fewer than two fields is dropped. This
        // is why an empty text needs the "-": without it the line would hold only its kind and the
        // value would go unchecked.
        if (fields >> entry.kind >> entry.value)
            entries.push_back(entry);
    }
    return entries;
}

// Reads each listed value and checks it; the writer stores what was read.
void CopyValue(const Entry& entry, CArchive& in, CArchive& out) {
    const std::string& kind = entry.kind;
    // Parsed on demand, in the numeric branches only. The value of a text entry may be "-" or a
    // long run of hex digits, on which std::stoull throws.
    auto integer = [&] { return std::stoull(entry.value, nullptr, 16); };
    if (kind == "u8") {
        BYTE value;
        ArchiveReadByte(in, value);
        EXPECT_EQ(value, integer());
        out << value;
    } else if (kind == "u16") {
        WORD value;
        in >> value;
        EXPECT_EQ(value, integer());
        out << value;
    } else if (kind == "i32") {
        int32_t value;
        ArchiveReadInt32(in, value);
        // A listed ffffffff parses as 4294967295, while an int32_t of -1 widened straight to 64
        // unsigned bits would be ffffffffffffffff. Casting to 32 bits first makes the two equal.
        EXPECT_EQ(static_cast<uint32_t>(value), integer());
        ArchiveWriteInt32(out, value);
    } else if (kind == "u32") {
        DWORD value;
        in >> value;
        EXPECT_EQ(value, integer());
        out << value;
    } else if (kind == "i64") {
        LONGLONG value;
        in >> value;
        EXPECT_EQ(static_cast<uint64_t>(value), integer());
        out << value;
    } else if (kind == "f32") {
        float value;
        in >> value;
        // Comparing bits instead of numbers tells -0.0 from 0.0 and lets a NaN match itself.
        EXPECT_EQ(std::bit_cast<uint32_t>(value), integer());
        out << value;
    } else if (kind == "f64") {
        double value;
        in >> value;
        EXPECT_EQ(std::bit_cast<uint64_t>(value), integer());
        out << value;
    } else if (kind == "bool") {
        bool value;
        ArchiveReadBool(in, value);
        EXPECT_EQ(value, integer() != 0);
        ArchiveWriteBool(out, value);
    } else if (kind == "text") {
        CString value;
        ArchiveReadString(in, value);
        EXPECT_EQ(value, entry.value == "-" ? CString() : FromHex(entry.value)) << value.GetLength();
        out << value;
    } else {
        // Nothing is read here, so the bytes of this value stay in the archive and the entries
        // after it are read from a shifted position.
        ADD_FAILURE() << "unknown kind " << kind;
    }
}

// Reads the corpus through a file archive and writes it back to a file.
void ReadAndRewrite(const std::filesystem::path& corpus, const std::filesystem::path& listing,
                    const std::filesystem::path& rewritten) {
    CFile source(corpus.c_str(), CFile::modeRead | CFile::shareDenyWrite);
    CFile target(rewritten.c_str(), CFile::modeCreate | CFile::modeWrite);
    // The archives are declared after the files they point to, so they are destroyed before them.
    CArchive in(&source, CArchive::load);
    CArchive out(&target, CArchive::store);
    for (const Entry& entry : Listing(listing))
        CopyValue(entry, in, out);
    char extra;
    // Reading zero bytes here shows that the listing accounts for the whole corpus; the loop alone
    // would not notice a surplus.
    EXPECT_EQ(in.Read(&extra, 1), 0u) << "bytes left after the listed values";
    // Ends the writing while target is still open; the callers look at the rewritten file as soon
    // as this function returns.
    out.Close();
}

TEST(CArchiveOracle, WriterReproducesTheCorpusByteForByte) {
    auto folder = MakeCorpus("canonical");
    ReadAndRewrite(folder / "canonical.bin", folder / "canonical.txt", folder / "canonical.ours.bin");
    // cmp exits with 0 only when both files have the same bytes and the same length.
    std::string command = "cmp " + (folder / "canonical.bin").string() + " " + (folder / "canonical.ours.bin").string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(CArchiveOracle, ReaderAcceptsEveryForm) {
    auto folder = MakeCorpus("readonly");
    ReadAndRewrite(folder / "readonly.bin", folder / "readonly.txt", folder / "readonly.ours.bin");
    // Every value was checked while being copied, so a smaller rewrite means that the corpus holds
    // at least one longer form than the one the writer chooses.
    EXPECT_GT(ReadWholeFile(folder / "readonly.bin").size(), ReadWholeFile(folder / "readonly.ours.bin").size());
}

}  // namespace
