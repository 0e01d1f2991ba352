// The front-panel input fixture: a root module whose panel fills the window,
// a nested module's panel with one recording control in it, and the gestures
// the window is driven with, played on the headless backend or under X.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/graphics/InstMouseDrag.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/ModulePorts.h"
#include "editor/SchematicWnd.h"
#include "base/RunMode.h"
#include "support/ProcessState.h"
#include "engine/StreamInterfaces.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"
#include "tests/components/bench/ComponentBench.h"

namespace front_panel {

struct Record {
    int kind;
    float x, y;
    bool operator==(const Record&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Record& r) {
    return out << "{" << r.kind << ", " << r.x << ", " << r.y << "}";
}

// The root module, recording what the window hands it.
class RecordingModule : public CInstCustom {
public:
    using CInstCustom::CInstCustom;
    void OnGuiMouse(GuiMouseEvent* event) override {
        records.push_back({event->kind, event->x, event->y});
        wheels.push_back(event->wheel);
        files = event->files;
        CInstCustom::OnGuiMouse(event);
    }
    std::vector<Record> records;
    std::vector<float> wheels;
    std::vector<std::string> files;
};

// A control under the nested panel: the whole panel is its item; it takes
// the capture on a press and lets it go on the captured release.
class Control : public CInst, public IKeyComponent {
public:
    explicit Control(CInstCustom* parent) : CInst(0, parent->GetSynth(), parent, 0, 0) {
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 0));
        m_inputs.back()->SetType(ConnectorType::View);
        m_info.m_owner = this;
    }
    void L2R_Mouse(uint32_t, GuiMouseEvent* event, int) override {
        if (!takesFiles && event->kind >= GuiMouseEvent::kFileDragOver)
            return;
        records.push_back({event->kind, event->x, event->y});
        event->handled = true;
        if (!capturesPresses)
            return;
        if (event->kind == GuiMouseEvent::kLeftDown || event->kind == GuiMouseEvent::kRightDown)
            m_inputs[0]->R2L_CaptureMouse(NewTriggerId());
        if (event->kind == GuiMouseEvent::kLeftUpCaptured)
            m_inputs[0]->R2L_ReleaseMouse(NewTriggerId());
    }
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t, const Gdiplus::PointF&, int) override { return &m_info; }
    // The cursor code and tool tip the control asks for.
    void SetPointer(int cursor, const char* toolTip) {
        m_info.m_cursor = cursor;
        m_info.m_toolTip = toolTip;
    }
    void OnKey(int virtualKey, int, int) override { keys.push_back(virtualKey); }

    std::vector<Record> records;
    std::vector<int> keys;
    bool takesFiles = true;
    bool capturesPresses = true;

private:
    MousePositionInfo m_info;
};

// One step of a gesture; presses, releases and the wheel act where the
// pointer is, as they do on a screen.
struct Step {
    enum Act { Move,
               Press,
               Release,
               Leave,
               Wheel,
               KeyDown,
               KeyUp,
               FocusLost,
               Wait,
               Hover,
               Clear };
    Act act;
    int a = 0;
    int b = 0;
};

struct Gesture {
    const char* name;
    std::vector<Step> steps;
    std::vector<int> rootKinds;
    std::vector<Record> control;
    std::vector<int> keys;
};

inline std::ostream& operator<<(std::ostream& out, const Gesture& gesture) {
    return out << gesture.name;
}

