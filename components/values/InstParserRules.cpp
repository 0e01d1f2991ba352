/*
 * Linked components describe a grammar, and a request for a rule walks it from left to right
 * through their outputs. Each component asks its outputs for the holders of the parts that follow
 * or lie inside it, sets up its own holder from them and returns it. The request id keeps a
 * component reached twice in one request from building twice. When a capturing part matches,
 * OnCapture stores the value and fires an output, from which the stored value can be pulled.
 */
#include "components/values/InstParserRules.h"

#include <string>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/crt/Parse.h"

namespace {

// Output numbers overlap because they belong to different components: output 1 is the second
// operand of a pair, the subject of an action or the value of a number.
constexpr int kNextOutput = 0;
constexpr int kParserRulesFirstOutput = 0;
constexpr int kParserRulesSecondOutput = 1;
constexpr int kSubjectOutput = 1;
constexpr int kValueOutput = 1;
constexpr int kActionTextOutput = 2;
constexpr int kTextInput = 1;

// The holder of the component on an output's first link, or none.
RuleHolder* AskOutput(CInst& component, int output, uint32_t id) {
    return component.m_outputs[output]->L2R_GetRule(id);
}

// Sequence and alternative with one operand take a share of it; with none
// they keep what they had.
template <typename BuildBoth>
void BuildPair(CInst& component, RuleHolder& holder, uint32_t id, BuildBoth both) {
    // Both outputs are asked before anything is decided, so the second operand is built even when
    // the first is absent.
    RuleHolder* first = AskOutput(component, kParserRulesFirstOutput, id);
    RuleHolder* second = AskOutput(component, kParserRulesSecondOutput, id);
    if (first && second)
        both(*first, *second);
    else if (first || second)
        holder.ShareFrom(first ? *first : *second);
}

}  // namespace

RulePart::RulePart(RuleCapture* capture) : m_holder(std::make_shared<RuleHolder>(capture)) {}

RulePart::~RulePart() {
    // The holder is shared and may outlive this part, so it must stop pointing at a capture that
    // is about to be destroyed.
    m_holder->ForgetCapture();
}

bool RulePart::IsNewRequest(uint32_t id) {
    // A component can be reached over several links, or again through a loop. A repeated id makes
    // the callers return their holder as it stands, which also ends the recursion in a loop.
    return IsNewTriggerId(id, m_lastRequestId);
}

// ---- Single characters -------------------------------------------------------

bool CInstRuleAlnum::TriggerOnLink(int) {
    return false;
}

RuleHolder* CInstRuleAlnum::L2R_GetRule(uint32_t id, int) {
    // With nothing to follow, AskOutput gives null, and that is passed on as the next rule.
    if (m_rule.IsNewRequest(id))
        m_rule.Get()->SetAlnum(AskOutput(*this, kNextOutput, id));
    return m_rule.Get();
}

bool CInstRuleAlpha::TriggerOnLink(int) {
    return false;
}

RuleHolder* CInstRuleAlpha::L2R_GetRule(uint32_t id, int) {
    if (m_rule.IsNewRequest(id))
        m_rule.Get()->SetAlpha(AskOutput(*this, kNextOutput, id));
    return m_rule.Get();
}

// ---- Numbers -------------------------------------------------------------------

bool CInstRuleInt::TriggerOnLink(int) {
    return false;
}

int32_t CInstRuleInt::R2L_GetInt(uint32_t, int) {
    return m_value;
}

RuleHolder* CInstRuleInt::L2R_GetRule(uint32_t id, int) {
    if (m_rule.IsNewRequest(id))
        m_rule.Get()->SetInteger(AskOutput(*this, kNextOutput, id));
    return m_rule.Get();
}

void CInstRuleInt::OnCapture(std::string_view text) {
    // The view need not end in a zero, which the C-style conversion relies on, so the text is
    // copied into a string first.
    m_value = CrtAtol(std::string(text).c_str());
    // Last: the trigger may delete this component.
    m_outputs[kValueOutput]->SendTrigger(NewTriggerId());
}

bool CInstRuleReal::TriggerOnLink(int) {
    return false;
}

float CInstRuleReal::R2L_GetFloat(uint32_t, int) {
    return m_value;
}

RuleHolder* CInstRuleReal::L2R_GetRule(uint32_t id, int) {
    if (m_rule.IsNewRequest(id))
        m_rule.Get()->SetReal(AskOutput(*this, kNextOutput, id));
    return m_rule.Get();
}

void CInstRuleReal::OnCapture(std::string_view text) {
    // Stored before the trigger, so a receiver that pulls during it reads the new value. Parsing
    // is done in double and then narrowed to float.
    m_value = static_cast<float>(CrtAtof(std::string(text).c_str()));
    m_outputs[kValueOutput]->SendTrigger(NewTriggerId());
}

// ---- Texts ---------------------------------------------------------------------

