// Tests a text against a grammar drawn from parser-rule components.
#pragma once

#include <memory>

#include "core/Inst.h"

class RuleHolder;

// 243: in 0 the text; out 0 links to the grammar's rule components, out 1
// answers whether the whole text matched, out 2 and out 3 fire before and
// after a parse.
class CInstCustomParser : public CInst {
public:
    CInstCustomParser(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void OnInit() override;
    void Reset() override;
    bool TriggerOnLink(int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    void CollectGrammar();

    // Owned by the rule components; an expired grammar matches nothing.
    std::weak_ptr<RuleHolder> m_grammar;
    bool m_hasGrammar = false;
    bool m_matched = false;
};
