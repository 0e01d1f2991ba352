// Joysticks and pads against SDL's own virtual devices: the joystick
// mapping, instance GUIDs, lost devices, the pad's scaling and its motors, and a
// missing SDL library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/bench/ComponentBench.h"
#include "components/hardware/InstJoystick.h"
#include "platform/dynlib/DeviceLibraries.h"
#include "platform/input/Joystick.h"
#include "platform/input/SdlInput.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/Registry.h"
#include "support/TemporaryHome.h"

namespace {

struct Rumble {
    uint16_t low, high;
};
// Global because SDL calls back through a plain function pointer. The VirtualDevices constructor
// empties it, so a test sees its own motor commands only.
std::vector<Rumble> g_rumbles;

// Returning 0 reports success to SDL.
int RecordRumble(void*, Uint16 low, Uint16 high) {
    g_rumbles.push_back({low, high});
    return 0;
}

// The test's own calls into the same SDL the components bind.
struct VirtualDevices {
    // The dummy video driver lets SDL run without a display. Opening a library that is already
    // loaded yields the same instance, so devices attached through these pointers appear in the
    // SDL the components use.
    VirtualDevices() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        attach = reinterpret_cast<decltype(attach)>(dlsym(handle, "SDL_JoystickAttachVirtualEx"));
        detach = reinterpret_cast<decltype(detach)>(dlsym(handle, "SDL_JoystickDetachVirtual"));
        axis = reinterpret_cast<decltype(axis)>(dlsym(handle, "SDL_JoystickSetVirtualAxis"));
        hat = reinterpret_cast<decltype(hat)>(dlsym(handle, "SDL_JoystickSetVirtualHat"));
        button = reinterpret_cast<decltype(button)>(dlsym(handle, "SDL_JoystickSetVirtualButton"));
        open = reinterpret_cast<decltype(open)>(dlsym(handle, "SDL_JoystickOpen"));
        close = reinterpret_cast<decltype(close)>(dlsym(handle, "SDL_JoystickClose"));
        g_rumbles.clear();
    }
    // The body runs before the members are destroyed, so the handles are closed while user still
    // exists.
    ~VirtualDevices() {
        for (SDL_Joystick* joystick : held)
            close(joystick);
    }

    // Returns an open handle that sets the device's values.
    SDL_Joystick* Attach(bool pad, uint16_t product = 0x1234) {
        // Zeroing the struct leaves the callbacks that are not set below null, which SDL takes as
        // not provided.
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        // The game controller type lets SDL treat the device as a pad. A stick has 8 axes and only
        // two hats, which the tests use to read a hat that is not there.
        desc.type = pad ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = pad ? SDL_CONTROLLER_AXIS_MAX : 8;
        desc.nbuttons = pad ? SDL_CONTROLLER_BUTTON_MAX : 40;
        desc.nhats = pad ? 0 : 2;
        desc.vendor_id = 0x0ABC;
        desc.product_id = product;
        desc.name = pad ? "Virtual pad" : "Virtual stick";
        desc.Rumble = RecordRumble;
        const int index = attach(&desc);
        EXPECT_GE(index, 0);
        // SDL sets virtual values through an open joystick, not through a device index, so the
        // handle stays open in held until Detach or the destructor closes it.
        SDL_Joystick* joystick = open(index);
        held.push_back(joystick);
        return joystick;
    }
    // The handle leaves held first, or the destructor would close it a second time. The index is
    // the device's current position in SDL's list, so it is 0 when a single device is attached.
    void Detach(SDL_Joystick* joystick, int index) {
        std::erase(held, joystick);
        close(joystick);
        detach(index);
    }

    SdlInputUser user;
    void* handle;
    decltype(&SDL_JoystickAttachVirtualEx) attach;
    decltype(&SDL_JoystickDetachVirtual) detach;
    decltype(&SDL_JoystickSetVirtualAxis) axis;
    decltype(&SDL_JoystickSetVirtualHat) hat;
    decltype(&SDL_JoystickSetVirtualButton) button;
    decltype(&SDL_JoystickOpen) open;
    decltype(&SDL_JoystickClose) close;
    std::vector<SDL_Joystick*> held;
};

