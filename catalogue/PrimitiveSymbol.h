#pragma once

// The catalogue entry of one primitive id: title, symbol bounds and picture,
// named areas, tags and the ordered pins from which a component gets its
// connectors (a pin's index is its connector index).

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include "platform/mfc/String.h"
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "platform/mfc/Object.h"
#include "platform/gdiplus/GdiplusFwd.h"

class CInOutSymbol;

// A definition step failed: an unknown connector type or an id outside the
// table. The message is the system's text.
class CatalogueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A standard symbol whose first two shapes are not background and title.
class SymbolLayoutError : public std::runtime_error {
public:
    SymbolLayoutError() : std::runtime_error("symbol layout: no standard background and title"), code(42) {}
    int code;
};

struct PrimitivePin {
    CInOutSymbol* type;
    CString name;
    float x;
    float y;
};

// The text-measuring graphics of a build in the drawing run modes (a 10 x 10
// premultiplied bitmap); null in the others, where no drawing object is made
// and nothing is laid out.
struct SymbolMeasureContext {
    SymbolMeasureContext();
    ~SymbolMeasureContext();
    SymbolMeasureContext(const SymbolMeasureContext&) = delete;
    SymbolMeasureContext& operator=(const SymbolMeasureContext&) = delete;

    std::unique_ptr<Gdiplus::Bitmap> bitmap;
    std::unique_ptr<Gdiplus::Graphics> graphics;
};

// Run modes 0, 3 and 4 draw symbols; the exported application and the
// plug-in (1 and 2) make no drawing objects.
bool RunModeDrawsSymbols(int runMode);

// Shape flag bits.
enum SymbolShapeFlag : int {
    ShapeKeepsColourWhenGreyed = 1,
    ShapeStandardBackground = 2,
    ShapeStandardTitle = 4,
    ShapeInputLabel = 8,
    ShapeOutputLabel = 16,
    ShapeInputGroupLabel = 32,
    ShapeOutputGroupLabel = 64,
};

class CPrimitiveSymbol : public CObject {
public:
    // Shapes and labels are made only when the entry draws (see
    // RunModeDrawsSymbols); otherwise their operations do nothing.
    explicit CPrimitiveSymbol(int id, bool drawing = false);
    ~CPrimitiveSymbol() override;

    CPrimitiveSymbol(const CPrimitiveSymbol&) = delete;
    CPrimitiveSymbol& operator=(const CPrimitiveSymbol&) = delete;

    // --- building operations
    void SetName(const CString& name) { m_name = name; }
    void SetBounds(float originX, float originY, float width, float height);
    void SetArea(const Gdiplus::RectF& rect, const CString& name);
    void AddTag(const CString& text);
    void AddTagById(int stringId);
    // Raw pins; an output starts at x = width - 2. Throw CatalogueError for a
    // type without a symbol.
    int AddInput(float y, int type, const CString& name);
    int AddOutput(float y, int type, const CString& name);
    // Pins on row r (y = 2r + 1). With two texts the first is drawn as a
    // label and the second names the pin; with one text it names the pin.
    int AddLabelledInput(int row, int type, const CString& first, const CString& second, float gap);
    int AddLabelledOutput(int row, int type, const CString& first, const CString& second, float gap);
    void AddInputGroupLabel(int firstRow, int rowCount, const CString& text);
    void AddOutputGroupLabel(int firstRow, int rowCount, const CString& text);
    // Shapes: drawing objects exist only in the drawing run modes.
    void AddFilledEllipse(const Gdiplus::RectF& rect, Gdiplus::ARGB colour);
    void AddFilledRect(const Gdiplus::RectF& rect, Gdiplus::ARGB colour);
    void AddFilledRoundRect(const Gdiplus::RectF& rect, Gdiplus::ARGB colour);
    void AddLine(const Gdiplus::RectF& line, Gdiplus::ARGB colour, float width);
    void AddArc(const Gdiplus::RectF& box, Gdiplus::ARGB colour, float width, float start, float sweep);
    void AddText(const Gdiplus::RectF& rect, const CString& text, float size, Gdiplus::ARGB colour, int alignment);
    // Origin (-1, 0), 11 x 11, the title as name; background and title shapes.
    void BeginStandardSymbol(const CString& title, int titleFlag);
    void SetHeight(float height) { m_height = height; }

    // --- queries
    int GetId() const { return m_id; }
    CString GetName() const { return m_name; }
    float GetOriginX() const { return m_originX; }
    float GetOriginY() const { return m_originY; }
    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }
    Gdiplus::RectF GetBounds() const { return {m_originX, m_originY, m_width, m_height}; }
    const Gdiplus::RectF* FindArea(const CString& name) const;
    const std::map<CString, Gdiplus::RectF>& GetAreas() const { return m_areas; }
    bool HasTag(const CString& text) const;
    CString GetLastTag() const;
    const std::vector<CString>& GetTagList() const { return m_tags; }
    bool HasToolboxTag(const CString& text) const;
    std::vector<CString> GetTags() const { return m_toolboxTags; }
    void SetTags(const std::vector<CString>& tags) { m_toolboxTags = tags; }
    bool HasPinOfType(int type) const;
    const std::vector<PrimitivePin>& GetInputs() const { return m_inputs; }
    const std::vector<PrimitivePin>& GetOutputs() const { return m_outputs; }
    bool IsDrawing() const { return m_drawing; }
    size_t GetShapeCount() const { return m_shapes.size(); }
    CGraphicsObj* GetShape(size_t index) const { return m_shapes[index].object.get(); }
    int GetShapeFlags(size_t index) const { return m_shapes[index].flags; }
    void Draw(Gdiplus::Graphics& g, float zoom, float x, float y, bool greyed) const;

    // Where the title and tags came from, for dumps: the string id, or 0 for
    // a literal.
    int GetTitleStringId() const { return m_titleStringId; }
    void SetTitleStringId(int id) { m_titleStringId = id; }
    const std::vector<int>& GetTagStringIds() const { return m_tagStringIds; }

private:
    struct Shape {
        int flags;
        std::unique_ptr<CGraphicsObj> object;
    };

    friend void LayoutStandardSymbol(SymbolMeasureContext* context, CPrimitiveSymbol& symbol);

    PrimitivePin MakePin(float x, float y, int type, const CString& name, const char* side) const;
    void AddShape(int flags, std::unique_ptr<CGraphicsObj> object);

    int16_t m_id;
    bool m_drawing;
    CString m_name;
    float m_originX = 0.0f;
    float m_originY = 0.0f;
    float m_width = 0.0f;
    float m_height = 0.0f;
    std::map<CString, Gdiplus::RectF> m_areas;
    std::vector<Shape> m_shapes;
    std::vector<CString> m_toolboxTags;
    std::vector<CString> m_tags;
    std::vector<PrimitivePin> m_inputs;
    std::vector<PrimitivePin> m_outputs;

    int m_titleStringId = 0;
    std::vector<int> m_tagStringIds;
};

// Lays a standard symbol out to its labels and pins. Does nothing without a
// measuring context; throws SymbolLayoutError when the first two shapes are
// not the standard background and title.
void LayoutStandardSymbol(SymbolMeasureContext* context, CPrimitiveSymbol& symbol);

// The text of a string id; empty for 0 and for ids the string table lacks.
CString LoadCatalogueString(int stringId);
