#include "tools/tessark-demo-schematic/GridLayout.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/Link.h"
#include "core/ModulePorts.h"
#include "platform/gdiplus/GdiplusFwd.h"

namespace grid_layout {
namespace {

enum class Role { Inside,
                  InputPort,
                  OutputPort };

struct Node {
    CInst* component = nullptr;
    Role role = Role::Inside;
    // Forward links only: the links that close a loop are left out.
    std::vector<size_t> sources;
    std::vector<size_t> targets;
    int column = 0;
    // The order the builder gave, for ties and for the ports.
    short givenY = 0;
    float centre = 0.0f;
    // Where the middle of the component should go; none for the given order.
    bool aimed = false;
    float aim = 0.0f;
};

class Layout {
public:
    explicit Layout(CInstCustom& module) {
        for (CInst* component : module.GetContents().m_insts) {
            Node node;
            node.component = component;
            node.role = IsIn(module.m_inputPorts, component)    ? Role::InputPort
                        : IsIn(module.m_outputPorts, component) ? Role::OutputPort
                                                                : Role::Inside;
            node.givenY = component->m_y;
            m_index[component] = m_nodes.size();
            m_nodes.push_back(node);
        }
    }

    // The second pass puts the components that only feed others beside what
    // they feed, where the first pass placed it.
    void Run() {
        FindForwardLinks();
        AssignColumns();
        PlaceColumns(false);
        PlaceColumns(true);
    }

private:
    template <typename Ports>
    static bool IsIn(const Ports& ports, const CInst* component) {
        return std::find(ports.begin(), ports.end(), component) != ports.end();
    }

    std::vector<size_t> SourcesOf(size_t index) const {
        std::vector<size_t> sources;
        CInst* component = m_nodes[index].component;
        for (const auto& input : component->m_inputs) {
            for (const CLink* link : input->GetLinks()) {
                CInst* source = link->m_source != nullptr ? link->m_source->GetOwner() : nullptr;
                const auto found = m_index.find(source);
                if (found != m_index.end() && found->second != index)
                    sources.push_back(found->second);
            }
        }
        return sources;
    }

    // Depth first from each component in the builder's order; a link into a
    // component still on the path closes a loop and is left out. m_order ends
    // up with every component after all its forward sources.
    void FindForwardLinks() {
        std::vector<std::vector<size_t>> sources(m_nodes.size());
        for (size_t index = 0; index < m_nodes.size(); ++index)
            sources[index] = SourcesOf(index);
        enum class Visit { New,
                           OnPath,
                           Done };
        std::vector<Visit> visits(m_nodes.size(), Visit::New);
        struct Frame {
            size_t node;
            size_t next;
        };
        for (size_t start = 0; start < m_nodes.size(); ++start) {
            if (visits[start] != Visit::New)
                continue;
            std::vector<Frame> path{{start, 0}};
            visits[start] = Visit::OnPath;
            while (!path.empty()) {
                Frame& frame = path.back();
                if (frame.next == sources[frame.node].size()) {
                    visits[frame.node] = Visit::Done;
                    m_order.push_back(frame.node);
                    path.pop_back();
                    continue;
                }
                const size_t source = sources[frame.node][frame.next++];
                if (visits[source] == Visit::OnPath)
                    continue;
                AddLink(source, frame.node);
                if (visits[source] == Visit::New) {
                    visits[source] = Visit::OnPath;
                    path.push_back({source, 0});
                }
            }
        }
    }

    void AddLink(size_t source, size_t target) {
        auto& targets = m_nodes[source].targets;
        if (std::find(targets.begin(), targets.end(), target) != targets.end())
            return;
        targets.push_back(target);
        m_nodes[target].sources.push_back(source);
    }

