#include "catalogue/PrimitiveSymbol.h"

#include <algorithm>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/InOutSymbol.h"
#include "platform/crt/Crt.h"
#include "platform/win/StringTable.h"

CPrimitiveSymbol::CPrimitiveSymbol(int id) : m_id(static_cast<int16_t>(id)) {}

CPrimitiveSymbol::~CPrimitiveSymbol() = default;

void CPrimitiveSymbol::SetBounds(float originX, float originY, float width, float height) {
    m_originX = originX;
    m_originY = originY;
    m_width = width;
    m_height = height;
}

void CPrimitiveSymbol::SetArea(const Gdiplus::RectF& rect, const CString& name) {
    m_areas[name] = rect;
}

void CPrimitiveSymbol::AddTag(const CString& text) {
    m_tags.push_back(text);
    m_tagStringIds.push_back(0);
}

void CPrimitiveSymbol::AddTagById(int stringId) {
    AddTag(LoadCatalogueString(stringId));
    m_tagStringIds.back() = stringId;
}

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

int CPrimitiveSymbol::AddOutput(float y, int type, const CString& name) {
    m_outputs.push_back(MakePin(m_width - 2.0f, y, type, name, "output"));
    return static_cast<int>(m_outputs.size()) - 1;
}

namespace {

// The pin's name: the second text, or the first when there is no second
// (then nothing is drawn beside the pin).
const CString& PinName(const CString& first, const CString& second) {
    return second.IsEmpty() ? first : second;
}

float RowY(int row) { return 2.0f * static_cast<float>(row) + 1.0f; }

}  // namespace

int CPrimitiveSymbol::AddLabelledInput(int row, int type, const CString& first, const CString& second,
                                       float /*gap: read by the labels' layout*/) {
    return AddInput(RowY(row), type, PinName(first, second));
}

int CPrimitiveSymbol::AddLabelledOutput(int row, int type, const CString& first, const CString& second,
                                        float /*gap*/) {
    return AddOutput(RowY(row), type, PinName(first, second));
}

// The label, group-label, text, line and filled-shape objects belong to the
// drawing run modes; the catalogue is built without them.
void CPrimitiveSymbol::AddInputGroupLabel(int, int, const CString&) {}
void CPrimitiveSymbol::AddOutputGroupLabel(int, int, const CString&) {}
void CPrimitiveSymbol::AddFilledEllipse(const Gdiplus::RectF&, Gdiplus::ARGB) {}
void CPrimitiveSymbol::AddFilledRect(const Gdiplus::RectF&, Gdiplus::ARGB) {}
void CPrimitiveSymbol::AddFilledRoundRect(const Gdiplus::RectF&, Gdiplus::ARGB) {}
void CPrimitiveSymbol::AddLine(const Gdiplus::RectF&, Gdiplus::ARGB, float) {}
void CPrimitiveSymbol::AddArc(const Gdiplus::RectF&, Gdiplus::ARGB, float, float, float) {}
void CPrimitiveSymbol::AddText(const Gdiplus::RectF&, const CString&, float, Gdiplus::ARGB, int) {}

void CPrimitiveSymbol::BeginStandardSymbol(const CString& title, int /*titleFlag: drawn by the title*/) {
    SetBounds(-1.0f, 0.0f, 11.0f, 11.0f);
    m_name = title;
}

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

void CPrimitiveSymbol::Draw(Gdiplus::Graphics& g, float zoom, float x, float y, bool greyed) const {
    const Gdiplus::PointF position{x, y};
    for (const Shape& shape : m_shapes) {
        if (!greyed || (shape.flags & ShapeKeepsColourWhenGreyed))
            shape.object->Draw(g, zoom, position);
        else
            shape.object->DrawShadow(g, zoom, position);
    }
}

void LayoutStandardSymbol(SymbolMeasureContext* context, CPrimitiveSymbol&) {
    // Only a build in the drawing run modes measures; there is none yet.
    if (!context)
        return;
}

CString LoadCatalogueString(int stringId) {
    if (stringId <= 0)
        return CString();
    return CString(LoadResourceString(static_cast<unsigned>(stringId)));
}
