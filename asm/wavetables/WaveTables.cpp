/*
 * Hands out the shared wave tables by name or by kind. The sine tables are computed in full under
 * a once flag; a band-limited table is allocated zeroed under its own mutex and then filled by
 * Build, which tries the cache file first and otherwise computes aside, copies the result over and
 * writes the file. Callers keep plain pointers, so a table's buffer stays in place until its owner
 * is destroyed. The owner's stop flag reaches running computations, which poll it between levels.
 */
#include "asm/wavetables/WaveTables.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "asm/wavetables/WaveTableMath.h"
#include "asm/wavetables/WaveTableEnvironment.h"
#include "base/FileUtilities.h"
#include "base/RunMode.h"
#include "platform/win/FileSystem.h"
#include "platform/win/UserFile.h"

namespace {

using namespace WaveTableMath;

// The enumerator's value is the slot in m_tables, so the enum and the array's size of four must
// change together.
int Index(BandLimitedTable which) {
    return static_cast<int>(which);
}

bool IsDouble(BandLimitedTable which) {
    return which == BandLimitedTable::SawDouble || which == BandLimitedTable::TriangleDouble;
}

bool IsSaw(BandLimitedTable which) {
    return which == BandLimitedTable::SawFloat || which == BandLimitedTable::SawDouble;
}

std::size_t ElementCount() {
    return kBandLimitedEntries;
}

bool IsPlausible(BandLimitedTable which, const unsigned char* bytes) {
    return IsDouble(which) ? IsPlausibleTable(reinterpret_cast<const double*>(bytes), ElementCount())
                           : IsPlausibleTable(reinterpret_cast<const float*>(bytes), ElementCount());
}

bool ReadAll(int fd, unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        // read may deliver less than asked, hence the loop. Zero means the file ended early, for
        // example because it was shortened after its size was checked, and counts as failure.
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

std::size_t WaveTableByteSize(BandLimitedTable which) {
    // 1024 * 2048 entries make 8388608 bytes for float and 16777216 for double.
    return ElementCount() * (IsDouble(which) ? sizeof(double) : sizeof(float));
}

CString WaveTableCachePath(const CString& folder, BandLimitedTable which) {
    CString path = folder;
    path += "\\tk_";
    path += CString(std::to_string(kLevels).c_str());
    path += "x";
    path += CString(std::to_string(kLevelSamples).c_str());
    path += IsDouble(which) ? "_d" : "_f";
    path += IsSaw(which) ? "_saw.dat" : "_tri.dat";
    return path;
}

bool ReadWaveTableCache(const std::string& nativePath, BandLimitedTable which, void* table) {
    const int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const std::size_t size = WaveTableByteSize(which);
    struct stat info {};
    // The exact size match tells a float file from a double one and rejects truncated files before
    // any memory is allocated for them.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) == size;
    // Readers may already hold the table: the file's bytes reach it only once
    // they are known to be a plausible table.
    std::unique_ptr<unsigned char[]> bytes;
    if (ok) {
        bytes.reset(new unsigned char[size]);
        ok = ReadAll(fd, bytes.get(), size);
    }
    ::close(fd);
    // The test of ok must come first: when it is false, bytes may still be null.
    if (!ok || !IsPlausible(which, bytes.get()))
        return false;
    std::memcpy(table, bytes.get(), size);
    return true;
}

bool WriteWaveTableCache(const std::string& nativePath, BandLimitedTable which, const void* table, std::string* error) {
    try {
        WriteUserFile(nativePath, table, WaveTableByteSize(which), 0644);
    } catch (const UserFileError& failure) {
        // Only UserFileError becomes a false result; other exceptions pass through to the caller.
        if (error != nullptr)
            *error = failure.what();
        return false;
    }
    return true;
}

bool ComputeWaveTable(BandLimitedTable which, void* table, const std::atomic<bool>* stop) {
    switch (which) {
        case BandLimitedTable::SawFloat:
            // Fetching the sine table here computes it if needed, so a first call can take longer
            // than the levels alone, and the stop flag is not polled during that part.
            return ComputeSaw(static_cast<float*>(table), GetSineTable(), stop);
        case BandLimitedTable::SawDouble:
            return ComputeSaw(static_cast<double*>(table), GetSineTableDouble(), stop);
        case BandLimitedTable::TriangleFloat:
            return ComputeTriangle(static_cast<float*>(table), GetSineTable(), stop);
        case BandLimitedTable::TriangleDouble:
            return ComputeTriangle(static_cast<double*>(table), GetSineTableDouble(), stop);
    }
    return false;
}

CWaveTables::~CWaveTables() {
    // The flag must be set before joining, so that a computing worker gives up at its next level
    // instead of finishing the whole table.
    m_stop.store(true);
    WaitForWorkers();
}

void CWaveTables::WaitForWorkers() {
    for (auto& table : m_tables) {
        std::thread worker;
        {
            // The thread is moved out under the lock and joined outside it, so a long join does
            // not block GetTable. A second waiter finds an empty thread here and does not wait for
            // the first one's join.
            std::lock_guard lock(table.mutex);
            worker = std::move(table.worker);
        }
        if (worker.joinable())
            worker.join();
    }
}

// Runs on the caller's thread or on a worker and does not take the table's mutex: the caller may
// already hold it. The path is settled beforehand, so a later change of folder does not affect a
// build under way.
void CWaveTables::Build(BandLimitedTable which, void* data, const CString& path) {
    const bool useFiles = !NoWaveTableFiles.load();
    const std::string nativePath = ToNativePath(path);
    if (useFiles && PathExists(path)) {
        // A file that is unreadable, the wrong size or implausible is
        // replaced by a computed table and a rewritten file.
        if (ReadWaveTableCache(nativePath, which, data))
            return;
    }
    // Computed aside and published whole, so that readers see zeros or the
    // finished table, never part of one (a stopped worker publishes nothing).
    const std::size_t size = WaveTableByteSize(which);
    std::unique_ptr<unsigned char[]> computed(new unsigned char[size]());
    if (!ComputeWaveTable(which, computed.get(), &m_stop))
        return;
    std::memcpy(data, computed.get(), size);
    // The result is ignored because the table is already in place; without a file, a later process
    // simply computes it again.
    if (useFiles)
        WriteWaveTableCache(nativePath, which, computed.get());
}

void* CWaveTables::GetTable(BandLimitedTable which, bool useLibraryFolder, bool buildNow) {
    Table& table = m_tables[Index(which)];
    // Held across a build on this thread, so other callers of the same table wait for the finished
    // data. With a worker it is released at once, and they get the buffer while it may still be
    // zeros.
    std::lock_guard lock(table.mutex);
    // Once the buffer exists the flags have no effect: a caller with buildNow set does not wait
    // for a worker started earlier.
    if (table.data)
        return table.data.get();
    table.data.reset(new unsigned char[WaveTableByteSize(which)]());
    void* data = table.data.get();
    const CString path = WaveTableCachePath(WaveTableEnvironment::CacheFolder(useLibraryFolder), which);
    if (useLibraryFolder || buildNow)
        Build(which, data, path);
    else
        table.worker = std::thread([this, which, data, path] { Build(which, data, path); });
    return data;
}

float* CWaveTables::GetSawTable(bool useLibraryFolder, bool buildNow) {
    return static_cast<float*>(GetTable(BandLimitedTable::SawFloat, useLibraryFolder, buildNow));
}

double* CWaveTables::GetSawTableDouble(bool useLibraryFolder, bool buildNow) {
    return static_cast<double*>(GetTable(BandLimitedTable::SawDouble, useLibraryFolder, buildNow));
}

float* CWaveTables::GetTriangleTable(bool useLibraryFolder, bool buildNow) {
    return static_cast<float*>(GetTable(BandLimitedTable::TriangleFloat, useLibraryFolder, buildNow));
}

double* CWaveTables::GetTriangleTableDouble(bool useLibraryFolder, bool buildNow) {
    return static_cast<double*>(GetTable(BandLimitedTable::TriangleDouble, useLibraryFolder, buildNow));
}

CWaveTables& GetWaveTables() {
    // Workers read the sine tables until they are joined: the sine tables
    // must be made first so that they are destroyed after these.
    GetSineTable();
    GetSineTableDouble();
    static CWaveTables tables;
    return tables;
}

const float* GetSineTable() {
    static std::once_flag once;
    static std::unique_ptr<float[]> table;
    // Threads that arrive during the first call block until the table is complete, so no caller
    // sees a partly filled sine.
    std::call_once(once, [] {
        table.reset(new float[kSineEntries]());
        ComputeSine(table.get());
    });
    return table.get();
}

const double* GetSineTableDouble() {
    static std::once_flag once;
    static std::unique_ptr<double[]> table;
    std::call_once(once, [] {
        table.reset(new double[kSineEntries]());
        ComputeSine(table.get());
    });
    return table.get();
}

float* GetSawTable(bool useLibraryFolder, bool buildNow) {
    return GetWaveTables().GetSawTable(useLibraryFolder, buildNow);
}

double* GetSawTableDouble(bool useLibraryFolder, bool buildNow) {
    return GetWaveTables().GetSawTableDouble(useLibraryFolder, buildNow);
}

float* GetTriangleTable(bool useLibraryFolder, bool buildNow) {
    return GetWaveTables().GetTriangleTable(useLibraryFolder, buildNow);
}

double* GetTriangleTableDouble(bool useLibraryFolder, bool buildNow) {
    return GetWaveTables().GetTriangleTableDouble(useLibraryFolder, buildNow);
}

void* GetWaveTableAddress(const CString& name) {
    const int runMode = RunMode.load();
    // Modes 1 and 2 build from the plug-in's folder on this thread, 3 and 4 from the installation
    // folder on this thread, and other modes leave the work to a worker.
    const bool useLibraryFolder = runMode == 1 || runMode == 2;
    const bool buildNow = runMode == 3 || runMode == 4;
    // The sine tables are handed out read-only in spirit; generated code
    // only reads them.
    if (name == "sine")
        return const_cast<float*>(GetSineTable());
    if (name == "dsine")
        return const_cast<double*>(GetSineTableDouble());
    // A sine read a quarter period ahead is a cosine. Starting at entry 16384 of 131072 leaves
    // 114688 entries, one full period and three quarters of another.
    if (name == "cosine")
        return const_cast<float*>(GetSineTable() + kCosineStart);
    if (name == "dcosine")
        return const_cast<double*>(GetSineTableDouble() + kCosineStart);
    if (name == "sawtooth")
        return GetSawTable(useLibraryFolder, buildNow);
    if (name == "dsawtooth")
        return GetSawTableDouble(useLibraryFolder, buildNow);
    if (name == "triangle")
        return GetTriangleTable(useLibraryFolder, buildNow);
    if (name == "dtriangle")
        return GetTriangleTableDouble(useLibraryFolder, buildNow);
    return nullptr;
}
