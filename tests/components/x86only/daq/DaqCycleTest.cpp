// The DAQ board cycle that both builds run: configure, poll and write a
// USB-1208FS made through the creation table, against the fake board library
// built for the same architecture.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "DaqSupport.h"
#include "catalogue/CreationTable.h"
#include "components/x86only/daq/InstMCDAQ.h"
#include "support/TemporaryFolder.h"

namespace {

class DaqCycle : public DaqFake {};

// One configure, poll and write cycle of a USB-1208FS made through the
// creation table; its call log is stored, so every build compares its own
// with the same lines.
TEST_F(DaqCycle, CycleThroughTheCreationTableMakesTheStoredCalls) {
    RegisterAllCreators();
    std::unique_ptr<CInst> made(CreateInstById(CInstMCDAQ1208FS::kPrimitiveId, nullptr, nullptr, 0, 0));
    auto* usb1208 = dynamic_cast<CInstMCDAQ1208FS*>(made.get());
    ASSERT_NE(usb1208, nullptr);
    usb1208->ApplyConfiguration("AO,D,R2:BIP2VOLTS");
    Script("raw0", 40000);
    Script("port11", 0x10);
    usb1208->Board().Poll();
    usb1208->Board().WriteBit(5, true);
    usb1208->Board1208().WriteAnalog(1, 1234);
    std::ifstream stored(SourcePath("tests/data/daq/cycle_1208fs.log"));
    ASSERT_TRUE(stored.good());
    std::ostringstream expected;
    expected << stored.rdbuf();
    EXPECT_EQ(Log(), LogLines(expected.str().c_str()));
    float volts = 0;
    ASSERT_TRUE(usb1208->Board().GetAnalog(0, volts));
    EXPECT_NEAR(volts, (40000 / 32768.0 - 1) * 10, 1e-4);
}

}  // namespace
