// What the ZigBee components take from untrusted schematics. The first byte
// chooses: 0, the rest is the text of a device's address input, which is
// either refused or becomes the sixteen upper-case digits it holds; anything
// else, the rest is a schematic (version word and root module) loaded with
// the real components, which saves and loads again to the same bytes and
// whose ZigBee components then take every trigger without a library.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "components/x86only/zigbee/InstNetvox.h"
#include "components/x86only/zigbee/InstNetvoxUSB.h"
#include "components/x86only/zigbee/ZigBeeAddress.h"
#include "core/InstCustom.h"
#include "core/SchematicIO.h"
#include "engine/Synth.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "tests/fuzz/SchematicRoundTrip.h"

namespace {

void CheckAddress(std::string_view text) {
    const std::optional<std::string> normal = NormaliseZigBeeAddress(text);
    if (!normal)
        return;
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        else if (c != ' ' && c != ':' && c != '-')
            __builtin_trap();
    }
    if (normal->size() != 16 || *normal != digits || NormaliseZigBeeAddress(*normal) != normal)
        __builtin_trap();
}

void CheckSchematic(std::span<const uint8_t> bytes) {
    constexpr short kFirst = CInstNetvoxUSB::kPrimitiveId;
    constexpr short kZigBeeComponents[] = {kFirst, kFirst + 1, kFirst + 2, kFirst + 3, kFirst + 4};
    LoadStartAndFire(bytes, kZigBeeComponents, [](CInst&) {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static std::once_flag registered;
    std::call_once(registered, [] { RegisterAllCreators(); });
    DiagnosticsCapture quiet;
    if (data[0] == 0)
        CheckAddress(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    else
        CheckSchematic(std::span<const uint8_t>(data + 1, size - 1));
    return 0;
}
