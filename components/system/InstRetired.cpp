/*
 * Loads components saved under ids that no longer have an implementation. CInstDeprecated fills
 * itself from a replacement resource in its constructor; LoadBin then reads the stored record on
 * top of that and hands the old data to an inner component or skips it, so that the archive stands
 * at the right place for whatever follows. OnInit completes two of the ids after loading.
 * CInstModuleGuiSupersed is a panel that picks its pins and its frame by the old id and announces
 * its size on two outputs whenever the inner rectangle is changed with an update or fitted.
 */
#include "components/system/InstRetired.h"

#include <algorithm>
#include <array>
#include <limits>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/String.h"

namespace {

struct Replacement {
    short retiredId;
    uint16_t resource;
};

// Retired ids with a replacement of their own; every other retired id uses 4500.
constexpr std::array<Replacement, 66> kReplacements{{
    {7, 4549},
    {13, 4517},
    {26, 4553},
    {28, 4515},
    {31, 4500},
    {34, 4552},
    {68, 4530},
    {71, 4502},
    {79, 4523},
    {120, 4537},
    {121, 4537},
    {124, 4537},
    {146, 4556},
    {156, 4527},
    {159, 4514},
    {163, 4562},
    {175, 4531},
    {176, 4532},
    {177, 4535},
    {178, 4561},
    {179, 4520},
    {183, 4528},
    {184, 4507},
    {185, 4509},
    {186, 4508},
    {191, 4526},
    {192, 4525},
    {201, 4500},
    {204, 4550},
    {217, 4515},
    {260, 4533},
    {279, 4534},
    {284, 4524},
    {341, 4540},
    {342, 4541},
    {349, 4542},
    {363, 4545},
    {368, 4521},
    {377, 4512},
    {379, 4543},
    {442, 4551},
    {452, 4544},
    {461, 4516},
    {471, 4513},
    {479, 4557},
    {480, 4558},
    {482, 4511},
    {491, 4510},
    {503, 4560},
    {504, 4559},
    {519, 4522},
    {527, 4538},
    {528, 4546},
    {540, 4536},
    {560, 4539},
    {581, 4503},
    {582, 4504},
    {591, 4554},
    {601, 4563},
    {608, 4546},
    {621, 4538},
    {640, 4505},
    {644, 4506},
    {657, 4548},
    {660, 4547},
    {1190, 4555},
}};

constexpr uint16_t kDummyResource = 4500;
constexpr short kFrontPanel = 1191;
constexpr short kFft = 1195;
constexpr int kCalculatePin = 2;
constexpr int kAreaInput = 1;

// Discards `count` records of `size` bytes, refusing a count that the data
// left cannot hold before anything is read.
void SkipRecords(CArchive& ar, int64_t count, int64_t size) {
    // The product is formed in 64 bits, where an int32 count times these small sizes cannot
    // overflow. A count of 1000 with size 4 needs 4000 bytes left in the archive; a negative count
    // is refused before it is multiplied.
    if (count < 0 || count * size > static_cast<int64_t>(std::min<ULONGLONG>(
                                        ar.GetBytesLeft(), std::numeric_limits<int64_t>::max())))
        throw SchematicLoadError("Schematic Load: a retired component stores more data than the file holds");
    std::array<uint8_t, 100> piece{};
    for (int64_t left = count * size; left > 0;) {
        // Reads through a fixed buffer, so the memory used does not depend on the stored count:
        // 250 bytes go in steps of 100, 100 and 50.
        const auto step = static_cast<UINT>(std::min<int64_t>(left, static_cast<int64_t>(piece.size())));
        if (ar.Read(piece.data(), step) != step)
            throw SchematicLoadError("Schematic Load: a retired component's data ends early");
        left -= step;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// CInstDeprecated

uint16_t CInstDeprecated::GetReplacementResource(int retiredId) {
    // A linear search by id: 146 gives 4556, while an id missing from the table, such as 5, gives
    // 4500.
    const auto found = std::find_if(kReplacements.begin(), kReplacements.end(),
                                    [retiredId](const Replacement& entry) { return entry.retiredId == retiredId; });
    return found != kReplacements.end() ? found->resource : kDummyResource;
}

// A module of id 1 in the retired component's place; the resource brings its
// own position, so the one asked for is put back.
CInstDeprecated::CInstDeprecated(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstCustom(1, synth, parent, x, y), m_retiredId(primitiveId) {
    LoadFromResource(GetReplacementResource(primitiveId));
    // Set only after the resource has loaded, because LoadBin and OnInit take the path for retired
    // data as soon as it is true.
    m_replacementLoaded = true;
    m_x = x;
    m_y = y;
    // These are the two ids for which OnInit has something to do once the replacement is loaded.
    if (primitiveId == 146 || primitiveId == 178)
        QueueInitAfterLoad();
}

CInstDeprecated::~CInstDeprecated() = default;

void CInstDeprecated::LoadBin(CArchive& ar, short version) {
    if (!m_replacementLoaded) {
        CInstCustom::LoadBin(ar, version);
        return;
    }
    // Kept aside because the stored record brings its own label; the replacement's label returns
    // only when the stored one is empty.
    const CString replacementLabel = GetLabel();
    // Calls the CInst version and not that of CInstCustom: the record is that of a single
    // component, and the contents come from the resource.
    CInst::LoadBin(ar, version);
    if (GetLabel().IsEmpty())
        SetLabel(replacementLabel);
    // What is left of the record belongs to the old component. It has to be consumed to the last
    // byte, or the next read from the archive would start inside it.
    switch (m_retiredId) {
        case 146:
            HandOnToInner(kFrontPanel, ar, version);
            break;
        case 479:
            HandOnToInner(1195, ar, version);
            break;
        case 480:
            HandOnToInner(1196, ar, version);
            break;
        case 503:
            HandOnToInner(1197, ar, version);
            break;
        case 504:
            HandOnToInner(1198, ar, version);
            break;
        default:
            SkipOldData(ar);
            break;
    }
}

void CInstDeprecated::SkipOldData(CArchive& ar) {
    int32_t count = 0;
    switch (m_retiredId) {
        case 26:
            SkipRecords(ar, 1, 8);
            break;
        case 71:
            SkipRecords(ar, 1, 12);
            break;
        case 120:
            // Two arrays follow each other, each with its own count. Counts of 3 and 2 take 4 + 12
            // and 4 + 8 bytes, 28 in all.
            for (int array = 0; array < 2; ++array) {
                ar >> count;
                SkipRecords(ar, count, 4);
            }
            break;
        case 156:
            ar >> count;
            // The records have 8 bytes, so a count of 3 takes 24 bytes after the count itself.
            SkipRecords(ar, count, 8);
            break;
        default:
            break;
    }
}

void CInstDeprecated::HandOnToInner(short innerId, CArchive& ar, short version) {
    // The first part of the record has been read by CInst::LoadBin, so the inner component gets
    // only the data part. Without an inner component nothing could consume that data, so the load
    // fails.
    CInst* inner = FindInstByTypeId(innerId);
    if (inner == nullptr)
        throw SchematicLoadError("Schematic Load: a replacement module lacks its inner component");
    inner->LoadBinData(ar, version);
}

void CInstDeprecated::OnInit() {
    if (!m_replacementLoaded) {
        CInstCustom::OnInit();
        return;
    }
    if (m_retiredId == 146) {
        // The area comes from the module's own in 1; without that input, or without an area from
        // it, the panel keeps the size it was loaded with.
        const Gdiplus::RectF* area =
            GetInputCount() > kAreaInput ? m_inputs[kAreaInput]->R2L_GetArea(NewTriggerId()) : nullptr;
        auto* panel = dynamic_cast<CInstModuleGui*>(FindInstByTypeId(kFrontPanel));
        if (area == nullptr || panel == nullptr)
            return;
        // The box is larger than the area inside it: an area of 100 by 50 gives a box of 104 by
        // 52.
        panel->m_boxWidth = area->Width + 4.0f;
        panel->m_boxHeight = area->Height + 2.0f;
        panel->SetInnerRect({area->X, area->Y, area->Width, area->Height}, true);
    } else if (m_retiredId == 178) {
        if (CInst* fft = FindInstByTypeId(kFft))
            fft->L2R_TriggerId(NewTriggerId(), kCalculatePin);
    }
}

// ---------------------------------------------------------------------------
// CInstModuleGuiSupersed

namespace {

constexpr int kPanelXPin = 1;
constexpr int kPanelYPin = 2;
constexpr int kFrameOffPin = 3;

}  // namespace

// Joins the module only once constructed, so that the module asks this
// class whether it is a properties panel.
CInstModuleGuiSupersed::CInstModuleGuiSupersed(short primitiveId, CSynth* synth, CInstCustom* parent, short x,
                                               short y)
    : CInstModuleGui(primitiveId, synth, parent, x, y, false), m_oldId(primitiveId) {
    if (IsOldPropertiesPanel()) {
        m_boxWidth = 20.0f;
        m_boxHeight = 8.0f;
    }
    if (parent != nullptr)
        parent->AddGui(this);
}

CInstModuleGuiSupersed::~CInstModuleGuiSupersed() = default;

bool CInstModuleGuiSupersed::IsPropertiesPanel() {
    return IsOldPropertiesPanel();
}

bool CInstModuleGuiSupersed::IsHoverEnabled() {
    // Pin 3 is the hover switch of id 400 only; on the other panel that pin turns the frame off
    // and hover moves to pin 4. An unlinked or absent pin leaves the decision to m_hoverDefault.
    const int pin = IsOldPropertiesPanel() ? 3 : 4;
    if (GetInputCount() > pin && m_inputs[pin]->GetLinkCount() > 0)
        return m_inputs[pin]->GetBoolean(NewTriggerId());
    return m_hoverDefault;
}

bool CInstModuleGuiSupersed::IsFramed() {
    if (IsOldPropertiesPanel())
        return true;
    // The panel is framed unless pin 3 exists and reads true.
    return GetInputCount() <= kFrameOffPin || !m_inputs[kFrameOffPin]->GetBoolean(NewTriggerId());
}

// Moves the panel; nothing is sent or redrawn here.
void CInstModuleGuiSupersed::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == kPanelXPin)
        m_positionX = m_inputs[kPanelXPin]->GetFloat(id);
    else if (pin == kPanelYPin)
        m_positionY = m_inputs[kPanelYPin]->GetFloat(id);
}

float CInstModuleGuiSupersed::R2L_GetFloat(uint32_t, int pin) {
    if (pin == 1)
        return GetPanelWidth();
    if (pin == 2)
        return GetPanelHeight();
    return 0.0f;
}

void CInstModuleGuiSupersed::AnnounceSize() {
    CSynth* synth = GetSynth();
    // Nothing is sent before the synth is ready, nor when out 2 is absent, since both outputs are
    // indexed below.
    if (synth == nullptr || !synth->m_ready || GetOutputCount() <= kPanelYPin)
        return;
    m_outputs[1]->SendTrigger(NewTriggerId());
    m_outputs[2]->SendTrigger(NewTriggerId());
}

void CInstModuleGuiSupersed::SetInnerRect(const PanelRect& rect, bool update) {
    CInstModuleGui::SetInnerRect(rect, update);
    // With update false the change stays silent, so readers of the two outputs are not told of the
    // new size.
    if (update)
        AnnounceSize();
}

void CInstModuleGuiSupersed::FitInnerRect() {
    CInstModuleGui::FitInnerRect();
    AnnounceSize();
}
