// Paths and argument texts taken apart with the Windows rules, checked by
// cases and against Python's ntpath over generated paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "base/ParsePath.h"
#include "tests/support/ShellCommand.h"

namespace {

// The second constructor argument says the text names a folder, so its last piece joins the folder
// part. "C:\My.Dir" passed as a folder gives "\My.Dir\" with no name or extension, although it
// holds a dot. Without that flag the extension starts after the last dot, as in "a.b.c", which
// splits into "a.b" and "c". A bare "kick.wav" has no folder part and does not count as relative.
TEST(ParsePath, SplitsDriveFolderNameAndExtension) {
    struct Case {
        const char* path;
        bool isFolder;
        const char* drive;
        const char* folder;
        const char* name;
        const char* extension;
        const char* fileName;
        bool relative;
        const char* rebuilt;
    };
    const Case cases[] = {
        {"C:\\Music\\song.wav", false, "C:", "\\Music\\", "song", "wav", "song.wav", false, "C:\\Music\\song.wav"},
        {"samples/kick.wav", false, "", "samples\\", "kick", "wav", "kick.wav", true, "samples\\kick.wav"},
        {"kick.wav", false, "", "", "kick", "wav", "kick.wav", false, "kick.wav"},
        {"C:\\My.Dir", true, "C:", "\\My.Dir\\", "", "", "", false, "C:\\My.Dir\\"},
        {"a.b.c", false, "", "", "a.b", "c", "a.b.c", false, "a.b.c"},
        {"\"C:\\a b\\c.txt\"", false, "C:", "\\a b\\", "c", "txt", "c.txt", false, "C:\\a b\\c.txt"},
        {"\\\\server\\share\\x.txt", false, "", "\\\\server\\share\\", "x", "txt", "x.txt", false,
         "\\\\server\\share\\x.txt"},
        // A name of leading dots keeps them: the file name is not lost.
        {"C:\\home\\.profile", false, "C:", "\\home\\", ".profile", "", ".profile", false, "C:\\home\\.profile"},
        {"sub", true, "", "sub\\", "", "", "", true, "sub\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const CParsePath path(c.path, c.isFolder);
        EXPECT_EQ(path.GetDrive(), c.drive);
        // Index -1 asks for the whole folder part with its separators, while indexes from 0 ask
        // for single folder names.
        EXPECT_EQ(path.GetFolderPart(-1), c.folder);
        EXPECT_EQ(path.GetName(), c.name);
        EXPECT_EQ(path.GetExtension(), c.extension);
        EXPECT_EQ(path.GetFileName(), c.fileName);
        EXPECT_EQ(path.IsRelative(), c.relative);
        EXPECT_EQ(path.GetPath(), c.rebuilt);
        // With these arguments the text comes back as it was given, quotes and forward slashes
        // included, unlike the rebuilt path above.
        EXPECT_EQ(path.GetPath(false, true), c.path);
    }
}

TEST(ParsePath, MakesRelativePathsAbsolute) {
    struct Case {
        const char* path;
        const char* base;
        const char* absolute;
    };
    // Steps above the root are dropped: four ".." from "C:\Proj" still end at "C:\a.txt". The
    // result is empty when there is nothing to resolve: a bare file name, a path that is already
    // absolute, or an empty base.
    const Case cases[] = {
        {"samples/kick.wav", "C:\\Proj", "C:\\Proj\\samples\\kick.wav"},
        {"..\\a.txt", "C:\\Proj\\Sub\\", "C:\\Proj\\a.txt"},
        {"..\\..\\..\\..\\a.txt", "C:\\Proj", "C:\\a.txt"},
        {".\\x\\.\\y.txt", "\\root", "\\root\\x\\y.txt"},
        {"kick.wav", "C:\\Proj", ""},
        {"C:\\abs\\kick.wav", "C:\\Proj", ""},
        {"samples\\kick.wav", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CParsePath(c.path).MakeAbsolute(c.base), c.absolute);
    }
}

TEST(ParsePath, ListsFolderNamesFromTheRightStart) {
    struct Case {
        const char* path;
        std::vector<const char*> parts;
    };
    const Case cases[] = {
        {"a\\b\\c.txt", {"a", "b"}},
        {"C:\\x\\y\\", {"x", "y"}},
        {"\\\\server\\share\\f", {"server", "share"}},
        {"f.txt", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const CParsePath path(c.path);
        for (size_t i = 0; i < c.parts.size(); ++i)
            EXPECT_EQ(path.GetFolderPart(static_cast<int>(i)), c.parts[i]);
        // One index past the last name gives an empty text instead of failing. For "f.txt" this is
        // index 0, the only check made on that row.
        EXPECT_EQ(path.GetFolderPart(static_cast<int>(c.parts.size())), "");
    }
}

TEST(ParsePath, TakesArgumentsApart) {
    // The third constructor argument has the text after the path split into arguments. The quotes
    // keep "my file.txt" together as one value.
    const CParsePath path("C:\\bin\\tool.exe /in \"my file.txt\" -v 2 -q", false, true);
    EXPECT_EQ(path.GetPath(), "C:\\bin\\tool.exe");
    ASSERT_EQ(path.GetArgumentCount(), 3);
    struct Expected {
        const char* name;
        const char* value;
    };
    // Both '/' and '-' start a switch, and neither is part of the name. A switch with nothing
    // after it, like -q, has an empty value.
    const Expected expected[] = {{"in", "my file.txt"}, {"v", "2"}, {"q", ""}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(path.GetArgument(i, true), expected[i].name);
        EXPECT_EQ(path.GetArgument(i, false), expected[i].value);
    }
    EXPECT_EQ(path.GetArgument(-1), "/in \"my file.txt\" -v 2 -q");
    EXPECT_EQ(path.GetPath(true), "C:\\bin\\tool.exe/in \"my file.txt\" -v 2 -q");
    EXPECT_EQ(path.GetArgument(3, true), "");

    CParsePath::CArgument argument;
    argument.m_switch = '-';
    argument.m_name = "out";
    argument.m_value = "a b";
    // The text starts with a space, and the value is quoted here because it contains one. Without
    // a name the switch character is left out too, although m_switch still holds '-'.
    EXPECT_EQ(argument.ToText(), " -out \"a b\"");
    argument.m_name.Empty();
    argument.m_value = "v";
    EXPECT_EQ(argument.ToText(), " v");
}

// The path is 2 + 100 * 7 + 9 = 711 characters long, well past the 260 of MAX_PATH, so a fixed
// buffer of that size would cut it.
TEST(ParsePath, LongPathsAreWhole) {
    std::string long_path = "C:";
    for (int i = 0; i < 100; ++i)
        long_path += "\\folder";
    long_path += "\\name.ext";
    const CParsePath path(long_path.c_str());
    EXPECT_EQ(path.GetPath(), long_path.c_str());
    EXPECT_EQ(path.GetExtension(), "ext");
}

TEST(ParsePath, EmptyTextKeepsTheEarlierParse) {
    CParsePath path("C:\\a\\b.txt");
    path.SetPath("");
    EXPECT_EQ(path.GetPath(), "C:\\a\\b.txt");
    EXPECT_FALSE(path.IsRelative());
}

// Removes trailing backslashes but keeps the one that makes a root: "C:\a\" becomes "C:\a", while
// "C:\" and "\" stay. The length test comes first because the last condition reads the character
// before the separator.
CString WithoutTrailingSeparator(CString text) {
    while (text.GetLength() > 1 && text[text.GetLength() - 1] == '\\' && text[text.GetLength() - 2] != ':')
        text.Truncate(text.GetLength() - 1);
    return text;
}

TEST(ParsePath, AgreesWithNtpathOnGeneratedPaths) {
    const char* source = std::getenv("TESSARK_SOURCE_DIR");
    // Stops here when the variable is unset, since a null pointer must not be appended to the
    // string below.
    ASSERT_NE(source, nullptr);
    const std::string lines =
        RunAndRead(std::string("/usr/bin/python3 ") + source + "/tests/oracles/ntpath_check.py 20000 7");
    std::istringstream stream(lines);
    std::string line;
    int checked = 0;
    while (std::getline(stream, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        // Splits at tabs and keeps empty fields, which stand for parts a path lacks. The text
        // after the last tab is added behind the loop.
        for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
            fields.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        fields.push_back(line.substr(start));
        // Fields 0 and 1 are the path and the base, 2 to 5 the expected parts and 6 the absolute
        // path. A short line has to stop the test before those indexes are used.
        ASSERT_EQ(fields.size(), 7u) << line;
        SCOPED_TRACE(line);
        // The braces matter: with parentheses this line would declare a function taking a CString
        // array named fields.
        const CParsePath path{CString(fields[0])};
        ASSERT_EQ(path.GetDrive(), CString(fields[2]));
        ASSERT_EQ(path.GetFolderPart(-1), CString(fields[3]));
        ASSERT_EQ(path.GetName(), CString(fields[4]));
        ASSERT_EQ(path.GetExtension(), CString(fields[5]));
        ASSERT_EQ(WithoutTrailingSeparator(path.MakeAbsolute(CString(fields[1]))),
                  WithoutTrailingSeparator(CString(fields[6])));
        ++checked;
    }
    // Without this count, a script that printed nothing would let the test pass with no path
    // compared.
    EXPECT_EQ(checked, 20000);
}

}  // namespace
