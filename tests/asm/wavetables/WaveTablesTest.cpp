/*
 * Checks the sine lookup tables and the band-limited saw and triangle tables, both as numbers in
 * memory and as cache files on disk. Reference tables come straight from ComputeWaveTable, so what
 * CWaveTables returns or stores can be compared byte for byte with a result that went through no
 * file. The file tests run in a fixture with two temporary folders, one as plugin folder and one
 * as install folder, and select between them through the process-wide RunMode. Because RunMode,
 * NoWaveTableFiles and the folder settings are shared by the whole process, each of these tests
 * sets them before it creates a CWaveTables, and the fixture resets them afterwards.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "asm/wavetables/WaveTableEnvironment.h"
#include "asm/wavetables/WaveTableMath.h"
#include "asm/wavetables/WaveTables.h"
#include "base/Folders.h"
#include "base/RunMode.h"
#include "support/ProcessState.h"

namespace {

using namespace WaveTableMath;

// 1024 levels of 2048 samples at 4 bytes each; the double files hold the same count at 8 bytes.
constexpr std::size_t kFloatFileBytes = 8388608;
constexpr std::size_t kDoubleFileBytes = 16777216;

// Owns one fresh directory for its lifetime. The destructor deletes it recursively, so files a
// failed test leaves behind disappear too.
class TempFolder {
public:
    TempFolder() {
        // Must be a writable array, because mkdtemp replaces the X characters in place and returns
        // this same buffer.
        char pattern[] = "/tmp/tk_wavetables_XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~TempFolder() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    const std::string& Path() const { return m_path; }
    std::string File(const char* name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The result includes "." and "..", so an empty folder gives two names, while a folder that can't
// be opened gives an empty set.
std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            names.insert(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

struct FileState {
    bool exists = false;
    bool directory = false;
    // Stays -1 for a missing path, so a size comparison fails instead of matching an empty file.
    long long size = -1;
    long long mtimeNs = 0;
};

FileState StateOf(const std::string& path) {
    struct stat info {};
    FileState state;
    if (::stat(path.c_str(), &info) != 0)
        return state;
    state.exists = true;
    state.directory = S_ISDIR(info.st_mode);
    state.size = info.st_size;
    // Nanosecond resolution lets a test notice a rewrite that happens within the same second as
    // the first write.
    state.mtimeNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return state;
}

void WriteFile(const std::string& path, const void* bytes, std::size_t size) {
    // Opening truncates an existing file, and the stream closes on return, so callers can stat or
    // read the path straight away.
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// Builds the reference bytes without consulting any cache folder or CWaveTables object.
std::vector<unsigned char> Computed(BandLimitedTable which) {
    std::vector<unsigned char> table(WaveTableByteSize(which));
    ComputeWaveTable(which, table.data());
    return table;
}

// Every test points run mode, switch and folders at its own values.
class WaveTableFiles : public ::testing::Test {
protected:
    void SetUp() override {
        WaveTableEnvironment::SetInstallFolderOverride(CString(m_install.Path().c_str()));
        // The plugin path names a file inside the folder, joined with a backslash; the tests then
        // expect cache files in the folder itself.
        SetPluginPath(CString((m_plugin.Path() + "\\plugrt64.so").c_str()));
        NoWaveTableFiles = false;
        // Mode 2 makes the plugin folder the cache location. Tests that need the install folder or
        // a background worker change it before their first request.
        RunMode = 2;
    }
    // Runs before the TempFolder members are destroyed, so the process settings stop pointing at
    // the folders before these are deleted.
    void TearDown() override {
        WaveTableEnvironment::SetInstallFolderOverride(std::nullopt);
        ResetProcessState();
    }

    TempFolder m_install;
    TempFolder m_plugin;
};

TEST(WaveTables, AddressesByName) {
    const auto* sine = static_cast<const unsigned char*>(GetWaveTableAddress(CString("sine")));
    const auto* dsine = static_cast<const unsigned char*>(GetWaveTableAddress(CString("dsine")));
    EXPECT_EQ(static_cast<const void*>(sine), static_cast<const void*>(GetSineTable()));
    EXPECT_EQ(static_cast<const void*>(dsine), static_cast<const void*>(GetSineTableDouble()));
    // Cosine is the sine table entered a quarter period later: 16384 entries of 4 bytes are 65536
    // bytes, and 131072 bytes for doubles.
    EXPECT_EQ(GetWaveTableAddress(CString("cosine")), sine + 65536);
    EXPECT_EQ(GetWaveTableAddress(CString("dcosine")), dsine + 131072);
    // Lookup needs the exact name: other case, a shortened name or a trailing space gives null.
    for (const char* name : {"Sine", "saw", "", "cos", "dsine "})
        EXPECT_EQ(GetWaveTableAddress(CString(name)), nullptr) << name;
}

TEST(WaveTables, SineEntries) {
    const float* sine = GetSineTable();
    const double* dsine = GetSineTableDouble();
    EXPECT_EQ(sine[0], 0.0f);
    EXPECT_EQ(sine[16384], 1.0f);
    // One period is 65536 entries, so this is sin(2 pi). It is computed rather than copied from
    // entry 0, hence a tolerance instead of exact zero.
    EXPECT_NEAR(sine[65536], 0.0f, 1e-6f);
    EXPECT_EQ(dsine[0], 0.0);
    EXPECT_EQ(dsine[16384], 1.0);
    EXPECT_NEAR(dsine[65536], 0.0, 1e-15);
    // The last entry of the second period. The sine is taken in double precision and only then
    // narrowed to float, which an exact comparison depends on.
    EXPECT_EQ(sine[131071], static_cast<float>(std::sin(131071.0 * (2.0 * M_PI / 65536.0))));
    const double* dcosine = static_cast<const double*>(GetWaveTableAddress(CString("dcosine")));
    EXPECT_NEAR(dcosine[0], 1.0, 1e-15);
    // Entry 32768 of the cosine is entry 49152 of the sine, three quarters through the period.
    EXPECT_NEAR(dcosine[32768], -1.0, 1e-15);
}

TEST(WaveTables, ConcurrentSineRequestsShareOneTable) {
    // Each thread writes only its own slot, and the joins come before the reads, so the array
    // needs no lock.
    const float* seen[2] = {};
    std::thread first([&] { seen[0] = GetSineTable(); });
    std::thread second([&] { seen[1] = GetSineTable(); });
    first.join();
    second.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0][16384], 1.0f);
    EXPECT_NEAR(seen[1][8192], std::sqrt(0.5f), 1e-7f);
}

// T must match the element type of the chosen table, since the raw bytes are reinterpreted as T.
template <typename T>
void CheckLevels(BandLimitedTable which, bool saw) {
    const auto bytes = Computed(which);
    const T* table = reinterpret_cast<const T*>(bytes.data());
    // Levels lie one after another, so level 2, sample 904 is entry 2 * 2048 + 904 = 5000.
    auto at = [&](int level, int sample) -> const T& { return table[static_cast<std::size_t>(level) * kLevelSamples + sample]; };
    // Level 0 is silent throughout, and each higher level starts its cycle at zero.
    for (int s = 0; s < kLevelSamples; ++s)
        ASSERT_EQ(at(0, s), T(0));
    for (int level = 0; level < kLevels; ++level)
        ASSERT_EQ(at(level, 0), T(0)) << level;
    if (saw) {
        // The saw jumps at the cycle boundary: close to +1 one sample after it and close to -1 one
        // sample before it.
        EXPECT_NEAR(at(1023, 1), 1.0, 0.01);
        EXPECT_NEAR(at(1023, 2047), -1.0, 0.01);
        // Sample 512 is a quarter of the cycle; the expected value is about 0.540, so low levels
        // are not scaled up to a peak of 1.
        EXPECT_NEAR(at(1, 512), 1.0 / 1.8504, 0.01);
        return;
    }
    // A triangle has odd harmonics only, so an even level adds nothing and must repeat the odd
    // level below it bit for bit, while 1023 adds one more harmonic and must differ from 1022.
    EXPECT_EQ(std::memcmp(&at(2, 0), &at(1, 0), kLevelSamples * sizeof(T)), 0);
    EXPECT_EQ(std::memcmp(&at(1022, 0), &at(1021, 0), kLevelSamples * sizeof(T)), 0);
    EXPECT_NE(std::memcmp(&at(1023, 0), &at(1022, 0), kLevelSamples * sizeof(T)), 0);
    EXPECT_NEAR(at(1023, 512), 1.0, 1e-6);
}

TEST(WaveTables, BandLimitedLevels) {
    CheckLevels<float>(BandLimitedTable::SawFloat, true);
    CheckLevels<double>(BandLimitedTable::SawDouble, true);
    CheckLevels<float>(BandLimitedTable::TriangleFloat, false);
    CheckLevels<double>(BandLimitedTable::TriangleDouble, false);
}

TEST(WaveTables, CacheFileNames) {
    struct Case {
        BandLimitedTable which;
        const char* path;
        std::size_t bytes;
    };
    const Case cases[] = {
        {BandLimitedTable::SawFloat, "C:\\App\\tk_1024x2048_f_saw.dat", kFloatFileBytes},
        {BandLimitedTable::SawDouble, "C:\\App\\tk_1024x2048_d_saw.dat", kDoubleFileBytes},
        {BandLimitedTable::TriangleFloat, "C:\\App\\tk_1024x2048_f_tri.dat", kFloatFileBytes},
        {BandLimitedTable::TriangleDouble, "C:\\App\\tk_1024x2048_d_tri.dat", kDoubleFileBytes},
    };
    for (const auto& c : cases) {
        // The name carries the dimensions, f or d for the element type, and the shape, so the four
        // tables can share a folder.
        EXPECT_STREQ(WaveTableCachePath(CString("C:\\App"), c.which).GetString(), c.path);
        EXPECT_EQ(WaveTableByteSize(c.which), c.bytes);
    }
}

TEST_F(WaveTableFiles, DamagedCacheFilesAreReplaced) {
    const auto expected = Computed(BandLimitedTable::SawFloat);
    const std::string file = m_plugin.File("tk_1024x2048_f_saw.dat");
    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain function pointer, so each case carries
        // its own way of damaging the path.
        void (*make)(const std::string& path);
        bool rewritten;
    };
    // The cases fail for different reasons: wrong size (4000 bytes), right size but not finite,
    // right size but out of range, and a path that is no regular file.
    const Case cases[] = {
        {"truncated", [](const std::string& p) { std::vector<float> v(1000, 0.5f); WriteFile(p, v.data(), v.size() * 4); },
         true},
        {"NaNs",
         [](const std::string& p) {
             std::vector<float> v(kFloatFileBytes / 4, std::numeric_limits<float>::quiet_NaN());
             WriteFile(p, v.data(), kFloatFileBytes);
         },
         true},
        {"too large values",
         [](const std::string& p) {
             std::vector<float> v(kFloatFileBytes / 4, 2.0f);
             WriteFile(p, v.data(), kFloatFileBytes);
         },
         true},
        {"folder", [](const std::string& p) { ::mkdir(p.c_str(), 0755); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(file);
        {
            CWaveTables tables;
            const float* table = tables.GetSawTable(true, false);
            EXPECT_EQ(std::memcmp(table, expected.data(), expected.size()), 0);
        }
        const FileState state = StateOf(file);
        if (c.rewritten) {
            EXPECT_EQ(state.size, static_cast<long long>(kFloatFileBytes));
            std::vector<unsigned char> stored(kFloatFileBytes);
            ASSERT_TRUE(ReadWaveTableCache(file, BandLimitedTable::SawFloat, stored.data()));
            EXPECT_EQ(stored, expected);
            ::unlink(file.c_str());
        } else {
            // A directory at the cache path can't be replaced by a file. The caller still gets the
            // computed table, and the directory stays.
            EXPECT_TRUE(state.directory);
            ::rmdir(file.c_str());
        }
        // Also proves that no temporary file remains, and that the next case starts from an empty
        // folder.
        EXPECT_EQ(Listing(m_plugin.Path()), (std::set<std::string>{".", ".."}));
    }
}

TEST_F(WaveTableFiles, ValidCacheFileIsReadNotComputed) {
    // A plausible table that differs from the computed one shows it was read.
    std::vector<double> stored(kDoubleFileBytes / 8, 0.25);
    const std::string file = m_plugin.File("tk_1024x2048_d_tri.dat");
    WriteFile(file, stored.data(), kDoubleFileBytes);
    const FileState before = StateOf(file);
    CWaveTables tables;
    const double* table = tables.GetTriangleTableDouble(true, false);
    EXPECT_EQ(table[5000], 0.25);
    // An unchanged timestamp shows that an accepted file is not written back.
    EXPECT_EQ(StateOf(file).mtimeNs, before.mtimeNs);
    ::unlink(file.c_str());
    // With the file gone, the same pointer must come from memory, and the repeated request must
    // not create the file again.
    EXPECT_EQ(tables.GetTriangleTableDouble(true, false), table);
    EXPECT_FALSE(StateOf(file).exists);
}

TEST_F(WaveTableFiles, MissingFileIsWrittenToTheRunModesFolder) {
    struct Case {
        int runMode;
        bool inPluginFolder;
    };
    const Case cases[] = {{1, true}, {2, true}, {3, false}, {4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runMode);
        RunMode = c.runMode;
        // Modes 1 and 2 go with the first flag, 3 and 4 with the second. Either way the file is
        // complete when the call returns, because its size is checked while the object still
        // lives.
        const bool useLibrary = c.runMode == 1 || c.runMode == 2;
        const bool buildNow = c.runMode == 3 || c.runMode == 4;
        CWaveTables tables;
        tables.GetSawTable(useLibrary, buildNow);
        const TempFolder& folder = c.inPluginFolder ? m_plugin : m_install;
        const TempFolder& other = c.inPluginFolder ? m_install : m_plugin;
        const std::string file = folder.File("tk_1024x2048_f_saw.dat");
        EXPECT_EQ(StateOf(file).size, static_cast<long long>(kFloatFileBytes));
        // Two names are just "." and "..", so nothing went to the other folder.
        EXPECT_EQ(Listing(other.Path()).size(), 2u);
        ::unlink(file.c_str());
    }
}

TEST_F(WaveTableFiles, NoWaveTableFilesTouchesNoFile) {
    NoWaveTableFiles = true;
    // 400 bytes of out-of-range values: a file that would be replaced if caching were on.
    std::vector<float> garbage(100, 7.f);
    const std::string file = m_plugin.File("tk_1024x2048_f_tri.dat");
    WriteFile(file, garbage.data(), garbage.size() * 4);
    const FileState before = StateOf(file);
    const auto listing = Listing(m_plugin.Path());
    {
        CWaveTables tables;
        const float* table = tables.GetTriangleTable(true, false);
        const auto expected = Computed(BandLimitedTable::TriangleFloat);
        EXPECT_EQ(std::memcmp(table, expected.data(), expected.size()), 0);
        // This table has no file yet, so the listing below would reveal one being created.
        tables.GetSawTableDouble(true, false);
    }
    EXPECT_EQ(Listing(m_plugin.Path()), listing);
    EXPECT_EQ(StateOf(file).mtimeNs, before.mtimeNs);
    EXPECT_EQ(StateOf(file).size, before.size);
}

TEST_F(WaveTableFiles, ConcurrentFirstRequestsBuildOnce) {
    CWaveTables tables;
    const double* seen[2] = {};
    std::thread first([&] { seen[0] = tables.GetTriangleTableDouble(true, false); });
    std::thread second([&] { seen[1] = tables.GetTriangleTableDouble(true, false); });
    first.join();
    second.join();
    // Both callers must get the same finished table, and the listing must hold one file with no
    // leftovers from a second build.
    ASSERT_EQ(seen[0], seen[1]);
    const auto expected = Computed(BandLimitedTable::TriangleDouble);
    EXPECT_EQ(std::memcmp(seen[0], expected.data(), expected.size()), 0);
    EXPECT_EQ(Listing(m_plugin.Path()), (std::set<std::string>{".", "..", "tk_1024x2048_d_tri.dat"}));
}

TEST_F(WaveTableFiles, WorkerIsJoinedOnDestruction) {
    // In mode 0 with both flags false, the table is filled by a worker thread and cached in the
    // install folder.
    RunMode = 0;
    const std::string file = m_install.File("tk_1024x2048_d_saw.dat");
    {
        CWaveTables tables;
        EXPECT_NE(tables.GetSawTableDouble(false, false), nullptr);
    }
    const FileState state = StateOf(file);
    // Destruction may come before the worker has saved anything, so a missing file is accepted. A
    // file that does exist must be complete and readable.
    if (state.exists) {
        std::vector<unsigned char> stored(kDoubleFileBytes);
        EXPECT_TRUE(ReadWaveTableCache(file, BandLimitedTable::SawDouble, stored.data()));
    }
    for (const auto& name : Listing(m_install.Path()))
        EXPECT_TRUE(name == "." || name == ".." || name == "tk_1024x2048_d_saw.dat") << name;
}

TEST_F(WaveTableFiles, WorkerFillsTheTableInTheBackground) {
    RunMode = 0;
    CWaveTables tables;
    const float* table = tables.GetTriangleTable(false, false);
    // The pointer is handed out before the table is filled and must stay the same, since callers
    // may already hold it.
    EXPECT_EQ(tables.GetTriangleTable(false, false), table);
    // Only after this wait may the plain memcmp read the table, as the worker could still be
    // writing before it.
    tables.WaitForWorkers();
    const auto expected = Computed(BandLimitedTable::TriangleFloat);
    EXPECT_EQ(std::memcmp(table, expected.data(), expected.size()), 0);
    EXPECT_EQ(StateOf(m_install.File("tk_1024x2048_f_tri.dat")).size, static_cast<long long>(kFloatFileBytes));
}

// A damaged cache file never reaches the table: the caller's table keeps
// what it held, and a worker's live table shows only zeros or the computed
// values while the file is read, rejected and replaced.
struct DamagedFile {
    const char* what;
    std::size_t bytes;
    std::size_t damagedAt;  // entry replaced by `damage`, or past the end for none
    float damage;
};

// The positions cover entry 2097151, entry 0 and entry 1048576. The two size cases set damagedAt
// beyond the end, so their values are all plausible and only the length is wrong.
const DamagedFile kDamagedFiles[] = {
    {"NaN in the last entry", kFloatFileBytes, kFloatFileBytes / 4 - 1, std::numeric_limits<float>::quiet_NaN()},
    {"infinity in the first entry", kFloatFileBytes, 0, std::numeric_limits<float>::infinity()},
    {"too large in the middle", kFloatFileBytes, kFloatFileBytes / 8, 1.0e6f},
    {"four bytes short", kFloatFileBytes - 4, kFloatFileBytes, 0.0f},
    {"four bytes long", kFloatFileBytes + 4, kFloatFileBytes, 0.0f},
};

// Plausible values everywhere but the damage, so the whole file is read first.
void WriteDamaged(const std::string& path, const DamagedFile& file) {
    std::vector<float> values(file.bytes / 4, 0.75f);
    if (file.damagedAt < values.size())
        values[file.damagedAt] = file.damage;
    WriteFile(path, values.data(), file.bytes);
}

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class WaveTableCacheMends : public WaveTableFiles {};

TEST_F(WaveTableCacheMends, RejectedFileLeavesTheTableUntouched) {
    const std::string file = m_plugin.File("tk_1024x2048_f_saw.dat");
    const auto held = Computed(BandLimitedTable::SawFloat);
    for (const DamagedFile& damaged : kDamagedFiles) {
        SCOPED_TRACE(damaged.what);
        WriteDamaged(file, damaged);
        // A fresh copy for each case. The files are mostly 0.75, so a reader that copied values
        // before finding the damage in the last entry would leave visible traces.
        std::vector<unsigned char> table = held;
        EXPECT_FALSE(ReadWaveTableCache(file, BandLimitedTable::SawFloat, table.data()));
        EXPECT_TRUE(table == held);
    }
}

TEST_F(WaveTableCacheMends, WorkerTableNeverShowsTheFile) {
    RunMode = 0;
    const std::string file = m_install.File("tk_1024x2048_f_tri.dat");
    const auto expected = Computed(BandLimitedTable::TriangleFloat);
    const auto* computed = reinterpret_cast<const float*>(expected.data());
    for (const DamagedFile& damaged : kDamagedFiles) {
        SCOPED_TRACE(damaged.what);
        WriteDamaged(file, damaged);
        CWaveTables tables;
        std::atomic<bool> done{false};
        std::atomic<long> foreign{0};
        // Volatile forces a real memory read on each access, so the loop sees the table change
        // while the worker fills it.
        const volatile float* table = tables.GetTriangleTable(false, false);
        // Samples of every level, the last ones (computed last) included.
        std::thread reader([&] {
            while (!done.load()) {
                // The step of 4099 is two levels plus three samples: level 0 sample 5, level 2
                // sample 8, and so on up to level 1022 sample 1538, or 512 reads per pass.
                for (std::size_t i = 5; i < kFloatFileBytes / 4; i += 4099) {
                    const float value = table[i];
                    // Zero means not filled yet. Anything else must already be the final value; a
                    // 0.75 from the file would be counted here.
                    if (value != 0.0f && value != computed[i])
                        foreign.fetch_add(1);
                }
            }
        });
        tables.WaitForWorkers();
        // Set only after the worker has finished, so the reader keeps sampling until then; it must
        // be joined before the table's owner goes out of scope.
        done = true;
        reader.join();
        EXPECT_EQ(foreign.load(), 0);
        EXPECT_EQ(std::memcmp(const_cast<const float*>(table), expected.data(), expected.size()), 0);
        ::unlink(file.c_str());
    }
}

}  // namespace
