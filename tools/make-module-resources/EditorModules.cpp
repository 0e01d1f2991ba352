/*
 * Builds five editor controls as graphs of primitives inside a module the caller supplies. Each
 * Build function makes an Editor, whose constructor adds the wireless input and the panel, then
 * adds ports, drawing and mouse primitives, links them and calls Finish. Input links carry the
 * owner's values to the primitives, and mouse or edit results run to the output port. A refused
 * link throws and leaves the module partly built.
 */
#include "tools/make-module-resources/EditorModules.h"

#include <stdexcept>
#include <string>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/ModulePorts.h"
#include "tools/tessark-demo-schematic/PanelBuilder.h"

namespace {

using namespace panel_builder;

// Ids of the primitives the editors create. The pin indexes below belong to these primitives, so
// an id cannot change without checking its pins.
constexpr short kInputPort = 138;
constexpr short kOutputPort = 139;
constexpr short kWirelessIn = 402;
constexpr short kFillRect = 218;
constexpr short kDrawText = 96;
constexpr short kMouseArea = 65;
constexpr short kMouseLeftDown = 89;
constexpr short kDragVertical = 108;
constexpr short kColourToInt = 223;
constexpr short kSelect = 1057;
constexpr short kGuiEdit = 193;
constexpr short kDropList = 237;
// Pins of the controls.
constexpr int kAreaPin = 1;
constexpr int kFillColour = 2;
constexpr int kTextColour = 2;
constexpr int kTextText = 3;
constexpr int kEditTextColour = 3;
constexpr int kEditBackColour = 4;
constexpr int kEditText = 5;
// An output index: outputs are counted apart from inputs, so this does not clash with kAreaPin,
// which is also 1.
constexpr int kEditTextOut = 1;
constexpr int kMouseDownTrigger = 2;
constexpr int kDragMinimum = 1;
constexpr int kDragMaximum = 2;
constexpr int kDragScale = 3;
constexpr int kDragSet = 4;
constexpr int kDragTrigger = 1;
constexpr int kDropX = 1;
constexpr int kDropY = 2;
constexpr int kDropItems = 3;
constexpr int kDropShow = 4;
constexpr int kDropIndexOut = 1;
constexpr int kSelectFalse = 0;
constexpr int kSelectTrue = 1;
constexpr int kSelectBy = 2;

// Colours are written 0xAARRGGBB: kButtonFace is opaque, with B4 (180) in each of red, green and
// blue.
constexpr uint32_t kPanelColour = 0xFFD8D8D8;
constexpr uint32_t kInk = 0xFF000000;
constexpr uint32_t kPaper = 0xFFFFFFFF;
constexpr uint32_t kButtonFace = 0xFFB4B4B4;

// An editor module under construction: its panel and the ports. A panel is
// at least as tall as the module's pins need (2 a port, and 2), or the
// module would grow it; the controls sit at its top.
class Editor {
public:
    Editor(CInstCustom& module, const char* name, float width, float height) : m_module(module), m_b(module.GetSynth(), module) {
        module.SetLabel(name);
        CInst* properties = m_b.Add(kWirelessIn, 1, 0);
        properties->SetLabel("Properties");
        // The type is set before the link to the panel, since Link throws if the graph refuses the
        // connection.
        properties->SetOutputType(0, ConnectorType::View);
        m_panel = AddPanel(m_b, width, height);
        m_panel->m_x = 8;
        m_panel->m_y = 0;
        Link(properties, m_panel, 0, 0);
        m_chain = m_panel;
    }

    // Ports stand 4 apart, the first at y = 4 and the second at y = 8, so the order of calls fixes
    // each port's row. The cast is unchecked: kInputPort has to create a CInstAllIn.
    CInst* Input(int type) {
        auto* port = static_cast<CInstAllIn*>(m_b.Add(kInputPort, 0, static_cast<short>(4 + 4 * m_inputs++)));
        port->SetOutputType(0, type);
        return port;
    }

    CInst* Output(int type) {
        auto* port = static_cast<CInstAllOut*>(m_b.Add(kOutputPort, 60, static_cast<short>(4 + 4 * m_outputs++)));
        port->SetInputType(0, type);
        return port;
    }

