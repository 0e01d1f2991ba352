// prefs-dump [--run-mode N]: prints every preference with its value, as the
// given run mode (default 0, the authoring application) loads them.
#include "engine/Preferences.h"
#include "engine/RunMode.h"
#include "platform/crt/Crt.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--run-mode") == 0 && i + 1 < argc) {
            RunMode = CrtAtol(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: prefs-dump [--run-mode N]\n");
            return 2;
        }
    }
    for (const auto& [name, value] : DescribePreferences(GetPreferences()))
        std::printf("%s = %s\n", name.GetString(), value.GetString());
    return 0;
}
