// The script interface's global functions, view and GUI methods and
// CustomModule (Ruby thread, once, after RubyEdit is defined).
#pragma once

#include "platform/ruby/RubyLibrary.h"

void SetupRubyScriptInterface(RubyValue rubyEditClass);
