/*
 * Holds what one catalogue entry is made of and works out the size of standard entries. Pins and
 * tags are recorded in every run mode, while shapes are created only when the entry was made for
 * drawing. A standard entry starts with BeginStandardSymbol, gains pins and labels at provisional
 * places, and is then fitted by LayoutStandardSymbol, which measures the texts, picks one width
 * and moves the right-hand side to match. Draw later paints the shapes in the order they were
 * added.
 */
#include "catalogue/PrimitiveSymbol.h"

#include <algorithm>
#include <cmath>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/InOutSymbol.h"
#include "catalogue/LabelObjects.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/crt/Crt.h"
#include "platform/win/StringTable.h"

CPrimitiveSymbol::CPrimitiveSymbol(int id, bool drawing) : m_id(static_cast<int16_t>(id)), m_drawing(drawing) {}

CPrimitiveSymbol::~CPrimitiveSymbol() = default;

void CPrimitiveSymbol::SetBounds(float originX, float originY, float width, float height) {
    m_originX = originX;
    m_originY = originY;
    m_width = width;
    m_height = height;
}

// Setting an area under a name already used replaces its rectangle.
void CPrimitiveSymbol::SetArea(const Gdiplus::RectF& rect, const CString& name) {
    m_areas[name] = rect;
}

// The tag texts and their string ids are parallel lists, so both must grow together; 0 marks a tag
// that has no id.
void CPrimitiveSymbol::AddTag(const CString& text) {
    m_tags.push_back(text);
    m_tagStringIds.push_back(0);
}

void CPrimitiveSymbol::AddTagById(int stringId) {
    AddTag(LoadCatalogueString(stringId));
    // Overwrites the 0 that AddTag has just pushed for this tag.
    m_tagStringIds.back() = stringId;
}

// An unknown connector type throws here, before the caller stores anything, so no stored pin has a
// null type and HasPinOfType can dereference it unchecked.
PrimitivePin CPrimitiveSymbol::MakePin(float x, float y, int type, const CString& name, const char* side) const {
    CInOutSymbol* symbol = GetConnectorTypeSymbol(type);
    if (!symbol)
        throw CatalogueError(CrtFormat("Symbol %d: %s symbol %d not found", m_id, side, type));
    return {symbol, name, x, y};
}

int CPrimitiveSymbol::AddInput(float y, int type, const CString& name) {
    m_inputs.push_back(MakePin(0.0f, y, type, name, "input"));
    return static_cast<int>(m_inputs.size()) - 1;
}

// The x is computed once from the current width: 11 gives 9. A later change of width does not move
// the pin unless the layout sets it again.
int CPrimitiveSymbol::AddOutput(float y, int type, const CString& name) {
    m_outputs.push_back(MakePin(m_width - 2.0f, y, type, name, "output"));
    return static_cast<int>(m_outputs.size()) - 1;
}

namespace {

// Rows passed in count from 1, so row 1 is at y = 3 and row 3 at y = 7.
float RowY(int row) { return 2.0f * static_cast<float>(row) + 1.0f; }

// The pin's name and the label drawn beside it: with two texts the first is
// the label and the second the name; with one, that one is the name.
struct LabelledPinTexts {
    CString label;
    CString name;
};

// "Freq" alone names the pin and draws no label; "Freq" with "Frequency in Hz" draws "Freq" and
// names the pin "Frequency in Hz".
LabelledPinTexts SplitPinTexts(const CString& first, const CString& second) {
    if (second.IsEmpty())
        return {CString(), first};
    return {first, second};
}

}  // namespace

void CPrimitiveSymbol::AddShape(int flags, std::unique_ptr<CGraphicsObj> object) {
    m_shapes.push_back({flags, std::move(object)});
}

int CPrimitiveSymbol::AddLabelledInput(int row, int type, const CString& first, const CString& second, float gap) {
    const LabelledPinTexts texts = SplitPinTexts(first, second);
    // The pin is added in every mode, so pin indices do not depend on drawing; only the label
    // below does.
    const int index = AddInput(RowY(row), type, texts.name);
    // Labels count pins from 0 while rows count from 1, hence row - 1.
    if (m_drawing && !texts.label.IsEmpty())
        AddShape(ShapeInputLabel | ShapeKeepsColourWhenGreyed,
                 std::make_unique<CGOStdPrimitiveInputLabel>(row - 1, texts.label, gap));
    return index;
}

