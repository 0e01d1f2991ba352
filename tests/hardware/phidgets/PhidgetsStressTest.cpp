// Components destroyed while the library's thread fires thousands of events
// at them: no handler reaches a component that is going, and no event is
// delivered to one that is gone.
#include <thread>

#include "components/hardware/phidgets/InstPhidgetsIfKit.h"
#include "components/hardware/phidgets/InstPhidgetsMotors.h"
#include "components/hardware/phidgets/InstPhidgetsText.h"
#include "hardware/phidgets/PhidgetsFixture.h"

namespace {

class PhidgetsStress : public PhidgetsTest {};

TEST_F(PhidgetsStress, DestroyedWhileTheLibraryFires) {
    struct Case {
        int primitiveId;
        const char* cls;
        int deviceId;
        const char* handler;
    };
    const Case cases[] = {
        {CInstPhidgets8_8_8::kPrimitiveId, "InterfaceKit", 69, "CPhidgetInterfaceKit_set_OnSensorChange_Handler"},
        {CInstPhidgetsAdvServo::kPrimitiveId, "AdvancedServo", 58, "CPhidgetAdvancedServo_set_OnVelocityChange_Handler"},
        {CInstPhidgetsGPS::kPrimitiveId, "GPS", 121, "CPhidgetGPS_set_OnPositionChange_Handler"},
        {CInstPhidgetsIR::kPrimitiveId, "IR", 77, "CPhidgetIR_set_OnCode_Handler"},
    };
    for (const Case& c : cases) {
        PhidgetsFake fake;
        fake.Add(c.cls, 4, c.deviceId);
        CInstPhidgets* device = Make(c.primitiveId);
        Attach(device);
        for (int i = 0; i < 10000; ++i)
            fake.Fire(4, c.handler, {static_cast<double>(i % 9), static_cast<double>(i), 1}, {0x01, 0x02});
        // Let the library's thread get going, deliver some, then destroy.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        DispatchSyncEvents();
        const int32_t handles = SyncOwnerHandle::LiveCount();
        m_bench.Delete(device);
        fake.WaitForLibrary();
        DispatchSyncEvents();
        EXPECT_EQ(SyncEventQueue::Instance().Size(), 0u) << c.cls;
        // The component's owner handle went with its last event.
        EXPECT_EQ(SyncOwnerHandle::LiveCount(), handles - 1) << c.cls;
    }
}

}  // namespace
