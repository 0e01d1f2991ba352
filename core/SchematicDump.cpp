/*
 * Turns a module tree into indented text, with a line for each module, component and link.
 * Dumper::Module writes its own line, then passes the children to Child and the links to Link.
 * Child calls Module again for a nested module, so the walk is depth first and a module's contents
 * follow its line directly. The lines collect in one stream, which DumpModuleTree returns as a
 * string at the end. The free functions above the class format the pieces that several kinds of
 * line share.
 */
#include "core/SchematicDump.h"

#include <cstdio>
#include <memory>
#include <sstream>

#include "core/AutoPanels.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/IndexPath.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/InstWireless.h"
#include "core/Link.h"
#include "core/ModulePorts.h"
#include "core/StateData.h"
#include "platform/crt/HexText.h"

namespace {

// %g keeps six significant digits and drops trailing zeros, so 1.50 prints as 1.5 and 1234567 as
// 1.23457e+06. Values that differ only beyond the sixth digit look the same in the dump.
std::string Number(double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

// Printable ASCII stays; quotes, backslashes and other bytes become escapes.
std::string Quoted(const CString& text) {
    std::string result = "\"";
    for (int i = 0; i < text.GetLength(); ++i) {
        // The unsigned cast keeps bytes from 0x80 up out of the negative range, so they reach the
        // hex branch: 0xE9 becomes \xe9. A line feed becomes \x0a, which keeps a label with line
        // breaks on one dump line.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            result += '\\';
            result += static_cast<char>(byte);
        } else if (byte >= 0x20 && byte < 0x7F) {
            result += static_cast<char>(byte);
        } else {
            result += "\\x";
            AppendHexByte(result, byte, HexCase::Lower);
        }
    }
    return result + "\"";
}

std::string PanelFields(CInstModuleGui& gui) {
    std::ostringstream out;
    out << "pos=" << Number(gui.m_positionX) << "," << Number(gui.m_positionY) << " box=" << Number(gui.m_boxWidth)
        << "x" << Number(gui.m_boxHeight) << " align=" << int(gui.m_alignment.m_bits) << " anchor=";
    // The anchor may be absent, and "none" keeps that apart from an anchor whose four numbers are
    // zero.
    if (gui.m_anchor) {
        const PanelRect& a = *gui.m_anchor;
        out << Number(a.x) << "," << Number(a.y) << "," << Number(a.width) << "," << Number(a.height);
    } else {
        out << "none";
    }
    const PanelRect& r = gui.m_inner;
    out << " snap=" << int(gui.m_snap.m_bits) << " inner=" << Number(r.x) << "," << Number(r.y) << ","
        << Number(r.width) << "," << Number(r.height) << " draw=" << (gui.m_drawFlag ? 1 : 0);
    return out.str();
}

// The first number stands before the colon and the rest follow it, separated by commas: {2, 5, 7}
// gives "2:5,7" and {0} gives "0:". The path must hold at least one element, because path[0] is
// read without a check.
std::string PathText(const std::vector<int32_t>& path) {
    std::string text = std::to_string(path[0]) + ":";
    for (size_t k = 1; k < path.size(); ++k)
        text += (k > 1 ? "," : "") + std::to_string(path[k]);
    return text;
}

// The targets as index paths from the output's search root, and the stored
// paths while they wait to be resolved.
std::string WirelessOutFields(CInstWirelessOut& out) {
    std::ostringstream text;
    text << "type=" << out.GetPinType() << " flags=" << int(out.m_flags) << " targets={";
    CInstCustom* root = out.GetSearchRoot();
    for (size_t i = 0; i < out.m_targets.size(); ++i) {
        std::vector<int32_t> path;
        // A failed search may leave part of a path behind, so it is cleared. The target is still
        // printed, as the stored form of an empty path, so the list keeps one entry for each
        // target in its order.
        if (!root || !BuildIndexPath(root, out.m_targets[i], path))
            path.clear();
        text << (i ? " " : "") << PathText(ToStoredIndexPath(path));
    }
    text << "}";
    // These paths are already in stored form, so they are printed without the ToStoredIndexPath
    // step that the live targets need. The section is left out when no stored paths are held.
    if (out.m_storedPaths) {
        text << " paths={";
        for (size_t i = 0; i < out.m_storedPaths->size(); ++i)
            text << (i ? " " : "") << PathText((*out.m_storedPaths)[i]);
        text << "}";
    }
    return text.str();
}

class Dumper {
public:
    explicit Dumper(bool editTexts) : m_editTexts(editTexts) {}

