// Link records from untrusted schematics: loading never reads out of bounds,
// and a record that loads with both pins saves to a record that loads the same.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "core/Link.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exceptions.h"
#include "platform/mfc/File.h"
#include "platform/win/Diagnostics.h"

namespace {

// Gives a link record something to attach to: three Float inputs and three Float outputs, with
// indices 0 to 2. The fuzz entry point adds three of these to the top module before the link
// loads.
class Pins : public CInst {
public:
    explicit Pins(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        for (int i = 0; i < 3; ++i) {
            m_inputs.push_back(std::make_unique<CConnectorIn>(this, i, 0, 0));
            m_inputs.back()->SetType(ConnectorType::Float);
            m_outputs.push_back(std::make_unique<CConnectorOut>(this, i, 0, 0));
            m_outputs.back()->SetType(ConnectorType::Float);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    DiagnosticsCapture quiet;
    // Gives versions 40 to 169: a byte of 200 leaves 70 and so loads as version 110.
    const short version = static_cast<short>(40 + data[0] % 130);
    RunMode = data[1] % 5;
    CSynth synth;
    CInstCustom& module = *synth.GetTopModule();
    for (int i = 0; i < 3; ++i)
        module.GetContents().AddInst(new Pins(&module));
    auto* link = new CLink(&module);
    module.GetContents().AddLink(link);
    std::vector<uint8_t> bytes(data + 2, data + size);
    try {
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        link->LoadBin(ar, version);
    } catch (const CArchiveException&) {
    }
    // A load cut short by an archive exception also arrives here, so both pins and a registered
    // link are required before saving.
    if (link->m_source && link->m_target && link->m_source->GetLinkCount() > 0) {
        CMemFile saved;
        {
            CArchive ar(&saved, CArchive::store);
            link->SaveBin(ar);
            // Closing flushes the archive's buffer into the file, which must happen before the
            // rewind below.
            ar.Close();
        }
        saved.SeekToBegin();
        auto* again = new CLink(&module);
        module.GetContents().AddLink(again);
        CArchive ar(&saved, CArchive::load);
        // SaveBin takes no version, so the reload uses 156 whatever version was read first. It
        // stands outside the try: an exception here fails the run.
        again->LoadBin(ar, 156);
        if (again->m_source != link->m_source || again->m_target != link->m_target)
            __builtin_trap();
    }
    // The mode is global; it is back at 0 before the synth is destroyed on return.
    RunMode = 0;
    return 0;
}
