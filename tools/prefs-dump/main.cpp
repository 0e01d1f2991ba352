// prefs-dump [--run-mode N]: prints every preference with its value, as the
// given run mode (default 0, the authoring application) loads them.
#include "base/Preferences.h"
#include "base/RunMode.h"
#include "platform/crt/Crt.h"
#include "tools/common/ToolMain.h"

#include <cstdio>

namespace {

const ToolDescription Tool{"prefs-dump",
                           "usage: prefs-dump [--run-mode N]\n"
                           "  prints every preference with its value as run mode N (0) loads them\n"};

}  // namespace

int main(int argc, char** argv) {
    return RunTool(Tool, argc, argv, [](const std::vector<std::string>& arguments) {
        for (size_t i = 0; i < arguments.size(); ++i) {
            if (arguments[i] != "--run-mode" || i + 1 >= arguments.size())
                throw ToolUsageError("unexpected argument " + arguments[i]);
            RunMode = CrtAtol(arguments[++i].c_str());
        }
        for (const auto& [name, value] : DescribePreferences(GetPreferences()))
            std::printf("%s = %s\n", name.GetString(), value.GetString());
        return 0;
    });
}
