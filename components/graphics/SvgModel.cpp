// svgpp's arc iterator sets its control points only while not at its end,
// which g++'s flow analysis cannot follow at -O3.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "components/graphics/SvgModel.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <svgpp/policy/xml/libxml2.hpp>
#include <svgpp/svgpp.hpp>

namespace {

using Matrix = std::array<double, 6>;
// Six values a, b, c, d, e, f in SVG order: x' = a*x + c*y + e and y' = b*x + d*y + f.
constexpr Matrix kIdentity{1, 0, 0, 1, 0, 0};
constexpr uint32_t kOpaque = 0xFF000000u;

// The product applies m first and p second. With p moving by 10 in x and m doubling, x = 3 becomes
// 6 and then 16.
Matrix Multiply(const Matrix& p, const Matrix& m) {
    return {p[0] * m[0] + p[2] * m[1], p[1] * m[0] + p[3] * m[1], p[0] * m[2] + p[2] * m[3],
            p[1] * m[2] + p[3] * m[3], p[0] * m[4] + p[2] * m[5] + p[4], p[1] * m[4] + p[3] * m[5] + p[5]};
}

// Gradients: their first stop's colour, found before the traversal, since a
// reference may come before the gradient it names.

std::string AttributeText(xmlNode* node, const char* name) {
    // libxml2 returns an allocated copy that must go back through xmlFree. A missing attribute and
    // an empty one both give an empty string.
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr)
        return {};
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

std::string Trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    // The cast matters: isspace is undefined for negative char values, which UTF-8 bytes can be.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// The caller has checked for the leading '#'. Three digits are doubled, each nibble times 0x11, so
// #f80 becomes FF8800; six are taken as they stand. On failure the colour is left untouched, which
// StopColour relies on.
bool ParseHexColour(const std::string& text, uint32_t& colour) {
    const std::string digits = text.substr(1);
    if (digits.size() != 3 && digits.size() != 6)
        return false;
    uint32_t value = 0;
    for (char c : digits) {
        // Checked before the conversion, as stoi throws on a character that is no digit.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        const uint32_t nibble = static_cast<uint32_t>(std::stoi(std::string(1, c), nullptr, 16));
        value = digits.size() == 3 ? value << 8 | nibble * 0x11 : value << 4 | nibble;
    }
    colour = kOpaque | value;
    return true;
}

bool ParseRgbColour(const std::string& text, uint32_t& colour) {
    // The prefix test comes first, so back() is never called on an empty string.
    if (text.rfind("rgb(", 0) != 0 || text.back() != ')')
        return false;
    uint32_t value = 0;
    // Starts just past "rgb(". Each channel then runs to its comma, the last one to the closing
    // bracket.
    size_t at = 4;
    for (int channel = 0; channel < 3; ++channel) {
        const size_t end = text.find(channel < 2 ? ',' : ')', at);
        if (end == std::string::npos)
            return false;
        const std::string part = Trimmed(text.substr(at, end - at));
        char* stop = nullptr;
        double number = std::strtod(part.c_str(), &stop);
        if (stop == part.c_str())
            return false;
        if (*stop == '%')
            number = number * 2.55;
        // Out-of-range numbers are clamped and the rest rounded, so rgb(300, 20%, 0) gives 255, 51
        // and 0, or FF3300.
        value = value << 8 | static_cast<uint32_t>(std::clamp(number, 0.0, 255.0) + 0.5);
        at = end + 1;
    }
    colour = kOpaque | value;
    return true;
}

bool ParseColourText(const std::string& raw, uint32_t& colour) {
    static const std::map<std::string, uint32_t> kNamed = {
        {"black", 0x000000},
        {"white", 0xFFFFFF},
        {"red", 0xFF0000},
        {"lime", 0x00FF00},
        {"green", 0x008000},
        {"blue", 0x0000FF},
        {"yellow", 0xFFFF00},
        {"cyan", 0x00FFFF},
        {"aqua", 0x00FFFF},
        {"magenta", 0xFF00FF},
        {"fuchsia", 0xFF00FF},
        {"gray", 0x808080},
        {"grey", 0x808080},
        {"silver", 0xC0C0C0},
        {"maroon", 0x800000},
        {"navy", 0x000080},
        {"olive", 0x808000},
        {"purple", 0x800080},
        {"teal", 0x008080},
        {"orange", 0xFFA500},
    };
    // The table and the "rgb(" test are lower case, so trimming and lowering here make all forms
    // case-blind.
    std::string text = Trimmed(raw);
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A leading '#' settles the form: bad hex digits fail at once and are not looked up as a name.
    if (!text.empty() && text[0] == '#')
        return ParseHexColour(text, colour);
    if (ParseRgbColour(text, colour))
        return true;
    const auto named = kNamed.find(text);
    if (named == kNamed.end())
        return false;
    colour = kOpaque | named->second;
    return true;
}

// The stop colour of a stop element: its style wins over its attribute.
uint32_t StopColour(xmlNode* stop) {
    // Opaque black stands unless a value parses. Since a failed parse leaves the colour alone, an
    // unreadable style entry keeps the attribute's colour.
    uint32_t colour = kOpaque;
    ParseColourText(AttributeText(stop, "stop-color"), colour);
    const std::string style = AttributeText(stop, "style");
    const size_t key = style.find("stop-color");
    if (key != std::string::npos) {
        const size_t colon = style.find(':', key);
        const size_t end = style.find(';', key);
        // In "stop-color:red;stop-opacity:1" the colon is at 10 and the semicolon at 14, so three
        // characters, "red", are parsed. Without a semicolon the rest of the style is taken.
        if (colon != std::string::npos)
            ParseColourText(style.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1),
                            colour);
    }
    return colour;
}