    // Adds a primitive through the builder's Chain, starting from m_chain, which the constructor
    // sets to the panel. Mouse areas do not come this way; they link to the panel directly.
    CInst* Draw(short id, short x, short y) { return m_b.Chain(m_chain, id, x, y); }

    // The four floats are the rectangle on the panel, while x and y place the primitive in the
    // module's graph. The colour comes from output 0 of any component, so it can be a constant, an
    // input port or a select.
    CInst* FillRect(float left, float top, float width, float height, CInst* colour, short x, short y) {
        CInst* fill = Draw(kFillRect, x, y);
        Link(m_b.Area(left, top, width, height, static_cast<short>(x - 6), static_cast<short>(y + 6)), fill, 0, kAreaPin);
        Link(colour, fill, 0, kFillColour);
        return fill;
    }

    CInst* Text(float left, float top, float width, float height, CInst* text, short x, short y) {
        CInst* draw = Draw(kDrawText, x, y);
        Link(m_b.Area(left, top, width, height, static_cast<short>(x - 6), static_cast<short>(y + 6)), draw, 0, kAreaPin);
        // The colour box stands at y + 16, clear of the area box at y + 6.
        Link(m_b.Colour(kInk, static_cast<short>(x - 6), static_cast<short>(y + 16)), draw, 0, kTextColour);
        Link(text, draw, 0, kTextText);
        return draw;
    }

    // A mouse area over part of the panel.
    CInst* MouseArea(float left, float top, float width, float height, short x, short y) {
        CInst* mouse = m_b.Add(kMouseArea, x, y);
        Link(m_panel, mouse, 0, kViewPin);
        Link(m_b.Area(left, top, width, height, static_cast<short>(x - 6), static_cast<short>(y + 6)), mouse, 0, kAreaPin);
        return mouse;
    }

    // Every link is needed: one the graph refuses fails the build.
    void Link(CInst* source, CInst* target, int output, int input) {
        // A refusal is noticed by the target pin's link count staying the same after the call. The
        // at() also throws for an input the target does not have, which makes the plain index
        // below valid.
        const int before = target->m_inputs.at(static_cast<size_t>(input))->GetLinkCount();
        m_b.Link(source, target, output, input);
        if (target->m_inputs[static_cast<size_t>(input)]->GetLinkCount() == before)
            throw std::runtime_error("an editor module's link was refused (input " + std::to_string(input) + ")");
    }

    Builder& B() { return m_b; }
    CInstModuleGui* Panel() { return m_panel; }
    // Each Build function calls this last, when its ports and links are in place.
    void Finish() { m_module.ArrangePorts(); }

private:
    // Held by reference, so the module must outlive the editor.
    CInstCustom& m_module;
    Builder m_b;
    CInstModuleGui* m_panel = nullptr;
    CInst* m_chain = nullptr;
    int m_inputs = 0;
    int m_outputs = 0;
};

}  // namespace

// A GUI edit box showing the owner's text; every change goes out.
void BuildEditControl(CInstCustom& module) {
    // Two input ports need a height of 2 * 2 + 2 = 6, although the control is drawn in the top 3
    // only.
    Editor e(module, "EditControl", 12.0f, 6.0f);
    CInst* text = e.Input(ConnectorType::String);
    // Linked to nothing inside; it only keeps its place among the input ports.
    e.Input(ConnectorType::String);
    CInst* edited = e.Output(ConnectorType::String);
    e.FillRect(0.0f, 0.0f, 12.0f, 3.0f, e.B().Colour(kPanelColour, 10, 40), 16, 30);
    CInst* edit = e.Draw(kGuiEdit, 24, 30);
    e.Link(e.B().Area(0.5f, 0.5f, 11.0f, 2.0f, 18, 44), edit, 0, kAreaPin);
    e.Link(e.B().Colour(kInk, 18, 56), edit, 0, kEditTextColour);
    e.Link(e.B().Colour(kPaper, 18, 66), edit, 0, kEditBackColour);
    e.Link(text, edit, 0, kEditText);
    e.Link(edit, edited, kEditTextOut, 0);
    e.Finish();
}

