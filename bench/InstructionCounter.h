// Per-frame instruction counts for the drawing benchmarks: the kernel's
// user-space instruction counter where perf is allowed, and callgrind's
// instrumentation switches (bench/rig/callgrind_counts.py) where it is not.
#pragma once

#include <benchmark/benchmark.h>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

// Counts this thread's user-space instructions; inert where perf is not allowed.
class InstructionCounter {
public:
    InstructionCounter() {
        perf_event_attr attributes{};
        attributes.type = PERF_TYPE_HARDWARE;
        attributes.size = sizeof attributes;
        attributes.config = PERF_COUNT_HW_INSTRUCTIONS;
        attributes.disabled = 1;
        attributes.exclude_kernel = 1;
        attributes.exclude_hv = 1;
        m_fd = static_cast<int>(syscall(SYS_perf_event_open, &attributes, 0, -1, -1, 0));
    }
    ~InstructionCounter() {
        if (m_fd >= 0) close(m_fd);
    }
    InstructionCounter(const InstructionCounter&) = delete;
    InstructionCounter& operator=(const InstructionCounter&) = delete;

    void Start() {
        CALLGRIND_START_INSTRUMENTATION;
        if (m_fd < 0) return;
        ioctl(m_fd, PERF_EVENT_IOC_RESET, 0);
        ioctl(m_fd, PERF_EVENT_IOC_ENABLE, 0);
    }
    // Per iteration on the benchmark's counters; nothing without perf.
    void Report(benchmark::State& state) {
        CALLGRIND_STOP_INSTRUMENTATION;
        if (m_fd < 0) return;
        ioctl(m_fd, PERF_EVENT_IOC_DISABLE, 0);
        uint64_t count = 0;
        if (read(m_fd, &count, sizeof count) != sizeof count || state.iterations() == 0) return;
        state.counters["instructions"] = static_cast<double>(count) / static_cast<double>(state.iterations());
    }

private:
    int m_fd = -1;
};