// The type is tested first, since only elements are wanted. The comparison is case-sensitive and
// ignores any namespace prefix, which libxml2 keeps apart from the name.
bool IsNamed(xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

struct GradientRecord {
    // Kept apart from the colour, because any colour value, black included, may be a real stop.
    bool hasStop = false;
    uint32_t firstStop = 0;
    std::string href;
};

// Siblings are walked by the loop and children by recursion, so a long flat document uses no extra
// stack. Gradients are found wherever they sit, inside defs or not.
void CollectGradients(xmlNode* node, std::map<std::string, GradientRecord>& gradients, int depth) {
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        if (IsNamed(node, "linearGradient") || IsNamed(node, "radialGradient")) {
            GradientRecord record;
            for (xmlNode* child = node->children; child != nullptr; child = child->next) {
                if (IsNamed(child, "stop")) {
                    record.hasStop = true;
                    record.firstStop = StopColour(child);
                    // One colour stands for the whole gradient, so the later stops are not read.
                    break;
                }
            }
            std::string href = AttributeText(node, "href");
            if (href.empty()) {
                xmlChar* linked = xmlGetNsProp(node, reinterpret_cast<const xmlChar*>("href"),
                                               reinterpret_cast<const xmlChar*>("http://www.w3.org/1999/xlink"));
                if (linked != nullptr) {
                    href = reinterpret_cast<const char*>(linked);
                    xmlFree(linked);
                }
            }
            // Only references within the document are kept, without their '#', to match the ids
            // used as keys. A lone "#" counts as none.
            if (href.size() > 1 && href[0] == '#')
                record.href = href.substr(1);
            // When an id occurs twice, the later gradient in the document replaces the earlier
            // one.
            gradients[AttributeText(node, "id")] = record;
        }
        // libxml2 bounds the depth of what it parses; this bounds ours too.
        if (depth < 256)
            CollectGradients(node->children, gradients, depth + 1);
    }
}

// The first stop colour of the gradient, following references to gradients
// that hold the stops; none when no stop is found.
SvgPaint GradientPaint(const std::map<std::string, GradientRecord>& gradients, std::string id) {
    // The hop limit ends circular references: two stopless gradients that name each other give no
    // paint after eight lookups.
    for (int hop = 0; hop < 8; ++hop) {
        const auto found = gradients.find(id);
        if (found == gradients.end())
            break;
        if (found->second.hasStop)
            return SvgPaint{false, found->second.firstStop};
        id = found->second.href;
    }
    return SvgPaint{};
}

// What every element hands to its children: the transform and the inherited style.
struct Builder {
    // One Builder serves a whole parse. Every context holds a reference to it, so shapes from any
    // depth land in one list, in document order.
    SvgDrawing drawing;
    bool viewportSet = false;
    bool renderingDisabled = false;
    // Used for percentages when the root has no usable view box.
    double referenceWidth = 100;
    double referenceHeight = 100;
    std::map<std::string, GradientRecord> gradients;
};

