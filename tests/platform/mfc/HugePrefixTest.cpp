// Runs with the allocator limited to 64 MiB and failing hard: a reader that
// allocated what a length prefix announces would abort here.
#include "ArchiveTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(ArchiveHugePrefix, TwoToTheFortyCharactersInTwentyBytesIsEndOfFile) {
    const char* cases[] = {
        "ff ffff ffffffff 0000000000010000 6162636465",
        "ff feff ff ffff ffffffff 0000000000010000 6162",
        "ff ffff 00000004 6162636465666768696a6b6c6d",
    };
    for (const char* c : cases) {
        Bytes bytes = Hex(c);
        ASSERT_LE(bytes.size(), 20u);
        int cause = -1;
        try {
            Loaded(bytes, [](CArchive& archive) {
                CString text;
                ArchiveReadString(archive, text);
            });
        } catch (const CArchiveException& error) {
            cause = error.m_cause;
        }
        EXPECT_EQ(cause, CArchiveException::endOfFile) << c;
    }
}

}  // namespace
