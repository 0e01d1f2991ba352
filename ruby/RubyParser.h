// The colouring of a Ruby component's code: the script's own `parse` fills
// per-line colour ranges on the Ruby thread while the GUI thread waits.
#pragma once

#include <cstdint>
#include <memory>

#include "editor/MultiLineEditor.h"
#include "ruby/RubyLineFormat.h"
#include "ruby/RubyWorkItems.h"

class CInstRubyEdit;

class CRubyParser : public CMultiLineEditorParser {
public:
    explicit CRubyParser(CInstRubyEdit* owner) : m_owner(owner) {}

    // A `parse` that raised or was stopped is not asked again for the same
    // text: the last colours stay (none: plain text).
    void Parse(CMultiLineEditor& editor, LineColourTable& table) override;

    const LineColourTable& GetSections() const { return m_sections; }
    // Colouring items posted so far.
    uint64_t GetPostedItems() const { return m_postedItems; }

private:
    CInstRubyEdit* m_owner;
    LineColourTable m_sections;
    bool m_refused = false;
    CString m_refusedText;
    uint64_t m_postedItems = 0;
};

class CTimedEventRunRubyParseText : public CRubyComponentItem {
public:
    CTimedEventRunRubyParseText(CInstRubyEdit* target, CString text, std::shared_ptr<RubyParseSections> sections);
    const char* GetName() const override;

protected:
    void RunFor(CInstRubyEdit& component) override;

private:
    CString m_text;
    std::shared_ptr<RubyParseSections> m_sections;
};