// The state svgpp fills for svg and g elements. Each element gets its own context, copied from its
// parent's, so a transform or style set on one element reaches its children but not its siblings.
// The methods are called by svgpp through templates, which is why none is virtual and the names
// and signatures must stay as they are.
class BaseContext {
public:
    explicit BaseContext(Builder& builder) : m_builder(builder) {}
    BaseContext(BaseContext& parent)
        : m_builder(parent.m_builder), m_transform(parent.m_transform), m_style(parent.m_style), m_displayed(parent.m_displayed) {
        // Visibility is inherited but may be set again; display is not, but
        // a hidden group hides what it holds.
    }

    // Groups add nothing of their own; ShapeContext hides this with the version that stores a
    // shape.
    void on_exit_element() {}

    // The new matrix goes on the right, so an element's own transform acts on its points before
    // those of its parents.
    void transform_matrix(const boost::array<double, 6>& m) {
        m_transform = Multiply(m_transform, Matrix{m[0], m[1], m[2], m[3], m[4], m[5]});
    }

    void set_viewport(double, double, double width, double height) {
        // The first viewport is the outermost svg's and sets the drawing size; nested svg elements
        // do not change it.
        if (m_builder.viewportSet)
            return;
        m_builder.viewportSet = true;
        m_builder.drawing.width = static_cast<float>(width);
        m_builder.drawing.height = static_cast<float>(height);
    }
    // Nothing to do: the as_transform viewport policy delivers the view box scaling through
    // transform_matrix.
    void set_viewbox_size(double, double) {}
    void get_reference_viewport_size(double& width, double& height) {
        width = m_builder.referenceWidth;
        height = m_builder.referenceHeight;
    }
    // Only counts before the outer viewport is known, so that a nested svg of no size does not
    // discard the whole drawing.
    void disable_rendering() {
        if (!m_builder.viewportSet)
            m_builder.renderingDisabled = true;
    }

    void set(svgpp::tag::attribute::fill, svgpp::tag::value::none) { m_style.fill = SvgPaint{}; }
    void set(svgpp::tag::attribute::stroke, svgpp::tag::value::none) { m_style.stroke = SvgPaint{}; }
    // The color attribute is not among those processed, so currentColor is drawn as opaque black.
    void set(svgpp::tag::attribute::fill, svgpp::tag::value::currentColor) { m_style.fill = SvgPaint{false, kOpaque}; }
    void set(svgpp::tag::attribute::stroke, svgpp::tag::value::currentColor) {
        m_style.stroke = SvgPaint{false, kOpaque};
    }
    // The parsed number carries only red, green and blue; the mask keeps those 24 bits and full
    // alpha is added.
    void set(svgpp::tag::attribute::fill, int colour, svgpp::tag::skip_icc_color = svgpp::tag::skip_icc_color()) {
        m_style.fill = SvgPaint{false, kOpaque | (static_cast<uint32_t>(colour) & 0xFFFFFF)};
    }
    void set(svgpp::tag::attribute::stroke, int colour, svgpp::tag::skip_icc_color = svgpp::tag::skip_icc_color()) {
        m_style.stroke = SvgPaint{false, kOpaque | (static_cast<uint32_t>(colour) & 0xFFFFFF)};
    }
    template <class IRI>
    void set(svgpp::tag::attribute::fill, svgpp::tag::iri_fragment, const IRI& fragment) {
        m_style.fill = Gradient(fragment);
    }
    template <class IRI>
    void set(svgpp::tag::attribute::stroke, svgpp::tag::iri_fragment, const IRI& fragment) {
        m_style.stroke = Gradient(fragment);
    }
    // The fallback after a reference, as in "url(#a) red", is not used: a gradient without a stop
    // gives no paint.
    template <class IRI, class Fallback>
    void set(svgpp::tag::attribute::fill, svgpp::tag::iri_fragment, const IRI& fragment, Fallback) {
        m_style.fill = Gradient(fragment);
    }
    template <class IRI, class Fallback>
    void set(svgpp::tag::attribute::stroke, svgpp::tag::iri_fragment, const IRI& fragment, Fallback) {
        m_style.stroke = Gradient(fragment);
    }
    // Kept in the element's own units; ShapeContext scales it when the element ends.
    void set(svgpp::tag::attribute::stroke_width, double width) { m_style.strokeWidth = static_cast<float>(width); }
    void set(svgpp::tag::attribute::visibility, svgpp::tag::value::visible) { m_style.visible = true; }
    void set(svgpp::tag::attribute::visibility, svgpp::tag::value::hidden) { m_style.visible = false; }
    void set(svgpp::tag::attribute::visibility, svgpp::tag::value::collapse) { m_style.visible = false; }
    // No overload sets this back to true, so a child cannot reappear inside a hidden group,
    // whereas visibility can be switched on again.
    void set(svgpp::tag::attribute::display, svgpp::tag::value::none) { m_displayed = false; }
    // Everything else of those attributes (other IRIs, inherit, display kinds) keeps what is set.
    template <class Attribute, class... Args>
    void set(Attribute, const Args&...) {}

protected:
    template <class IRI>
    SvgPaint Gradient(const IRI& fragment) {
        // The fragment arrives as a character range without its '#', the same form as the map's
        // keys.
        return GradientPaint(m_builder.gradients, std::string(boost::begin(fragment), boost::end(fragment)));
    }

