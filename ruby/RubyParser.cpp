/*
 * Colours an editor's text by running the script's `parse` on the Ruby thread and copying out the
 * ranges it recorded. Parse posts an item that ends in RunParse, and both sides hold the same
 * RubyParseSections through a shared_ptr, so it outlives whichever side finishes first. Its mutex
 * guards the started and succeeded flags. Parse closes the sections before it reads the flags, and
 * the last good colours stay in use when the call did not succeed.
 */
#include "ruby/RubyParser.h"

#include <utility>

#include "base/StreamLock.h"
#include "ruby/InstRubyEdit.h"
#include "ruby/RubyHost.h"
#include "ruby/RubyValues.h"

namespace {

}  // namespace

void CRubyParser::Parse(CMultiLineEditor& editor, LineColourTable& table) {
    table.clear();
    const CString text = editor.GetText();
    if (text.IsEmpty() || m_owner == nullptr) {
        return;
    }
    if (!m_refused || text != m_refusedText) {
        m_refused = false;
        auto sections = std::make_shared<RubyParseSections>();
        ++m_postedItems;
        const bool ran = m_owner->PostParse(text, sections);
        LineColourTable lines = sections->Close();
        bool started = false;
        bool succeeded = false;
        {
            std::lock_guard lock(sections->mutex);
            started = sections->started;
            succeeded = sections->succeeded;
        }
        // Only a finished call replaces the kept colours. An item that never started refuses
        // nothing, so the next refresh posts again.
        if (ran && succeeded) {
            m_sections = std::move(lines);
        } else if (started) {
            // Raised or stopped: asking again at every refresh would stall
            // the GUI thread each time.
            m_refused = true;
            m_refusedText = text;
        }
    }
    table = m_sections;
}

CTimedEventRunRubyParseText::CTimedEventRunRubyParseText(CInstRubyEdit* target, CString text,
                                                         std::shared_ptr<RubyParseSections> sections)
    : CRubyComponentItem(target), m_text(std::move(text)), m_sections(std::move(sections)) {}

const char* CTimedEventRunRubyParseText::GetName() const { return "RunRubyParseText"; }

void CTimedEventRunRubyParseText::RunFor(CInstRubyEdit& component) { component.RunParse(m_text, m_sections); }

bool CInstRubyEdit::PostParse(const CString& text, std::shared_ptr<RubyParseSections> sections) {
    // A hand-over would not be waited for; colours keep until the next paint.
    if (m_disposed || HoldsStreamLock() || RubyHost::GetInstance().IsRubyThread()) {
        return false;
    }
    // The run may change the status text, so the error flag is updated only when the text differs
    // afterwards.
    const CString statusBefore = GetStatusText();
    const bool done =
        RubyHost::GetInstance().Post(new CTimedEventRunRubyParseText(this, text, std::move(sections)), m_timeoutMs);
    if (GetStatusText() != statusBefore) {
        UpdateModuleErrorFlag();
    }
    return done;
}

void CInstRubyEdit::RunParse(const CString& text, const std::shared_ptr<RubyParseSections>& sections) {
    {
        // Set before the script runs, so Parse can tell a failed `parse` from an item that never
        // ran.
        std::lock_guard lock(sections->mutex);
        sections->started = true;
    }
    if (!m_valuesCreated) {
        CreateValues();
    }
    const RubyValue arguments[2] = {RubyTextFromPin(std::string_view(text.GetString(), text.GetLength())),
                                    NewRubyLineFormat(sections)};
    RubyValue ignored = kRubyNil;
    if (!TimedCall("parse", 2, arguments, ignored)) {
        // A status text that is already there is kept; then only the pending error is cleared from
        // $!.
        if (GetStatusText().IsEmpty()) {
            BuildErrorText("parse");
        } else {
            Ruby().rb_set_errinfo(kRubyNil);
        }
        return;
    }
    std::lock_guard lock(sections->mutex);
    sections->succeeded = true;
}
