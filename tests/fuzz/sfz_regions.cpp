// SFZ instruments come from users: any text parses or fails cleanly, and
// every kept region came from a "<region>" header.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "components/midi/SfzRegions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CString text = SfzTextFromBytes(std::vector<uint8_t>(data, data + size));
    const std::vector<SfzToken> tokens = TokenizeSfz(text);
    size_t headers = 0;
    for (const SfzToken& token : tokens)
        headers += token.text == "<region>" ? 1 : 0;
    std::vector<SfzRegion> regions;
    SfzParser parser("C:\\fuzz\\", nullptr);
    parser.Parse(tokens, regions);
    if (regions.size() > headers)
        std::abort();
    return 0;
}
