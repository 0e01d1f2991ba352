#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/mfc/String.h"

enum class BandLimitedTable { SawFloat,
                              SawDouble,
                              TriangleFloat,
                              TriangleDouble };

// Owner of the band-limited tables and of the workers that fill them in the
// authoring application. Its destructor stops and joins every worker, so the
// library can be unloaded with no thread of ours still running.
class CWaveTables {
public:
    CWaveTables() = default;
    ~CWaveTables();
    CWaveTables(const CWaveTables&) = delete;
    CWaveTables& operator=(const CWaveTables&) = delete;

    // The table's buffer, allocated zero-filled on the first call and then
    // filled from its cache file or computed: on this thread when either
    // flag is set, else on a worker (readers see zeros until it ends). The
    // table is written once, from a validated file or a finished computation.
    void* GetTable(BandLimitedTable which, bool useLibraryFolder, bool buildNow);

    float* GetSawTable(bool useLibraryFolder, bool buildNow);
    double* GetSawTableDouble(bool useLibraryFolder, bool buildNow);
    float* GetTriangleTable(bool useLibraryFolder, bool buildNow);
    double* GetTriangleTableDouble(bool useLibraryFolder, bool buildNow);

    // Waits until no worker is running (tests and the cache tool).
    void WaitForWorkers();

private:
    struct Table {
        std::mutex mutex;
        std::unique_ptr<unsigned char[]> data;
        std::thread worker;
    };

    void Build(BandLimitedTable which, void* data, const CString& path);

    Table m_tables[4];
    std::atomic<bool> m_stop{false};
};

// The process-wide tables behind GetWaveTableAddress.
CWaveTables& GetWaveTables();

// Sine tables, two periods each, computed completely on the first call.
const float* GetSineTable();
const double* GetSineTableDouble();

float* GetSawTable(bool useLibraryFolder, bool buildNow);
double* GetSawTableDouble(bool useLibraryFolder, bool buildNow);
float* GetTriangleTable(bool useLibraryFolder, bool buildNow);
double* GetTriangleTableDouble(bool useLibraryFolder, bool buildNow);

// Address of a table by its external name ("sine", "dsine", "cosine",
// "dcosine", "sawtooth", "dsawtooth", "triangle", "dtriangle"), building it
// when needed with the flags of the run mode; null for any other name.
void* GetWaveTableAddress(const CString& name);

// Cache files: folder + "\tk_1024x2048_{f,d}_{saw,tri}.dat".
std::size_t WaveTableByteSize(BandLimitedTable which);
CString WaveTableCachePath(const CString& folder, BandLimitedTable which);

// Reads a cache file into table; false, with the table untouched, unless the
// file has exactly the table's size and every value is plausible.
bool ReadWaveTableCache(const std::string& nativePath, BandLimitedTable which, void* table);

// Writes a cache file through WriteUserFile, so that no reader ever sees a
// partial file; on failure "PATH: reason" goes to *error when given.
bool WriteWaveTableCache(const std::string& nativePath, BandLimitedTable which, const void* table,
                         std::string* error = nullptr);

// Computes one band-limited table (the sine table of its precision first).
bool ComputeWaveTable(BandLimitedTable which, void* table, const std::atomic<bool>* stop = nullptr);
