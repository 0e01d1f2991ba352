#include "core/InstCustom.h"

#include <algorithm>
#include <utility>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/Link.h"
#include "engine/Synth.h"

// ---------------------------------------------------------------------------
// Contents.

CInstCustomContents::~CInstCustomContents()
{
    DeleteAll();
}

void CInstCustomContents::DeleteAll()
{
    // Deleting a component deletes the links of its pins, which leave this list.
    while (!m_insts.empty()) {
        CInst* component = m_insts.back();
        m_insts.pop_back();
        delete component;
    }
    for (CLink* link : std::exchange(m_links, {}))
        delete link;
}

void CInstCustomContents::AddInst(CInst* component)
{
    component->SetIndex(static_cast<short>(m_insts.size()));
    m_insts.push_back(component);
}

void CInstCustomContents::AddLink(CLink* link)
{
    m_links.push_back(link);
}

void CInstCustomContents::RemoveLink(CLink* link)
{
    const auto found = std::find(m_links.begin(), m_links.end(), link);
    if (found != m_links.end())
        m_links.erase(found);
}

bool CInstCustomContents::Contains(const CInst* component) const
{
    return std::find(m_insts.begin(), m_insts.end(), component) != m_insts.end();
}

// ---------------------------------------------------------------------------
// Module.

namespace {

short ModulePrimitiveId(short id)
{
    return id == 542 || id == 543 ? 1 : id;
}

}  // namespace

CInstCustom::CInstCustom(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(ModulePrimitiveId(primitiveId), synth, parent, x, y),
      m_synth(synth),
      m_contents(std::make_unique<CInstCustomContents>())
{
    RegisterWithModule();
}

CInstCustom::~CInstCustom()
{
    if (!IsEngineClosing())
        UnregisterFromModule();
    // The contents go first, while this module still answers for its links.
    m_contents->DeleteAll();
}

CSynth* CInstCustom::GetSynth()
{
    return m_synth;
}

bool CInstCustom::IsModule()
{
    return true;
}

bool CInstCustom::HasError()
{
    return m_errorFlag;
}

bool CInstCustom::ContentsReportError() const
{
    const auto overloaded = [](const CLink* link) {
        return (link->m_flags & (CLink::kTriggerOverload | CLink::kPullOverload)) != 0;
    };
    if (std::any_of(m_contents->m_links.begin(), m_contents->m_links.end(), overloaded))
        return true;
    return std::any_of(m_contents->m_insts.begin(), m_contents->m_insts.end(),
                       [](CInst* component) { return component && component->HasError(); });
}

void CInstCustom::RequestWholeRedraw()
{
    if (IsTopLevel())
        GetSynth()->AddRedrawArea(this, Gdiplus::RectF{}, true);
}

void CInstCustom::RaiseErrorFlag()
{
    if (m_errorFlag)
        return;
    m_errorFlag = true;
    if (m_parent)
        m_parent->RaiseErrorFlag();
    RequestWholeRedraw();
}

void CInstCustom::ClearErrorFlag()
{
    if (!m_errorFlag || ContentsReportError())
        return;
    m_errorFlag = false;
    if (m_parent)
        m_parent->ClearErrorFlag();
    RequestWholeRedraw();
}

CLink* CInstCustom::LinkPins(CConnectorOut* from, CConnectorIn* to)
{
    auto* link = new CLink(this);
    link->SetTo(to);
    link->SetFrom(from);
    m_contents->AddLink(link);
    return link;
}

CLink* CInstCustom::LinkInsts(CInst* source, CInst* target, int output, int input)
{
    if (!source || !target || output < 0 || output >= source->GetOutputCount() || input < 0 ||
        input >= target->GetInputCount())
        return nullptr;
    return LinkPins(source->m_outputs[output].get(), target->m_inputs[input].get());
}

void CInstCustom::ArrangePorts() {}
