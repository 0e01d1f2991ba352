// What the own-data record tests share: reading the records that the scripts
// under tests/data write, and the cause of a load the archive refuses.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "platform/mfc/Exceptions.h"
#include "tests/components/bench/ComponentBench.h"

// The bytes of tests/data/<folder>/<name>; a file that cannot be read fails
// the test and reads as empty.
inline std::vector<uint8_t> ReadRecordFixture(const std::string& folder, const std::string& name) {
    const char* source = std::getenv("TESSARK_SOURCE_DIR");
    const std::filesystem::path path = std::filesystem::path(source ? source : ".") / "tests/data" / folder / name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The cause of the CArchiveException that loading the record throws, -1 when
// it loads.
inline int LoadFailureCause(ComponentBench& bench, int primitiveId, std::span<const uint8_t> record, short version) {
    try {
        bench.LoadData(primitiveId, record, version);
    } catch (const CArchiveException& error) {
        return error.m_cause;
    }
    return -1;
}

// A record that must not load: bad_<name>.rec, loaded as primitive `id` at
// `version`, ends with a CArchiveException of `cause`.
struct RefusedRecord {
    std::string name;
    int id;
    short version;
    int cause;
};

inline void ExpectRefusedRecords(ComponentBench& bench, const std::string& folder,
                                 std::initializer_list<RefusedRecord> records) {
    for (const RefusedRecord& record : records) {
        SCOPED_TRACE(record.name);
        const std::vector<uint8_t> bytes = ReadRecordFixture(folder, "bad_" + record.name + ".rec");
        EXPECT_EQ(LoadFailureCause(bench, record.id, bytes, record.version), record.cause);
    }
}
