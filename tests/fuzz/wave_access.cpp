// Random memories and streams into the wave memory readers, writers and the
// table oscillator. The generated code is not instrumented, so the target
// checks what a stray access would leave: the program must not fault,
// writers must leave the guard floats after the memory alone, and readers
// only ever output a sample of the memory (or their first 0).
//
// Bytes: class (mod 6), channel count (mod 3), size in bytes (two bytes,
// up to 1023), then per step: an operation byte (mod 4: render, new memory
// of the next byte's size, hop exponent, reset edge) and 16 bytes of lanes
// for each stream input (raw floats, so NaN and infinities come too).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/win/Diagnostics.h"
#include "tests/stream/PrimitiveRig.h"

namespace {

constexpr int kIds[] = {451, 532, 1183, 355, 345, 1184};
constexpr int kGuardFloats = 16;
constexpr uint32_t kGuard = 0x7FC0DEADu;

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    bool Done() const { return at >= size; }
};

// Samples followed by guard floats.
struct Memory {
    Memory(int32_t bytes, int channels, Reader& reader)
        : floats((static_cast<size_t>(bytes) + 3) / 4 + kGuardFloats), block(nullptr, bytes, channels) {
        for (size_t i = 0; i < floats.size(); ++i) {
            uint32_t bits = kGuard;
            if (i < (static_cast<size_t>(bytes) + 3) / 4)
                bits = static_cast<uint32_t>(reader.Byte()) * 0x01000193u;
            std::memcpy(&floats[i], &bits, 4);
        }
        block.m_data = floats.data();
    }
    bool GuardsHold(int32_t bytes) const {
        for (size_t i = (static_cast<size_t>(bytes) + 3) / 4; i < floats.size(); ++i) {
            uint32_t bits;
            std::memcpy(&bits, &floats[i], 4);
            if (bits != kGuard)
                return false;
        }
        return true;
    }
    bool Holds(float value) const {
        for (size_t i = 0; i < static_cast<size_t>(block.m_size) / 4; ++i) {
            if (std::memcmp(&floats[i], &value, 4) == 0)
                return true;
        }
        return value == 0.0f;
    }
    std::vector<float> floats;
    MemBlock block;
};

void Check(bool condition, const char* what) {
    if (!condition) {
        OutputDebugStringA(what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader reader{data, size};
    const int id = kIds[reader.Byte() % 6];
    const int channels = reader.Byte() % 3;
    const int32_t bytes = static_cast<int32_t>((reader.Byte() | (reader.Byte() << 8)) % 1024);
    streamtest::PrimitiveRig rig(id);
    std::vector<std::unique_ptr<Memory>> memories;
    std::vector<MemBlock*> array;
    auto useMemory = [&](int32_t count) {
        memories.push_back(std::make_unique<Memory>(count, channels, reader));
        if (id == 1183) {
            // Every second entry missing.
            array.clear();
            for (size_t i = 0; i < memories.size(); ++i)
                array.push_back(i % 2 == 1 ? nullptr : &memories[i]->block);
            rig.Value(0).m_memArray = &array;
        } else {
            rig.Value(0).m_mem = &memories.back()->block;
        }
        rig.Trigger(0);
    };
    useMemory(bytes);
    const bool reads = id == 451 || id == 532 || id == 1183;
    for (int step = 0; step < 64 && !reader.Done(); ++step) {
        const uint8_t operation = reader.Byte();
        if (operation % 4 == 1)
            useMemory(static_cast<int32_t>(reader.Byte()) * 3);
        else if (operation % 4 == 2 && id == 532) {
            rig.Value(2).m_int = static_cast<int8_t>(reader.Byte());
            rig.Trigger(2);
        }
        for (int pin = 1; pin < rig.Primitive()->GetInputCount(); ++pin) {
            if (!streamtest::IsStreamPin(rig.InputType(pin)))
                continue;
            uint8_t lanes[16];
            for (uint8_t& byte : lanes)
                byte = reader.Byte();
            rig.SetLanes(pin, lanes);
        }
        rig.Step();
        Check(!rig.GetRig().HostOutput()->HasFaulted(), "wave_access: the program faulted\n");
        for (const auto& memory : memories)
            Check(memory->GuardsHold(memory->block.m_size), "wave_access: a write left the memory\n");
        if (reads) {
            for (int pin = 0; pin < 2; ++pin) {
                for (float value : rig.Output<float>(pin)) {
                    bool found = false;
                    for (const auto& memory : memories)
                        found = found || memory->Holds(value);
                    Check(found, "wave_access: a read came from outside every memory\n");
                }
            }
        }
    }
    return 0;
}