bool CInstRuleString::TriggerOnLink(int) {
    return false;
}

RuleHolder* CInstRuleString::L2R_GetRule(uint32_t id, int) {
    if (!m_rule.IsNewRequest(id))
        return m_rule.Get();
    // The text is pulled only when a new request builds the rule, so an edit shows up in the
    // grammar at the next request. Keeping it in m_text keeps the characters alive that View
    // points to.
    m_text = m_inputs[kTextInput]->GetString(id);
    m_rule.Get()->SetLiteral(m_text.View(), AskOutput(*this, kNextOutput, id));
    return m_rule.Get();
}

RuleHolder* CInstRuleRange::L2R_GetRule(uint32_t id, int) {
    if (!m_rule.IsNewRequest(id))
        return m_rule.Get();
    m_text = m_inputs[kTextInput]->GetString(id);
    RuleHolder* next = AskOutput(*this, kNextOutput, id);
    const std::string_view bounds = m_text.View();
    // Only the first two characters count: "az" gives the bounds a and z, while "a-z" gives a and
    // the hyphen. A shorter text leaves the holder with the range it had before.
    if (bounds.size() >= 2)
        m_rule.Get()->SetRange(bounds[0], bounds[1], next);
    return m_rule.Get();
}

// ---- Combinations --------------------------------------------------------------

bool CInstRuleSequence::TriggerOnLink(int) {
    return false;
}

RuleHolder* CInstRuleSequence::L2R_GetRule(uint32_t id, int) {
    if (m_rule.IsNewRequest(id)) {
        RuleHolder& holder = *m_rule.Get();
        // The lambda refers to the local holder; that works because BuildPair calls it before
        // returning and does not keep it.
        BuildPair(*this, holder, id, [&holder](RuleHolder& first, RuleHolder& second) {
            holder.SetSequence(first, second);
        });
    }
    return m_rule.Get();
}

bool CInstRuleOr::TriggerOnLink(int) {
    return false;
}

RuleHolder* CInstRuleOr::L2R_GetRule(uint32_t id, int) {
    if (m_rule.IsNewRequest(id)) {
        RuleHolder& holder = *m_rule.Get();
        BuildPair(*this, holder, id, [&holder](RuleHolder& first, RuleHolder& second) {
            holder.SetAlternative(first, second);
        });
    }
    return m_rule.Get();
}

RuleHolder* CInstRuleOptional::L2R_GetRule(uint32_t id, int) {
    if (!m_rule.IsNewRequest(id))
        return m_rule.Get();
    // Without an operand the holder is left as it was, so a rule built by an earlier request stays
    // in force. Star and plus do the same.
    if (RuleHolder* operand = AskOutput(*this, kParserRulesFirstOutput, id))
        m_rule.Get()->SetOptional(*operand);
    return m_rule.Get();
}

bool CInstRuleStar::TriggerOnLink(int) {
    return false;
}

RuleHolder* CInstRuleStar::L2R_GetRule(uint32_t id, int) {
    if (!m_rule.IsNewRequest(id))
        return m_rule.Get();
    if (RuleHolder* operand = AskOutput(*this, kParserRulesFirstOutput, id))
        m_rule.Get()->SetStar(*operand);
    return m_rule.Get();
}

bool CInstRulePlus::TriggerOnLink(int) {
    return false;
}

RuleHolder* CInstRulePlus::L2R_GetRule(uint32_t id, int) {
    if (!m_rule.IsNewRequest(id))
        return m_rule.Get();
    if (RuleHolder* operand = AskOutput(*this, kParserRulesFirstOutput, id))
        m_rule.Get()->SetPlus(*operand);
    return m_rule.Get();
}

// ---- Action --------------------------------------------------------------------

bool CInstRuleAction::TriggerOnLink(int) {
    return false;
}

CString CInstRuleAction::R2L_GetString(uint32_t, int) {
    return m_text;
}

RuleHolder* CInstRuleAction::L2R_GetRule(uint32_t id, int) {
    if (!m_rule.IsNewRequest(id))
        return m_rule.Get();
    RuleHolder* next = AskOutput(*this, kNextOutput, id);
    RuleHolder* subject = AskOutput(*this, kSubjectOutput, id);
    // With a subject, its match is captured and next follows it. With only a next, the action
    // becomes a share of that rule and captures nothing. With neither, the holder keeps its
    // earlier content.
    if (subject)
        m_rule.Get()->SetCapture(*subject, next);
    else if (next)
        m_rule.Get()->ShareFrom(*next);
    return m_rule.Get();
}

void CInstRuleAction::OnCapture(std::string_view text) {
    // The matched text is copied, since the view belongs to the caller, and it is stored before
    // the trigger so that a pull during it gets this match. No member is touched after the
    // trigger.
    m_text = CString(text);
    m_outputs[kActionTextOutput]->SendTrigger(NewTriggerId());
}