int CPrimitiveSymbol::AddLabelledOutput(int row, int type, const CString& first, const CString& second, float gap) {
    const LabelledPinTexts texts = SplitPinTexts(first, second);
    const int index = AddOutput(RowY(row), type, texts.name);
    if (m_drawing && !texts.label.IsEmpty())
        AddShape(ShapeOutputLabel | ShapeKeepsColourWhenGreyed,
                 std::make_unique<CGOStdPrimitiveOutputLabel>(row - 1, texts.label, gap));
    return index;
}

// Adds only a drawn tab; the pins it spans are added separately, and outside drawing nothing is
// recorded.
void CPrimitiveSymbol::AddInputGroupLabel(int firstRow, int rowCount, const CString& text) {
    if (m_drawing)
        AddShape(ShapeInputGroupLabel | ShapeKeepsColourWhenGreyed,
                 std::make_unique<CGOStdPrimitiveInputGroupLabel>(firstRow - 1, rowCount, text));
}

void CPrimitiveSymbol::AddOutputGroupLabel(int firstRow, int rowCount, const CString& text) {
    if (m_drawing)
        AddShape(ShapeOutputGroupLabel | ShapeKeepsColourWhenGreyed,
                 std::make_unique<CGOStdPrimitiveOutputGroupLabel>(firstRow - 1, rowCount, text));
}

// Flags of 0 mean the shape is drawn through DrawShadow when the symbol is greyed, unlike lines,
// arcs and texts, which keep their colour.
void CPrimitiveSymbol::AddFilledEllipse(const Gdiplus::RectF& rect, Gdiplus::ARGB colour) {
    if (m_drawing)
        AddShape(0, std::make_unique<CGOEllipseFilled>(rect, colour));
}

void CPrimitiveSymbol::AddFilledRect(const Gdiplus::RectF& rect, Gdiplus::ARGB colour) {
    if (m_drawing)
        AddShape(0, std::make_unique<CGORectFilled>(rect, colour));
}

void CPrimitiveSymbol::AddFilledRoundRect(const Gdiplus::RectF& rect, Gdiplus::ARGB colour) {
    if (m_drawing)
        AddShape(0, std::make_unique<CGORoundRectFilled>(rect, colour));
}

void CPrimitiveSymbol::AddLine(const Gdiplus::RectF& line, Gdiplus::ARGB colour, float width) {
    if (m_drawing)
        AddShape(ShapeKeepsColourWhenGreyed, std::make_unique<CGOLine>(line, colour, width, 0));
}

void CPrimitiveSymbol::AddArc(const Gdiplus::RectF& box, Gdiplus::ARGB colour, float width, float start,
                              float sweep) {
    if (m_drawing)
        AddShape(ShapeKeepsColourWhenGreyed, std::make_unique<CGOArc>(box, colour, width, start, sweep, 0));
}

void CPrimitiveSymbol::AddText(const Gdiplus::RectF& rect, const CString& text, float size, Gdiplus::ARGB colour,
                               int alignment) {
    if (!m_drawing)
        return;
    auto object = std::make_unique<CGOSingleLineText>(rect, text, 13, size, colour);
    object->SetHorizontalAlignment(alignment);
    AddShape(ShapeKeepsColourWhenGreyed, std::move(object));
}

void CPrimitiveSymbol::BeginStandardSymbol(const CString& title, int titleFlag) {
    // Provisional bounds: the body is 9 wide, from 0 to 9, and the bounds add 1 on each side, so
    // the width is always the body plus 2. Without a drawing context these values remain final.
    SetBounds(-1.0f, 0.0f, 11.0f, 11.0f);
    m_name = title;
    if (!m_drawing)
        return;
    // The order of these two shapes is fixed, since LayoutStandardSymbol expects the background at
    // index 0 and the title at index 1.
    AddShape(ShapeStandardBackground, std::make_unique<CGOStdPrimitiveBackground>(Gdiplus::RectF{0, 0, 9, 11}));
    AddShape(ShapeStandardTitle | ShapeKeepsColourWhenGreyed,
             std::make_unique<CGOStdPrimitiveTitle>(Gdiplus::RectF{0, 0, 9, 0}, title, titleFlag));
}

// The pointer refers to the rectangle stored in this entry, so it must not outlive the entry; null
// means no area has that name.
const Gdiplus::RectF* CPrimitiveSymbol::FindArea(const CString& name) const {
    auto found = m_areas.find(name);
    return found == m_areas.end() ? nullptr : &found->second;
}

