#include "ruby/RubyWorkItems.h"

#include <utility>

#include "ruby/RubyHost.h"

namespace {
constexpr int kRubyWorkKind = 22;
}

namespace {

// Items run on a Ruby-level thread, where the C evaluator has no frame to
// evaluate in: code goes through the top-level binding instead.
RubyValue EvaluateInTopLevel(RubyValue source) {
    const RubyLibrary* library = RubyHost::GetInstance().GetLibrary();
    const RubyValue binding = library->rb_const_get(*library->rb_cObject, library->rb_intern("TOPLEVEL_BINDING"));
    return library->rb_funcallv(binding, library->rb_intern("eval"), 1, &source);
}

}  // namespace

bool RubyEvalCode(const std::string& code, RubyValue* result) {
    const RubyLibrary* library = RubyHost::GetInstance().GetLibrary();
    if (library == nullptr || !RubyHost::GetInstance().IsRubyThread()) {
        return false;
    }
    const std::string text = "#encoding:Windows-1252\n" + code;
    int failed = 0;
    const RubyValue source = library->rb_str_new(text.data(), static_cast<long>(text.size()));
    const RubyValue value = library->rb_protect(EvaluateInTopLevel, source, &failed);
    if (result != nullptr) {
        *result = failed != 0 ? kRubyNil : value;
    }
    return failed == 0;
}

CTimedEventRunRubyCode::CTimedEventRunRubyCode(std::string code, CInst* target) : CTimedEventBase(target, 0.0), m_code(std::move(code)) {}

int CTimedEventRunRubyCode::GetKind() const { return kRubyWorkKind; }

const char* CTimedEventRunRubyCode::GetName() const { return "RunRubyCode"; }

void CTimedEventRunRubyCode::Run() {
    if (!m_code.empty()) {
        RubyEvalCode(m_code);
    }
}
