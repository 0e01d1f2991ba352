// Any sequence of remotes coming and going, events of any type and values,
// ticks and reader updates through the three Wii remote components over the
// fake libxwiimote: tilt stays within its angles, accelerations stay finite,
// infrared coordinates and stick positions stay in their ranges, and a reader
// of an unknown number answers false and zeros.
#include <dlfcn.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/hardware/InstWiimote.h"
#include "platform/dynlib/DeviceLibraries.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/Registry.h"
#include "support/TemporaryHome.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

// Decodes the input bytes into a script of steps that plug, unplug and feed fake remotes, tick the
// bench and trigger two remote components, an infrared reader and a nunchuk reader. Fake opens the
// library that it also names in the registry, giving the script its side of the fake. Input
// supplies each step's operation and operands, and the Check functions read the output pins back
// and abort on a value out of bounds. Fake is static and outlives an input, so device state and
// remote numbers are cleared at the start of each run.
struct Fake {
    Fake() {
        const std::string path = TKFAKE_XWIIMOTE_PATH;
        RegistryCreateKey(HKEY_CURRENT_USER, kDeviceLibrariesKey);
        // The size passed counts the terminating NUL as well.
        RegistrySetValue(HKEY_CURRENT_USER, kDeviceLibrariesKey, "XWiimote", REG_SZ, path.c_str(), path.size() + 1);
        // Opening a path that is already loaded gives the same library instance, so these
        // functions act on the state a component sees when it loads this path. The handle stays
        // open because the function pointers below need the library mapped.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            std::abort();
        add = reinterpret_cast<int (*)()>(dlsym(handle, "tkfake_xwiimote_add"));
        remove = reinterpret_cast<void (*)(int)>(dlsym(handle, "tkfake_xwiimote_remove"));
        queue = reinterpret_cast<void (*)(int, unsigned, const int32_t*, int)>(dlsym(handle, "tkfake_xwiimote_queue"));
        clear = reinterpret_cast<void (*)()>(dlsym(handle, "tkfake_xwiimote_clear"));
    }
    TemporaryHome home;
    // Returns the remote's number, which remove and queue take as their first argument.
    int (*add)() = nullptr;
    void (*remove)(int) = nullptr;
    void (*queue)(int, unsigned, const int32_t*, int) = nullptr;
    void (*clear)() = nullptr;
};

// A cursor over the input. Reading past the end gives zeros, so a step cut short still has all its
// operands.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    // Takes the high byte first: 00 00 01 02 gives 258 and FF FF FF FE gives -2. The shifts are
    // done unsigned, where overflow is defined.
    int32_t Int() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | Byte();
        return static_cast<int32_t>(value);
    }
};

bool InRange(float value, float low, float high) { return std::isfinite(value) && value >= low && value <= high; }

void CheckRemote(CInst* remote) {
    if (!InRange(remote->R2L_GetFloat(0, 12), -90.0f, 90.0f) || !InRange(remote->R2L_GetFloat(0, 13), -90.0f, 90.0f))
        std::abort();
    for (int pin = 14; pin <= 16; ++pin) {
        if (!std::isfinite(remote->R2L_GetFloat(0, pin)))
            std::abort();
    }
}

// Pin 0 tells whether the number was found; then each dot has three pins, so dot 3 uses 10, 11 and
// 12. Values left over from an earlier number count as a failure once nothing is found.
void CheckIr(CInst* ir) {
    const bool found = ir->R2L_GetBoolean(0, 0);
    for (int dot = 0; dot < 4; ++dot) {
        const bool visible = ir->R2L_GetBoolean(0, 1 + 3 * dot);
        const float x = ir->R2L_GetFloat(0, 2 + 3 * dot);
        const float y = ir->R2L_GetFloat(0, 3 + 3 * dot);
        if (!InRange(x, 0.0f, 1.0f) || !InRange(y, 0.0f, 1.0f))
            std::abort();
        if (!found && (visible || x != 0.0f || y != 0.0f))
            std::abort();
    }
}

