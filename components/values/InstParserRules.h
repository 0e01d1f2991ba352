// The parser-rule components: each builds one element of a text grammar into
// its rule holder when a parser asks for its rule through its Rule input, from
// the holders of the components on its Rule outputs. Integers, reals and
// actions capture what they match during a parse and send a trigger.
#pragma once

#include <memory>

#include "components/values/RuleHolder.h"
#include "core/Inst.h"

// The holder and the id of the last rule request that every rule component
// keeps. The holder lives in a shared pointer so that expressions can refer to
// it weakly; it never leaves a capture pointing at a deleted component.
class RulePart {
public:
    explicit RulePart(RuleCapture* capture = nullptr);
    ~RulePart();
    RulePart(const RulePart&) = delete;
    RulePart& operator=(const RulePart&) = delete;

    // False for the id of the request being answered: a component reached
    // twice within one request (a shared operand, a cycle) answers at once.
    bool IsNewRequest(uint32_t id);
    RuleHolder* Get() const { return m_holder.get(); }
    const std::shared_ptr<RuleHolder>& GetShared() const { return m_holder; }

private:
    std::shared_ptr<RuleHolder> m_holder;
    int32_t m_lastRequestId = -1;
};

class CInstRuleAlnum : public CInst {
public:
    using CInst::CInst;
    bool TriggerOnLink(int pin) override;
    RuleHolder* L2R_GetRule(uint32_t id, int pin) override;

private:
    RulePart m_rule;
};

class CInstRuleAlpha : public CInst {
public:
    using CInst::CInst;
    bool TriggerOnLink(int pin) override;
    RuleHolder* L2R_GetRule(uint32_t id, int pin) override;

private:
    RulePart m_rule;
};

class CInstRuleInt : public CInst, private RuleCapture {
public:
    using CInst::CInst;
    bool TriggerOnLink(int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    RuleHolder* L2R_GetRule(uint32_t id, int pin) override;

private:
    void OnCapture(std::string_view text) override;

    RulePart m_rule{this};
    int32_t m_value = 0;
};

class CInstRuleReal : public CInst, private RuleCapture {
public:
    using CInst::CInst;
    bool TriggerOnLink(int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    RuleHolder* L2R_GetRule(uint32_t id, int pin) override;

private:
    void OnCapture(std::string_view text) override;

    RulePart m_rule{this};
    float m_value = 0.0f;
};

// A literal text read from input 1 at each request.
class CInstRuleString : public CInst {
public:
    using CInst::CInst;
    bool TriggerOnLink(int pin) override;
    RuleHolder* L2R_GetRule(uint32_t id, int pin) override;

private:
    CString m_text;
    RulePart m_rule;
};

// A byte range from the first two bytes of input 1; a shorter text leaves the
// holder as it was.
class CInstRuleRange : public CInst {
public:
    using CInst::CInst;
    RuleHolder* L2R_GetRule(uint32_t id, int pin) override;

private:
    CString m_text;
    RulePart m_rule;
};

class CInstRuleSequence : public CInst {
public:
    using CInst::CInst;
    bool TriggerOnLink(int pin) override;
    RuleHolder* L2R_GetRule(uint32_t id, int pin) override;

private:
    RulePart m_rule;
};

class CInstRuleOr : public CInst {
public:
    using CInst::CInst;
    bool TriggerOnLink(int pin) override;
    RuleHolder* L2R_GetRule(uint32_t id, int pin) override;

private:
    RulePart m_rule;
};

class CInstRuleOptional : public CInst {
public:
    using CInst::CInst;
    RuleHolder* L2R_GetRule(uint32_t id, int pin) override;

private:
    RulePart m_rule;
};

class CInstRuleStar : public CInst {
public:
    using CInst::CInst;
    bool TriggerOnLink(int pin) override;
    RuleHolder* L2R_GetRule(uint32_t id, int pin) override;

private:
    RulePart m_rule;
};

class CInstRulePlus : public CInst {
public:
    using CInst::CInst;
    bool TriggerOnLink(int pin) override;
    RuleHolder* L2R_GetRule(uint32_t id, int pin) override;

private:
    RulePart m_rule;
};

// Captures the text its Subject (output 1) matched, then goes on with Next
// (output 0).
class CInstRuleAction : public CInst, private RuleCapture {
public:
    using CInst::CInst;
    bool TriggerOnLink(int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    RuleHolder* L2R_GetRule(uint32_t id, int pin) override;

private:
    void OnCapture(std::string_view text) override;

    RulePart m_rule{this};
    CString m_text;
};
