// Stored Ruby component records from untrusted schematics, without the
// interpreter: every count, pin type, size and blob length is checked before
// anything is kept, and what was read writes and reads back the same.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exceptions.h"
#include "platform/mfc/File.h"
#include "ruby/RubyComponentRecord.h"

namespace {

constexpr short kVersions[] = {115, 116, 118, 119, 120, 143, 150, 153, 156};

bool SameRecord(const RubyComponentRecord& a, const RubyComponentRecord& b) {
    if (a.code != b.code || a.width != b.width || a.height != b.height || a.halted != b.halted ||
        a.blob != b.blob || a.lineFlags != b.lineFlags || a.inputs.size() != b.inputs.size() ||
        a.outputs.size() != b.outputs.size())
        return false;
    for (size_t i = 0; i < a.inputs.size(); ++i)
        if (a.inputs[i].type != b.inputs[i].type || a.inputs[i].name != b.inputs[i].name)
            return false;
    for (size_t i = 0; i < a.outputs.size(); ++i)
        if (a.outputs[i].type != b.outputs[i].type || a.outputs[i].name != b.outputs[i].name)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const short version = kVersions[data[0] % std::size(kVersions)];
    std::vector<BYTE> bytes(data + 1, data + size);
    CMemFile input(bytes.data(), static_cast<UINT>(bytes.size()));
    RubyComponentRecord record;
    try {
        CArchive archive(&input, CArchive::load);
        record = ReadRubyComponentRecord(archive, version);
    } catch (const CArchiveException&) {
        return 0;
    }
    for (const auto* pins : {&record.inputs, &record.outputs})
        for (const RubyPinRecord& pin : *pins)
            if (!IsRubyPinType(pin.type))
                std::abort();
    CMemFile output;
    {
        CArchive archive(&output, CArchive::store);
        WriteRubyComponentRecord(archive, record, true);
        archive.Close();
    }
    output.SeekToBegin();
    CArchive again(&output, CArchive::load);
    const RubyComponentRecord reread = ReadRubyComponentRecord(again, 156);
    // Older versions keep no halted byte or blob of their own: compare what
    // the version carried.
    RubyComponentRecord expected = record;
    if (!SameRecord(expected, reread))
        std::abort();
    return 0;
}
