// Dropped URI lists: local file URIs become paths; everything else is skipped
// and counted, within the list's bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/UriList.h"

namespace {

TEST(UriList, LocalFilesArriveAndTheRestIsSkipped) {
    using namespace std::string_literals;
    const struct {
        // A std::string, because one row holds a raw zero byte, at which a plain C string would
        // end.
        std::string text;
        std::vector<std::string> paths;
        size_t notFile, remoteHost, badEscape, zeroByte;
    } cases[] = {
        {"file:///home/a/b.wav\r\nfile:///tmp/c%20d.aif\r\n", {"/home/a/b.wav", "/tmp/c d.aif"}, 0, 0, 0, 0},
        {"# comment\nFILE://localhost/x\nfile:/y\n", {"/x", "/y"}, 0, 0, 0, 0},
        {"http://example.org/a.wav\nfile://other/a.wav\nfile:///ok", {"/ok"}, 1, 1, 0, 0},
        {"file:///a%2\nfile:///b%zz\nfile:///c%", {}, 0, 0, 3, 0},
        {"file:///a%00b\nfile:///c\0d\nfile:///e"s, {"/e"}, 0, 0, 0, 2},
        {"file://\nfile:relative\nfile:///q?x=1#f", {"/q"}, 2, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const UriListParse parse = ParseUriList(c.text);
        EXPECT_EQ(parse.paths, c.paths);
        EXPECT_EQ(parse.notFile, c.notFile);
        EXPECT_EQ(parse.remoteHost, c.remoteHost);
        EXPECT_EQ(parse.badEscape, c.badEscape);
        EXPECT_EQ(parse.zeroByte, c.zeroByte);
        EXPECT_FALSE(parse.truncated);
    }
}

TEST(UriList, TheBoundsCutTheListAndSaySo) {
    std::string many;
    for (size_t i = 0; i < kMaxUriListEntries + 5; ++i)
        many += "file:///f\n";
    UriListParse parse = ParseUriList(many);
    EXPECT_EQ(parse.paths.size(), kMaxUriListEntries);
    EXPECT_TRUE(parse.truncated);

    // The first line takes 14 bytes of the bound, so the cut falls inside the run of x, 14 bytes
    // before its end.
    std::string big = "file:///first\n" + std::string(kMaxUriListBytes, 'x');
    parse = ParseUriList(big);
    EXPECT_EQ(parse.paths, std::vector<std::string>{"/first"}) << "the cut line is not an entry";
    EXPECT_TRUE(parse.truncated);
}

}  // namespace
