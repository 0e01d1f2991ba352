// A test panel of front-panel controls, built with our own graph code: an
// edit box, a popup list and a button that shows a drop list's menu, each
// sending what the user chose to presets of the plug-in, where the host's
// chunk and trace can read it.
#pragma once

class CInst;
class CInstCustom;
class CSynth;

namespace ControlsPanel {

constexpr float kWidth = 40.0f;
constexpr float kHeight = 20.0f;
constexpr float kZoom = 8.0f;
constexpr unsigned kBackground = 0xFFE0E0E0;
constexpr unsigned kInk = 0xFF000000;
constexpr unsigned kButton = 0xFF90A0B0;
// The areas (grid units): left, top, width, height.
constexpr float kEditBox[4] = {2.0f, 2.0f, 16.0f, 3.0f};
constexpr float kPopupList[4] = {2.0f, 8.0f, 16.0f, 3.0f};
constexpr float kDropButton[4] = {2.0f, 14.0f, 16.0f, 3.0f};
// The drop list's menu opens with its top-left corner here.
constexpr float kMenuX = 22.0f;
constexpr float kMenuY = 4.0f;
constexpr const char* kDropItems = "One,Two,Three,Four";
constexpr const char* kPopupItems = "Red,Green,Blue,Cyan";

// Fills the root with the panel, its controls and a preset manager with
// the presets they feed: the strings "Typed" (the edit box's text),
// "Dropped" and "Popped" (the chosen texts), and the floats "Editing" (its
// editing flag drives the host's begin and end of an edit), "Changes" (how
// often the edit box sent its text), "Drop index" and "Popup index".
// Answers the preset manager.
CInst* Build(CSynth* engine, CInstCustom& root);
// The host parameters Build makes.
constexpr int kParameters = 4;

}  // namespace ControlsPanel
