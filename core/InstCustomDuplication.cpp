// The module as a whole: its copy, its unplugging and replugging, and the
// questions about its contents, panels and synchronised copies.

#include <algorithm>
#include <cstdint>
#include <memory>

#include "catalogue/CreationTable.h"
#include "core/AutoPanels.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GraphState.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/InstWireless.h"
#include "engine/EngineServices.h"
#include "engine/Synth.h"
#include "platform/crt/Arithmetic.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/StringTable.h"

namespace {

constexpr short kHelpInstId = 170;
constexpr short kTemplateWirelessOutId = 419;
constexpr UINT kTitleStringId = 21171;
constexpr UINT kHelpStringId = 21172;

// Raises the engine's initialisation depth while it lives.
class InitDepthScope {
public:
    // A null engine is accepted and makes the scope do nothing, as when Duplicate has no target.
    explicit InitDepthScope(CSynth* synth) : m_synth(synth) {
        if (m_synth)
            ++m_synth->m_initDepth;
    }
    ~InitDepthScope() {
        if (m_synth)
            --m_synth->m_initDepth;
    }
    // A copied scope would lower the depth a second time on destruction, so copying is forbidden.
    InitDepthScope(const InitDepthScope&) = delete;
    InitDepthScope& operator=(const InitDepthScope&) = delete;

private:
    CSynth* m_synth;
};

// Asks for both the parent pointer and an entry in the module's list. A null component gives
// false, which FindRememberedChild relies on for a component without a parent.
bool IsChildOf(const CInstCustom& module, const CInst* component) {
    return component && component->GetParent() == &module &&
           std::find(module.m_contents->m_insts.begin(), module.m_contents->m_insts.end(), component) !=
               module.m_contents->m_insts.end();
}

int WholeSquares(float size) {
    return FloatToInt32(size);
}

}  // namespace

// ---------------------------------------------------------------------------
// Copy.

CInst* CInstCustom::Duplicate(CInstCustom* target) {
    // Copies by saving the module to memory and loading the result into a new one, so the copy
    // holds what SaveBin and LoadBin carry; label and panel choice are set afterwards. Without a
    // target the copy has no engine, no parent and type id 0.
    CSynth* synth = target ? target->GetSynth() : nullptr;
    // Covers the whole copy, including OnInit, and lowers the depth again even when the load
    // throws.
    InitDepthScope initDepth(synth);
    CMemFile file(1024);
    {
        CArchive out(&file, CArchive::store, 4096);
        SaveBin(out);
        // The archive buffers its output, so it must be closed before the file is rewound and
        // read; otherwise the end of the record could be missing.
        out.Close();
    }
    file.SeekToBegin();
    std::unique_ptr<CInstCustom> copy;
    if (target) {
        copy = std::make_unique<CInstCustom>(GetPrimitiveId(), synth, target, m_x, m_y);
        // Taken before AddInst, so it equals the number of components already there: with three
        // present the copy gets index 3.
        copy->SetIndex(static_cast<short>(target->GetContents().m_insts.size()));
    } else {
        copy = std::make_unique<CInstCustom>(0, nullptr, nullptr, 0, 0);
    }
    {
        CArchive in(&file, CArchive::load, 4096);
        short recordStart = 0;
        in >> recordStart;
        // The short in front of the record has been read and dropped above, because LoadBin starts
        // after it.
        copy->LoadBin(in, GetSchematicVersion());
        in.Close();
    }
    // The copy joins the target only once it is whole: a load that throws
    // leaves nothing half-read in the schematic.
    CInstCustom* result = copy.release();
    // From here the unique_ptr no longer owns the copy: it is handed to the target's contents, or
    // without a target to the caller alone.
    if (target)
        target->GetContents().AddInst(result);
    result->SetLabel(m_label);
    result->OnInit();
    // Panel pointers cannot be taken over, as they would lead into the original. The copy looks up
    // its own panels instead, which is possible once its contents are loaded.
    if (m_frontPanel)
        result->m_frontPanel = result->FindFirstFrontPanel();
    if (!m_currentGui)
        result->m_currentGui = nullptr;
    else if (ShowsPropertiesPanel())
        result->m_currentGui = result->FindFirstPropertiesPanel();
    else
        result->m_currentGui = result->FindFirstFrontPanel();
    return result;
}