    struct Style {
        // The initial values of SVG: black fill, no stroke, width 1.
        SvgPaint fill{false, kOpaque};
        SvgPaint stroke;
        float strokeWidth = 1.0f;
        bool visible = true;
    };

    Builder& m_builder;
    Matrix m_transform = kIdentity;
    Style m_style;
    bool m_displayed = true;
};

// Absolute cubics and lines only, but arcs as arcs: the shape splits them.
struct PathPolicy : svgpp::policy::path::minimal {
    // Makes svgpp call path_elliptical_arc_to instead of converting arcs itself.
    static const bool arc_as_cubic_bezier = false;
};

// Collects one shape element as paths of cubics: a start point, then three points per segment.
// Basic shapes such as rect and circle arrive through the same path calls. Points are stored
// transformed, but m_start and m_current stay in the element's own coordinates, which the line and
// arc arithmetic needs.
class ShapeContext : public BaseContext {
public:
    explicit ShapeContext(BaseContext& parent) : BaseContext(parent) {}

    // Every move opens a new path; one that gets no segment is dropped when the element ends.
    void path_move_to(double x, double y, svgpp::tag::coordinate::absolute) {
        m_paths.emplace_back();
        Add(x, y);
        m_start = {x, y};
        m_current = m_start;
    }
    void path_line_to(double x, double y, svgpp::tag::coordinate::absolute) {
        EnsurePath();
        // From (0, 0) to (9, 3) the controls are (3, 1) and (6, 2), which draws the same straight
        // line.
        const double dx = x - m_current[0], dy = y - m_current[1];
        // A straight segment as a cubic with its controls at the thirds.
        Add(m_current[0] + dx / 3, m_current[1] + dy / 3);
        Add(m_current[0] + dx * 2 / 3, m_current[1] + dy * 2 / 3);
        Add(x, y);
        m_current = {x, y};
    }
    void path_cubic_bezier_to(double x1, double y1, double x2, double y2, double x, double y,
                              svgpp::tag::coordinate::absolute) {
        EnsurePath();
        Add(x1, y1);
        Add(x2, y2);
        Add(x, y);
        m_current = {x, y};
    }
    // Arcs are split into cubics here rather than by the parser: zero radii
    // make a straight line, and so does an arc whose centre or angles do not
    // come out finite (huge coordinates), whose step count would be undefined.
    void path_elliptical_arc_to(double rx, double ry, double rotation, bool largeArc, bool sweep, double x, double y,
                                svgpp::tag::coordinate::absolute) {
        // Must come before m_current is read, as it may place the start at the origin.
        EnsurePath();
        rx = std::fabs(rx);
        ry = std::fabs(ry);
        const double phi = rotation * boost::math::constants::degree<double>();
        double cx = 0, cy = 0, theta1 = 0, theta2 = 0;
        if (rx > 0 && ry > 0 && std::isfinite(rx) && std::isfinite(ry))
            svgpp::arc_endpoint_to_center(m_current[0], m_current[1], x, y, rx, ry, phi, largeArc, sweep, cx, cy,
                                          theta1, theta2);
        // The negated test also catches NaN radii, and one sum checks all the results, since a
        // single infinite or NaN term makes it non-finite.
        if (!(rx > 0 && ry > 0) || !std::isfinite(rx + ry + phi + cx + cy + theta1 + theta2)) {
            path_line_to(x, y, svgpp::tag::coordinate::absolute());
            return;
        }
        constexpr double kTwoPi = boost::math::constants::two_pi<double>();
        // The end angle has to lie ahead of the start in the sweep direction. Sweeping from 270 to
        // 90 degrees, the end becomes 450, a turn of 180; without this the arc would run
        // backwards.
        if (sweep && theta2 < theta1)
            theta2 += kTwoPi;
        else if (!sweep && theta2 > theta1)
            theta2 -= kTwoPi;
        typedef svgpp::arc_to_bezier<double> ArcToBezier;
        // Each cubic covers at most a quarter turn, which keeps it close to the true arc.
        const ArcToBezier arc(cx, cy, rx, ry, phi, ArcToBezier::circle_angle_tag(), theta1, theta2,
                              ArcToBezier::max_angle_tag(), boost::math::constants::half_pi<double>());
        for (ArcToBezier::iterator it(arc); !it.eof(); it.advance())
            path_cubic_bezier_to(it.p1x(), it.p1y(), it.p2x(), it.p2y(), it.p3x(), it.p3y(),
                                 svgpp::tag::coordinate::absolute());
    }
    // The closing line is added only when the pen is away from the start, so no zero-length
    // segment arises. In both cases m_current is then the start point, which the newly opened path
    // needs.
    void path_close_subpath() {
        if (m_paths.empty())
            return;
        if (m_current != m_start)
            path_line_to(m_start[0], m_start[1], svgpp::tag::coordinate::absolute());
        m_paths.back().closed = true;
        // A segment after a close starts again at the start point.
        m_paths.emplace_back();
        Add(m_start[0], m_start[1]);
    }
    void path_exit() {}

