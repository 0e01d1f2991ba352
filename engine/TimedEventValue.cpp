#include "engine/TimedEventValue.h"

CTimedEventValue::CTimedEventValue(CInst* target, double time) : CTimedEventBase(target, time) {}

int CTimedEventValue::GetKind() const { return kKindScriptValue; }

const char* CTimedEventValue::GetName() const { return "CTimedEventValue"; }
