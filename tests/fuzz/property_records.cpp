// Stored records of the property components from untrusted schematics: the
// panel's layout record and the components' own records. Input: a kind byte,
// a little-endian 16-bit format version, then the record. What loads saves,
// loads again at the current version and saves the same.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "catalogue/CreationTable.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "core/PropertyPanel.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exceptions.h"
#include "platform/mfc/File.h"
#include "platform/win/Diagnostics.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

constexpr short kCurrentVersion = 156;

// The components whose own records are read, by kind byte (from 2 on).
constexpr short kRecordOwners[] = {88, 11, 29, 406, 117, 118, 119, 17, 403, 408};

// A component that owns a panel record, as the button trigger (17) or any
// other owner.
class LayoutOwner : public CInst {
public:
    explicit LayoutOwner(short id) : CInst(id, nullptr, nullptr, 0, 0), panel(this) {}
    PropertyPanel panel;
};

std::vector<uint8_t> SaveLayout(PropertyPanel& panel) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        panel.SaveBin(ar);
        ar.Close();
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
}

bool LoadLayout(PropertyPanel& panel, std::span<const uint8_t> bytes, short version) {
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    copy.push_back(0);
    CMemFile file(copy.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    try {
        panel.LoadBin(ar, version);
    } catch (const CException&) {
        return false;
    } catch (const SchematicLoadError&) {
        return false;
    }
    return true;
}

void LayoutRoundTrip(short owner, std::span<const uint8_t> record, short version) {
    LayoutOwner first(owner);
    if (!LoadLayout(first.panel, record, version))
        return;
    const std::vector<uint8_t> saved = SaveLayout(first.panel);
    LayoutOwner second(owner);
    if (!LoadLayout(second.panel, saved, kCurrentVersion) || SaveLayout(second.panel) != saved)
        __builtin_trap();
}

void RecordRoundTrip(short id, std::span<const uint8_t> record, short version) {
    ComponentBench bench;
    CInst* loaded = nullptr;
    try {
        loaded = bench.LoadData(id, record, version);
    } catch (const CException&) {
        return;
    } catch (const SchematicLoadError&) {
        return;
    }
    if (!loaded)
        return;
    const std::vector<uint8_t> saved = bench.SaveData(loaded);
    CInst* again = bench.LoadData(loaded->GetPrimitiveId(), saved, kCurrentVersion);
    if (bench.SaveData(again) != saved)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    RegisterAllCreators();
    DiagnosticsCapture quiet;
    const uint8_t kind = data[0];
    const auto version = static_cast<short>(data[1] | (data[2] << 8));
    const std::span<const uint8_t> record(data + 3, size - 3);
    if (kind < 2) {
        LayoutRoundTrip(kind == 0 ? 17 : 11, record, version);
        return 0;
    }
    const size_t owner = kind - 2u;
    if (owner < std::size(kRecordOwners))
        RecordRoundTrip(kRecordOwners[owner], record, version);
    return 0;
}