    // Runs once the element's attributes and geometry are complete. A hidden shape is still
    // stored, with visible false; one without any drawable path is not.
    void on_exit_element() {
        SvgShape shape;
        shape.visible = m_style.visible && m_displayed;
        shape.fill = m_style.fill;
        shape.stroke = m_style.stroke;
        // Stroke widths scale with the transform, by its average scale.
        const double scaleX = std::hypot(m_transform[0], m_transform[1]);
        const double scaleY = std::hypot(m_transform[2], m_transform[3]);
        // Under scale(2, 4) a width of 1 becomes (2 + 4) / 2 = 3.
        shape.strokeWidth = static_cast<float>(m_style.strokeWidth * (scaleX + scaleY) / 2);
        for (SvgPath& path : m_paths) {
            // Four points are a start and one cubic. This removes lone moves and the path opened
            // after a close that nothing followed.
            if (path.PointCount() >= 4)
                shape.paths.push_back(std::move(path));
        }
        if (!shape.paths.empty())
            m_builder.drawing.shapes.push_back(std::move(shape));
    }

private:
    // Lets a segment without a move before it start at the origin, and keeps back() in Add off an
    // empty list.
    void EnsurePath() {
        if (m_paths.empty())
            path_move_to(0, 0, svgpp::tag::coordinate::absolute());
    }
    // The transform is applied as the point is added, so it must be complete before the geometry
    // arrives. Conversion to float comes last, after the arithmetic in double.
    void Add(double x, double y) {
        const Matrix& t = m_transform;
        m_paths.back().points.push_back(static_cast<float>(t[0] * x + t[2] * y + t[4]));
        m_paths.back().points.push_back(static_cast<float>(t[1] * x + t[3] * y + t[5]));
    }

    std::vector<SvgPath> m_paths;
    std::array<double, 2> m_start{0, 0};
    std::array<double, 2> m_current{0, 0};
};

// Tells svgpp which context to create for a child element: BaseContext by default, ShapeContext
// for shapes through the specialization below.
struct ChildContextFactories {
    template <class ParentContext, class ElementTag, class Enable = void>
    struct apply {
        // svg and g
        typedef svgpp::factory::context::on_stack<BaseContext> type;
    };
};

// Chosen only when the parent is a BaseContext and the tag is one of svgpp's shape elements.
template <class ElementTag>
struct ChildContextFactories::apply<BaseContext, ElementTag,
                                    typename boost::enable_if<boost::mpl::has_key<svgpp::traits::shape_elements, ElementTag>>::type> {
    typedef svgpp::factory::context::on_stack<ShapeContext> type;
};