bool CPrimitiveSymbol::HasTag(const CString& text) const {
    return std::find(m_tags.begin(), m_tags.end(), text) != m_tags.end();
}

CString CPrimitiveSymbol::GetLastTag() const {
    return m_tags.empty() ? CString() : m_tags.back();
}

bool CPrimitiveSymbol::HasToolboxTag(const CString& text) const {
    return std::find(m_toolboxTags.begin(), m_toolboxTags.end(), text) != m_toolboxTags.end();
}

bool CPrimitiveSymbol::HasPinOfType(int type) const {
    auto ofType = [type](const PrimitivePin& pin) { return pin.type->GetId() == type; };
    return std::any_of(m_inputs.begin(), m_inputs.end(), ofType) ||
           std::any_of(m_outputs.begin(), m_outputs.end(), ofType);
}

// Shapes are painted in list order, later ones on top. When greyed, those flagged to keep their
// colour are drawn as usual and the others through DrawShadow.
void CPrimitiveSymbol::Draw(Gdiplus::Graphics& g, float zoom, float x, float y, bool greyed) const {
    const Gdiplus::PointF position{x, y};
    for (const Shape& shape : m_shapes) {
        if (!greyed || (shape.flags & ShapeKeepsColourWhenGreyed))
            shape.object->Draw(g, zoom, position);
        else
            shape.object->DrawShadow(g, zoom, position);
    }
}

// The bitmap is there only so that text can be measured. The Graphics works on it, so the bitmap
// must be constructed first.
SymbolMeasureContext::SymbolMeasureContext()
    : bitmap(std::make_unique<Gdiplus::Bitmap>(10, 10, Gdiplus::PixelFormat32bppPARGB)),
      graphics(std::make_unique<Gdiplus::Graphics>(*bitmap)) {
}

SymbolMeasureContext::~SymbolMeasureContext() = default;

bool RunModeDrawsSymbols(int runMode) { return runMode == 0 || runMode == 3 || runMode == 4; }

namespace {

constexpr int kLabelFlags = ShapeInputLabel | ShapeOutputLabel | ShapeInputGroupLabel | ShapeOutputGroupLabel;

// W rises to v, fraction dropped, only when v is larger.
void Raise(float& width, float v) {
    // From 8, a v of 9.75 gives 9 and a v of 8.5 leaves 8. The layout starts from a whole number,
    // so dropping the fraction can never lower the width.
    if (v > width)
        width = std::trunc(v);
}

// The rows a label adds its width to; rows beyond the table are left out.
void AddToRows(std::vector<float>& widths, int first, int count, float width) {
    // A span starting at -1 with 3 rows touches rows 0 and 1 only.
    for (int row = std::max(first, 0); row < first + count && row < static_cast<int>(widths.size()); ++row)
        widths[static_cast<size_t>(row)] += width;
}

// Gives 0 when the span has no row inside the table.
float WidestRow(const std::vector<float>& widths, int first, int count) {
    float widest = 0;
    for (int row = std::max(first, 0); row < first + count && row < static_cast<int>(widths.size()); ++row)
        widest = std::max(widest, widths[static_cast<size_t>(row)]);
    return widest;
}

}  // namespace