// ---------------------------------------------------------------------------
// Plugging.

void CInstCustom::Unplug() {
    // The notice goes out first, while the links are still plugged and the module is still
    // registered with its parent; registration is the last thing undone.
    OnUnplug();
    for (auto& input : m_inputs)
        input->UnplugLinks();
    for (auto& output : m_outputs)
        output->UnplugLinks();
    UnregisterFromModule();
}

// The links and the children come back once each (the base Replug tells the
// children through OnReplug), then the module registers with its parent again.
void CInstCustom::Replug() {
    CInst::Replug();
    RegisterWithModule();
}

// ---------------------------------------------------------------------------
// Texts and geometry.

CString CInstCustom::GetTitle() {
    return LoadResourceString(kTitleStringId);
}

CString CInstCustom::GetHelpText() {
    return LoadResourceString(kHelpStringId);
}

Gdiplus::RectF CInstCustom::GetBoundsRect(float zoom) {
    const CInstModuleGui* gui = GetSymbolGui();
    // Without a shown panel the stored size is used, the same choice BodyWidth and BodyHeight make
    // for drawing.
    const int width = gui ? WholeSquares(gui->m_boxWidth) : m_panelWidth;
    const int height = gui ? WholeSquares(gui->m_boxHeight) : m_panelHeight;
    // The bounds reach one unit beyond the drawn body on either side. At m_x = 5, width 12 and
    // zoom 10 they run from 30 to 170, the body from 40 to 160. The sum is done in 64 bits so that
    // a huge width cannot overflow.
    return {static_cast<float>(m_x - 2) * zoom, static_cast<float>(m_y) * zoom,
            static_cast<float>(static_cast<int64_t>(width) + 2) * zoom, static_cast<float>(height) * zoom};
}

GuiItem* CInstCustom::GetGuiItemAt(const Gdiplus::PointF& point) {
    if (!GetSymbolGui() || m_currentGui->m_outputs.empty())
        return nullptr;
    const PanelRect& inner = m_currentGui->m_inner;
    // Left and top edges belong to the panel, right and bottom ones do not: with inner.x 1 and
    // width 8, 1 is inside and 9 is outside. The point is in grid units relative to the module.
    const bool inside = point.X >= inner.x && point.X < inner.x + inner.width && point.Y >= inner.y &&
                        point.Y < inner.y + inner.height;
    if (!inside)
        return nullptr;
    // The panel's query goes down its view pin; the record that answers is
    // the item handed back to the editor, opaque to the module.
    const Gdiplus::PointF relative{point.X - inner.x, point.Y - inner.y};
    MousePositionInfo* answer =
        m_currentGui->m_outputs[0]->L2R_GetMousePositionInfo(m_currentGui->NewTriggerId(), relative);
    return reinterpret_cast<GuiItem*>(answer);
}

bool CInstCustom::HitTestGui(const Gdiplus::PointF& point) {
    return GetSymbolGui() && m_currentGui->HitTestGui(point);
}

// ---------------------------------------------------------------------------
// Contents.

void CInstCustom::DestroyAllEditors() {
    for (CInst* child : m_contents->m_insts) {
        // A child with an edit value is closed itself and not searched further. Sub-modules are
        // entered recursively, except those that have a properties panel.
        if (child->GetEditValue()) {
            child->DestroyEditor();
        } else if (child->IsModule()) {
            auto* module = static_cast<CInstCustom*>(child);
            if (!module->HasPropertiesPanel())
                module->DestroyAllEditors();
        }
    }
}