// Unknown elements and attributes are skipped and values that do not parse
// are ignored, as lenient SVG readers do; the document still draws.
template <class Context>
struct LenientErrors : svgpp::policy::error::raise_exception<Context> {
    template <class XMLElement, class ElementName>
    static bool unknown_element(const Context&, const XMLElement&, const ElementName&) {
        return false;
    }
    template <class XMLAttribute, class AttributeName, class Source>
    static bool unknown_attribute(const Context&, const XMLAttribute&, const AttributeName&, Source) {
        return true;
    }
    template <class XMLAttribute, class AttributeName, class Namespace, class Source>
    static bool unknown_attribute(const Context&, const XMLAttribute&, const AttributeName&, Namespace, Source) {
        return true;
    }
    // A value that fails here does not reach set(), so an inherited fill or stroke stays in force.
    template <class AttributeTag, class AttributeValue>
    static bool parse_failed(const Context&, AttributeTag, const AttributeValue&) {
        return true;
    }
    template <class AttributeTag>
    static bool negative_value(const Context&, AttributeTag) {
        return true;
    }
};

// Only these elements are traversed. Gradients are missing on purpose, as CollectGradients reads
// them from the tree beforehand.
typedef boost::mpl::set<svgpp::tag::element::svg, svgpp::tag::element::g, svgpp::tag::element::path,
                        svgpp::tag::element::rect, svgpp::tag::element::circle, svgpp::tag::element::ellipse,
                        svgpp::tag::element::line, svgpp::tag::element::polyline, svgpp::tag::element::polygon>::type
    ProcessedElements;

// Folds the shape geometry and viewport attributes into the set of style attributes. A new set()
// overload in BaseContext has no effect until its attribute is listed here.
typedef boost::mpl::fold<
    boost::mpl::protect<boost::mpl::joint_view<svgpp::traits::shapes_attributes_by_element,
                                               svgpp::traits::viewport_attributes>>,
    boost::mpl::set<svgpp::tag::attribute::transform, svgpp::tag::attribute::fill, svgpp::tag::attribute::stroke,
                    svgpp::tag::attribute::stroke_width, svgpp::tag::attribute::visibility,
                    svgpp::tag::attribute::display>::type,
    boost::mpl::insert<boost::mpl::_1, boost::mpl::_2>>::type ProcessedAttributes;

// Without entity substitution libxml2 leaves references in the tree as nodes of their own.
// Predefined ones such as &amp; become plain text and do not count.
bool HasEntityReference(xmlNode* node, int depth) {
    for (; node != nullptr; node = node->next) {
        if (node->type == XML_ENTITY_REF_NODE || node->type == XML_ENTITY_NODE)
            return true;
        if (depth < 256 && HasEntityReference(node->children, depth + 1))
            return true;
    }
    return false;
}

// Declared entities would need substitution: such a text does not parse.
bool NeedsEntities(xmlDoc* document) {
    // Either subset may be null, as both are without a DOCTYPE. One declared entity is enough to
    // refuse the text, even if it is never used; that also covers references inside attribute
    // values.
    for (xmlDtd* dtd : {document->intSubset, document->extSubset}) {
        if (dtd != nullptr && dtd->entities != nullptr && xmlHashSize(static_cast<xmlHashTablePtr>(dtd->entities)) > 0)
            return true;
    }
    return HasEntityReference(xmlDocGetRootElement(document), 0);
}

// Paint values reach a case-blind keyword match that takes only ASCII bytes
// (a wider one is undefined behaviour, an assertion in debug builds). No paint
// holds one (IRIs too are read as ASCII), so wider bytes become '?': the value
// then fails to parse and is ignored, as other values that do not parse are.
bool MaskWideBytes(std::string& value) {
    // Reports whether anything changed, so that untouched attributes are not written back. A
    // two-byte UTF-8 letter becomes two question marks.
    bool masked = false;
    for (char& byte : value) {
        if (static_cast<unsigned char>(byte) >= 0x80) {
            byte = '?';
            masked = true;
        }
    }
    return masked;
}

