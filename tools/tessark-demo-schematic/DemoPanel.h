// The demo's front panel, built with our own graph code: a background, the
// title, and a "Level" knob module whose panel sits in the root panel.
#pragma once

class CInst;
class CInstCustom;
class CInstModuleGui;
class CSynth;

namespace DemoPanel {

constexpr unsigned kBackground = 0xFF2B3440;
constexpr unsigned kTitleInk = 0xFFE8ECF0;
constexpr unsigned kKnobBody = 0xFF181C22;
constexpr unsigned kTrack = 0xFF6A7078;
constexpr unsigned kValueArc = 0xFF38B0F0;
// The knob's panel in the root panel, and its size (grid units).
constexpr float kKnobX = 4.0f;
constexpr float kKnobY = 8.0f;
constexpr float kKnobSize = 8.0f;
// The arcs: a circle inset this far from the knob's panel, over a dial of
// kSweep degrees from kStart.
constexpr float kArcInset = 1.0f;
constexpr float kArcDiameter = 6.0f;
constexpr float kStart = 135.0f;
constexpr float kSweep = 270.0f;
constexpr float kTitleSize = 2.0f;
// The drag's value units per grid unit moved: 32 units (256 pixels at zoom
// 8) cover the range, upwards raising the value.
constexpr float kDragScale = -1.0f / 32.0f;

// Fills the root's front panel; level is the preset float whose output 0 the
// knob shows.
void Build(CSynth* engine, CInstCustom& root, CInstModuleGui& panel, CInst* level);

}  // namespace DemoPanel