// Client (24, 32) is grid (13, 14) on the sheet: (3, 4) in the root panel,
// (1, 1) in the nested one. Every point of the window lies over the root.
inline const std::vector<Gesture>& Gestures() {
    using S = Step;
    static const std::vector<Gesture> gestures = {
        {"PressOffEveryItem", {{S::Move, 120, 70}, {S::Clear}, {S::Press, 1}, {S::Release, 1}}, {}, {}, {}},
        {"DragOutOfTheWindow",
         {{S::Move, 24, 32}, {S::Clear}, {S::Press, 1}, {S::Move, 40, 40}, {S::Move, -30, 200}, {S::Release, 1}},
         {0, 4, 4, 2, 1},
         {{0, 1, 1}, {4, 3, 2}, {4, -5.75f, 22}, {2, -5.75f, 22}},
         {}},
        // Entering: kind 3 as the new hover target, then kind 3 on the item.
        {"SamePointTwice",
         {{S::Hover, 1}, {S::Move, 22, 30}, {S::Move, 22, 30}},
         {3, 3},
         {{3, 0.75f, 0.75f}, {3, 0.75f, 0.75f}},
         {}},
        {"Leaving",
         {{S::Hover, 1}, {S::Move, 21, 29}, {S::Clear}, {S::Leave}},
         {3, 3},
         {{3, 0.625f, 0.625f}, {3, -999.0f / 8 - 12, -999.0f / 8 - 13}},
         {}},
        {"DoubleClick",
         {{S::Move, 26, 34}, {S::Clear}, {S::Press, 1}, {S::Release, 1}, {S::Wait, 100}, {S::Press, 1}, {S::Release, 1}},
         {0, 2, 1, 0, 7, 2, 1},
         {{0, 1.25f, 1.25f},
          {2, 1.25f, 1.25f},
          {1, 1.25f, 1.25f},
          {0, 1.25f, 1.25f},
          {7, 1.25f, 1.25f},
          {2, 1.25f, 1.25f},
          {1, 1.25f, 1.25f}},
         {}},
        {"SlowSecondPress",
         {{S::Move, 26, 34}, {S::Clear}, {S::Press, 1}, {S::Release, 1}, {S::Wait, 600}, {S::Press, 1}, {S::Release, 1}},
         {0, 2, 1, 0, 2, 1},
         {{0, 1.25f, 1.25f}, {2, 1.25f, 1.25f}, {1, 1.25f, 1.25f}, {0, 1.25f, 1.25f}, {2, 1.25f, 1.25f}, {1, 1.25f, 1.25f}},
         {}},
        {"RightDoubleClick",
         {{S::Move, 27, 35}, {S::Clear}, {S::Press, 3}, {S::Release, 3}, {S::Wait, 100}, {S::Press, 3}, {S::Release, 3}},
         {5, 6, 5, 8, 6},
         {{5, 1.375f, 1.375f}, {6, 1.375f, 1.375f}, {5, 1.375f, 1.375f}, {8, 1.375f, 1.375f}, {6, 1.375f, 1.375f}},
         {}},
        {"FocusLossMidDrag",
         {{S::Move, 25, 33}, {S::Clear}, {S::Press, 1}, {S::Move, 30, 32}, {S::FocusLost}, {S::Release, 1}},
         // The release after no longer ends a capture: it reaches the item as a plain one.
         {0, 4, 2, 1},
         {{0, 1.125f, 1.125f}, {4, 1.75f, 1}, {2, 1.75f, 1}, {1, 1.75f, 1}},
         {}},
        {"WheelOverAnEmptyPanel", {{S::Move, 140, 70}, {S::Clear}, {S::Wheel, 120}}, {9}, {}, {}},
        {"WheelToHoverThenCapture",
         {{S::Hover, 1}, {S::Move, 23, 31}, {S::Clear}, {S::Wheel, -120}, {S::Press, 1}, {S::Wheel, 120}, {S::Release, 1}},
         {9, 0, 10, 2, 1},
         {{9, 0.875f, 0.875f}, {0, 0.875f, 0.875f}, {10, 0.875f, 0.875f}, {2, 0.875f, 0.875f}, {1, 0.875f, 0.875f}},
         {}},
        // A key that is not a repeat refreshes the pointer: a move to the hover
        // target and the item (which the panels drop: they want no moves).
        {"Keys",
         {{S::Move, 24, 32}, {S::Clear}, {S::KeyDown, 'A'}, {S::KeyUp, 'A'}, {S::KeyDown, 'B'}, {S::KeyUp, 'B'}},
         {3, 3, 3, 3, 3, 3, 3, 3},
         {},
         {'A', 'B'}},
    };
    return gestures;
}