// Changes the tree in place and therefore has to run before svgpp reads it.
void MaskPaintValues(xmlNode* node, int depth) {
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        for (xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
            const char* name = reinterpret_cast<const char*>(attribute->name);
            if (std::strcmp(name, "fill") != 0 && std::strcmp(name, "stroke") != 0 && std::strcmp(name, "style") != 0)
                continue;
            // An attribute's value may be split over several nodes; this joins them into one
            // allocated string, freed once copied.
            xmlChar* raw = xmlNodeListGetString(node->doc, attribute->children, 1);
            if (raw == nullptr)
                continue;
            std::string value(reinterpret_cast<const char*>(raw));
            xmlFree(raw);
            // Setting an existing attribute replaces its value but keeps its node, so the loop can
            // go on from it.
            if (MaskWideBytes(value))
                xmlSetNsProp(node, attribute->ns, attribute->name, reinterpret_cast<const xmlChar*>(value.c_str()));
        }
        if (depth < 256)
            MaskPaintValues(node->children, depth + 1);
    }
}

struct DocumentDeleter {
    // Lets every early return in ParseSvgText release the tree.
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

// The reference size that percentages of the outermost width and height
// refer to: the view box's, when there is one.
void SetReferenceSize(xmlNode* root, Builder& builder) {
    // With "0 0 24 12" the reference is 24 by 12, so an outer width of 50% gives 12. Fewer than
    // four numbers, or a side that is not positive, keeps the default of 100 by 100.
    const std::string viewBox = AttributeText(root, "viewBox");
    double numbers[4] = {0, 0, 0, 0};
    const char* at = viewBox.c_str();
    for (double& number : numbers) {
        // Numbers may be separated by spaces, commas or both; the terminating zero ends the
        // skipping.
        while (*at == ',' || std::isspace(static_cast<unsigned char>(*at)))
            ++at;
        char* end = nullptr;
        number = std::strtod(at, &end);
        if (end == at)
            return;
        at = end;
    }
    if (numbers[2] > 0 && numbers[3] > 0) {
        builder.referenceWidth = numbers[2];
        builder.referenceHeight = numbers[3];
    }
}

}  // namespace

// Returns null for whatever gives no drawing: empty or malformed text, entities, a root other than
// svg, a traversal error or an unusable size. The steps depend on their order: masking and
// gradient collection work on the whole tree and must be done before the traversal, which resolves
// paints as it meets them.
std::unique_ptr<SvgDrawing> ParseSvgText(const char* text, size_t length) {
    if (text == nullptr)
        return nullptr;
    // The text ends at its first zero byte, at the given length or at the limit, whichever comes
    // first.
    length = strnlen(text, std::min(length, kSvgTextLimit));
    if (length == 0)
        return nullptr;
    static std::once_flag started;
    // Initialises libxml2 once, even when several threads parse their first drawing together.
    std::call_once(started, [] { xmlInitParser(); });
    // No network, no external DTD, no entity substitution, no huge trees.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, DocumentDeleter> document(
        xmlReadMemory(text, static_cast<int>(length), "drawing.svg", nullptr, options));
    if (!document || NeedsEntities(document.get()))
        return nullptr;
    xmlNode* root = xmlDocGetRootElement(document.get());
    if (root == nullptr || !IsNamed(root, "svg"))
        return nullptr;
    MaskPaintValues(root, 0);
    Builder builder;
    SetReferenceSize(root, builder);
    CollectGradients(root, builder.gradients, 0);
    BaseContext context(builder);
    // Errors that LenientErrors does not override still throw, and a partly built drawing is then
    // dropped.
    try {
        svgpp::document_traversal<svgpp::processed_elements<ProcessedElements>,
                                  svgpp::processed_attributes<ProcessedAttributes>,
                                  svgpp::path_policy<PathPolicy>,
                                  svgpp::viewport_policy<svgpp::policy::viewport::as_transform>,
                                  svgpp::context_factories<ChildContextFactories>,
                                  svgpp::error_policy<LenientErrors<BaseContext>>>::load_document(root, context);
    } catch (const std::exception&) {
        return nullptr;
    }
    // The negated comparisons refuse NaN as well as zero and negative sizes; infinity passes them
    // and needs the isfinite tests.
    if (builder.renderingDisabled || !(builder.drawing.width > 0.0f) || !(builder.drawing.height > 0.0f) ||
        !std::isfinite(builder.drawing.width) || !std::isfinite(builder.drawing.height))
        return nullptr;
    return std::make_unique<SvgDrawing>(std::move(builder.drawing));
}
