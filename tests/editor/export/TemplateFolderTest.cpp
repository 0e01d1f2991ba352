// Where the export finds its templates: beside the program, at the top of a
// build tree whose programs lie in tools/NAME/, or in an installed tree's
// lib/tessark; never a folder without one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/Folders.h"

namespace {

namespace fs = std::filesystem;

class TemplateFolder : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("tk-templates-" + std::to_string(::getpid()));
        fs::remove_all(root);
    }
    void TearDown() override {
        OverrideInstallFolder(CString());
        fs::remove_all(root);
    }
    void Touch(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "template";
    }
    std::string FoundFor(const fs::path& install) {
        fs::create_directories(install);
        OverrideInstallFolder(CString(install.string().c_str()));
        return GetExportTemplateFolder().GetString();
    }

    fs::path root;
};

TEST_F(TemplateFolder, TheBuildTreeAndAnInstalledTreeAreFound) {
    struct Case {
        const char* name;
        const char* templateFile;
        const char* install;
        const char* found;
    };
    const Case cases[] = {
        {"beside the program", "bin/apprt64", "bin", "bin"},
        {"the build tree's top", "build/plugrt64.so", "build/tools/tessark-edit", "build"},
        {"an installed tree", "usr/lib/tessark/apprt64", "usr/bin", "usr/lib/tessark"},
        {"none anywhere", "elsewhere/apprt64", "lonely/tools/x", "lonely/tools/x"},
    };
    for (const Case& c : cases) {
        fs::remove_all(root);
        Touch(root / c.templateFile);
        EXPECT_EQ(FoundFor(root / c.install), (root / c.found).string()) << c.name;
    }
}

}  // namespace
