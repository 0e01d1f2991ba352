// What both builds run: the DAQ board cycle (configure, poll and write a
// USB-1208FS made through the creation table, against the fake board library
// built for the same architecture) and a schematic of the three boards saved
// and loaded again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DaqSupport.h"
#include "catalogue/CreationTable.h"
#include "components/bench/ComponentBench.h"
#include "components/x86only/daq/InstMCDAQ.h"
#include "core/InstCustom.h"
#include "core/SchematicIO.h"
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

// A schematic holding the three boards, one of them configured, saves, loads
// and saves again to the same bytes.
TEST_F(DaqCycle, SchematicSavesAndLoadsByteIdentically) {
    RegisterAllCreators();
    ComponentBench bench;
    CSynth& engine = bench.Engine();
    std::vector<uint8_t> saved;
    {
        CInstCustom built(0, &engine, engine.GetTopModule(), 0, 0);
        built.SetLabel("boards");
        short x = 10;
        for (short id : {CInstMCDAQ1208FS::kPrimitiveId, CInstMCDAQ1608FS::kPrimitiveId,
                         CInstMCDAQUSBTEMP::kPrimitiveId}) {
            CInst* board = CreateInstById(id, &engine, &built, x, 10);
            ASSERT_NE(board, nullptr) << id;
            board->SetLabel(CString(std::to_string(id).c_str()));
            built.GetContents().AddInst(board);
            x += 20;
        }
        static_cast<CInstMCDAQ*>(built.GetContents().m_insts.front())->ApplyConfiguration("AO,D,R1:BIP5VOLTS");
        saved = SaveSchematicBytes(built);
    }
    std::unique_ptr<CInstCustom> loaded = LoadRootModuleFromBytes(saved, &engine);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetContents().m_insts.size(), 3u);
    const std::vector<uint8_t> again = SaveSchematicBytes(*loaded);
    TemporaryFolder folder;
    WriteFileBytes(folder.Path("saved.tsk"), saved);
    WriteFileBytes(folder.Path("again.tsk"), again);
    const std::string cmp = "cmp " + folder.Path("saved.tsk").string() + " " + folder.Path("again.tsk").string();
    EXPECT_EQ(std::system(cmp.c_str()), 0);
}

}  // namespace