void CheckNunchuk(CInst* nunchuk) {
    const bool found = nunchuk->R2L_GetBoolean(0, 0);
    if (!found && (nunchuk->R2L_GetBoolean(0, 1) || nunchuk->R2L_GetBoolean(0, 2)))
        std::abort();
    for (int pin = 3; pin <= 9; ++pin) {
        const float value = nunchuk->R2L_GetFloat(0, pin);
        if (!std::isfinite(value) || (!found && value != 0.0f))
            std::abort();
    }
    // Pins 3 to 6 have limits of their own; 7 to 9 only have to be finite, as checked above.
    if (!InRange(nunchuk->R2L_GetFloat(0, 3), -1.0f, 1.0f) || !InRange(nunchuk->R2L_GetFloat(0, 4), -1.0f, 1.0f) ||
        !InRange(nunchuk->R2L_GetFloat(0, 5), -90.0f, 90.0f) || !InRange(nunchuk->R2L_GetFloat(0, 6), -90.0f, 90.0f))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fake fake;
    fake.clear();
    wiimote_numbers::Reset();
    DiagnosticsCapture quiet;
    Input in{data, size};
    std::vector<int> remotes;
    {
        // The enclosing block destroys the bench before the last Reset.
        ComponentBench bench;
        CInst* components[2] = {bench.Create(CInstWiimote::kPrimitiveId), bench.Create(CInstWiimote::kPrimitiveId)};
        BenchSource* connect[2] = {bench.Feed(components[0], 0, ConnectorType::Trigger),
                                   bench.Feed(components[1], 0, ConnectorType::Trigger)};
        CInst* ir = bench.Create(CInstWiimoteIR::kPrimitiveId);
        BenchSource* irNumber = bench.Feed(ir, 0, ConnectorType::Int);
        CInst* nunchuk = bench.Create(CInstWiiNunchuck::kPrimitiveId);
        BenchSource* nunchukNumber = bench.Feed(nunchuk, 0, ConnectorType::Int);
        // At most a few hundred steps: a long input is not a slower one.
        for (int step = 0; step < 512 && in.More(); ++step) {
            const uint8_t op = in.Byte();
            switch (op % 8) {
                case 0:
                    // The list counts remotes ever added, since removal leaves them in it. Later
                    // steps can therefore remove one twice or queue events for one that is gone.
                    if (remotes.size() < 4)
                        remotes.push_back(fake.add());
                    break;
                case 1:
                    if (!remotes.empty())
                        fake.remove(remotes[in.Byte() % remotes.size()]);
                    break;
                case 2:
                case 3: {
                    if (remotes.empty())
                        break;
                    const int remote = remotes[in.Byte() % remotes.size()];
                    // Mostly the types the remote reads, now and then any.
                    const uint8_t kind = in.Byte();
                    // Kinds 0 to 223 fold onto types 0 to 11, so 30 gives 6; 224 and above take
                    // four more bytes as any type.
                    const unsigned type = kind < 224 ? kind % 12 : static_cast<unsigned>(in.Int());
                    int32_t values[12] = {};
                    // At most 12, the size of the array.
                    const int count = in.Byte() % 13;
                    // An odd byte asks for a full 32-bit value. An even one takes the next byte in
                    // steps of 8 from -512 to 1528, so 64 gives 0.
                    for (int i = 0; i < count; ++i)
                        values[i] = (in.Byte() & 1) != 0 ? in.Int() : static_cast<int32_t>(in.Byte() * 8) - 512;
                    fake.queue(remote, type, values, count);
                    break;
                }
                case 4:
                    bench.Advance(10);
                    break;
                case 5:
                    // The top bit of the operation picks the component: 0x05 fires the first, 0x85
                    // the second.
                    connect[op >> 7]->Fire();
                    break;
                case 6:
                    // The signed cast makes negative numbers reachable: 255 asks for remote -1.
                    irNumber->intValue = static_cast<int8_t>(in.Byte());
                    ir->L2R_TriggerId(bench.NewTriggerId(), 0);
                    CheckIr(ir);
                    break;
                case 7:
                    nunchukNumber->intValue = static_cast<int8_t>(in.Byte());
                    nunchuk->L2R_TriggerId(bench.NewTriggerId(), 0);
                    CheckNunchuk(nunchuk);
                    break;
            }
            // Both are checked after each step, whatever it did, so an abort points at the step
            // that caused it.
            for (CInst* remote : components)
                CheckRemote(remote);
        }
    }
    wiimote_numbers::Reset();
    return 0;
}
