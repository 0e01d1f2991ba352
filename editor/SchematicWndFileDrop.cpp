// The schematic window's half of dropping files from other programs: a
// front-panel control under the pointer is offered the files first; else
// module files, text files and dragged text are placed on the sheet.
#include <algorithm>
#include <cctype>
#include <string>

#include "base/FileUtilities.h"
#include "components/graphics/InstMultiLineEdit.h"
#include "core/GuiMouseEvent.h"
#include "core/Inst.h"
#include "editor/SchematicWnd.h"

using Gdiplus::PointF;

namespace {

constexpr int kTextComponentId = 236;
constexpr float kDroppedTextWidth = 70.0f;
constexpr float kDroppedTextHeight = 30.0f;

// The dot stays in the result, and the last dot counts: "Lead.HOM" gives ".hom" and "a.b.txt"
// gives ".txt". A name without a dot gives an empty string, which matches neither extension that
// DropIntoSchematic compares with.
std::string LowerExtension(const CString& path) {
    const std::string name = GetFileNamePart(path).GetString();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return {};
    std::string extension = name.substr(dot);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which bytes above 127 would be where char is signed.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool OffersSchematicDrop(const COleDataObject* data) {
    return data != nullptr && (data->IsDataAvailable(CF_HDROP) || data->IsDataAvailable(CF_TEXT));
}

}  // namespace

// The names are read once, on entry, and kept in m_dragFiles for the whole drag. Later offers, the
// leave and the drop itself send this list to the controls and do not read it from the data again.
DROPEFFECT CSchematicWnd::OnDragEnterFiles(COleDataObject* data, DWORD keyState, POINT point) {
    m_dragFiles.clear();
    if (data != nullptr)
        for (const CString& name : data->GetFileNames())
            m_dragFiles.push_back(name.Bytes());
    return OnDragOverFiles(data, keyState, point);
}

DROPEFFECT CSchematicWnd::OnDragOverFiles(COleDataObject* data, DWORD, POINT point) {
    OnFileDragOver(data, SheetPoint(point.x, point.y));
    if (m_dragAccepted)
        return DROPEFFECT_COPY;
    // CanEdit's answer without its refusal box, which would come at every move.
    if (!m_schematicEditing)
        return DROPEFFECT_NONE;
    return OffersSchematicDrop(data) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

// Ends the offer to a control. OnDropFiles also comes here after an accepted drop, so a target
// still held then gets kFileDrop followed by kFileDragLeave. The list is cleared last because the
// leave still carries it.
void CSchematicWnd::OnDragLeaveFiles() {
    if (m_dragAccepted && m_dragTarget != nullptr)
        CInstHandle(m_dragTarget).SendGuiFiles(GuiMouseEvent::kFileDragLeave, m_dragFiles, m_dragPoint, m_modifier.GetZoom());
    m_dragAccepted = false;
    m_dragTarget = nullptr;
    m_dragFiles.clear();
}

DROPEFFECT CSchematicWnd::OnDropFiles(COleDataObject* data, DROPEFFECT, POINT point) {
    const PointF sheet = SheetPoint(point.x, point.y);
    // Repeats the hover step at the release point, so that the target and its answer belong to
    // that point and not to the last move.
    OnFileDragOver(data, sheet);
    if (!m_dragAccepted || m_dragTarget == nullptr) {
        // The order matters: CanEdit may show its refusal box, so it is asked only when the data
        // holds something the sheet could take.
        if (!OffersSchematicDrop(data) || !CanEdit())
            return DROPEFFECT_NONE;
        return DropIntoSchematic(data, sheet) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    }
    const bool handled =
        CInstHandle(m_dragTarget).SendGuiFiles(GuiMouseEvent::kFileDrop, m_dragFiles, sheet, m_modifier.GetZoom());
    OnDragLeaveFiles();
    return handled ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

void CSchematicWnd::OnFileDragOver(COleDataObject* data, const PointF& sheet) {
    const float zoom = m_modifier.GetZoom();
    m_dragPoint = sheet;
    // Only a file list is offered to controls, and only while no gesture runs. In any other case a
    // control that had accepted is told that the drag left it, and the target is forgotten.
    if (m_dragMode != 0 || data == nullptr || !data->IsDataAvailable(CF_HDROP)) {
        if (m_dragAccepted && m_dragTarget != nullptr)
            CInstHandle(m_dragTarget).SendGuiFiles(GuiMouseEvent::kFileDragLeave, m_dragFiles, sheet, zoom);
        m_dragTarget = nullptr;
        m_dragAccepted = false;
        return;
    }
    CInst* component = ComponentAt(sheet);
    if (component == nullptr)
        return;
    if (component != m_dragTarget) {
        // The old target gets its leave before the new one gets its first kFileDragOver, and only
        // if it had accepted the files.
        if (m_dragAccepted && m_dragTarget != nullptr)
            CInstHandle(m_dragTarget).SendGuiFiles(GuiMouseEvent::kFileDragLeave, m_dragFiles, sheet, zoom);
        m_dragTarget = component;
    }
    m_dragAccepted = CInstHandle(m_dragTarget).SendGuiFiles(GuiMouseEvent::kFileDragOver, m_dragFiles, sheet, zoom);
}

// Returns true if at least one item was placed. Files win over text: once the data offers a file
// list, its text is not looked at, even if no file could be used.
bool CSchematicWnd::DropIntoSchematic(COleDataObject* data, const PointF& sheet) {
    if (data == nullptr)
        return false;
    auto placeText = [&](const CString& text) {
        const CInstHandle made = PlaceByCode(kTextComponentId, sheet);
        if (made.IsEmpty())
            return false;
        // The cast below is valid only for this type, so the made component is checked before its
        // text is set. The size and the record apply to whatever was made.
        if (made.GetTypeId() == kTextComponentId) {
            auto* edit = static_cast<CInstMultiLineEdit*>(made.Get());
            edit->SetText(text, edit->NewTriggerId());
        }
        GridRect size{0, 0, static_cast<int>(kDroppedTextWidth), static_cast<int>(kDroppedTextHeight)};
        made.SetGridSize(size);
        // Each placed item is recorded by a call of its own, so three dropped files make three
        // records. They all receive the same sheet point.
        RecordDroppedItems({made});
        return true;
    };
    if (data->IsDataAvailable(CF_HDROP)) {
        bool placed = false;
        for (const CString& path : data->GetFileNames()) {
            const std::string extension = LowerExtension(path);
            if (extension == ".hom") {
                CInstHandle made;
                if (PlaceModuleFile(sheet, path, made)) {
                    RecordDroppedItems({made});
                    placed = true;
                }
            } else if (extension == ".txt") {
                CString text;
                // placeText stands before the "or" on purpose: with placed first, the short
                // circuit would skip the second and later text files.
                if (ReadTextFile(path, text))
                    placed = placeText(text) || placed;
            }
        }
        return placed;
    }
    if (data->IsDataAvailable(CF_TEXT))
        return placeText(data->GetText());
    return false;
}
