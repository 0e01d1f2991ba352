/*
 * Builds a timed event that carries a script value, handing target and time to the base class and
 * moving the value in.
 */
#include "engine/TimedEventValue.h"

#include <utility>

CTimedEventValue::CTimedEventValue(CInst* target, double time) : CTimedEventBase(target, time) {}

CTimedEventValue::CTimedEventValue(CInst* target, double time, ScriptValue value)
    : CTimedEventBase(target, time), m_value(std::move(value)) {}

int CTimedEventValue::GetKind() const { return kKindScriptValue; }

const char* CTimedEventValue::GetName() const { return "CTimedEventValue"; }
