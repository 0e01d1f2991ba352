/*
 * Wires an edit box, a popup list and a menu button to presets, so that what the user types or
 * picks ends up in a preset. A temporary Controls object does it in one pass: the panel and the
 * preset manager come first, then each control is added and its outputs are linked to presets
 * created on the spot. The manager must exist before the first preset, and it is told of its new
 * links once, after the last one.
 */
#include "tools/tessark-demo-schematic/ControlsPanel.h"

#include <stdexcept>
#include <string>

#include "components/graphics/InstGuiEdit.h"
#include "components/graphics/InstGuiLists.h"
#include "core/ConnectorIn.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "package/PluginHeader.h"
#include "presets/InstPresetBase.h"
#include "tools/tessark-demo-schematic/PanelBuilder.h"

namespace ControlsPanel {
namespace {

using namespace panel_builder;

constexpr short kFillRect = 218;
constexpr short kMouseArea = 65;
constexpr short kMouseLeftDown = 89;
constexpr short kPresetFloat = 189;
constexpr short kPresetString = 536;
constexpr short kCounter = 326;
// Presets: input 0 the manager, 1 the value, 2 the name; a float's input 8
// says the user is editing it.
constexpr int kPresetValue = 1;
constexpr int kPresetName = 2;
constexpr int kPresetEditing = 8;
// The controls' pins.
constexpr int kAreaPin = 1;
// Input and output numbers are mixed here: text, index, editing and mouse-down numbers count
// outputs, the others inputs. Equal numbers don't clash: kAreaPin and kEditText are both 1, but
// one enters the edit box and the other leaves it.
constexpr int kEditColour = 3;
constexpr int kEditText = 1;
constexpr int kEditEditing = 2;
constexpr int kPopupColour = 3;
constexpr int kPopupItemsPin = 5;
constexpr int kPopupText = 1;
constexpr int kPopupIndex = 2;
constexpr int kDropX = 1;
constexpr int kDropY = 2;
constexpr int kDropItemsPin = 3;
constexpr int kDropShow = 4;
constexpr int kDropText = 0;
constexpr int kDropIndex = 1;
constexpr int kMouseDownTrigger = 2;

class Controls {
public:
    Controls(CSynth* engine, CInstCustom& root) : m_b(engine, root) {}

    CInst* Build() {
        CInstModuleGui* panel = AddPanel(m_b, kWidth, kHeight);
        m_manager = m_b.Add(PresetManagerTypeId, 2, 40);
        CInst* chain = panel;
        CInst* background = m_b.Chain(chain, kFillRect, 20, 0);
        Link(AreaOf(0, 0, kWidth, kHeight, 16, 2), background, 0, kAreaPin);
        Link(m_b.Colour(kBackground, 16, 12), background, 0, 2);

        CInst* button = m_b.Chain(chain, kFillRect, 30, 0);
        CInst* buttonArea = AreaOf(kDropButton, 26, 2);
        Link(buttonArea, button, 0, kAreaPin);
        Link(m_b.Colour(kButton, 26, 12), button, 0, 2);

        CInst* edit = m_b.Chain(chain, CInstGuiEdit::kId, 40, 0);
        Link(AreaOf(kEditBox, 36, 2), edit, 0, kAreaPin);
        Link(m_b.Colour(kInk, 36, 12), edit, 0, kEditColour);
        Link(edit, Preset(kPresetString, "Typed", 60, 0), kEditText, kPresetValue);
        // The flag goes to the float's editing input, not its value input, so nothing here drives
        // this preset's value.
        Link(edit, Preset(kPresetFloat, "Editing", 60, 6), kEditEditing, kPresetEditing);
        // How often the text was sent.
        CInst* sends = m_b.Add(kCounter, 50, 8);
        Link(edit, sends, kEditText, 0);
        Link(sends, Preset(kPresetFloat, "Changes", 60, 8), 0, kPresetValue);

        CInst* popup = m_b.Chain(chain, CInstGuiPopupList::kId, 50, 0);
        Link(AreaOf(kPopupList, 46, 20), popup, 0, kAreaPin);
        Link(m_b.Colour(kInk, 46, 30), popup, 0, kPopupColour);
        Link(m_b.Text(kStringBox, ControlsPanel::kPopupItems, 46, 38), popup, 0, kPopupItemsPin);
        Link(popup, Preset(kPresetString, "Popped", 60, 12), kPopupText, kPresetValue);
        Link(popup, Preset(kPresetFloat, "Popup index", 60, 18), kPopupIndex, kPresetValue);

        // The button: a left press in its area shows the drop list's menu.
        CInst* mouse = m_b.Add(kMouseArea, 30, 20);
        Link(panel, mouse, 0, kViewPin);
        // The button's fill and its mouse area share one area component, so the painted and the
        // pressed rectangle stay the same.
        Link(buttonArea, mouse, 0, kAreaPin);
        CInst* press = m_b.Add(kMouseLeftDown, 34, 20);
        Link(mouse, press, 0, 0);
        CInst* drop = m_b.Add(CInstGuiDropList::kId, 40, 20);
        Link(panel, drop, 0, kViewPin);
        Link(m_b.Number(kMenuX, 36, 24), drop, 0, kDropX);
        Link(m_b.Number(kMenuY, 36, 26), drop, 0, kDropY);
        Link(m_b.Text(kStringBox, ControlsPanel::kDropItems, 36, 28), drop, 0, kDropItemsPin);
        Link(press, drop, kMouseDownTrigger, kDropShow);
        Link(drop, Preset(kPresetString, "Dropped", 60, 24), kDropText, kPresetValue);
        Link(drop, Preset(kPresetFloat, "Drop index", 60, 30), kDropIndex, kPresetValue);

        // By now output 0 feeds all seven presets. Four of them are floats, the number kParameters
        // gives, so adding a float preset means raising that constant too.
        m_manager->OnOutputLinksChanged(0);
        return m_manager;
    }

private:
    CInst* AreaOf(const float (&area)[4], short x, short y) { return AreaOf(area[0], area[1], area[2], area[3], x, y); }
    CInst* AreaOf(float left, float top, float width, float height, short x, short y) {
        return m_b.Area(left, top, width, height, x, y);
    }

    // A preset of the manager, named by a text box.
    CInst* Preset(short id, const char* name, short x, short y) {
        CInst* preset = m_b.Add(id, x, y);
        Link(m_manager, preset, 0, 0);
        // The name box goes four left of the preset and two down: a preset at (60, 6) gets its box
        // at (56, 8).
        Link(m_b.Text(kStringBox, name, static_cast<short>(x - 4), static_cast<short>(y + 2)), preset, 0, kPresetName);
        return preset;
    }

    // Every link is needed: one the graph refuses fails the build.
    void Link(CInst* source, CInst* target, int output, int input) {
        // The link count at the target's input is compared across the call, so a link that merely
        // replaced another would throw as well. The input is indexed before linking and must
        // already exist on the target.
        const int before = target->m_inputs[static_cast<size_t>(input)]->GetLinkCount();
        m_b.Link(source, target, output, input);
        if (target->m_inputs[static_cast<size_t>(input)]->GetLinkCount() == before)
            throw std::runtime_error("a control's link was refused (input " + std::to_string(input) + ")");
    }

    Builder m_b;
    CInst* m_manager = nullptr;
};

}  // namespace

CInst* Build(CSynth* engine, CInstCustom& root) { return Controls(engine, root).Build(); }

}  // namespace ControlsPanel