    // The longest road from a source gives the column; then every component
    // that feeds others moves up to just before the first of them, so that
    // value boxes sit beside what they feed. Ports take the outer columns.
    void AssignColumns() {
        for (size_t index : m_order) {
            Node& node = m_nodes[index];
            for (size_t source : node.sources)
                node.column = std::max(node.column, m_nodes[source].column + 1);
        }
        for (auto it = m_order.rbegin(); it != m_order.rend(); ++it) {
            Node& node = m_nodes[*it];
            if (node.targets.empty())
                continue;
            int first = m_nodes[node.targets.front()].column;
            for (size_t target : node.targets)
                first = std::min(first, m_nodes[target].column);
            node.column = std::max(node.column, first - 1);
        }
        int last = 0;
        for (const Node& node : m_nodes)
            last = std::max(last, node.column + (node.role == Role::InputPort ? 0 : 1));
        for (Node& node : m_nodes) {
            if (node.role == Role::InputPort)
                node.column = 0;
            else if (node.role == Role::OutputPort)
                node.column = last;
            else
                node.column += 1;
        }
        m_columns = last + 1;
    }

    static Gdiplus::RectF Bounds(CInst* component) { return component->GetBoundsRect(1.0f); }

    void PlaceColumns(bool byTargets) {
        std::vector<std::vector<size_t>> columns(static_cast<size_t>(m_columns));
        for (size_t index = 0; index < m_nodes.size(); ++index)
            columns[static_cast<size_t>(m_nodes[index].column)].push_back(index);
        float left = kMargin;
        for (auto& column : columns) {
            if (column.empty())
                continue;
            OrderColumn(column, byTargets);
            float width = 0.0f;
            float top = kMargin + kRowGap;
            for (size_t index : column) {
                Node& node = m_nodes[index];
                const Gdiplus::RectF bounds = Bounds(node.component);
                const float wanted = node.aimed ? std::max(top, std::round(node.aim - bounds.Height / 2)) : top;
                MoveTo(*node.component, left, wanted);
                const Gdiplus::RectF placed = Bounds(node.component);
                node.centre = placed.Y + placed.Height / 2;
                top = std::ceil(placed.Y + placed.Height) + kRowGap;
                width = std::max(width, placed.X + placed.Width - left);
            }
            left = std::ceil(left + width) + kColumnGap;
        }
    }

    float MeanCentre(const std::vector<size_t>& nodes) const {
        float sum = 0.0f;
        for (size_t index : nodes)
            sum += m_nodes[index].centre;
        return sum / static_cast<float>(nodes.size());
    }

    // Ports keep their given order; the others go where their sources are,
    // or, in the second pass, the components that have none where their
    // targets were.
    void OrderColumn(std::vector<size_t>& column, bool byTargets) {
        std::map<size_t, float> keys;
        for (size_t index : column) {
            Node& node = m_nodes[index];
            node.aimed = node.role == Role::Inside && (!node.sources.empty() || (byTargets && !node.targets.empty()));
            if (node.aimed)
                node.aim = MeanCentre(node.sources.empty() ? node.targets : node.sources);
            keys[index] = node.aimed ? node.aim : static_cast<float>(node.givenY);
        }
        auto key = [&keys](size_t index) { return keys[index]; };
        std::stable_sort(column.begin(), column.end(), [&key](size_t a, size_t b) { return key(a) < key(b); });
    }

    // The component's bounds' top left corner at or just past the point.
    static void MoveTo(CInst& component, float left, float top) {
        const Gdiplus::RectF bounds = Bounds(&component);
        component.m_x = static_cast<short>(component.m_x + static_cast<int>(std::ceil(left - bounds.X)));
        component.m_y = static_cast<short>(component.m_y + static_cast<int>(std::ceil(top - bounds.Y)));
    }

    std::vector<Node> m_nodes;
    std::map<const CInst*, size_t> m_index;
    std::vector<size_t> m_order;
    int m_columns = 0;
};

}  // namespace

void LayOut(CInstCustom& module) {
    for (CInst* component : module.GetContents().m_insts) {
        if (component->IsModule())
            LayOut(*static_cast<CInstCustom*>(component));
    }
    Layout(module).Run();
}

}  // namespace grid_layout