void LayoutStandardSymbol(SymbolMeasureContext* context, CPrimitiveSymbol& symbol) {
    // Without a context the entry has no shapes, so this return must come before the check below,
    // which would otherwise throw.
    if (context == nullptr)
        return;
    auto& shapes = symbol.m_shapes;
    if (shapes.size() < 2 || !(shapes[0].flags & ShapeStandardBackground) || !(shapes[1].flags & ShapeStandardTitle))
        throw SymbolLayoutError();
    Gdiplus::Graphics* g = context->graphics.get();

    // Starting at 2 leaves one row and a height of 4 for a symbol without pins.
    float bottom = 2.0f;
    for (const auto* pins : {&symbol.m_inputs, &symbol.m_outputs}) {
        for (const PrimitivePin& pin : *pins)
            bottom = std::max(bottom, pin.y);
    }
    // Pins sit at odd y values, so the halving counts rows: a lowest pin at y = 7 gives 3. Both
    // sides share this count, and the deeper one sets it.
    const size_t rows = static_cast<size_t>(static_cast<int>(bottom) / 2);
    std::vector<float> inWidth(rows, 0.0f);
    std::vector<float> outWidth(rows, 0.0f);
    std::vector<float> gapSum(rows, 0.0f);

    // Measure the labels; a tab is as wide as its text and ends.
    for (size_t i = 2; i < shapes.size(); ++i) {
        const int flags = shapes[i].flags;
        if (!(flags & kLabelFlags))
            continue;
        CGraphicsObj& object = *shapes[i].object;
        Gdiplus::RectF rect = object.GetRect();
        const float width = object.GetSize(g).Width;
        if (auto* group = dynamic_cast<CGOStdPrimitiveGroupLabel*>(&object)) {
            object.SetRect(rect);
            // A group without text adds nothing to its rows; it is stretched over the full width
            // in the second pass.
            if (!group->GetText().GetText().IsEmpty())
                AddToRows(flags & ShapeInputGroupLabel ? inWidth : outWidth, group->GetFirstPinIndex(),
                          group->GetPinCount(), width);
        } else if (auto* label = dynamic_cast<CGOStdPrimitiveLabel*>(&object)) {
            rect.Width = width;
            object.SetRect(rect);
            // Widths add up within a row, so a pin tab of 2 under a group text of 3 makes that row
            // 5 wide on its side.
            AddToRows(flags & ShapeInputLabel ? inWidth : outWidth, label->GetPinIndex(), 1, width);
            AddToRows(gapSum, label->GetPinIndex(), 1, label->GetLabelGap());
        }
    }

    // The title sets the least width, rounded up to a whole number that Raise relies on.
    float w = std::ceil(shapes[1].object->GetSize(g).Width);
    for (size_t row = 0; row < rows; ++row) {
        // With a gap, the wider side is counted twice, as if both sides were that wide. Inputs of
        // 3, outputs of 2 and a gap of 1 give 2 * 3 + 1 + 2 = 9, where the plain sum below asks
        // for only 7.
        if (gapSum[row] > 0) {
            Raise(w, 2 * inWidth[row] + gapSum[row] + 2);
            Raise(w, 2 * outWidth[row] + gapSum[row] + 2);
        }
        Raise(w, inWidth[row] + outWidth[row] + 2);
    }

    for (size_t i = 2; i < shapes.size(); ++i) {
        const int flags = shapes[i].flags;
        if (!(flags & kLabelFlags))
            continue;
        CGraphicsObj& object = *shapes[i].object;
        // This second pass is needed because right-hand tabs are placed from the right edge, which
        // is unknown until every row has been measured.
        Gdiplus::RectF rect = object.GetRect();
        if (auto* group = dynamic_cast<CGOStdPrimitiveGroupLabel*>(&object)) {
            const bool input = flags & ShapeInputGroupLabel;
            // A group takes its widest row, pin tabs included: rows of 5 and 7 make it 7 wide, so
            // it spans the tabs beside it.
            rect.Width = group->GetText().GetText().IsEmpty()
                             ? w
                             : WidestRow(input ? inWidth : outWidth, group->GetFirstPinIndex(), group->GetPinCount());
            if (!input)
                rect.X = w - rect.Width;
        } else if (flags & ShapeOutputLabel) {
            // An output tab 3 wide in a body of 12 starts at x = 9, flush with the right edge;
            // input labels keep their x.
            rect.X = w - rect.Width;
        }
        object.SetRect(rect);
    }

    // Leaves 2 below the lowest pin, so y = 7 gives a height of 9.
    const float height = bottom + 2;
    const Gdiplus::RectF body = shapes[0].object->GetRect();
    shapes[0].object->SetRect({body.X, body.Y, w, height});
    const Gdiplus::RectF title = shapes[1].object->GetRect();
    shapes[1].object->SetRect({title.X, title.Y, w, title.Height});
    // Restores the rule that the bounds are 2 wider than the body, with the origin unchanged.
    symbol.SetBounds(symbol.GetOriginX(), symbol.GetOriginY(), w + 2, height);
    // The outputs were placed for the provisional width; they now move to the new right edge,
    // which is again the symbol's width minus 2.
    for (PrimitivePin& pin : symbol.m_outputs)
        pin.x = w;
}

// An id of 0 or below stands for no text and gives an empty string without a resource lookup.
CString LoadCatalogueString(int stringId) {
    if (stringId <= 0)
        return CString();
    return CString(LoadResourceString(static_cast<unsigned>(stringId)));
}
