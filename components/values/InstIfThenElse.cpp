/*
 * Pulls the type, operator, both arrays and the else text first, then the value through the getter
 * that fits the type, and walks the cases in order until one matches. Comparison is reduced to the
 * sign of value against case, which Satisfies tests against the operator, so integers, floats and
 * texts share one set of rules. Nothing is cached: a trigger is only forwarded, and the next pull
 * works everything out again.
 */
#include "components/values/InstIfThenElse.h"

#include <algorithm>
#include <cmath>

#include "components/values/ForwardTrigger.h"
#include "core/ConnectorIn.h"
#include "platform/crt/Parse.h"
#include "platform/win/StringTable.h"

namespace {

enum IfThenElsePin : int {
    kTypePin = 0,
    kValuePin = 1,
    kOperatorPin = 2,
    kCasesPin = 3,
    kResultsPin = 4,
    kElsePin = 5,
};

// Whether the sign of value - case satisfies the operator.
bool Satisfies(const CString& op, int order) {
    // The operator text must match exactly: "< " with a trailing space ends up as equality.
    if (op == "<")
        return order < 0;
    if (op == "<=")
        return order <= 0;
    if (op == ">=")
        return order >= 0;
    if (op == ">")
        return order > 0;
    return order == 0;
}

template <typename Number>
int OrderOf(Number left, Number right) {
    // Comparing instead of subtracting avoids integer overflow; 3 against 5 gives 0 - 1 = -1.
    return (left > right) - (left < right);
}

}  // namespace

CaseType CaseTypeOf(CString name) {
    name.MakeLower();
    if (name == "int")
        return CaseType::kInt;
    if (name == "float")
        return CaseType::kFloat;
    return CaseType::kText;
}

// A float value is widened, the case read as a double: 0.1f does not equal
// "0.1".
bool MatchesCase(const CaseValue& value, const CString& op, const CString& caseText) {
    switch (value.type) {
        case CaseType::kInt:
            return Satisfies(op, OrderOf(value.intValue, CrtAtol(caseText.GetString())));
        case CaseType::kFloat: {
            const double widened = value.floatValue;
            const double read = CrtAtof(caseText.GetString());
            // A NaN would make OrderOf return 0 and so count as equal.
            if (std::isnan(widened) || std::isnan(read))
                return false;
            return Satisfies(op, OrderOf(widened, read));
        }
        case CaseType::kText:
            break;
    }
    return Satisfies(op, value.text.Compare(caseText));
}

CString CInstIfThenElse::GetHelpText() {
    return LoadResourceString(22523);
}

CString CInstIfThenElse::GetTitle() {
    return LoadResourceString(22522);
}

CString CInstIfThenElse::R2L_GetString(uint32_t id, int) {
    const CaseType type = CaseTypeOf(m_inputs[kTypePin]->GetString(id));
    const CString op = m_inputs[kOperatorPin]->GetString(id);
    const std::vector<CString>* cases = m_inputs[kCasesPin]->GetStringArray(id);
    const std::vector<CString>* results = m_inputs[kResultsPin]->GetStringArray(id);
    CString otherwise = m_inputs[kElsePin]->GetString(id);
    // Without both arrays the else text is the answer, and the value input is not pulled.
    if (!cases || !results)
        return otherwise;

    CaseValue value;
    value.type = type;
    if (type == CaseType::kInt)
        value.intValue = m_inputs[kValuePin]->GetInt(id);
    else if (type == CaseType::kFloat)
        value.floatValue = m_inputs[kValuePin]->GetFloat(id);
    else
        value.text = m_inputs[kValuePin]->GetString(id);

    // Counted after every pull: a pull may have rebuilt an array in place.
    const size_t count = std::min(cases->size(), results->size());
    // Surplus cases or results are ignored: three cases and two results leave the third case
    // untested.
    for (size_t i = 0; i < count; ++i) {
        if (MatchesCase(value, op, (*cases)[i]))
            return (*results)[i];
    }
    return otherwise;
}

void CInstIfThenElse::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}
