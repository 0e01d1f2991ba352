// The eight board and device components of the 32-bit plug-in in one
// schematic, made through the creation table: it saves, loads and saves again
// to the same bytes, and those are the stored file's in both builds.
// TESSARK_X86ONLY_STORED names a file to receive the bytes instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "DaqSupport.h"
#include "catalogue/CreationTable.h"
#include "components/bench/ComponentBench.h"
#include "components/x86only/daq/InstMCDAQ.h"
#include "components/x86only/zigbee/InstNetvoxUSB.h"
#include "components/x86only/zigbee/NetvoxDevices.h"
#include "core/InstCustom.h"
#include "core/SchematicIO.h"
#include "support/TemporaryFolder.h"

namespace {

class EightComponents : public DaqFake {};

TEST_F(EightComponents, SaveAndLoadAreByteIdenticalInBothBuilds) {
    RegisterAllCreators();
    ComponentBench bench;
    CSynth& engine = bench.Engine();
    // The order matters three times: the first entry must be a DAQ board for the cast below, the
    // loaded components are compared by index, and the stored file holds them in this order.
    const short ids[] = {CInstMCDAQ1208FS::kPrimitiveId, CInstMCDAQ1608FS::kPrimitiveId,
                         CInstMCDAQUSBTEMP::kPrimitiveId, CInstNetvoxUSB::kPrimitiveId,
                         CInstNetvoxPowerOutlet::kPrimitiveId, CInstNetvoxTempSensor::kPrimitiveId,
                         CInstNetvoxAlarmSecurity::kPrimitiveId, CInstNetvoxLightSensor::kPrimitiveId};
    std::vector<uint8_t> saved;
    {
        // The inner scope destroys this schematic before the load, so only the saved bytes carry
        // over to the second one.
        CInstCustom built(0, &engine, engine.GetTopModule(), 0, 0);
        built.SetLabel("eight");
        short x = 10;
        for (short id : ids) {
            CInst* component = CreateInstById(id, &engine, &built, x, 10);
            ASSERT_NE(component, nullptr) << id;
            component->SetLabel(CString(std::to_string(id).c_str()));
            built.GetContents().AddInst(component);
            x += 30;
        }
        // Gives the first board settings other than its defaults, so the round trip also covers a
        // configured board.
        static_cast<CInstMCDAQ*>(built.GetContents().m_insts.front())->ApplyConfiguration("AO,D,R1:BIP5VOLTS");
        saved = SaveSchematicBytes(built);
    }
    std::unique_ptr<CInstCustom> loaded = LoadRootModuleFromBytes(saved, &engine);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetContents().m_insts.size(), std::size(ids));
    for (size_t i = 0; i < std::size(ids); ++i)
        EXPECT_EQ(loaded->GetContents().m_insts[i]->GetPrimitiveId(), ids[i]);
    TemporaryFolder folder;
    WriteFileBytes(folder.Path("saved.tsk"), saved);
    WriteFileBytes(folder.Path("again.tsk"), SaveSchematicBytes(*loaded));
    // cmp returns 0 only for two identical files; a missing cmp command fails here as well.
    EXPECT_EQ(std::system(("cmp " + folder.Path("saved.tsk").string() + " " + folder.Path("again.tsk").string()).c_str()),
              0);
    // Writes the bytes and leaves before the comparison with the stored file. The EXPECT checks
    // above do not stop the test, so the file is written even after one of them has failed; look
    // at the result before keeping it.
    if (const char* stored = std::getenv("TESSARK_X86ONLY_STORED")) {
        WriteFileBytes(stored, saved);
        return;
    }
    const std::string path = SourcePath("tests/data/x86only/eight_components.tsk");
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as an empty vector. This check names the path instead of
    // leaving a comparison of bytes to fail.
    ASSERT_FALSE(stored.empty()) << path;
    EXPECT_EQ(stored, saved);
}

}  // namespace
