// Status hints of the authoring view: the owner hears them; with nothing
// else to say, the hint describes the selection.
#include <cmath>

#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "editor/SchematicWnd.h"

namespace {

constexpr int kStatusHintCode = 99999999;

long RoundedSpan(float start, float length, float zoom) {
    return std::lround((start + length) * zoom) - std::lround(start * zoom);
}

}  // namespace

void CSchematicWnd::ShowStatusHint(const CString& body, const CString& title) {
    if (m_ownerNotification)
        m_ownerNotification(kStatusHintCode, 1, title, body);
}

void CSchematicWnd::DescribeSelection(CString& title, CString& body) const {
    const std::vector<CInstHandle>& selection = m_modifier.GetSelection();
    if (selection.empty())
        return;
    title.Empty();
    if (selection.size() > 1) {
        body.Format("%d Components Selected", static_cast<int>(selection.size()));
        return;
    }
    const CInstHandle& only = selection.front();
    if (!only.IsModule())
        return;
    const auto* module = static_cast<const CInstCustom*>(only.Get());
    const CInstModuleGui* panel = module->FirstGui(false);
    if (panel == nullptr) {
        body = "1 Module Selected";
        return;
    }
    const float z = m_modifier.GetZoom();
    const auto x = static_cast<float>(module->m_x);
    const auto y = static_cast<float>(module->m_y);
    title = "1 Module Selected";
    body.Format("%ld x %ld pixels (%ld x %ld grid squares)", RoundedSpan(x, panel->m_boxWidth, z),
                RoundedSpan(y, panel->m_boxHeight, z), RoundedSpan(x, panel->m_boxWidth, 1.0f),
                RoundedSpan(y, panel->m_boxHeight, 1.0f));
}