    // The root comes in with an empty prefix and depth 0. A nested module arrives through Child
    // with its "[index] " prefix and one more level of depth, so the same code prints both.
    void Module(CInstCustom& module, int depth, const std::string& prefix) {
        Line(depth, prefix + "module " + Quoted(module.GetLabel()) + " at " + Position(module) + " zoom=" +
                        Number(module.m_zoom) + " view=" + Number(module.m_viewX) + "," + Number(module.m_viewY) +
                        " panel=" + std::to_string(module.m_panelWidth) + "x" +
                        std::to_string(module.m_panelHeight) + " sync=" + std::to_string(module.m_syncId) +
                        " error=" + (module.m_errorFlag ? "1" : "0") + " gui=" + GuiMode(module) +
                        " pinned=" + (module.m_pinned ? "1" : "0") +
                        " excluded=" + (module.m_excludedFromExport ? "1" : "0") +
                        " shift=" + std::to_string(module.m_shiftX) + "," + std::to_string(module.m_shiftY));
        const std::vector<CInst*>& children = module.GetContents().m_insts;
        // The number in brackets is the position in m_insts, so inserting or reordering components
        // changes it for the later ones.
        for (size_t i = 0; i < children.size(); ++i)
            Child(*children[i], depth + 1, "[" + std::to_string(i) + "] ");
        for (CLink* link : module.GetContents().m_links)
            Link(*link, depth + 1);
        // The automatic panels are fetched through their own accessors and printed after the
        // links, without an index. The accessor results are dereferenced unchecked, so the
        // IsAuto...On test has to come first.
        if (module.IsAutoMGUIOn()) {
            CAutoMGUI& front = *module.GetAutoMGUI();
            Line(depth + 1, "auto-front " + PanelFields(*front.m_gui) +
                                " key=" + std::to_string(front.m_wirelessIn->m_orderKey) + " out " +
                                WirelessOutFields(*front.m_wirelessOut));
        }
        if (module.IsAutoPGUIOn()) {
            CAutoPGUI& properties = *module.GetAutoPGUI();
            Line(depth + 1, "auto-properties " + PanelFields(*properties.m_gui) + " out " +
                                WirelessOutFields(*properties.m_wirelessOut));
        }
    }

    std::string Text() const { return m_out.str(); }

private:
    static std::string Position(CInst& component) {
        return std::to_string(component.m_x) + "," + std::to_string(component.m_y);
    }

    // Tells which panel is current: "none" without one, "front" for one that is not a properties
    // panel. With a properties panel current, a front panel held in m_frontPanel as well gives
    // "properties+front".
    static std::string GuiMode(CInstCustom& module) {
        if (!module.m_currentGui)
            return "none";
        if (!module.m_currentGui->IsPropertiesPanel())
            return "front";
        return module.m_frontPanel ? "properties+front" : "properties";
    }

    // Two spaces of indent for each level, so depth 3 starts at column 6.
    void Line(int depth, const std::string& text) { m_out << std::string(2 * depth, ' ') << text << "\n"; }

    void Child(CInst& component, int depth, const std::string& prefix) {
        // A module prints its own line in Module, so this returns before building one here. The
        // static_cast relies on IsModule being true only for CInstCustom objects.
        if (component.IsModule()) {
            Module(static_cast<CInstCustom&>(component), depth, prefix);
            return;
        }
        std::string line = prefix + std::to_string(component.GetPrimitiveId()) + " " +
                           Quoted(component.GetLabel()) + " at " + Position(component);
        // The first matching class decides the extra fields, and a component that matches none
        // keeps just the common part. Derived classes match their base, so a CInstAllInProp prints
        // as an ordinary in-port.
        if (auto* in = dynamic_cast<CInstAllIn*>(&component))
            line += " in-port type=" + std::to_string(in->GetPinType()) + " flags=" + std::to_string(in->m_flags) +
                    " text=" + Quoted(in->m_text);
        else if (auto* out = dynamic_cast<CInstAllOut*>(&component))
            line += " out-port type=" + std::to_string(out->GetPinType()) +
                    " flags=" + std::to_string(out->m_flags) + " text=" + Quoted(out->m_text);
        else if (auto* gui = dynamic_cast<CInstModuleGui*>(&component))
            line += " panel " + PanelFields(*gui);
        else if (auto* wirelessOut = dynamic_cast<CInstWirelessOut*>(&component))
            line += " wireless-out " + WirelessOutFields(*wirelessOut);
        else if (auto* wirelessIn = dynamic_cast<CInstWirelessIn*>(&component))
            line += " wireless-in type=" + std::to_string(wirelessIn->GetPinType()) +
                    " flags=" + std::to_string(wirelessIn->m_flags) + " key=" + std::to_string(wirelessIn->m_orderKey);
        if (m_editTexts && component.IsEditBase()) {
            // The unique_ptr frees the state object that GetData hands out. If the result is null
            // or another kind of state, the dynamic_cast gives null and the line gets no text
            // field.
            const std::unique_ptr<CStateData> data(component.GetData());
            if (const auto* edit = dynamic_cast<const CEditBaseStateData*>(data.get()))
                line += " text=" + Quoted(edit->text);
        }
        Line(depth, line);
    }

    // Each end prints as owner index, dot, connector index: "link 3.0 -> 5.1" runs from connector
    // 0 of component 3 to connector 1 of component 5. The two orders follow, source first.
    void Link(CLink& link, int depth) {
        std::string line = "link " + std::to_string(link.m_source->GetOwnerIndex()) + "." +
                           std::to_string(link.m_source->GetIndex()) + " -> " +
                           std::to_string(link.m_target->GetOwnerIndex()) + "." +
                           std::to_string(link.m_target->GetIndex()) + " orders=" +
                           std::to_string(link.m_sourceOrder) + "," + std::to_string(link.m_targetOrder);
        // A link may have no point list or an empty one, and both leave out the bends field.
        if (link.m_points && link.m_points->GetPointCount() > 0) {
            line += " bends=";
            for (int i = 0; i < link.m_points->GetPointCount(); ++i)
                line += "(" + std::to_string(link.m_points->GetX(i)) + "," + std::to_string(link.m_points->GetY(i)) + ")";
        }
        if (link.m_flags & CLink::kStraight)
            line += " straight";
        Line(depth, line);
    }

    std::ostringstream m_out;
    bool m_editTexts = false;
};

}  // namespace

std::string DumpModuleTree(CInstCustom& module, bool editTexts) {
    Dumper dumper(editTexts);
    dumper.Module(module, 0, "");
    return dumper.Text();
}
