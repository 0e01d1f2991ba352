// The text LCD with any screen size text, position and text: every write
// names a row and column on the chosen screen, and texts are whole strings.
// Input: position (int32), then the size text up to the first zero byte,
// then the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "catalogue/CreationTable.h"
#include "components/hardware/phidgets/InstPhidgetsIfKit.h"
#include "tests/components/bench/ComponentBench.h"
#include "platform/win/Diagnostics.h"

namespace {

int g_rows = 0;
int g_columns = 0;

int SetString(PhidgetHandle, int row, const char* text) {
    if (row < 0 || row >= g_rows || text == nullptr)
        std::abort();
    return static_cast<int>(std::strlen(text)) & 0;
}

int SetCharacter(PhidgetHandle, int row, int column, unsigned char) {
    if (row < 0 || row >= g_rows || column < 0 || column >= g_columns)
        std::abort();
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    int32_t position;
    std::memcpy(&position, data, 4);
    const std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);
    const size_t split = rest.find('\0');
    const CString sizeText(rest.substr(0, split));
    const CString text(split == std::string_view::npos ? std::string_view() : rest.substr(split + 1));
    RegisterAllCreators();
    DiagnosticsCapture quiet;
    ComponentBench bench;
    auto* lcd = bench.Create<CInstPhidgets8_8_8LCD>(CInstPhidgets8_8_8LCD::kPrimitiveId);
    if (lcd == nullptr)
        std::abort();
    const int before = lcd->GetScreenSize();
    if (!lcd->ParseScreenSize(sizeText) && lcd->GetScreenSize() != before)
        std::abort();
    g_rows = lcd->GetRows();
    g_columns = lcd->GetColumns();
    PhidgetsApi api;
    api.CPhidgetTextLCD_setDisplayString = SetString;
    api.CPhidgetTextLCD_setDisplayCharacter = SetCharacter;
    lcd->ShowText(api, text, position);
    lcd->ShowText(api, text, -1);
    return 0;
}
