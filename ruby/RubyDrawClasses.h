// The script classes that describe drawing: Color, Font, StringFormat,
// CustomLineCap, Pen and GraphicsPath. Each wraps the platform's GDI+ object
// (a Color an ARGB value) in a typed data object; objects keep grid units.
// Everything here that touches Ruby objects runs on the Ruby thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/CustomLineCap.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"
#include "platform/gdiplus/StringFormat.h"
#include "platform/ruby/RubyLibrary.h"

class CConnectorIn;

// Defines the classes in their order (once, at interpreter start).
void SetupRubyDrawClasses();

struct RubyDrawClasses {
    RubyValue color = 0;
    RubyValue font = 0;
    RubyValue stringFormat = 0;
    RubyValue customLineCap = 0;
    RubyValue pen = 0;
    RubyValue brush = 0;
    RubyValue linearGradientBrush = 0;
    RubyValue pathGradientBrush = 0;
    RubyValue textureBrush = 0;
    RubyValue hatchBrush = 0;
    RubyValue graphicsPath = 0;
    RubyValue bitmapData = 0;
    RubyValue bitmap = 0;
    RubyValue view = 0;
};

// Tolerant conversions: they never raise (RubyToInt and RubyToFloat are the
// value record's).
float RubyToFloat(RubyValue value, float scale = 1.0f);
// An Array of at least two numbers, each times the scale and clamped to +-1e8.
std::optional<Gdiplus::PointF> RubyToPoint(RubyValue value, float scale = 1.0f);
std::optional<Gdiplus::RectF> RubyToRect(RubyValue value, float scale = 1.0f);
// The points of a non-empty Array whose first element is an Array; elements
// that are not points are skipped. Empty when none converts.
std::vector<Gdiplus::PointF> RubyToPointArray(RubyValue value, float scale = 1.0f);

// What one drawing call draws with. Owned clones are freed when the tool
// ends; a borrowed brush stays with its Ruby object.
class DrawTool {
public:
    DrawTool() = default;
    ~DrawTool() { Release(); }
    DrawTool(DrawTool&& other) noexcept;
    DrawTool& operator=(DrawTool&& other) noexcept;
    DrawTool(const DrawTool&) = delete;
    DrawTool& operator=(const DrawTool&) = delete;

    void Release();

    const Gdiplus::Brush* brush = nullptr;
    Gdiplus::Pen* pen = nullptr;
    GdiplusFlat::GpBrush* penBrush = nullptr;  // the pen's fill, scaled
    bool owned = false;
};
// A pen becomes a clone whose width (and fill transform) is times the scale;
// anything that is not a pen or a brush leaves the tool empty.
DrawTool RubyToDrawTool(RubyValue value, float scale);

// The surface of one draw request, shared by the component that asked for it
// and the View its script draws on. Whoever touches the graphics holds the
// mutex; the asker clears the graphics before its request returns, so a View
// kept, or still drawing after its poster gave up, reaches nothing.
struct RubyDrawSurface {
    std::mutex mutex;
    Gdiplus::Graphics* graphics = nullptr;
    float gridStep = 8.0f;
    Gdiplus::RectF area{};  // grid units
};
// A new View over the surface (Ruby thread).
RubyValue NewRubyView(std::shared_ptr<RubyDrawSurface> surface);

// A native value of a Colour, Pen, Font, StringFormat or Bitmap pin, owned.
struct RubyDrawingValue {
    std::optional<uint32_t> colour;
    std::unique_ptr<Gdiplus::Pen> pen;
    std::unique_ptr<Gdiplus::Font> font;
    std::unique_ptr<Gdiplus::StringFormat> format;
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
};
// A clone of what a pin of that type carries (the posting thread); null for
// other types and when the pin carries nothing.
std::shared_ptr<const RubyDrawingValue> CloneDrawingFromPin(CConnectorIn* pin, uint32_t id, int type);
// A new object of the value's class owning a clone; nil when there is nothing.
RubyValue DrawingToRuby(const RubyDrawingValue& value);
// A clone of a held object whose class matches the output's pin type; null
// when it does not.
std::shared_ptr<const RubyDrawingValue> SnapshotDrawing(RubyValue value, int pinType);

// What a Ruby component hands out for one output: valid until the next
// request for that output.
struct RubyDrawingHolder {
    uint32_t colour = 0;
    std::unique_ptr<Gdiplus::Pen> pen;
    std::unique_ptr<Gdiplus::Font> font;
    std::unique_ptr<Gdiplus::StringFormat> format;
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
};
// A full-size clone in the bitmap's own format; one without an image when
// there is none to copy.
std::unique_ptr<Gdiplus::Bitmap> CloneWholeBitmap(Gdiplus::Bitmap& bitmap);
class SchematicImageList;
// The image a Bitmap dump text stands for (a copy of a listed image, or
// decoded bytes within the size caps; one without an image when they do not
// decode); nothing for the empty text and for a position the list lacks.
std::optional<std::unique_ptr<Gdiplus::Bitmap>> RubyBitmapFromDump(std::string_view text,
                                                                   const SchematicImageList& list);
// Clones scaled by the puller's zoom.
std::unique_ptr<Gdiplus::Pen> ScaledPenClone(const Gdiplus::Pen& pen, double zoom);
std::unique_ptr<Gdiplus::Font> ScaledFontClone(const Gdiplus::Font& font, double zoom);
