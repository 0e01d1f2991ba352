/*
 * Counts the process's entries in /proc/self/task before and after a hundred engine lifetimes. One
 * engine is built and destroyed before the first count, so threads started once and kept are not
 * counted as left behind.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include "engine/Synth.h"
#include "platform/win/RunLoop.h"

namespace {

int CountThreads() {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(tasks);
    return count;
}

TEST(EngineThreads, CreatingAndDestroyingAnEngineAHundredTimesLeavesNoThreadBehind) {
    { CSynth warmUp; }
    const int before = CountThreads();
    for (int i = 0; i < 100; ++i) {
        CSynth engine;
    }
    EXPECT_EQ(CountThreads(), before);
    StopGuiRunLoop();
}

}  // namespace
