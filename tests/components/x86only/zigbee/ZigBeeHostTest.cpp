// The ZigBee components in our 32-bit plug-in, rendered by the 32-bit
// tessark-host against the 32-bit fake coordinator: the search steps run on
// the engine's GUI queue by render time, so a render of a few seconds finds
// the node as the manual clock does in process.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "components/x86only/zigbee/InstNetvoxUSB.h"
#include "components/x86only/zigbee/NetvoxDevices.h"
#include "hardware/VendorFakes.h"
#include "support/TemporaryFolder.h"
#include "support/TemporaryHome.h"
#include "tests/components/x86only/HostRender.h"
#include "tests/components/x86only/zigbee/ZigBeeCalls.h"

namespace {

constexpr const char* kAddress = "00124B0001020304";
constexpr int kZigBeeAfterLoad = 258;
constexpr int kIntBox = 29;
constexpr int kZigBeeStringBox = 88;

TEST(ZigBeeHost, ASearchFromTheLoadConnects) {
    SKIP_UNLESS_32_BIT_PLUGIN();
    TemporaryHome home;
    TemporaryFolder folder;
    SetDeviceLibrarySetting("ZBDevice", FakeLibraryPath("tkfake_zbdevice"));
    // The schematic's components go before the host runs, which loads the
    // same fake in its own process.
    std::string plugin;
    {
        hostrender::Schematic schematic(1);
        CInst* network = schematic.Add(CInstNetvoxUSB::kPrimitiveId, 20, 4);
        CInst* sensor = schematic.Add(CInstNetvoxTempSensor::kPrimitiveId, 20, 20);
        CInst* loaded = schematic.Add(kZigBeeAfterLoad, 5, 4);
        schematic.Link(schematic.AddBox(kIntBox, "3", 5, 8), 0, network, 1);
        schematic.Link(schematic.AddBox(kIntBox, "7", 5, 12), 0, network, 2);
        schematic.Link(schematic.AddBox(kZigBeeStringBox, kAddress, 5, 20), 0, sensor, 0);
        // The network starts before the sensor asks for its node.
        schematic.Link(loaded, 0, network, 0);
        schematic.Link(loaded, 0, sensor, 1);
        plugin = schematic.Pack(folder.Path("zigbee.so"));
    }

    const auto calls = folder.Path("calls.txt");
    const std::string a = kAddress;
    const auto log = folder.Path("host.txt");
    const int exitCode =
        hostrender::RunHostOnFake("--rate 44100 --seconds 5", plugin, a + ".joinAfter=3;" + a + ".kind=3", calls, log);
    ASSERT_EQ(exitCode, 0) << hostrender::ReadText(log);

    const std::vector<std::string> lines = hostrender::ReadLines(calls);
    const auto first = std::find(lines.begin(), lines.end(), "ZBGetZBNodeByIEEE(" + a + ")");
    ASSERT_NE(first, lines.end()) << hostrender::ReadText(calls);
    const auto connected = std::find(first, lines.end(), "AddCallBack(" + a + ")");
    ASSERT_NE(connected, lines.end()) << hostrender::ReadText(calls);
    EXPECT_EQ(std::vector<std::string>(first, connected + 1), SearchToConnectedCalls(a));
}

}  // namespace
