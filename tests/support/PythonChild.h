// A Python script of the test tree started as a child process whose standard
// input and output are pipes to the test: the peers and producers of the
// network and telemetry tests.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

struct PythonChild {
    pid_t pid = 0;
    int in = -1;   // the child's standard input
    int out = -1;  // the child's standard output
};

// Starts Debian's python3 on `scriptPath` (relative to TESSARK_SOURCE_DIR)
// with `arguments`; throws `failure` when it cannot be started.
inline PythonChild SpawnPythonChild(const std::string& scriptPath, const std::vector<std::string>& arguments,
                                    const std::string& failure) {
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        throw std::runtime_error("pipe");
    }
    const char* source = std::getenv("TESSARK_SOURCE_DIR");
    std::vector<std::string> words = {"/usr/bin/python3",
                                      std::string(source != nullptr ? source : ".") + "/" + scriptPath};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    PythonChild child;
    const int failed = ::posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    child.in = toChild[1];
    child.out = fromChild[0];
    if (failed != 0) {
        ::close(child.in);
        ::close(child.out);
        throw std::runtime_error(failure);
    }
    return child;
}

}  // namespace test_support
