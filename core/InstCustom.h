// CInstCustom: the module, a component that holds a schematic of its own.
#pragma once

#include <memory>
#include <vector>

#include "core/Inst.h"

// The ordered components and links of a module.
class CInstCustomContents {
public:
    CInstCustomContents() = default;
    ~CInstCustomContents();
    CInstCustomContents(const CInstCustomContents&) = delete;
    CInstCustomContents& operator=(const CInstCustomContents&) = delete;

    // Appends the component (owned from now on) and sets its index.
    void AddInst(CInst* component);
    void AddLink(CLink* link);
    // Erases the first entry equal to the link; the link is not deleted.
    void RemoveLink(CLink* link);
    bool Contains(const CInst* component) const;
    // Deletes every component (with the links of their pins), then the rest of the links.
    void DeleteAll();

    std::vector<CInst*> m_insts;
    std::vector<CLink*> m_links;
};

class CInstCustom : public CInst {
public:
    CInstCustom(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstCustom() override;

    CSynth* GetSynth() override;
    bool IsModule() override;
    bool HasError() override;

    void RaiseErrorFlag();
    void ClearErrorFlag();

    // Joins two pins inside this module with a new link of its contents.
    CLink* LinkPins(CConnectorOut* from, CConnectorIn* to);
    CLink* LinkInsts(CInst* source, CInst* target, int output, int input);

    virtual void ArrangePorts();

    CInstCustomContents& GetContents() { return *m_contents; }

    CSynth* m_synth = nullptr;
    // Children that follow the module's unplugging.
    std::vector<CInst*> m_unplugList;
    std::unique_ptr<CInstCustomContents> m_contents;
    // Written as an empty slot while an exported schematic is stripped.
    bool m_excludedFromExport = false;
    bool m_errorFlag = false;

private:
    bool ContentsReportError() const;
    void RequestWholeRedraw();
};