class FrontPanelInput : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterAllCreators();
        SetWindowBackend(&Backend());
        RunMode.store(2);
        m_engine = std::make_unique<CSynth>();
        BuildPanels();
        m_host = MakeHost();
        m_window = std::make_unique<CSchematicWnd>();
        ASSERT_TRUE(m_window->CreateEx(0, "panel", CSchematicWnd::kChildVisibleStyle, 0, 0, 160, 80, m_host));
        m_window->BindEngine(m_engine.get());
        m_window->SetEditing(false, false);
        m_engine->m_schematicWindow = m_window.get();
        CInstCustom* top = m_engine->GetTopModule();
        top->m_zoom = 8;
        top->m_viewX = 80;
        top->m_viewY = 80;
    }

    void TearDown() override {
        m_window.reset();
        m_engine.reset();
        SetWindowBackend(nullptr);
        ResetKeyState();
        ResetProcessState();
    }

    // The backend the window lives on and the host window it is a child of.
    virtual WindowBackend& Backend() { return m_backend; }
    virtual NativeWindowId MakeHost() { return m_backend.CreateChild(0, WindowBounds{0, 0, 400, 300}, true, 0); }

    CInstModuleGui* AddPanel(CInstCustom& module, float width, float height, float x, float y) {
        auto* panel = static_cast<CInstModuleGui*>(
            CreateInstById(CInstModuleGui::kFrontPanelId, m_engine.get(), &module, 0, 0));
        module.GetContents().AddInst(panel);
        panel->m_snap.m_bits = 0;
        panel->m_inner = PanelRect{0, 0, width, height};
        panel->m_boxWidth = width;
        panel->m_boxHeight = height;
        panel->m_positionX = x;
        panel->m_positionY = y;
        return panel;
    }

    // The root at (10, 10) shows a 20 x 10 panel at the window's corner; a
    // nested module's 4 x 4 panel lies at (2, 3) in it, all control.
    void BuildPanels() {
        CInstCustom* top = m_engine->GetTopModule();
        m_root = new RecordingModule(0, m_engine.get(), top, 10, 10);
        top->GetContents().AddInst(m_root);
        m_rootPanel = AddPanel(*m_root, 20, 10, 0, 0);
        auto* nested = new CInstCustom(1, m_engine.get(), m_root, 30, 30);
        m_root->GetContents().AddInst(nested);
        auto* port = static_cast<CInstAllIn*>(CreateInstById(138, m_engine.get(), nested, 0, 0));
        nested->GetContents().AddInst(port);
        port->SetOutputType(0, ConnectorType::View);
        nested->ArrangePorts();
        m_nested = nested;
        m_nestedPanel = AddPanel(*nested, 4, 4, 2, 3);
        nested->LinkInsts(port, m_nestedPanel, 0, 0);
        m_control = new Control(nested);
        nested->GetContents().AddInst(m_control);
        nested->LinkInsts(m_nestedPanel, m_control, 0, 0);
        m_root->LinkInsts(m_rootPanel, nested, 0, 0);
    }

    // A drop component over the whole nested panel, taking the files the
    // filter names; the control stops taking files.
    CInstMouseDropFiles* AddFileDrop(const char* filter, int limit) {
        m_control->takesFiles = false;
        auto* drop = static_cast<CInstMouseDropFiles*>(CreateInstById(662, m_engine.get(), m_nested, 0, 0));
        m_nested->GetContents().AddInst(drop);
        m_nested->LinkInsts(m_nestedPanel, drop, 0, 0);
        auto* area = new BenchSource(m_nested, ConnectorType::Area);
        area->area = Gdiplus::RectF{0, 0, 4, 4};
        auto* filterText = new BenchSource(m_nested, ConnectorType::String);
        filterText->stringValue = filter;
        auto* most = new BenchSource(m_nested, ConnectorType::Int);
        most->intValue = limit;
        int input = 1;
        for (BenchSource* source : {area, filterText, most}) {
            m_nested->GetContents().AddInst(source);
            m_nested->LinkInsts(source, drop, 0, input++);
        }
        return drop;
    }

    // A horizontal accumulating drag in the nested panel, between 0 and 1 at
    // the scale given and in the cursor mode given; the control leaves the
    // presses to it.
    CInstMouseDragAcu* AddHorizontalDrag(float scale, int cursorMode) {
        m_control->capturesPresses = false;
        auto* drag = static_cast<CInstMouseDragAcu*>(CreateInstById(110, m_engine.get(), m_nested, 0, 0));
        m_nested->GetContents().AddInst(drag);
        m_nested->LinkInsts(m_nestedPanel, drag, 0, 0);
        const float limits[] = {0.0f, 1.0f, scale};
        for (int input = 1; input <= 3; ++input) {
            auto* value = new BenchSource(m_nested, ConnectorType::Float);
            value->floatValue = limits[input - 1];
            m_nested->GetContents().AddInst(value);
            m_nested->LinkInsts(value, drag, 0, input);
        }
        auto* mode = new BenchSource(m_nested, ConnectorType::Int);
        mode->intValue = cursorMode;
        m_nested->GetContents().AddInst(mode);
        m_nested->LinkInsts(mode, drag, 0, 5);
        return drag;
    }

    static std::vector<std::string> DroppedFiles(CInstMouseDropFiles* drop) {
        std::vector<std::string> files;
        if (std::vector<CString>* list = drop->R2L_GetStringArray(0, 0))
            for (const CString& file : *list)
                files.push_back(file.Bytes());
        return files;
    }

    void Hover(bool on) {
        m_rootPanel->m_hoverDefault = on;
        m_nestedPanel->m_hoverDefault = on;
    }

    std::vector<int> Kinds() const {
        std::vector<int> kinds;
        for (const Record& r : m_root->records)
            kinds.push_back(r.kind);
        return kinds;
    }

    // Plays the gesture on the headless backend.
    void PlayHeadless(const std::vector<Step>& steps) {
        const NativeWindowId window = m_window->GetSafeHwnd();
        for (const Step& step : steps) {
            WindowInput input;
            switch (step.act) {
                case Step::Move:
                    m_pointer = {step.a, step.b};
                    m_backend.Move(window, step.a, step.b, m_held);
                    break;
                case Step::Press:
                    m_backend.Press(window, step.a, m_pointer.first, m_pointer.second, m_held);
                    m_held |= ButtonHeld(step.a);
                    break;
                case Step::Release:
                    m_backend.Release(window, step.a, m_pointer.first, m_pointer.second, m_held);
                    m_held &= ~ButtonHeld(step.a);
                    break;
                case Step::Leave:
                    input.kind = WindowInput::Kind::Leave;
                    m_backend.Inject(window, input);
                    break;
                case Step::Wheel:
                    m_backend.Wheel(window, step.a, m_pointer.first, m_pointer.second, m_held);
                    break;
                case Step::KeyDown:
                case Step::KeyUp:
                    m_backend.Key(window, static_cast<unsigned>(step.a), step.act == Step::KeyDown);
                    break;
                case Step::FocusLost:
                    input.kind = WindowInput::Kind::FocusLost;
                    m_backend.Inject(window, input);
                    break;
                default:
                    Common(step);
                    break;
            }
        }
    }

    // The steps that are the same on every backend.
    void Common(const Step& step) {
        switch (step.act) {
            case Step::Wait:
                m_manual.Advance(static_cast<uint64_t>(step.a));
                break;
            case Step::Hover:
                Hover(step.a != 0);
                break;
            case Step::Clear:
                m_root->records.clear();
                m_control->records.clear();
                break;
            default:
                break;
        }
    }

    static unsigned ButtonHeld(int button) {
        return button == 1 ? kInputLeftButton : button == 3 ? kInputRightButton
                                                            : kInputMiddleButton;
    }

    void ExpectRecorded(const Gesture& gesture) {
        EXPECT_EQ(Kinds(), gesture.rootKinds);
        EXPECT_EQ(m_control->records, gesture.control);
        EXPECT_EQ(m_control->keys, gesture.keys);
        EXPECT_EQ(m_window->GetCaptureTarget(), nullptr);
    }

    HeadlessWindowBackend m_backend;
    ManualMode m_manual;
    std::pair<int, int> m_pointer{0, 0};
    unsigned m_held = 0;
    std::unique_ptr<CSynth> m_engine;
    std::unique_ptr<CSchematicWnd> m_window;
    NativeWindowId m_host = 0;
    RecordingModule* m_root = nullptr;
    CInstModuleGui* m_rootPanel = nullptr;
    CInstModuleGui* m_nestedPanel = nullptr;
    CInstCustom* m_nested = nullptr;
    Control* m_control = nullptr;
};

}  // namespace front_panel
