// Any reply text through the OWL reply parser, with a selector from the
// first four bytes: ids and values pair up, there are no more pairs than the
// reply holds nor than 65,536, and the selected value is one of the values
// (or 0).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "components/hardware/OwlBridge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    int32_t selector = 0;
    std::memcpy(&selector, data, 4);
    const std::string_view reply(reinterpret_cast<const char*>(data + 4), size - 4);
    std::vector<int32_t> ids;
    std::vector<float> values;
    float selected = 0;
    ParseOwlReply(reply, selector, ids, values, selected);
    const size_t separators = static_cast<size_t>(std::count_if(reply.begin(), reply.end(), [](char c) {
        return c == ',' || c == '\r' || c == '\n';
    }));
    if (ids.size() != values.size() || ids.size() > 65536 || 2 * ids.size() > separators)
        std::abort();
    const bool found = selected == 0.0f || std::isnan(selected) ||
                       std::find(values.begin(), values.end(), selected) != values.end();
    if (!found)
        std::abort();
    return 0;
}
