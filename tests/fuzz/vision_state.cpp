// What the image components take from untrusted schematics. The first byte
// chooses: 0, the rest is a codec text and a path (split at the first NUL)
// for the video file rules; anything else, the rest is a schematic (version
// word and root module) loaded with the real components, which saves and
// loads again to the same bytes and whose image components then take every
// trigger and pull (without the bridge, as a machine without OpenCV).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "components/x86only/vision/ImageSinks.h"
#include "components/x86only/vision/ImageSources.h"
#include "components/x86only/vision/VisionLibrary.h"
#include "core/InstCustom.h"
#include "core/SchematicIO.h"
#include "engine/Synth.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "tests/fuzz/SchematicRoundTrip.h"

namespace {

// The primitive ids of the ten image components.
constexpr short kImageComponents[] = {595, 596, 597, 598, 599, 600, 602, 648, 649, 650};

void CheckVideoRules(const std::string& codec, const std::string& path) {
    bool asks = false;
    const uint32_t fourcc = static_cast<uint32_t>(VideoFourCC(codec, asks));
    const uint32_t iyuv = 'I' | 'Y' << 8 | 'U' << 16 | 'V' << 24;
    if ((asks || codec.size() < 4) && fourcc != iyuv)
        __builtin_trap();
    if (asks && (codec.size() < 2 || codec[0] != '-'))
        __builtin_trap();
    if (!asks && codec.size() >= 4)
        for (int i = 0; i < 4; ++i)
            if (static_cast<uint8_t>(fourcc >> (8 * i)) != static_cast<uint8_t>(codec[i]))
                __builtin_trap();
    const std::optional<std::string> file = VideoFileName(path);
    if (!file)
        return;
    const size_t dot = path.rfind('.');
    const std::string stem = path.substr(0, dot == std::string::npos ? path.size() : dot);
    if (path.empty() || *file != stem + ".avi")
        __builtin_trap();
}

void CheckSchematic(std::span<const uint8_t> bytes) {
    LoadStartAndFire(bytes, kImageComponents, [](CInst& component) {
        for (int pin = 0; pin < component.GetOutputCount(); ++pin) {
            component.R2L_GetBitmap(component.NewTriggerId(), pin, 0);
            component.R2L_GetArea(component.NewTriggerId(), pin);
            component.R2L_GetBoolean(component.NewTriggerId(), pin);
        }
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static std::once_flag registered;
    std::call_once(registered, [] {
        RegisterAllCreators();
        // Never the bridge: a fuzzed schematic must not reach files or devices.
        SetVisionLibraryPath("/nonexistent/libtessark-vision.so");
    });
    DiagnosticsCapture quiet;
    if (data[0] == 0) {
        const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
        const size_t split = rest.find('\0');
        CheckVideoRules(rest.substr(0, split), split == std::string::npos ? std::string() : rest.substr(split + 1));
    } else {
        CheckSchematic(std::span<const uint8_t>(data + 1, size - 1));
    }
    return 0;
}