TEST(JoystickMapping, HatsAndPadScaling) {
    // Angles run clockwise from up in hundredths of a degree: right is 90 degrees or 9000, left-up
    // is 315 degrees or 31500. Since up is already 0, a centred hat needs a value of its own.
    EXPECT_EQ(HatToCentidegrees(SDL_HAT_CENTERED), kHatCentred);
    EXPECT_EQ(HatToCentidegrees(SDL_HAT_UP), 0u);
    EXPECT_EQ(HatToCentidegrees(SDL_HAT_RIGHT), 9000u);
    EXPECT_EQ(HatToCentidegrees(SDL_HAT_LEFTUP), 31500u);
    // An int16_t has no +32768, so negating -32768 has to stop at 32767 instead of wrapping round
    // to itself.
    EXPECT_EQ(NegateAxis(-32768), 32767);
    EXPECT_EQ(NegateAxis(32767), -32767);
    EXPECT_EQ(NegateAxis(0), 0);
    // The positive half of SDL's axis range maps to 0 ... 255, and a value below zero counts as a
    // released trigger.
    EXPECT_EQ(TriggerByte(32767), 255);
    EXPECT_EQ(TriggerByte(0), 0);
    EXPECT_EQ(TriggerByte(-5), 0);
}

// Wires a joystick component to a bench: input 0 takes the GUID text, input 1 the open flag, and
// outputs 0 to 13 are recorded. A test that leaves guid alone gets the attached stick.
struct Joystick {
    explicit Joystick(ComponentBench& bench) : bench(bench) {
        component = bench.Create<CInstDirectInputJoystick>(CInstDirectInputJoystick::kPrimitiveId);
        guid = bench.Feed(component, 0, ConnectorType::String);
        open = bench.Feed(component, 1, ConnectorType::Boolean);
        outputs = bench.Watch(component, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    }
    // The flag is set before the trigger so that the component finds the new value when the
    // trigger arrives. Each call uses a new trigger id and so counts as a separate event.
    void Open(bool on) {
        open->boolValue = on;
        component->L2R_TriggerId(bench.NewTriggerId(), 1);
    }
    float Out(int pin) { return component->R2L_GetFloat(0, pin); }
    bool IsOpen() { return component->R2L_GetBoolean(0, 0); }

    ComponentBench& bench;
    CInstDirectInputJoystick* component;
    BenchSource *guid, *open;
    TriggerRecorder* outputs;
};

TEST(Joystick, AxesHatsAndButtonsReadInTheirScaledForm) {
    VirtualDevices sdl;
    SDL_Joystick* stick = sdl.Attach(false);
    ComponentBench bench;
    Joystick joystick(bench);
    joystick.Open(true);
    // Opening an open device must be silent, so output 0 is expected to have triggered once, not
    // twice.
    joystick.Open(true);
    ASSERT_TRUE(joystick.IsOpen());
    EXPECT_EQ(joystick.outputs->CountAt(0), 1);
    struct Case {
        int16_t sdlValue;
        float expected;
    };
    // Axis n is read on output n + 2, so axis 0 is on 2 and axis 6 on 8. SDL's range has one more
    // step below zero than above; both ends must still reach exactly -1 and 1, and the raw value
    // -1 reads as 0.
    for (const Case& c : {Case{-32768, -1.0f}, Case{-1, 0.0f}, Case{32767, 1.0f}}) {
        sdl.axis(stick, 0, c.sdlValue);
        sdl.axis(stick, 6, c.sdlValue);
        bench.Advance(10);
        EXPECT_FLOAT_EQ(joystick.Out(2), c.expected) << c.sdlValue;
        EXPECT_FLOAT_EQ(joystick.Out(8), c.expected) << c.sdlValue;
    }
    // A centred hat reads -1, since 0 would mean up. Otherwise the output is in degrees, so
    // SDL_HAT_RIGHT gives 90.
    EXPECT_FLOAT_EQ(joystick.Out(10), -1.0f);
    EXPECT_FLOAT_EQ(joystick.Out(12), -1.0f);  // no third hat
    sdl.hat(stick, 0, SDL_HAT_RIGHT);
    bench.Advance(10);
    EXPECT_FLOAT_EQ(joystick.Out(10), 90.0f);
    joystick.outputs->Clear();
    // All buttons share one array on output 1. Two presses within one period therefore give a
    // single trigger, and the axes and hats, which have not moved, stay silent.
    sdl.button(stick, 0, 1);
    sdl.button(stick, 31, 1);
    bench.Advance(10);
    EXPECT_EQ(joystick.outputs->Pins(), std::vector<int>{1});
    const std::vector<int32_t>& buttons = *joystick.component->R2L_GetIntArray(0, 1);
    EXPECT_EQ(buttons[0], 1);
    EXPECT_EQ(buttons[31], 1);
    EXPECT_EQ(buttons[1], 0);
    // A resting device sends nothing.
    joystick.outputs->Clear();
    bench.Advance(10);
    EXPECT_TRUE(joystick.outputs->arrivals.empty());
    joystick.Open(false);
    EXPECT_FALSE(joystick.IsOpen());
    // Closing also resets the values: this axis was last moved to full scale and now reads 0.
    EXPECT_FLOAT_EQ(joystick.Out(2), 0.0f);
}

TEST(Joystick, BadOrUnknownGuidLeavesItClosedButReports) {
    VirtualDevices sdl;
    sdl.Attach(false);
    ComponentBench bench;
    Joystick joystick(bench);
    // The first text cannot be parsed; the second is well formed but matches no attached device.
    // Both must trigger output 0 and nothing else, so that whatever is connected learns of the
    // failed attempt.
    for (const char* text : {"not a guid", "{00000000-0000-0000-0000-000000000000}"}) {
        joystick.outputs->Clear();
        joystick.guid->stringValue = CString(std::string_view(text));
        joystick.Open(true);
        EXPECT_FALSE(joystick.IsOpen()) << text;
        EXPECT_EQ(joystick.outputs->Pins(), std::vector<int>{0}) << text;
    }
}

TEST(Joystick, ListAnswersNoneWithoutDevicesAndTellsTwinsApart) {
    VirtualDevices sdl;
    ComponentBench bench;
    auto* list = bench.Create<CInstDirectInputJoystickList>(CInstDirectInputJoystickList::kPrimitiveId);
    BenchSource* refresh = bench.Feed(list, 0, ConnectorType::Trigger);
    TriggerRecorder* outputs = bench.Watch(list, {0, 1});
    // With no devices both arrays are null rather than empty, yet both outputs still trigger,
    // under one shared id, so that receivers can see them as one event.
    refresh->Fire();
    EXPECT_EQ(list->R2L_GetStringArray(0, 0), nullptr);
    EXPECT_EQ(list->R2L_GetStringArray(0, 1), nullptr);
    EXPECT_EQ(outputs->Ids().size(), 2u);
    EXPECT_EQ(outputs->Ids()[0], outputs->Ids()[1]);
    sdl.Attach(false);
    sdl.Attach(false);
    refresh->Fire();
    std::vector<CString>* guids = list->R2L_GetStringArray(0, 1);
    ASSERT_NE(guids, nullptr);
    ASSERT_EQ(guids->size(), 2u);
    // The twins have the same name, vendor and product, so the GUID text must tell them apart by
    // something else. Its 38 characters are 32 hex digits, 4 hyphens and 2 braces.
    EXPECT_NE((*guids)[0].Bytes(), (*guids)[1].Bytes());
    EXPECT_EQ((*guids)[0].Bytes().size(), 38u);
    EXPECT_EQ(list->R2L_GetStringArray(0, 0)->at(0).Bytes(), "Virtual stick");
    // The second twin opens by its own text.
    Joystick joystick(bench);
    joystick.guid->stringValue = (*guids)[1];
    joystick.Open(true);
    EXPECT_TRUE(joystick.IsOpen());
}

TEST(Joystick, DetachedDeviceIsLostAndReopensWhenBack) {
    VirtualDevices sdl;
    SDL_Joystick* stick = sdl.Attach(false);
    ComponentBench bench;
    Joystick joystick(bench);
    joystick.Open(true);
    ASSERT_TRUE(joystick.IsOpen());
    sdl.axis(stick, 1, 32767);
    bench.Advance(10);
    EXPECT_FLOAT_EQ(joystick.Out(3), 1.0f);
    sdl.Detach(stick, 0);
    bench.Advance(10);
    EXPECT_TRUE(joystick.component->Device().IsLost());
    // Keeps its values and its open flag.
    EXPECT_TRUE(joystick.IsOpen());
    EXPECT_FLOAT_EQ(joystick.Out(3), 1.0f);
    // The new device has the same identity as the detached one. Its axis is set to the opposite
    // end, so reading -1 proves that the value comes from the reopened device and is not the 1
    // kept from before.
    stick = sdl.Attach(false);
    sdl.axis(stick, 1, -32768);
    // Reopening may take more than one period, so the test allows three before it checks.
    for (int i = 0; i < 3; ++i)
        bench.Advance(10);
    EXPECT_FALSE(joystick.component->Device().IsLost());
    EXPECT_FLOAT_EQ(joystick.Out(3), -1.0f);
}

TEST(Joystick, UnplugAndReplugTickOncePerPeriod) {
    VirtualDevices sdl;
    SDL_Joystick* stick = sdl.Attach(false);
    ComponentBench bench;
    Joystick joystick(bench);
    joystick.Open(true);
    // A replug that registered for the tick again without giving up the old registration would
    // make the component run twice per period.
    joystick.component->Unplug();
    joystick.component->Replug();
    // Unplugging closed the device; open again and count value changes.
    joystick.Open(false);
    joystick.Open(true);
    ASSERT_TRUE(joystick.IsOpen());
    // The pad goes through the same cycle on the same bench without ever being connected, which
    // must not disturb the joystick's ticks.
    auto* pad = bench.Create<CInstXBox360>(CInstXBox360::kPrimitiveId);
    pad->Unplug();
    pad->Replug();
    int16_t value = 0;
    for (int i = 0; i < 5; ++i) {
        // The axis has to move in every round, because an unchanged device sends nothing and the
        // count would be 0 even with a working tick.
        sdl.axis(stick, 0, value += 1000);
        joystick.outputs->Clear();
        bench.Advance(10);
        EXPECT_EQ(joystick.outputs->CountAt(2), 1);
    }
}

struct Pad {
    // Wires a pad component to a bench: index, connect flag and the two motor strengths as inputs
    // 0 to 3, with all outputs 0 to 20 recorded. Tests rely on that full list when they expect 21
    // arrivals.
    explicit Pad(ComponentBench& bench) : bench(bench) {
        component = bench.Create<CInstXBox360>(CInstXBox360::kPrimitiveId);
        index = bench.Feed(component, 0, ConnectorType::Int);
        connect = bench.Feed(component, 1, ConnectorType::Boolean);
        left = bench.Feed(component, 2, ConnectorType::Float);
        right = bench.Feed(component, 3, ConnectorType::Float);
        std::initializer_list<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
        outputs = bench.Watch(component, all);
    }
    void Connect(bool on) {
        connect->boolValue = on;
        component->L2R_TriggerId(bench.NewTriggerId(), 1);
    }
    bool Connected() { return component->R2L_GetBoolean(0, 0); }

