// Ruby-thread helpers shared by the component and its class.
#pragma once

#include <atomic>

#include "platform/ruby/RubyLibrary.h"

class CInstRubyEdit;

// What a RubyEdit object wraps: cleared when its component goes, so a script
// that kept the object reaches nothing.
struct RubyEditHandle {
    std::atomic<CInstRubyEdit*> component{nullptr};
    bool disposed = false;
};

extern const RubyDataType kRubyEditType;
void RubyEditFree(void* data);
RubyValue WrapRubyEdit(RubyEditHandle* handle);

// Calls a script method through kelvRunMethod under protection; the error
// stays in $! when it raised.
bool CallScriptMethod(RubyValue receiver, const char* method, int count, const RubyValue* arguments,
                      RubyValue& result);

// The `output` method's delivery of a value.
void SendRubyOutput(CInstRubyEdit& component, int pin, RubyValue value, double time, double now);