// Takes a position in pixels and turns it into grid units; zoom is a divisor, so it must not be
// zero. Returns null and adds nothing for a negative position or when no component could be
// created.
CInst* CInstCustom::CreateInstAt(float x, float y, short primitiveId, float zoom) {
    if (x < 0.0f || y < 0.0f)
        return nullptr;
    const auto grid = [zoom](float pixels) {
        // Half a unit is added before the conversion to a whole number: 47 pixels at zoom 10
        // become 5.2.
        return static_cast<short>(DoubleToInt32(static_cast<double>(pixels / zoom) + 0.5));
    };
    CInst* component = CreateInstById(primitiveId, GetSynth(), this, grid(x), grid(y));
    if (component)
        m_contents->AddInst(component);
    return component;
}

// Searches depth first: each child is tested before its own contents, and those contents before
// the next sibling. Null means no match at any depth.
CInst* CInstCustom::FindInstByTypeId(short primitiveId) {
    for (CInst* child : m_contents->m_insts) {
        if (child->GetPrimitiveId() == primitiveId)
            return child;
        // An empty sub-module does not end the search: later siblings count.
        if (child->IsModule()) {
            if (CInst* found = static_cast<CInstCustom*>(child)->FindInstByTypeId(primitiveId))
                return found;
        }
    }
    return nullptr;
}

void CInstCustom::CollectInstsByTypeId(std::vector<CInst*>& found, short primitiveId) {
    m_contents->CollectInstsByTypeId(found, primitiveId);
}

// Looks at direct children alone, so the help of a sub-module is not mistaken for this module's
// own.
CInst* CInstCustom::FindHelpInst() {
    for (CInst* child : m_contents->m_insts) {
        if (child->GetPrimitiveId() == kHelpInstId)
            return child;
    }
    return nullptr;
}

// Read as the help component itself reads it (CInstMHelp::ReadHelpText).
CString CInstCustom::GetModuleHelpText() {
    CInst* help = FindHelpInst();
    if (help == nullptr || help->m_inputs.empty())
        return CString();
    CString text = help->m_inputs[0]->GetString(help->NewTriggerId());
    // The text holds line breaks as a backslash followed by n; these two characters become one
    // real line break.
    text.Replace("\\n", "\n");
    return text;
}

// A sub-module with "(T)" in its label is replaced by its contents, at any depth, and does not
// appear itself. A, B(T) holding C and D, then E gives A, C, D, E.
void CInstCustom::CollectFlattened(std::vector<CInst*>& list) {
    for (CInst* child : m_contents->m_insts) {
        if (child->IsModule() && child->GetLabel().Find("(T)") >= 0)
            static_cast<CInstCustom*>(child)->CollectFlattened(list);
        else
            list.push_back(child);
    }
}

// ---------------------------------------------------------------------------
// Panels.

CInstModuleGui* CInstCustom::FindFirstFrontPanel() const {
    return FirstGui(false);
}

CInstModuleGui* CInstCustom::FindFirstPropertiesPanel() const {
    return FirstGui(true);
}

bool CInstCustom::HasFrontPanel() const {
    return FirstGui(false) != nullptr;
}

bool CInstCustom::HasPropertiesPanel() const {
    return FirstGui(true) != nullptr;
}

int CInstCustom::CountFrontPanels() const {
    return static_cast<int>(
        std::count_if(m_guis.begin(), m_guis.end(), [](CInstModuleGui* gui) { return !gui->IsPropertiesPanel(); }));
}

bool CInstCustom::IsFrontPanelDrawn() const {
    const CInstModuleGui* panel = FirstGui(false);
    // False also when the module has no front panel at all.
    return panel && panel->m_drawFlag;
}

namespace {

// front wins when both flags are set. With neither, the current panel is used, which may be null,
// so callers test the result.
CInstModuleGui* ChoosePanel(const CInstCustom& module, bool front, bool properties) {
    if (front)
        return module.FindFirstFrontPanel();
    if (properties)
        return module.FindFirstPropertiesPanel();
    return module.m_currentGui;
}

}  // namespace

bool CInstCustom::CollectPanelGuiItems(std::vector<GuiItemRef*>& items, bool front, bool properties) {
    CInstModuleGui* panel = ChoosePanel(*this, front, properties);
    return panel && panel->CollectGuiItems(items);
}

