// A USB-1208FS in our 32-bit plug-in, rendered by the 32-bit tessark-host
// against the 32-bit fake board library: configured from its text at load,
// polled every 10 ms of render time, and written by a 10 ms ticker's count.
// Its calls are those of the cycle both builds run in process
// (tests/data/daq/cycle_1208fs.log).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/x86only/daq/InstMCDAQ.h"
#include "hardware/VendorFakes.h"
#include "support/TemporaryFolder.h"
#include "support/TemporaryHome.h"
#include "tests/components/x86only/HostRender.h"

namespace {

constexpr int kDaqStringBox = 88;
constexpr int kTicker10 = 460;
constexpr int kCounter = 326;

TEST(DaqHost, ConfigurePollAndWriteByRenderTime) {
    SKIP_UNLESS_32_BIT_PLUGIN();
    TemporaryHome home;
    TemporaryFolder folder;
    SetDeviceLibrarySetting("DAQ", FakeLibraryPath("tkfake_cbw"));
    // The schematic's components go before the host runs: their tickers
    // would poll the fake in this process too.
    std::string plugin;
    {
        hostrender::Schematic schematic(1);
        CInst* board = schematic.Add(CInstMCDAQ1208FS::kPrimitiveId, 30, 4);
        schematic.Link(schematic.AddBox(kDaqStringBox, "AO,D,R2:BIP2VOLTS", 5, 4), 0, board, 1);
        CInst* counter = schematic.Add(kCounter, 15, 20);
        schematic.Link(schematic.Add(kTicker10, 5, 20), 0, counter, 0);
        schematic.Link(counter, 0, board, 4);
        plugin = schematic.Pack(folder.Path("daq.so"));
    }

    const auto calls = folder.Path("calls.txt");
    const auto log = folder.Path("host.txt");
    const int exitCode =
        hostrender::RunHostOnFake("--rate 48000 --block 480 --seconds 1", plugin, "raw0=40000;port11=16", calls, log);
    ASSERT_EQ(exitCode, 0) << hostrender::ReadText(log);

    const std::vector<std::string> stored =
        hostrender::ReadLines(hostrender::SourceDir() + "/tests/data/daq/cycle_1208fs.log");
    ASSERT_EQ(stored.size(), 14u);
    const std::vector<std::string> configure(stored.begin(), stored.begin() + 2);
    const std::vector<std::string> poll(stored.begin() + 2, stored.begin() + 12);
    const std::vector<std::string> lines = hostrender::ReadLines(calls);
    ASSERT_GE(lines.size(), 2u);
    ASSERT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2), configure)
        << hostrender::ReadText(calls).substr(0, 2000);
    // After the configuration only whole polls and the count's writes, in
    // counting order. While the host loads in real time, a slow machine may
    // count twice between two writes, and the board writes the newer count.
    const std::string write = "cbAOut(0,1,114,";
    int polls = 0, writes = 0, written = 0;
    for (size_t at = 2; at < lines.size();) {
        if (lines[at].rfind(write, 0) == 0) {
            const int count = std::stoi(lines[at].substr(write.size()));
            EXPECT_GT(count, written) << "line " << at;
            written = count;
            ++writes;
            ++at;
            continue;
        }
        ASSERT_LE(at + poll.size(), lines.size()) << "line " << at << ": " << lines[at];
        ASSERT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(at),
                                           lines.begin() + static_cast<std::ptrdiff_t>(at + poll.size())),
                  poll)
            << "line " << at;
        ++polls;
        at += poll.size();
    }
    // A second of render time holds 100 polls and 100 ticks; the plug-in's
    // load and close add some in real time.
    EXPECT_GE(polls, 99);
    EXPECT_GE(written, 99);
    EXPECT_GE(writes, 95);
}

}  // namespace
