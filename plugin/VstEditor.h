// VstEditor: shows the root module's front panel in a schematic window that
// lives as a child of the host's window while the editor is open and parked
// (hidden, without a parent) while it is closed.
#pragma once

#include <memory>

#include "platform/vst/AEffEditor.h"

class AudioEffect;
class CInstCustom;
class CSchematicWnd;
class CSynth;

class VstEditor : public AEffEditor {
public:
    // zoom: the factor stored in the module that holds the root module.
    VstEditor(AudioEffect* effect, CSynth* engine, CInstCustom* root, float zoom);
    ~VstEditor() override;

    bool getRect(ERect** rect) override;
    bool open(void* parent) override;
    void close() override;
    // On the GUI thread: one round trip to the window system, every window
    // event it had delivered, then the engine's GUI drain. When it returns,
    // everything delivered so far is handled and painted.
    void idle() override;

    CSchematicWnd* GetSchematicWindow() const { return m_window.get(); }
    void ResizeWindow(int width, int height);

private:
    struct PanelArea {
        float x = 0;
        float y = 0;
        int width = 0;
        int height = 0;
    };
    PanelArea ZoomedArea() const;
    bool CreateWindow(void* parent);
    void Park();

    CInstCustom* m_root;
    std::unique_ptr<CSchematicWnd> m_window;
    CSynth* m_engine;
    ERect m_rect{};
    float m_zoom;
};