    ComponentBench& bench;
    CInstXBox360* component;
    BenchSource *index, *connect, *left, *right;
    TriggerRecorder* outputs;
};

TEST(XBox360, SticksTriggersButtonsAndMotors) {
    VirtualDevices sdl;
    SDL_Joystick* device = sdl.Attach(true);
    ComponentBench bench;
    Pad pad(bench);
    pad.Connect(true);
    ASSERT_TRUE(pad.Connected());
    sdl.axis(device, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    sdl.axis(device, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    sdl.axis(device, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    sdl.axis(device, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    sdl.button(device, SDL_CONTROLLER_BUTTON_A, 1);
    sdl.button(device, SDL_CONTROLLER_BUTTON_B, 1);
    pad.outputs->Clear();
    bench.Advance(10);
    EXPECT_FLOAT_EQ(pad.component->R2L_GetFloat(0, 15), -1.0f);
    // Up on SDL's stick is down on the pad's, and -32768 saturates.
    EXPECT_FLOAT_EQ(pad.component->R2L_GetFloat(0, 16), 1.0f);
    EXPECT_FLOAT_EQ(pad.component->R2L_GetFloat(0, 17), 1.0f);
    EXPECT_FLOAT_EQ(pad.component->R2L_GetFloat(0, 19), 1.0f);
    EXPECT_FLOAT_EQ(pad.component->R2L_GetFloat(0, 20), 0.0f);
    EXPECT_TRUE(pad.component->R2L_GetBoolean(0, 1));
    EXPECT_TRUE(pad.component->R2L_GetBoolean(0, 2));
    EXPECT_FALSE(pad.component->R2L_GetBoolean(0, 3));
    // A and B were pressed within one period. Their outputs 1 and 2 must carry the same trigger
    // id, so that a receiver of both handles them as one event.
    std::vector<uint32_t> buttonIds;
    for (const auto& arrival : pad.outputs->arrivals) {
        if (arrival.pin == 1 || arrival.pin == 2)
            buttonIds.push_back(arrival.id);
    }
    ASSERT_EQ(buttonIds.size(), 2u);
    EXPECT_EQ(buttonIds[0], buttonIds[1]);
    // Motor inputs are limited to 0 ... 1.
    pad.left->floatValue = 1.5f;
    pad.right->floatValue = -0.2f;
    // One trigger on input 2 sends both motors. The left value 1.5 is cut to 1 and becomes 65535
    // on the low motor, and the right value -0.2 becomes 0 on the high one.
    pad.component->L2R_TriggerId(bench.NewTriggerId(), 2);
    ASSERT_FALSE(g_rumbles.empty());
    EXPECT_EQ(g_rumbles.back().low, 65535);
    EXPECT_EQ(g_rumbles.back().high, 0);
    // Connecting again does nothing; disconnecting triggers all 21 outputs.
    pad.outputs->Clear();
    pad.Connect(true);
    EXPECT_TRUE(pad.outputs->arrivals.empty());
    pad.Connect(false);
    EXPECT_EQ(pad.outputs->arrivals.size(), 21u);
    EXPECT_FALSE(pad.Connected());
    // The stick was still held at -1, so 0 shows that disconnecting clears the values.
    EXPECT_FLOAT_EQ(pad.component->R2L_GetFloat(0, 15), 0.0f);
}

TEST(XBox360, UnplugAndReplugTickOncePerPeriod) {
    VirtualDevices sdl;
    sdl.Attach(true);
    ComponentBench bench;
    Pad pad(bench);
    pad.Connect(true);
    ASSERT_TRUE(pad.Connected());
    // Two rounds are used so that a tick registration left behind by each would add up and show as
    // a count above 1 below.
    for (int round = 0; round < 2; ++round) {
        pad.component->Unplug();
        pad.component->Replug();
    }
    pad.Connect(true);
    ASSERT_TRUE(pad.Connected());
    // Every tick of a connected pad sends the sticks and triggers once.
    for (int i = 0; i < 5; ++i) {
        // Nothing moves in this loop: unlike the joystick, a connected pad sends its analogue
        // outputs even when they are unchanged.
        pad.outputs->Clear();
        bench.Advance(10);
        EXPECT_EQ(pad.outputs->CountAt(15), 1) << i;
        EXPECT_EQ(pad.outputs->CountAt(20), 1) << i;
    }
}

TEST(XBox360, IndexFourFailsAndALostPadDisconnects) {
    VirtualDevices sdl;
    SDL_Joystick* device = sdl.Attach(true);
    ComponentBench bench;
    Pad pad(bench);
    // XInput numbers its pads 0 to 3, so 4 is the first index out of range. The failed attempt
    // triggers output 0 only and does not prevent a later connect with a valid index.
    pad.index->intValue = 4;
    pad.Connect(true);
    EXPECT_FALSE(pad.Connected());
    EXPECT_EQ(pad.outputs->Pins(), std::vector<int>{0});
    pad.index->intValue = 0;
    pad.Connect(true);
    ASSERT_TRUE(pad.Connected());
    pad.outputs->Clear();
    // A lost pad ends up disconnected and triggers all its outputs, whereas a lost joystick keeps
    // its open flag and last values.
    sdl.Detach(device, 0);
    bench.Advance(10);
    EXPECT_FALSE(pad.Connected());
    EXPECT_EQ(pad.outputs->arrivals.size(), 21u);
}

TEST(Controllers, MissingSdlLeavesComponentsClosedAndSaysSoOnce) {
    TemporaryHome home;
    DiagnosticsCapture capture;
    // No file exists at this path in the temporary home, so binding fails even where SDL is
    // installed. The setting is stored before the first component tries to use SDL.
    const std::string missing = (home.Root() / "libSDL2-2.0.so.0").string();
    ASSERT_EQ(RegistryCreateKey(HKEY_CURRENT_USER, kDeviceLibrariesKey), ERROR_SUCCESS);
    ASSERT_EQ(RegistrySetValue(HKEY_CURRENT_USER, kDeviceLibrariesKey, "XInput", REG_SZ, missing.c_str(),
                               missing.size() + 1),
              ERROR_SUCCESS);
    ComponentBench bench;
    Pad pad(bench);
    pad.Connect(true);
    pad.Connect(true);
    EXPECT_FALSE(pad.Connected());
    Joystick joystick(bench);
    joystick.Open(true);
    EXPECT_FALSE(joystick.IsOpen());
    auto* list = bench.Create<CInstDirectInputJoystickList>(CInstDirectInputJoystickList::kPrimitiveId);
    list->L2R_TriggerId(bench.NewTriggerId(), 0);
    EXPECT_EQ(list->R2L_GetStringArray(0, 1), nullptr);
    // Two pad attempts, the joystick and the list all ran into the missing library, and together
    // they may show one message box.
    int boxes = 0;
    for (const DiagnosticsRecord& record : capture.Records())
        boxes += record.kind == DiagnosticsRecord::Kind::MessageBox ? 1 : 0;
    EXPECT_EQ(boxes, 1);
    // An attempt that fails must not stay counted as an SDL user.
    EXPECT_EQ(SdlInputUserCount(), 0);
}

}  // namespace
