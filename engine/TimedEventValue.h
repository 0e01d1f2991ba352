// A timed event that carries a script value: a value type, an 8-byte
// payload and a text.
#pragma once

#include <cstdint>

#include "engine/TimedEvent.h"
#include "platform/mfc/String.h"

class CTimedEventValue : public CTimedEventBase {
public:
    enum ValueType : int32_t { kNone = 0,
                               kInteger = 1,
                               kFloat = 2,
                               kString = 3 };

    CTimedEventValue(CInst* target, double time);
    int GetKind() const override;
    const char* GetName() const override;

    int32_t m_valueType = kNone;
    union {
        int64_t integer;
        double number;
    } m_payload{0};
    CString m_text;
};
