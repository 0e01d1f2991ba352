// The text case selector: the result text of the first case that the value
// matches, compared as integers, floats or texts, or the else text.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Inst.h"

class CInstIfThenElse : public CInst {
public:
    using CInst::CInst;

    CString GetHelpText() override;
    CString GetTitle() override;
    CString R2L_GetString(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

// The comparison, free of pins. The value, of one of three types, is
// compared with a case text by an operator text ("=", "<", "<=", ">=", ">";
// anything else means "="). Case texts are read as numbers without regard to
// the process locale; a NaN on either side matches nothing.
enum class CaseType { kInt,
                      kFloat,
                      kText };

// "int" and "float" in any ASCII case; anything else compares texts.
CaseType CaseTypeOf(CString name);

struct CaseValue {
    CaseType type = CaseType::kText;
    int32_t intValue = 0;
    float floatValue = 0.0f;
    CString text;
};

bool MatchesCase(const CaseValue& value, const CString& op, const CString& caseText);
