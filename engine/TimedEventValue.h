// A timed event that carries a script value to its target pin.
#pragma once

#include "engine/ScriptValue.h"
#include "engine/TimedEvent.h"

class CTimedEventValue : public CTimedEventBase {
public:
    CTimedEventValue(CInst* target, double time);
    CTimedEventValue(CInst* target, double time, ScriptValue value);
    int GetKind() const override;
    const char* GetName() const override;

    ScriptValue m_value;
};
