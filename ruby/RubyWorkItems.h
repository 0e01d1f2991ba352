// Work items that run on the Ruby thread.
#pragma once

#include <string>

#include "engine/TimedEvent.h"
#include "platform/ruby/RubyLibrary.h"

// Evaluates text as Windows-1252 source under protection; false when it raised.
bool RubyEvalCode(const std::string& code, RubyValue* result = nullptr);

// Evaluates code and drops the result; needs no target.
class CTimedEventRunRubyCode : public CTimedEventBase {
public:
    explicit CTimedEventRunRubyCode(std::string code, CInst* target = nullptr);
    int GetKind() const override;
    const char* GetName() const override;
    void Run() override;

private:
    std::string m_code;
};