// A swatch of the owner's colour with its label, and red, green and blue
// bars dragged up and down.
void BuildColourControl(CInstCustom& module) {
    Editor e(module, "ColourControl", 16.0f, 6.0f);
    CInst* colour = e.Input(ConnectorType::Colour);
    CInst* label = e.Input(ConnectorType::String);
    CInst* edited = e.Output(ConnectorType::Colour);
    e.FillRect(0.0f, 0.0f, 16.0f, 6.0f, e.B().Colour(kPanelColour, 10, 40), 16, 30);
    e.FillRect(0.5f, 1.5f, 4.0f, 4.0f, colour, 24, 30);
    e.Text(0.5f, 0.0f, 15.0f, 1.5f, label, 32, 30);
    CInst* channels = e.B().Add(kColourToInt, 10, 80);
    e.Link(colour, channels, 0, 0);
    CInst* combined = e.B().Add(kIntToColour, 50, 80);
    // Input 0 is a constant 255, and the three drags feed inputs 1 to 3. Output 0 of channels is
    // not linked, so that part of the owner's colour is not passed on.
    e.Link(e.B().Text(kIntBox, "255", 44, 80), combined, 0, 0);
    e.Link(combined, edited, 0, 0);
    const uint32_t bars[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (int i = 0; i < 3; ++i) {
        // Bars 3 wide start at 5.5, 9 and 12.5; the last ends at 15.5, inside the panel's 16.
        const float left = 5.5f + 3.5f * static_cast<float>(i);
        const auto x = static_cast<short>(40 + 8 * i);
        e.FillRect(left, 1.5f, 3.0f, 4.0f, e.B().Colour(bars[i], static_cast<short>(x - 4), 100), x, 90);
        CInst* drag = e.B().Add(kDragVertical, x, 120);
        e.Link(e.MouseArea(left, 1.5f, 3.0f, 4.0f, static_cast<short>(x - 6), 110), drag, 0, 0);
        e.Link(e.B().Number(0.0f, static_cast<short>(x - 4), 130), drag, 0, kDragMinimum);
        e.Link(e.B().Number(255.0f, static_cast<short>(x - 4), 132), drag, 0, kDragMaximum);
        // Upward raises the channel; a pixel a step.
        e.Link(e.B().Number(-8.0f, static_cast<short>(x - 4), 134), drag, 0, kDragScale);
        // The same index selects the channel on both sides: for green, i = 1, output 2 of channels
        // sets the drag and the drag's output 0 feeds input 2 of combined. A mismatch would move
        // one bar and change another colour.
        e.Link(channels, drag, 1 + i, kDragSet);
        e.Link(drag, combined, 0, 1 + i);
        // The output port's single input gets four links: the combined colour and one trigger from
        // each drag.
        e.Link(drag, edited, kDragTrigger, 0);
    }
    e.Finish();
}

// A drawn button with the owner's label; a press goes out.
void BuildPushButton(CInstCustom& module) {
    Editor e(module, "PushButton", 8.0f, 6.0f);
    // Takes the first port row, so the label is the second input; nothing inside reads it.
    e.Input(ConnectorType::Trigger);
    CInst* label = e.Input(ConnectorType::String);
    CInst* pressed = e.Output(ConnectorType::Trigger);
    e.FillRect(0.0f, 0.0f, 8.0f, 3.0f, e.B().Colour(kPanelColour, 10, 40), 16, 30);
    e.FillRect(0.5f, 0.5f, 7.0f, 2.0f, e.B().Colour(kButtonFace, 18, 50), 24, 30);
    e.Text(1.0f, 0.5f, 6.0f, 2.0f, label, 32, 30);
    CInst* press = e.B().Add(kMouseLeftDown, 40, 60);
    // The mouse area repeats the rectangle of the button face, so the two have to change together
    // or presses would miss what is drawn.
    e.Link(e.MouseArea(0.5f, 0.5f, 7.0f, 2.0f, 34, 60), press, 0, 0);
    e.Link(press, pressed, kMouseDownTrigger, 0);
    e.Finish();
}

// A check box with the owner's label: a press sends the opposite of the
// owner's value.
void BuildCheckBox(CInstCustom& module) {
    Editor e(module, "CheckBox", 10.0f, 6.0f);
    CInst* value = e.Input(ConnectorType::Boolean);
    CInst* label = e.Input(ConnectorType::String);
    CInst* toggled = e.Output(ConnectorType::Boolean);
    e.FillRect(0.0f, 0.0f, 10.0f, 3.0f, e.B().Colour(kPanelColour, 10, 40), 16, 30);
    e.FillRect(0.5f, 0.5f, 2.0f, 2.0f, e.B().Colour(kPaper, 18, 50), 24, 30);
    // The mark is paper-coloured for false and ink-coloured for true. It lies centred on the
    // paper-coloured box, from 1 to 2 within 0.5 to 2.5, so the false mark cannot be seen against
    // it.
    CInst* mark = e.B().Add(kSelect, 30, 70);
    e.Link(e.B().Colour(kPaper, 24, 70), mark, 0, kSelectFalse);
    e.Link(e.B().Colour(kInk, 24, 80), mark, 0, kSelectTrue);
    e.Link(value, mark, 0, kSelectBy);
    e.FillRect(1.0f, 1.0f, 1.0f, 1.0f, mark, 32, 30);
    e.Text(3.0f, 0.5f, 6.5f, 2.0f, label, 40, 30);
    CInst* opposite = e.B().Add(256, 50, 90);
    e.Link(value, opposite, 0, 0);
    // The opposite value and the press trigger below share the output port's one input: this link
    // supplies the value to send, the other the moment.
    e.Link(opposite, toggled, 0, 0);
    CInst* press = e.B().Add(kMouseLeftDown, 40, 100);
    // Spans 0.5 to 9.5, covering the label as well as the box, so a press on either toggles.
    e.Link(e.MouseArea(0.5f, 0.5f, 9.0f, 2.0f, 34, 100), press, 0, 0);
    e.Link(press, toggled, kMouseDownTrigger, 0);
    e.Finish();
}

// A box showing the owner's selection; a press drops the list of the
// owner's options (its pin 3's joined text) and the chosen index goes out.
void BuildDropList(CInstCustom& module) {
    // Four input ports need a height of 2 * 4 + 2 = 10. The first and third are linked to nothing
    // inside but keep the label second and the options fourth.
    Editor e(module, "Drop List", 12.0f, 10.0f);
    e.Input(ConnectorType::Int);
    CInst* label = e.Input(ConnectorType::String);
    e.Input(ConnectorType::String);
    CInst* options = e.Input(ConnectorType::String);
    CInst* chosen = e.Output(ConnectorType::Int);
    e.FillRect(0.0f, 0.0f, 12.0f, 3.0f, e.B().Colour(kPanelColour, 10, 40), 16, 30);
    e.FillRect(0.5f, 0.5f, 11.0f, 2.0f, e.B().Colour(kPaper, 18, 50), 24, 30);
    e.Text(1.0f, 0.5f, 10.0f, 2.0f, label, 32, 30);
    CInst* press = e.B().Add(kMouseLeftDown, 40, 60);
    e.Link(e.MouseArea(0.5f, 0.5f, 11.0f, 2.0f, 34, 60), press, 0, 0);
    CInst* drop = e.B().Add(kDropList, 50, 60);
    e.Link(e.Panel(), drop, 0, kViewPin);
    // The list opens at the box's lower left corner: x is 0.5, and y is the box's top 0.5 plus its
    // height 2.
    e.Link(e.B().Number(0.5f, 44, 70), drop, 0, kDropX);
    e.Link(e.B().Number(2.5f, 44, 72), drop, 0, kDropY);
    e.Link(options, drop, 0, kDropItems);
    e.Link(press, drop, kMouseDownTrigger, kDropShow);
    e.Link(drop, chosen, kDropIndexOut, 0);
    e.Finish();
}
