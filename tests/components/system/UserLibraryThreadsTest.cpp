// User-library components used from several threads at once: the path
// changes on one thread while another calls through the library and others
// pull the outputs' arrays.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/StreamLock.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "components/system/InstExternalDll.h"
#include "core/ConnectorIn.h"
#include "engine/TimedEventValue.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

namespace CT = ConnectorType;

// Each test alternates two paths by i % 2, so 100 changes give 50 switches to each, ending at i =
// 99 on paths[1].
constexpr int kPathChanges = 100;

// Falls back to the working directory when TK_USERLIB_DIR is unset, giving for example
// "./libtk_rows.so".
std::string Library(const char* name) {
    const char* folder = std::getenv("TK_USERLIB_DIR");
    return std::string(folder != nullptr ? folder : ".") + "/" + name;
}

// A stored component with one Float Array row.
std::vector<uint8_t> OneArrayRow() {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << CString() << CString() << int32_t{1} << static_cast<short>(CT::FloatArray) << CString("floats")
           << uint8_t{0};
        // Closing flushes the archive's buffer into the file, so GetLength below counts every byte
        // written.
        ar.Close();
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(file.GetLength()));
    // Writing left the position at the end; without the rewind the read would start there and
    // return nothing.
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
}

// Null is accepted because a pull may find no result while the path is changing. A partly written
// or stale array of other values fails. Exact comparison works since 1.5 and 2.0 are exact in
// binary.
bool IsEchoOrNothing(const std::vector<float>* values) {
    return values == nullptr || *values == std::vector<float>{1.5f, 2.0f};
}

TEST(UserLibraryThreads, PathChangedWhileAnotherThreadCallsAndOthersPullArrays) {
    RegisterAllCreators();
    ComponentBench bench;
    auto* dll = bench.LoadData<CInstExternalDll>(CInstExternalDll::kPrimitiveId, OneArrayRow(), 135);
    ASSERT_NE(dll, nullptr);
    BenchSource* path = bench.Feed(dll, 0, CT::String);
    BenchSource* function = bench.Feed(dll, 1, CT::String);
    BenchSource* call = bench.Feed(dll, 4, CT::Trigger);
    BenchSource* row = bench.Feed(dll, CInstExternalDll::kFirstRow, CT::FloatArray);
    row->floatArray = std::vector<float>{1.5f, 2.0f};
    row->Fire();
    function->stringValue = "echo_rows";
    function->Fire();
    const std::string paths[] = {Library("libtk_rows.so"), Library("libtk_rows_nofn.so")};
    path->stringValue = paths[0].c_str();
    path->Fire();
    call->Fire();
    // Proves the echo works before any thread starts; the loops below accept null, so they alone
    // would not show it.
    ASSERT_EQ(*bench.PullFloatArray(dll, CInstExternalDll::kFirstRow), (std::vector<float>{1.5f, 2.0f}));

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    // Runs on two threads at once, pullerThread and the test's own, and takes no stream lock. That
    // is why the mismatch counter is atomic.
    auto puller = [&] {
        while (!stop.load()) {
            if (!IsEchoOrNothing(dll->R2L_GetFloatArray(bench.NewTriggerId(), CInstExternalDll::kFirstRow)))
                ++wrong;
        }
    };
    std::thread caller([&] {
        while (!stop.load()) {
            // Triggers travel under the stream lock, as the engine's threads send them.
            StreamLockGuard lock;
            call->Fire();
        }
    });
    std::thread pullerThread(puller);
    std::thread pathThread([&] {
        for (int i = 0; i < kPathChanges; ++i) {
            {
                // The lock covers setting the string and firing it, so the caller's trigger cannot
                // fall between them. It ends before GetDllPath, which therefore runs unlocked
                // beside the other threads.
                StreamLockGuard lock;
                path->stringValue = paths[i % 2].c_str();
                path->Fire();
            }
            EXPECT_FALSE(dll->GetDllPath().IsEmpty());
        }
        // Ends all the loops, including the one on the test's own thread, which would otherwise
        // never reach the joins.
        stop.store(true);
    });
    puller();
    pathThread.join();
    caller.join();
    pullerThread.join();
    // Read after the joins, so no increment can still be pending.
    EXPECT_EQ(wrong.load(), 0);
}

TEST(UserLibraryThreads, FramePathChangedWhileTheFrameThreadCallsThrough) {
    RegisterAllCreators();
    ComponentBench bench;
    auto* frames = bench.Create<CInstFrameDll>(CInstFrameDll::kPrimitiveId);
    ASSERT_NE(frames, nullptr);
    BenchSource* path = bench.Feed(frames, 1, CT::String);
    BenchSource* function = bench.Feed(frames, 2, CT::String);
    function->stringValue = "add_parameter";
    function->Fire();
    const std::string paths[] = {Library("libtk_rows.so"), Library("libtk_rows_nofn.so")};

    std::atomic<bool> stop{false};
    std::thread frameThread([&] {
        while (!stop.load()) {
            // A new event for each call, living on this thread's stack until T_Event returns. The
            // outcome is not checked; the test only requires that calls survive the path changes.
            CTimedEventValue event(nullptr, 0.0, ScriptValue::FromFrame(ScriptFrame(std::vector<float>{1.0f, 2.0f})));
            frames->T_Event(&event, 0);
        }
    });
    for (int i = 0; i < kPathChanges; ++i) {
        path->stringValue = paths[i % 2].c_str();
        path->Fire();
        // Holds without a lock because only this thread sets the path.
        EXPECT_EQ(frames->GetDllPath(), paths[i % 2].c_str());
    }
    stop.store(true);
    frameThread.join();
}

}  // namespace
