// A Ruby component in a schematic window on a display: the interpreter
// started, a bench whose clock is the GUI loop's, the root module shown at
// zoom 8 in an editing window, and the component placed at (6, 5).
#pragma once

#include <cmath>
#include <initializer_list>
#include <memory>

#include "base/RunMode.h"
#include "tests/ruby/RubyComponentFixture.h"
#include "tests/support/X11Fixture.h"

class RubyX11Fixture : public X11Fixture {
protected:
    static constexpr float kZoom = 8.0f;
    static constexpr short kX = 6;
    static constexpr short kY = 5;

    // First in SetUp. False when the test is not to go on (skipped or failed).
    bool OpenRubySchematic(std::initializer_list<const char*> tools) {
        if (!TakeDisplay(tools))
            return false;
        if (!RubyHost::GetInstance().Start()) {
            [&] { FAIL() << RubyHost::GetInstance().GetUnavailableReason(); }();
            return false;
        }
        // The bench's clock is the GUI loop's: it outlives the backend.
        m_bench = std::make_unique<ComponentBench>();
        GetPreferences().m_rubyInterpreterOn = true;
        GetPreferences().m_rubyTimeout = 8000;
        RunMode.store(0);
        if (!Connect())
            return false;
        CSynth& engine = m_bench->Engine();
        engine.m_viewedModule = &m_bench->Root();
        engine.m_rootModule = &m_bench->Root();
        m_bench->Root().m_zoom = kZoom;
        return OpenSchematic(engine, 600, 400, true);
    }

    // A 40 x 25 component with a panel of the given height, its halted flag and pins.
    static RubyComponentRecord Record(const char* code, float panelHeight) {
        RubyComponentRecord record;
        record.code = CString(code);
        record.width = 40.0f;
        record.height = 25.0f;
        record.hasPanel = true;
        record.panelHeight = panelHeight;
        record.panelAltHeight = 0.5f;
        record.hasHalted = true;
        record.hasPins = true;
        return record;
    }

    // The component loaded from the record at (kX, kY), its script run; null when it did not load.
    CInstRubyEdit* Place(const RubyComponentRecord& record) {
        auto* component = m_bench->LoadData<CInstRubyEdit>(CInstRubyEdit::kPrimitiveId, RecordBytes(record), 156);
        if (component == nullptr)
            return nullptr;
        component->m_x = kX;
        component->m_y = kY;
        m_bench->RunPendingInits();
        return component;
    }

    void CloseLoop() override { m_bench.reset(); }

    // The GUI loop and the Ruby thread's work.
    void Turn() override { m_bench->Advance(10); }

    std::unique_ptr<ComponentBench> m_bench;
    CInstRubyEdit* m_ruby = nullptr;
};