bool CInstCustom::CollectPanelWirelessTargets(std::vector<CInstWirelessIn*>& inputs, CInstWirelessOut*& result,
                                              bool front, bool properties) {
    CInstModuleGui* panel = ChoosePanel(*this, front, properties);
    return panel && panel->GetWirelessTargets(inputs, result);
}

// ---------------------------------------------------------------------------
// Automatic panels: the members answer whatever the on flag says.

bool CInstCustom::IsAutoMGUIPanel(const CInst* component) const {
    // The null test on component matters: with m_gui empty, a null component would otherwise
    // compare equal and count as the panel. The queries below follow the same pattern.
    return m_autoMGui && component && component == m_autoMGui->m_gui.get();
}

bool CInstCustom::IsAutoMGUIWirelessIn(const CInst* component) const {
    return m_autoMGui && component && component == m_autoMGui->m_wirelessIn.get();
}

bool CInstCustom::IsAutoMGUIWirelessOut(const CInst* component) const {
    return m_autoMGui && component && component == m_autoMGui->m_wirelessOut.get();
}

bool CInstCustom::IsAutoPGUIPanel(const CInst* component) const {
    return m_autoPGui && component && component == m_autoPGui->m_gui.get();
}

bool CInstCustom::IsAutoPGUIWirelessOut(const CInst* component) const {
    return m_autoPGui && component && component == m_autoPGui->m_wirelessOut.get();
}

CInstModuleGui* CInstCustom::GetAutoMGUIPanel() const {
    // The pointer is lent; the automatic panel keeps ownership, so callers must not delete it.
    // Null when there is no automatic panel.
    return m_autoMGui ? m_autoMGui->m_gui.get() : nullptr;
}

CInstWirelessIn* CInstCustom::GetAutoMGUIWirelessIn() const {
    return m_autoMGui ? m_autoMGui->m_wirelessIn.get() : nullptr;
}

CInstWirelessOut* CInstCustom::GetAutoMGUIWirelessOut() const {
    return m_autoMGui ? m_autoMGui->m_wirelessOut.get() : nullptr;
}

CInstModuleGui* CInstCustom::GetAutoPGUIPanel() const {
    return m_autoPGui ? m_autoPGui->m_gui.get() : nullptr;
}

CInstWirelessOut* CInstCustom::GetAutoPGUIWirelessOut() const {
    return m_autoPGui ? m_autoPGui->m_wirelessOut.get() : nullptr;
}

// ---------------------------------------------------------------------------
// Synchronised copies and remembered components.

bool CInstCustom::IsSyncedWithin(CInst* root) {
    // Sync ids start at 1; zero and below mean that the module is not synchronised.
    return m_syncId >= 1 && HasModuleWithSyncId(m_syncId, root, this);
}

// The count includes this module: two others give 3. An unsynchronised module gives 0, and one
// that is pressed or has no engine gives 1 without a search.
int CInstCustom::CountSyncedCopies() {
    if (m_syncId <= 0)
        return 0;
    CSynth* synth = GetSynth();
    if (!synth || m_pressed)
        return 1;
    int others = 0;
    CountModulesWithSyncId(m_syncId, synth->GetTopModule(), this, others);
    return 1 + others;
}

// Returns the direct child that is the remembered component or directly contains it. A component
// nested deeper gives null, since its parent is not a child of this module.
CInst* CInstCustom::FindRememberedChild(bool second) {
    CSynth* synth = GetSynth();
    if (!synth)
        return nullptr;
    const EngineServices* services = synth->GetServices();
    CInst* remembered = second ? services->m_rememberedSecond : services->m_rememberedFirst;
    if (!remembered)
        return nullptr;
    if (IsChildOf(*this, remembered))
        return remembered;
    CInstCustom* module = remembered->GetParent();
    return IsChildOf(*this, module) ? module : nullptr;
}

// Checks direct children; one inside a sub-module does not count.
bool CInstCustom::HasTemplateWirelessOut() const {
    return std::any_of(m_contents->m_insts.begin(), m_contents->m_insts.end(),
                       [](CInst* child) { return child->GetPrimitiveId() == kTemplateWirelessOutId; });
}
