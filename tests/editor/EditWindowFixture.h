// The action-test schematic shown in a headless authoring window: keys and
// the rename box are injected as the window system delivers them.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "ActionsFixture.h"
#include "base/RunMode.h"
#include "core/GraphFixture.h"
#include "drawing/DrawingHelpers.h"
#include "editor/SchematicWnd.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"
#include "support/ProcessState.h"

class EditWindowTest : public ::testing::Test {
protected:
    // The catalogue before the fixture builds its schematic.
    struct Catalogue {
        Catalogue() {
            ResetProcessState();
            RegisterAllCreators();
            RunMode.store(0);
        }
    };

    void SetUp() override {
        StartGdiPlus();
        SetWindowBackend(&m_backend);
        ResetKeyState();
        f.root->m_zoom = 8.0f;
        window = std::make_unique<CSchematicWnd>();
        window->BindEngine(&f.synth);
        f.synth.m_schematicWindow = window.get();
        ASSERT_TRUE(window->CreateEx(0, "edit", CSchematicWnd::kChildVisibleStyle, 0, 0, 640, 480, 0x7e570007));
    }
    void TearDown() override {
        window.reset();
        f.synth.m_schematicWindow = nullptr;
        ResetKeyState();
        SetWindowBackend(nullptr);
        RunMode.store(0);
    }

    CSchematicModifier& Modifier() { return window->GetModifier(); }
    NativeWindowId Handle() const { return window->GetSafeHwnd(); }
    void Select(std::initializer_list<CInst*> components) {
        Modifier().ClearSelection(false);
        for (CInst* component : components)
            Modifier().AddToSelection(CInstHandle(component));
    }
    // A key pressed and released with the modifiers held (their keys down
    // around it, so the key state says so too).
    void Stroke(NativeWindowId target, unsigned key, unsigned modifiers = 0) {
        HoldModifiers(target, modifiers, true);
        m_backend.Stroke(target, key, modifiers);
        HoldModifiers(target, modifiers, false);
    }
    void HoldModifiers(NativeWindowId target, unsigned modifiers, bool down) {
        const unsigned held = down ? modifiers : 0;
        if (modifiers & kInputShift)
            m_backend.Key(target, VK_SHIFT, down, held);
        if (modifiers & kInputControl)
            m_backend.Key(target, VK_CONTROL, down, held);
        if (modifiers & kInputAlt)
            m_backend.Key(target, VK_MENU, down, held);
    }
    size_t Done() { return window->GetUndoStack().DoneActions().size(); }

    Catalogue catalogue;
    HeadlessWindowBackend m_backend;
    ManualMode m_manual;
    ActionsFixture f;
    std::unique_ptr<CSchematicWnd> window;
};
