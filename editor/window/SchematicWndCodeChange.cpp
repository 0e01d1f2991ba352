// Code editors report a finished edit here: the change becomes one step of
// the window's undo.
#include <memory>

#include "base/RunMode.h"
#include "core/Inst.h"
#include "editor/MultiLineEditor.h"
#include "editor/SchematicWnd.h"
#include "editor/undo/SchematicActions.h"

void CSchematicWnd::OnCodeChange(CodeChangeNotification& record) {
    std::unique_ptr<CStateData> before = std::move(record.before);
    std::unique_ptr<CStateData> after = std::move(record.after);
    if (record.controlId != kCodeChangeControl || record.component == nullptr || !before || !after)
        return;
    const auto* oldCode = dynamic_cast<const CMultiLineStateData*>(before.get());
    const auto* newCode = dynamic_cast<const CMultiLineStateData*>(after.get());
    if (oldCode == nullptr || newCode == nullptr || *oldCode == *newCode)
        return;
    if (!IsAuthoringRunMode()) {
        record.component->SetData(after.get());
        return;
    }
    PerformAction(new CActionChangeCode(&m_modifier, record.component, before.release(), after.release()));
    Repaint();
}

bool CSchematicWnd::SendCodeChange(CSchematicWnd* window, NativeWindowId sender, CInst* component, bool fromEditor,
                                   const CMultiLineStateData& before, const CMultiLineStateData& after) {
    if (window == nullptr)
        return false;
    CodeChangeNotification record;
    record.window = sender;
    record.controlId = kCodeChangeControl;
    record.code = 1;
    record.component = component;
    record.fromEditor = fromEditor ? 1 : 0;
    record.before = std::make_unique<CMultiLineStateData>(before);
    record.after = std::make_unique<CMultiLineStateData>(after);
    window->WindowProc(kNotifyMessage, kCodeChangeControl, reinterpret_cast<intptr_t>(&record));
    return true;
}
