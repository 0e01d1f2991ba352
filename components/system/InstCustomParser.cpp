/*
 * Matches a whole text against a grammar that is collected beforehand, on initialisation and on
 * reset, and then only watched through a weak pointer. A trigger pulls the text, parses it and
 * reports through m_matched.
 */
#include "components/system/InstCustomParser.h"

#include "components/values/RuleHolder.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"

namespace {

enum CustomParserPin : int {
    kTextInput = 0,
    kGrammarOutput = 0,
    kMatchedOutput = 1,
    kBeforeOutput = 2,
    kAfterOutput = 3,
};

}  // namespace

CInstCustomParser::CInstCustomParser(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    // The grammar is drawn through links, so collecting it waits for OnInit.
    QueueInitAfterLoad();
}

void CInstCustomParser::OnInit() { CollectGrammar(); }

void CInstCustomParser::Reset() { CollectGrammar(); }

bool CInstCustomParser::TriggerOnLink(int) { return false; }

bool CInstCustomParser::R2L_GetBoolean(uint32_t, int pin) { return pin == kMatchedOutput && m_matched; }

void CInstCustomParser::L2R_TriggerId(uint32_t id, int) {
    const CString text = m_inputs[kTextInput]->GetString(id);
    if (!m_hasGrammar) {
        m_matched = false;
        // Without a grammar only out 1 fires, answering false.
        m_outputs[kMatchedOutput]->SendTrigger(id);
        return;
    }
    // Fires before m_matched changes, so a pull made now still gets the previous result.
    m_outputs[kBeforeOutput]->SendTrigger(id);
    // Skips leading white space itself, and needs the match to end the text.
    m_matched = ParseWholeText(m_grammar, text.View());
    m_outputs[kMatchedOutput]->SendTrigger(id);
    m_outputs[kAfterOutput]->SendTrigger(id);
}

void CInstCustomParser::CollectGrammar() {
    if (GetSynth() == nullptr)
        return;
    RuleHolder* holder = m_outputs[kGrammarOutput]->L2R_GetRule(NewTriggerId());
    m_hasGrammar = holder != nullptr;
    m_grammar = holder ? holder->weak_from_this() : std::weak_ptr<RuleHolder>();
}
