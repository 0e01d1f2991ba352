/*
 * Draws a front panel in the root module and builds a knob as a nested module with its own ports,
 * then joins both around one preset float. The level's output enters the knob, where it sets the
 * length of the value arc, the drag's held value and a repaint; a drag sends a new value and a
 * dragging flag back to the level's inputs. Build links the knob's ports by number, so their order
 * is a contract with BuildKnob. The trigger at the end has to follow those links, since the level
 * reaches the drag through them.
 */
#include "tools/tessark-demo-schematic/DemoPanel.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/ModulePorts.h"
#include "core/StateData.h"
#include "tools/tessark-demo-schematic/PanelBuilder.h"

namespace DemoPanel {
namespace {

using namespace panel_builder;

constexpr short kFillRect = 218;
constexpr short kFillEllipse = 220;
constexpr short kArc = 109;
constexpr short kText = 96;
constexpr short kFont = 215;
constexpr short kMultiply = 1044;
constexpr short kInputPort = 138;
constexpr short kOutputPort = 139;
constexpr short kMouseArea = 65;
constexpr short kDragY = 108;
constexpr short kInvalidate = 132;
// The drag's inputs and the preset float's.
constexpr int kDragMinimum = 1;
constexpr int kDragMaximum = 2;
constexpr int kDragScaleInput = 3;
constexpr int kDragSet = 4;
constexpr int kDragCursorMode = 5;
// These two are outputs, unlike the pins around them: kDragDragging and kDragSet are both 4, on
// opposite sides of the drag.
constexpr int kDragValue = 0;
constexpr int kDragDragging = 4;
constexpr int kPresetNewValue = 1;
constexpr int kPresetEditing = 8;

// Drawing components: input 0 the view, 1 the area, 2 the colour or pen.
constexpr int kAreaPin = 1;
constexpr int kInkPin = 2;

// Answers the knob module, already added to the root's contents, and hands out the drag inside it
// for the caller to trigger. Seen from outside, input 0 is the view and input 1 the value; output
// 0 is the dragged value and output 1 the dragging flag.
CInstCustom* BuildKnob(CSynth* engine, CInstCustom& root, CInst*& dragOut) {
    auto* knob = new CInstCustom(1, engine, &root, 30, 40);
    knob->SetLabel("Level Knob");
    root.GetContents().AddInst(knob);
    Builder b(engine, *knob);
    auto* view = static_cast<CInstAllIn*>(b.Add(kInputPort, 0, 0, "View"));
    view->SetOutputType(0, ConnectorType::View);
    auto* value = static_cast<CInstAllIn*>(b.Add(kInputPort, 0, 4, "Value"));
    value->SetOutputType(0, ConnectorType::Float);
    auto* dragged = static_cast<CInstAllOut*>(b.Add(kOutputPort, 70, 0, "Dragged"));
    dragged->SetInputType(0, ConnectorType::Float);
    auto* dragging = static_cast<CInstAllOut*>(b.Add(kOutputPort, 70, 4, "Dragging"));
    dragging->SetInputType(0, ConnectorType::Boolean);
    knob->ArrangePorts();

    CInstModuleGui* panel = AddPanel(b, kKnobSize, kKnobSize);
    panel->SetLabel("Knob Panel");
    panel->m_positionX = kKnobX;
    panel->m_positionY = kKnobY;
    b.Link(view, panel, 0, 0);

    CInst* chain = panel;
    const float arcLeft = kArcInset;
    CInst* body = b.Chain(chain, kFillEllipse, 20, 0, "Knob Body");
    // The body reaches half a unit past the arcs on each side: it spans 0.5 to 7.5 where they span
    // 1 to 7, so both are centred on 4 in the 8-unit panel.
    b.Link(b.Area(arcLeft - 0.5f, 0.5f, kArcDiameter + 1, kArcDiameter + 1, 16, 2, "Body Area"), body, 0, kAreaPin);
    b.Link(b.Colour(kKnobBody, 16, 12, "Body Colour"), body, 0, kInkPin);

    CInst* track = b.Chain(chain, kArc, 30, 0, "Track");
    // One area serves the track, the value arc and the mouse area, so a change to the dial's place
    // or size moves all three together.
    CInst* arcArea = b.Area(arcLeft, kArcInset, kArcDiameter, kArcDiameter, 26, 16, "Arc Area");
    b.Link(arcArea, track, 0, kAreaPin);
    b.Link(b.Pen(kTrack, 0.5f, 26, 26, "Track Pen"), track, 0, kInkPin);
    b.Link(b.Number(kStart, 26, 30, "Start Angle"), track, 0, 3);
    b.Link(b.Number(kSweep, 26, 32, "Sweep"), track, 0, 4);

    CInst* arc = b.Chain(chain, kArc, 40, 0, "Value Arc");
    b.Link(arcArea, arc, 0, kAreaPin);
    b.Link(b.Pen(kValueArc, 0.5f, 36, 26, "Value Pen"), arc, 0, kInkPin);
    b.Link(b.Number(kStart, 36, 30, "Start Angle"), arc, 0, 3);
    // The arc's sweep is the value times kSweep: a level of 0.5 gives 135 degrees, so the arc runs
    // from 135 to 270, and a level of 1 covers the whole track. A value above 1 would run past the
    // track's end.
    CInst* sweep = b.Add(kMultiply, 36, 34, "Value Sweep");
    sweep->SetInputType(0, ConnectorType::Float);
    sweep->SetInputType(1, ConnectorType::Float);
    b.Link(value, sweep, 0, 0);
    b.Link(b.Number(kSweep, 32, 36, "Sweep"), sweep, 0, 1);
    b.Link(sweep, arc, 0, 4);

    CInst* label = b.Chain(chain, kText, 50, 0, "Knob Label");
    b.Link(b.Area(0, kKnobSize - 1.5f, kKnobSize, 1.5f, 46, 2, "Label Area"), label, 0, kAreaPin);
    b.Link(b.Colour(kTitleInk, 46, 12, "Label Colour"), label, 0, kInkPin);
    b.Link(b.Text(kStringBox, "Level", 46, 14, "Label Text"), label, 0, 3);
    CInst* font = b.Add(kFont, 46, 16, "Label Font");
    b.Link(b.Text(kStringBox, "Arial", 42, 16, "Font Name"), font, 0, 0);
    b.Link(b.Number(1.2f, 42, 18, "Font Size"), font, 0, 1);
    b.Link(font, label, 0, 4);

    // Playing: a vertical drag over the circle moves the value out to the
    // preset float, and the preset float's changes come back in to set the
    // drag and repaint.
    CInst* mouseArea = b.Add(kMouseArea, 60, 0, "Mouse Area");
    b.Link(panel, mouseArea, 0, kViewPin);
    b.Link(arcArea, mouseArea, 0, kAreaPin);
    b.Link(b.Text(kStringBox, "Level", 56, 4, "Hint"), mouseArea, 0, 2);
    CInst* drag = b.Add(kDragY, 64, 0, "Drag");
    b.Link(mouseArea, drag, 0, 0);
    b.Link(b.Number(0.0f, 60, 8, "Minimum"), drag, 0, kDragMinimum);
    b.Link(b.Number(1.0f, 60, 10, "Maximum"), drag, 0, kDragMaximum);
    // Grid y grows downwards, so the negative scale makes an upward move raise the value: 8 units
    // up is -8 times -1/32, which adds 0.25.
    b.Link(b.Number(kDragScale, 60, 12, "Drag Scale"), drag, 0, kDragScaleInput);
    b.Link(value, drag, 0, kDragSet);
    b.Link(b.Text(kIntBox, "1", 60, 14, "Cursor"), drag, 0, kDragCursorMode);
    b.Link(drag, dragged, kDragValue, 0);
    b.Link(drag, dragging, kDragDragging, 0);
    dragOut = drag;
    CInst* repaint = b.Add(kInvalidate, 64, 20, "Repaint");
    b.Link(panel, repaint, 0, kViewPin);
    b.Link(value, repaint, 0, 1);
    return knob;
}

}  // namespace

void Build(CSynth* engine, CInstCustom& root, CInstModuleGui& panel, CInst* level) {
    Builder b(engine, root);
    CInst* chain = &panel;
    CInst* background = b.Chain(chain, kFillRect, 80, 0, "Background");
    b.Link(b.Area(0, 0, panel.m_inner.width, panel.m_inner.height, 76, 2, "Background Area"), background, 0, kAreaPin);
    b.Link(b.Colour(kBackground, 76, 12, "Background Colour"), background, 0, kInkPin);

    CInst* title = b.Chain(chain, kText, 90, 0, "Title");
    // Two units stay free on either side, so an inner width of 40 gives a title 36 wide. It ends
    // at y 5, above the knob's panel, which starts at 8.
    b.Link(b.Area(2, 2, panel.m_inner.width - 4, 3, 86, 16, "Title Area"), title, 0, kAreaPin);
    b.Link(b.Colour(kTitleInk, 86, 26, "Title Colour"), title, 0, kInkPin);
    b.Link(b.Text(kStringBox, "Tessark Demo", 86, 28, "Title Text"), title, 0, 3);
    CInst* font = b.Add(kFont, 86, 30, "Title Font");
    b.Link(b.Text(kStringBox, "Arial", 82, 30, "Font Name"), font, 0, 0);
    b.Link(b.Number(kTitleSize, 82, 32, "Font Size"), font, 0, 1);
    b.Link(font, title, 0, 4);

    // BuildKnob fills this in. The drag can't be triggered in there, because the knob's value port
    // has no source until the level is linked below.
    CInst* drag = nullptr;
    CInstCustom* knob = BuildKnob(engine, root, drag);
    b.Link(&panel, knob, 0, 0);
    b.Link(level, knob, 0, 1);
    b.Link(knob, level, 0, kPresetNewValue);
    b.Link(knob, level, 1, kPresetEditing);
    // The drag keeps its own value, which a click sends on: it takes the
    // level's through its set input, as every later change of the level
    // reaches it, or a click on the knob would send 0.
    drag->L2R_TriggerId(drag->NewTriggerId(), kDragSet);
}

}  // namespace DemoPanel
