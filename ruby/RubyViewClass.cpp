// The script class View: the surface of one draw request. Coordinates and
// sizes come in grid units and are scaled by the grid step here. Arguments
// are converted (and may raise) before the surface is held, and each method
// holds it only around its drawing calls: the request's owner clears it
// under the same lock before the request returns.
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/ImageAttributes.h"
#include "platform/mfc/Codepage.h"
#include "ruby/RubyDrawRecords.h"
#include "ruby/RubyValues.h"

namespace {

using namespace RubyDraw;

// Also answered to scripts by defaultGridStep. At this step a bitmap placed by a point is drawn
// one unit per pixel, since 8 * kBitmapPixelGridUnits is 1.
constexpr float kDefaultGridStep = 8.0f;
// The grid units one bitmap pixel covers, 1/8. Place multiplies it by the view's step, so at step
// 16 the factor is 2 and a 32 by 16 bitmap covers 64 by 32.
constexpr float kBitmapPixelGridUnits = 0.125f;

const ViewRecord& ViewOf(RubyValue self) { return Self<ViewRecord>(self, kViewType); }

// The surface for the length of one call; empty once its request returned.
class SurfaceHold {
public:
    // Members are initialised in the order they are declared, so the lock is taken before the
    // graphics pointer is read. Swapping the two declarations would read the pointer unguarded.
    explicit SurfaceHold(const ViewRecord& view) : m_lock(view.surface->mutex), m_graphics(view.surface->graphics) {}
    // False once the pointer has been cleared. Callers test this first, because the operators and
    // helpers below dereference the pointer without a check.
    explicit operator bool() const { return m_graphics != nullptr; }
    Gdiplus::Graphics& operator*() const { return *m_graphics; }
    Gdiplus::Graphics* operator->() const { return m_graphics; }
    F::GpGraphics* Native() const { return m_graphics->NativeGraphics(); }
    // Flat GDI+ calls bypass the Graphics wrapper, so their status is handed to it here. Drawing
    // methods do not raise or stop on a failed status.
    void Note(F::GpStatus status) const { m_graphics->NoteStatus(status); }

private:
    // A plain mutex, not a recursive one: a thread that makes a second hold on the same surface
    // while the first is alive blocks itself. Keep a single hold per scope, and let it end before
    // calling anything that makes its own.
    std::unique_lock<std::mutex> m_lock;
    Gdiplus::Graphics* m_graphics;
};

// The hold ends on return, so a true answer can be out of date at once. It serves only to skip
// work early; the caller still has to test its own hold before drawing.
bool HasSurface(const ViewRecord& view) {
    const SurfaceHold surface(view);
    return static_cast<bool>(surface);
}

F::GpBrush* NativeBrushOf(const DrawTool& tool) { return tool.brush->NativeBrush(); }

// The points of a non-empty Array; elements that are not points are skipped.
std::vector<Gdiplus::PointF> PointsOf(RubyValue list, float scale) {
    std::vector<Gdiplus::PointF> points;
    // A value that gives a count of zero or less skips the loop, so the result is empty and
    // callers return without drawing. Because unusable elements are dropped, the result can also
    // be shorter than the Array.
    const long count = ArrayLength(list);
    for (long i = 0; i < count; ++i) {
        if (const auto point = RubyToPoint(Ruby().rb_ary_entry(list, i), scale)) {
            points.push_back(*point);
        }
    }
    return points;
}

// ---------------------------------------------------------------------------
// Sizes.

RubyValue ViewGridStep(RubyValue self) { return Ruby().rb_float_new(ViewOf(self).gridStep); }
RubyValue ViewDefaultGridStep(RubyValue self) {
    // The record is not used for the answer; the call puts self through the same lookup as the
    // other methods.
    ViewOf(self);
    return Ruby().rb_float_new(kDefaultGridStep);
}
// Width and height come from the record's own copy of the area, already in grid units, so they
// need no lock and still answer after the request has returned.
RubyValue ViewWidth(RubyValue self) { return Ruby().rb_float_new(ViewOf(self).area.Width); }
RubyValue ViewHeight(RubyValue self) { return Ruby().rb_float_new(ViewOf(self).area.Height); }

// ---------------------------------------------------------------------------
// Shapes.

template <typename Fill, typename Outline>
RubyValue FillOrOutline(const ViewRecord& view, RubyValue toolValue, Fill fill, Outline outline) {
    // The tool is made from the script value before the surface is held. A brush takes precedence
    // over a pen, and a tool with neither draws nothing. The result is nil in each case, so a
    // script cannot tell whether anything was drawn.
    DrawTool tool = RubyToDrawTool(toolValue, view.gridStep);
    SurfaceHold surface(view);
    if (!surface) {
        return kRubyNil;
    }
    if (tool.brush != nullptr) {
        fill(surface, *tool.brush);
    } else if (tool.pen != nullptr) {
        outline(surface, *tool.pen);
    }
    return kRubyNil;
}

RubyValue ViewDrawRectangle(RubyValue self, RubyValue tool, RubyValue rect) {
    const ViewRecord& view = ViewOf(self);
    // A value that is not a rectangle ends the call before the tool is looked at. The lambdas
    // capture box by reference, which works because FillOrOutline runs them before it returns.
    const auto box = RubyToRect(rect, view.gridStep);
    if (!box) {
        return kRubyNil;
    }
    return FillOrOutline(
        view, tool, [&](SurfaceHold& g, const Gdiplus::Brush& brush) { g->FillRectangle(brush, *box); },
        [&](SurfaceHold& g, const Gdiplus::Pen& pen) { g->DrawRectangle(pen, *box); });
}

RubyValue ViewDrawEllipse(RubyValue self, RubyValue tool, RubyValue rect) {
    const ViewRecord& view = ViewOf(self);
    const auto box = RubyToRect(rect, view.gridStep);
    if (!box) {
        return kRubyNil;
    }
    return FillOrOutline(
        view, tool, [&](SurfaceHold& g, const Gdiplus::Brush& brush) { g->FillEllipse(brush, *box); },
        [&](SurfaceHold& g, const Gdiplus::Pen& pen) { g->DrawEllipse(pen, *box); });
}

RubyValue ViewDrawPie(RubyValue self, RubyValue tool, RubyValue rect, RubyValue start, RubyValue sweep) {
    const ViewRecord& view = ViewOf(self);
    const auto box = RubyToRect(rect, view.gridStep);
    if (!box) {
        return kRubyNil;
    }
    // The angles are read without the grid step: they are degrees, which GDI+ counts clockwise
    // from the x axis, and must not grow with zoom. Only the rectangle is scaled.
    const float from = RubyToFloat(start);
    const float angle = RubyToFloat(sweep);
    return FillOrOutline(
        view, tool,
        [&](SurfaceHold& g, const Gdiplus::Brush& brush) {
            g.Note(F::GdipFillPie(g.Native(), brush.NativeBrush(), box->X, box->Y, box->Width, box->Height, from, angle));
        },
        [&](SurfaceHold& g, const Gdiplus::Pen& pen) {
            g.Note(F::GdipDrawPie(g.Native(), pen.NativePen(), box->X, box->Y, box->Width, box->Height, from, angle));
        });
}

RubyValue ViewDrawLine(RubyValue self, RubyValue penValue, RubyValue from, RubyValue to) {
    const ViewRecord& view = ViewOf(self);
    const auto a = RubyToPoint(from, view.gridStep);
    const auto b = RubyToPoint(to, view.gridStep);
    if (!a || !b) {
        return kRubyNil;
    }
    DrawTool tool = RubyToDrawTool(penValue, view.gridStep);
    SurfaceHold surface(view);
    // A line has no inside to fill, so a tool that yields a brush and no pen draws nothing.
    if (surface && tool.pen != nullptr) {
        surface->DrawLine(*tool.pen, a->X, a->Y, b->X, b->Y);
    }
    return kRubyNil;
}

RubyValue ViewDrawArc(RubyValue self, RubyValue penValue, RubyValue rect, RubyValue start, RubyValue sweep) {
    const ViewRecord& view = ViewOf(self);
    const auto box = RubyToRect(rect, view.gridStep);
    if (!box) {
        return kRubyNil;
    }
    // As for pies, angles stay in degrees and only the rectangle is scaled. They are read before
    // the hold, along with the other arguments.
    const float from = RubyToFloat(start);
    const float angle = RubyToFloat(sweep);
    DrawTool tool = RubyToDrawTool(penValue, view.gridStep);
    SurfaceHold surface(view);
    if (surface && tool.pen != nullptr) {
        surface->DrawArc(*tool.pen, *box, from, angle);
    }
    return kRubyNil;
}

// Builds the outline clockwise from the top left corner, alternating quarter arcs and straight
// edges. d is the corner's diameter, not its radius. For a rectangle at 0,0 of 100 by 50 with d =
// 20, the first arc sits in a 20 by 20 box at 0,0 and the top edge runs from x = 10 to x = 90.
std::unique_ptr<Gdiplus::GraphicsPath> RoundRectPath(const Gdiplus::RectF& r, float d) {
    auto path = std::make_unique<Gdiplus::GraphicsPath>(Gdiplus::FillModeAlternate);
    const float h2 = d / 2.0f;
    const float a = std::min(d, r.Width);
    const float right = r.X + r.Width;
    const float bottom = r.Y + r.Height;
    // An arc starting at 180 degrees and sweeping 90 goes from the left edge to the top edge. Each
    // following arc starts 90 degrees further on, so every piece begins on the side where the one
    // before it ended; GDI+ joins consecutive pieces in the order they are added.
    path->AddArc(Gdiplus::RectF{r.X, r.Y, a, a}, 180.0f, 90.0f);
    path->AddLine(r.X + h2, r.Y, right - h2, r.Y);
    path->AddArc(Gdiplus::RectF{right - a, r.Y, a, a}, 270.0f, 90.0f);
    path->AddLine(right, r.Y + h2, right, bottom - h2);
    path->AddArc(Gdiplus::RectF{right - a, bottom - a, a, a}, 0.0f, 90.0f);
    path->AddLine(right - h2, bottom, r.X + h2, bottom);
    path->AddArc(Gdiplus::RectF{r.X, bottom - a, a, a}, 90.0f, 90.0f);
    path->AddLine(r.X, bottom - h2, r.X, r.Y + h2);
    path->CloseFigure();
    return path;
}

RubyValue ViewDrawRoundRect(RubyValue self, RubyValue tool, RubyValue rect, RubyValue corner) {
    const ViewRecord& view = ViewOf(self);
    const auto box = RubyToRect(rect, view.gridStep);
    if (!box) {
        return kRubyNil;
    }
    // The corner is a length and so is scaled by the step: 2 at step 8 gives a diameter of 16, a
    // radius of 8.
    const std::unique_ptr<Gdiplus::GraphicsPath> path = RoundRectPath(*box, RubyToFloat(corner, view.gridStep));
    return FillOrOutline(
        view, tool, [&](SurfaceHold& g, const Gdiplus::Brush& brush) { g->FillPath(brush, *path); },
        [&](SurfaceHold& g, const Gdiplus::Pen& pen) { g->DrawPath(pen, *path); });
}

const PathRecord* PathArgument(RubyValue value) {
    return Argument<PathRecord>(value, Classes().graphicsPath, kPathType);
}

// The path and the tool may come in either order. The first argument is tried as a path, then the
// second, and whichever is not the path becomes the tool; with no path among them nothing is
// drawn.
RubyValue ViewDrawPath(RubyValue self, RubyValue first, RubyValue second) {
    const ViewRecord& view = ViewOf(self);
    const PathRecord* record = PathArgument(first);
    RubyValue tool = second;
    if (record == nullptr) {
        record = PathArgument(second);
        tool = first;
    }
    if (record == nullptr) {
        return kRubyNil;
    }
    // Scaling changes a path in place, so it is done on a clone. Scaling the script's own path
    // would enlarge it again with each draw.
    std::unique_ptr<Gdiplus::GraphicsPath> path = record->path->Clone();
    ScalePath(*path, view.gridStep);
    return FillOrOutline(
        view, tool, [&](SurfaceHold& g, const Gdiplus::Brush& brush) { g->FillPath(brush, *path); },
        [&](SurfaceHold& g, const Gdiplus::Pen& pen) { g->DrawPath(pen, *path); });
}

// ---------------------------------------------------------------------------
// Point lists.

enum class PointList { Curve,
                       ClosedCurve,
                       Beziers,
                       Polygon,
                       Lines };

// Shared by the five point list methods. argv[0] is the tool and argv[1] the points; what follows
// depends on the argument count. Three arguments add a tension in argv[2]. Five make it offset,
// segment count and tension, as in drawCurve(pen, points, 1, 2, 0.5). A fill mode keyword is read
// from argv[3].
template <PointList Kind>
RubyValue ViewDrawPoints(int argc, RubyValue* argv, RubyValue self) {
    const ViewRecord& view = ViewOf(self);
    if (argc <= 1) {
        return kRubyNil;
    }
    const std::vector<Gdiplus::PointF> points = PointsOf(argv[1], view.gridStep);
    // Only an empty list is turned away here. Other unsuitable counts are left to GDI+, which
    // reports them by status: Beziers, for instance, need 4 points for one segment and 3 more for
    // each further one, so 4, 7, 10.
    if (points.empty()) {
        return kRubyNil;
    }
    const int count = static_cast<int>(points.size());
    const float tension = argc >= 3 ? RubyToFloat(argv[2]) : 0.5f;
    const int offset = argc >= 5 ? RubyToInt(argv[2]) : 0;
    const int segments = argc >= 5 ? RubyToInt(argv[3]) : 0;
    const float tension3 = argc >= 5 ? RubyToFloat(argv[4]) : 0.5f;
    const int fillMode = argc >= 4 ? Keyword(RubyKeywords::kFillMode, argv[3]) : 0;
    DrawTool tool = RubyToDrawTool(argv[0], view.gridStep);
    SurfaceHold g(view);
    if (!g) {
        return kRubyNil;
    }
    const Gdiplus::PointF* p = points.data();
    // Open and closed curves fill alike, since a fill needs a closed shape. Beziers and Lines draw
    // nothing with a brush. The return keeps a brush from ever reaching the pen calls below.
    if (tool.brush != nullptr) {
        F::GpBrush* brush = NativeBrushOf(tool);
        if (Kind == PointList::Curve || Kind == PointList::ClosedCurve) {
            // With just a tool and points the flat call is used, which leaves tension and fill
            // mode to the GDI+ defaults.
            if (argc == 2) {
                g.Note(F::GdipFillClosedCurve(g.Native(), brush, p, count));
            } else {
                g->FillClosedCurve(*tool.brush, p, count, tension, static_cast<Gdiplus::FillMode>(fillMode));
            }
        } else if (Kind == PointList::Polygon) {
            g.Note(F::GdipFillPolygon(g.Native(), brush, p, count, Gdiplus::FillModeAlternate));
        }
        return kRubyNil;
    }
    if (tool.pen == nullptr) {
        return kRubyNil;
    }
    F::GpPen* pen = tool.pen->NativePen();
    switch (Kind) {
        case PointList::Curve:
            // The argument count picks the GDI+ variant: two for the default tension, three for a
            // given one, five or more to draw only some of the segments, beginning at offset.
            if (argc == 2) {
                g.Note(F::GdipDrawCurve(g.Native(), pen, p, count));
            } else if (argc == 3) {
                g.Note(F::GdipDrawCurve2(g.Native(), pen, p, count, tension));
            } else if (argc >= 5) {
                g.Note(F::GdipDrawCurve3(g.Native(), pen, p, count, offset, segments, tension3));
            }
            break;
        case PointList::ClosedCurve:
            g.Note(argc == 2 ? F::GdipDrawClosedCurve(g.Native(), pen, p, count)
                             : F::GdipDrawClosedCurve2(g.Native(), pen, p, count, tension));
            break;
        case PointList::Beziers:
            g.Note(F::GdipDrawBeziers(g.Native(), pen, p, count));
            break;
        case PointList::Polygon:
            g.Note(F::GdipDrawPolygon(g.Native(), pen, p, count));
            break;
        case PointList::Lines:
            g.Note(F::GdipDrawLines(g.Native(), pen, p, count));
            break;
    }
    return kRubyNil;
}

// ---------------------------------------------------------------------------
// Bitmaps.

struct BitmapPlacement {
    // In bitmap pixels, unlike the destination and centre, which are already multiplied by the
    // grid step.
    Gdiplus::RectF source{};
    Gdiplus::RectF destination{};
    // On a scale of 0 to 255, where 255 is opaque. DrawPlaced divides it by 255 for the colour
    // matrix.
    float alpha = 255.0f;
    float angle = 0.0f;
    // Empty means the middle of the destination; DrawPlaced works that out only when there is an
    // angle.
    std::optional<Gdiplus::PointF> centre;
};

// An explicit nil counts as left out, so a script can skip an optional argument and still give a
// later one: drawBitmap(bitmap, position, nil, 45) turns the bitmap at full opacity.
bool IsGiven(int argc, const RubyValue* argv, int index) { return argc > index && argv[index] != kRubyNil; }

// Arguments from `first` on: position [, alpha [, angle [, centre]]].
std::optional<BitmapPlacement> Place(const ViewRecord& view, Gdiplus::Bitmap& bitmap, int argc, const RubyValue* argv,
                                     int first) {
    // Callers check the native bitmap before coming here, as its size is read at once. The source
    // starts as the whole bitmap; ViewDrawBitmapSection replaces it afterwards.
    BitmapPlacement placement;
    const float width = static_cast<float>(bitmap.GetWidth());
    const float height = static_cast<float>(bitmap.GetHeight());
    placement.source = {0.0f, 0.0f, width, height};
    placement.alpha = IsGiven(argc, argv, first + 1) ? RubyToFloat(argv[first + 1]) : 255.0f;
    placement.angle = IsGiven(argc, argv, first + 2) ? RubyToFloat(argv[first + 2]) : 0.0f;
    if (argc <= first) {
        return std::nullopt;
    }
    // A rectangle is tried first and stretches the image to fit it. A point gives only the top
    // left corner, and the size then follows from the bitmap's pixels and the grid step. Anything
    // else means nothing is drawn.
    if (const auto rect = RubyToRect(argv[first], view.gridStep)) {
        placement.destination = *rect;
    } else if (const auto point = RubyToPoint(argv[first], view.gridStep)) {
        const float scale = kBitmapPixelGridUnits * view.gridStep;
        placement.destination = {point->X, point->Y, width * scale, height * scale};
    } else {
        return std::nullopt;
    }
    if (argc > first + 3) {
        placement.centre = RubyToPoint(argv[first + 3], view.gridStep);
    }
    return placement;
}

void DrawPlaced(SurfaceHold& g, Gdiplus::Bitmap& bitmap, const BitmapPlacement& placement, bool alwaysFromSource) {
    // In the flat GDI+ API a bitmap is a kind of image, and the image calls take the base type,
    // hence the cast.
    auto* image = reinterpret_cast<F::GpImage*>(bitmap.NativeBitmap());
    const Gdiplus::RectF& d = placement.destination;
    const Gdiplus::RectF& s = placement.source;
    std::unique_ptr<Gdiplus::Matrix> saved;
    // The world transform is read before it is changed: it is needed both to map the centre and to
    // be put back at the end. Without an angle, saved stays null and the transform is left alone.
    if (placement.angle != 0.0f) {
        saved = std::make_unique<Gdiplus::Matrix>();
        g.Note(F::GdipGetWorldTransform(g.Native(), saved->NativeMatrix()));
        Gdiplus::PointF centre = placement.centre.value_or(Gdiplus::PointF{d.X + d.Width * 0.5f, d.Y + d.Height * 0.5f});
        // The rotation is appended, so it acts after the existing transform, and the centre has to
        // be mapped into that space first. A destination of 10,20,40,20 has its middle at 30,30;
        // under a transform that shifts by 5,0 the turn is made around 35,30.
        saved->TransformPoints(&centre, 1);
        // Moves the centre to the origin, turns, and moves it back. The order matters, because a
        // rotation alone would swing the image around the origin.
        g.Note(F::GdipTranslateWorldTransform(g.Native(), -centre.X, -centre.Y, Gdiplus::MatrixOrderAppend));
        g.Note(F::GdipRotateWorldTransform(g.Native(), placement.angle, Gdiplus::MatrixOrderAppend));
        g.Note(F::GdipTranslateWorldTransform(g.Native(), centre.X, centre.Y, Gdiplus::MatrixOrderAppend));
    }
    // Nearly opaque values take the direct route without a colour matrix. The threshold lets a
    // float such as 254.8 count as opaque.
    if (placement.alpha > 254.5f) {
        // Sections must name their source rectangle even when opaque. A whole bitmap can use the
        // simpler call, which has no source.
        if (alwaysFromSource) {
            g.Note(F::GdipDrawImageRectRect(g.Native(), image, d.X, d.Y, d.Width, d.Height, s.X, s.Y, s.Width, s.Height,
                                            Gdiplus::UnitPixel, nullptr, nullptr, nullptr));
        } else {
            g.Note(F::GdipDrawImageRect(g.Native(), image, d.X, d.Y, d.Width, d.Height));
        }
    } else {
        Gdiplus::ImageAttributes attributes;
        Gdiplus::ColorMatrix matrix{};
        // The identity matrix leaves colours as they are; entry 3,3 then scales alpha alone. An
        // alpha of 51 gives 51 / 255 = 0.2, so the image's own transparency is multiplied by a
        // fifth.
        for (int i = 0; i < 5; ++i) {
            matrix.m[i][i] = 1.0f;
        }
        matrix.m[3][3] = placement.alpha / 255.0f;
        attributes.SetColorMatrix(matrix, Gdiplus::ColorAdjustTypeBitmap);
        g.Note(F::GdipDrawImageRectRect(g.Native(), image, d.X, d.Y, d.Width, d.Height, s.X, s.Y, s.Width, s.Height,
                                        Gdiplus::UnitPixel, attributes.NativeAttributes(), nullptr, nullptr));
    }
    if (saved) {
        // Puts the caller's transform back, so that later drawing on the same surface is not
        // turned as well.
        g.Note(F::GdipSetWorldTransform(g.Native(), saved->NativeMatrix()));
    }
}

const BitmapRecord* BitmapArgument(RubyValue value) {
    return Argument<BitmapRecord>(value, Classes().bitmap, kBitmapType);
}

RubyValue ViewDrawBitmap(int argc, RubyValue* argv, RubyValue self) {
    const ViewRecord& view = ViewOf(self);
    const BitmapRecord* record = argc >= 1 ? BitmapArgument(argv[0]) : nullptr;
    if (record == nullptr || record->bitmap->NativeBitmap() == nullptr) {
        return kRubyNil;
    }
    // The bitmap is argv[0], so the position and its optional followers start at index 1.
    const auto placement = Place(view, *record->bitmap, argc, argv, 1);
    if (!placement) {
        return kRubyNil;
    }
    SurfaceHold g(view);
    if (g) {
        DrawPlaced(g, *record->bitmap, *placement, false);
    }
    return kRubyNil;
}

RubyValue ViewDrawBitmapSection(int argc, RubyValue* argv, RubyValue self) {
    const ViewRecord& view = ViewOf(self);
    const BitmapRecord* record = argc >= 1 ? BitmapArgument(argv[0]) : nullptr;
    if (record == nullptr || record->bitmap->NativeBitmap() == nullptr) {
        return kRubyNil;
    }
    // Index 2, because argv[1] is the source rectangle here.
    auto placement = Place(view, *record->bitmap, argc, argv, 2);
    if (!placement) {
        return kRubyNil;
    }
    // Read without the grid step, as the source is measured in bitmap pixels. If it is not a
    // rectangle, the whole bitmap set by Place remains the source.
    if (const auto source = argc >= 2 ? RubyToRect(argv[1]) : std::nullopt) {
        placement->source = *source;
    }
    SurfaceHold g(view);
    if (g) {
        DrawPlaced(g, *record->bitmap, *placement, true);
    }
    return kRubyNil;
}

// ---------------------------------------------------------------------------
// Text.

const FontRecord* FontArgument(RubyValue value) { return Argument<FontRecord>(value, Classes().font, kFontType); }

const FormatRecord* FormatArgument(RubyValue value) {
    return Argument<FormatRecord>(value, Classes().stringFormat, kFormatType);
}

RubyValue ViewDrawString(RubyValue self, RubyValue text, RubyValue font, RubyValue format, RubyValue position,
                         RubyValue brushValue) {
    const ViewRecord& view = ViewOf(self);
    const FontRecord* fontRecord = FontArgument(font);
    // Looks at the surface early, so that a view whose request has returned does no text
    // conversion. This hold has ended by the time the one below is made, which the mutex requires.
    if (fontRecord == nullptr || !HasSurface(view)) {
        return kRubyNil;
    }
    // The view of the bytes is valid only while the String lives unchanged, so the String stays in
    // a local and its text is converted to UTF-16 straight away.
    const RubyValue held = StrictString(text);
    const std::u16string wide = Cp1252ToUtf16(RubyStringView(held));
    if (!fontRecord->font) {
        return kRubyNil;
    }
    const FormatRecord* formatRecord = FormatArgument(format);
    const Gdiplus::StringFormat* stringFormat = formatRecord != nullptr ? formatRecord->format.get() : nullptr;
    // The size is scaled on a clone, so the script's Font keeps its own size and can be used by
    // views with other steps.
    const std::unique_ptr<Gdiplus::Font> scaled = ScaledFontClone(*fontRecord->font, view.gridStep);
    Gdiplus::SolidBrush black(kOpaqueBlack);
    // The brush points either to the local one or into the script's Brush record. A colour
    // argument recolours the local brush; a value that is neither leaves it black.
    const Gdiplus::Brush* brush = &black;
    if (const BrushRecord* record = AnyOfType<BrushRecord>(brushValue, kBrushType)) {
        brush = record->brush.get();
    } else if (const ColorRecord* colour = ColorArgument(brushValue)) {
        black.NoteStatus(F::GdipSetSolidFillColor(black.NativeBrush(), colour->argb));
    }
    const auto rect = RubyToRect(position, view.gridStep);
    // The point is tried only when there is no rectangle, so at most one of the two is set. With
    // neither, nothing is drawn.
    const auto point = rect ? std::nullopt : RubyToPoint(position, view.gridStep);
    SurfaceHold g(view);
    if (!g) {
        return kRubyNil;
    }
    if (rect) {
        g->DrawString(wide, *scaled, *rect, stringFormat, *brush);
    } else if (point) {
        // GDI+ takes a layout of zero width and height as unbounded, so text placed at a point is
        // neither wrapped nor cut.
        const Gdiplus::RectF layout{point->X, point->Y, 0.0f, 0.0f};
        if (stringFormat != nullptr) {
            g->DrawString(wide, *scaled, layout, stringFormat, *brush);
        } else {
            const Gdiplus::StringFormat plain(0, 0);
            g->DrawString(wide, *scaled, layout, &plain, *brush);
        }
    }
    return kRubyNil;
}

RubyValue ViewMeasureString(RubyValue self, RubyValue text, RubyValue font, RubyValue format, RubyValue position) {
    const ViewRecord& view = ViewOf(self);
    const FontRecord* fontRecord = FontArgument(font);
    const FormatRecord* formatRecord = FormatArgument(format);
    // Unlike drawString, measuring requires a format as well as a font, and gives nil without
    // either.
    if (fontRecord == nullptr || formatRecord == nullptr || !fontRecord->font) {
        return kRubyNil;
    }
    // Takes any object through RubyToText, so numbers are measured by their to_s, and text ends at
    // its first zero byte.
    const CString bytes = RubyToText(text);
    const std::u16string wide =
        Cp1252ToUtf16(std::string_view(bytes.GetString(), static_cast<size_t>(bytes.GetLength())));
    const auto rect = RubyToRect(position, view.gridStep);
    const auto point = rect ? std::nullopt : RubyToPoint(position, view.gridStep);
    if (!rect && !point) {
        return kRubyNil;
    }
    const std::unique_ptr<Gdiplus::Font> scaled = ScaledFontClone(*fontRecord->font, view.gridStep);
    Gdiplus::RectF bounds{};
    int chars = 0;
    int lines = 0;
    {
        // The hold covers just the measuring call. The results are copied into locals so that the
        // Hash is built, with interpreter calls that can raise, after the lock is released.
        SurfaceHold g(view);
        if (!g) {
            return kRubyNil;
        }
        const Gdiplus::RectF layout = rect ? *rect : Gdiplus::RectF{point->X, point->Y, 0.0f, 0.0f};
        // Counts of fitted characters and lines are asked for only with a rectangle. With a point
        // GDI+ gets null for them, and both entries in the answer stay 0.
        g.Note(F::GdipMeasureString(g.Native(), wide.c_str(), static_cast<int>(wide.size()), scaled->NativeFont(),
                                    &layout, formatRecord->format->NativeFormat(), &bounds, rect ? &chars : nullptr,
                                    rect ? &lines : nullptr));
    }
    const float step = view.gridStep;
    const RubyValue hash = Ruby().rb_hash_new();
    const auto key = [](const char* name) { return TextToRuby(name); };
    // GDI+ measured with the scaled font, so the lengths are divided by the step to return to grid
    // units: 80 at step 8 gives 10.
    Ruby().rb_hash_aset(hash, key("width"), Ruby().rb_float_new(bounds.Width / step));
    Ruby().rb_hash_aset(hash, key("height"), Ruby().rb_float_new(bounds.Height / step));
    Ruby().rb_hash_aset(hash, key("bounds"),
                        FloatArray({bounds.X / step, bounds.Y / step, bounds.Width / step, bounds.Height / step}));
    Ruby().rb_hash_aset(hash, key("chars"), Ruby().rb_ll2inum(chars));
    Ruby().rb_hash_aset(hash, key("lines"), Ruby().rb_ll2inum(lines));
    return hash;
}

// ---------------------------------------------------------------------------
// Surface settings.

RubyValue ViewSetSmoothingMode(RubyValue self, RubyValue keyword) {
    const ViewRecord& view = ViewOf(self);
    const int mode = Keyword(RubyKeywords::kSmoothingMode, keyword);
    SurfaceHold g(view);
    if (!g) {
        return kRubyNil;
    }
    // Read before the change, since the answer tells the script the earlier state: 1 for
    // anti-aliased, 0 for any other mode.
    const Gdiplus::SmoothingMode previous = g->GetSmoothingMode();
    const bool antiAlias = mode == Gdiplus::SmoothingModeAntiAlias;
    g->SetSmoothingMode(static_cast<Gdiplus::SmoothingMode>(mode));
    // Text follows the smoothing mode, which replaces a hint set before. A script that wants its
    // own hint has to call setTextRenderingHint after setSmoothingMode.
    g->SetTextRenderingHint(antiAlias ? Gdiplus::TextRenderingHintAntiAlias : Gdiplus::TextRenderingHintSystemDefault);
    return Ruby().rb_ll2inum(previous == Gdiplus::SmoothingModeAntiAlias ? 1 : 0);
}

RubyValue ViewSetTextRenderingHint(RubyValue self, RubyValue keyword) {
    const ViewRecord& view = ViewOf(self);
    const int hint = Keyword(RubyKeywords::kTextRenderingHint, keyword);
    SurfaceHold g(view);
    if (!g) {
        return kRubyNil;
    }
    const Gdiplus::TextRenderingHint previous = g->GetTextRenderingHint();
    g->SetTextRenderingHint(static_cast<Gdiplus::TextRenderingHint>(hint));
    // The earlier hint is answered as its GDI+ number, not as the keyword the method takes.
    return Ruby().rb_ll2inum(previous);
}

RubyValue ViewSetInterpolationMode(RubyValue self, RubyValue keyword) {
    const ViewRecord& view = ViewOf(self);
    const int mode = Keyword(RubyKeywords::kInterpolationMode, keyword);
    SurfaceHold g(view);
    if (g) {
        g.Note(F::GdipSetInterpolationMode(g.Native(), mode));
    }
    return kRubyNil;
}

RubyValue ViewGetInterpolationMode(RubyValue self) {
    const ViewRecord& view = ViewOf(self);
    // Stays -1 if GDI+ cannot give the mode. A mode for which the lookup has an empty name is
    // answered as nil.
    int mode = -1;
    {
        SurfaceHold g(view);
        if (!g) {
            return kRubyNil;
        }
        g.Note(F::GdipGetInterpolationMode(g.Native(), &mode));
    }
    const std::string_view name = RubyInterpolationModeName(mode);
    return name.empty() ? kRubyNil : TextToRuby(std::string(name));
}

// ---------------------------------------------------------------------------
// Clipping.

RubyValue CombineClip(const ViewRecord& view, RubyValue shape, int mode) {
    const auto combine = static_cast<Gdiplus::CombineMode>(mode);
    std::unique_ptr<Gdiplus::GraphicsPath> path;
    std::optional<Gdiplus::RectF> rect;
    if (const PathRecord* record = PathArgument(shape)) {
        path = record->path->Clone();
        ScalePath(*path, view.gridStep);
    } else if (ArrayLength(shape) > 0 && ArrayLength(Ruby().rb_ary_entry(shape, 0)) >= 0) {
        const std::vector<Gdiplus::PointF> points = PointsOf(shape, view.gridStep);
        if (points.empty()) {
            return kRubyNil;
        }
        path = std::make_unique<Gdiplus::GraphicsPath>(Gdiplus::FillModeAlternate);
        path->AddLines(points.data(), static_cast<int>(points.size()));
    } else {
        rect = RubyToRect(shape, view.gridStep);
    }
    const bool reset = mode == Gdiplus::CombineModeReplace && shape == kRubyNil;
    SurfaceHold g(view);
    if (!g) {
        return kRubyNil;
    }
    // Tested first, since nil yields no shape to replace the clip with; setClip(nil) therefore
    // does the same as resetClip.
    if (reset) {
        g->ResetClip();
    } else if (path) {
        g->SetClip(*path, combine);
    } else if (rect) {
        g->SetClip(*rect, combine);
    }
    return kRubyNil;
}

RubyValue ViewCombineClip(RubyValue self, RubyValue shape, RubyValue mode) {
    const ViewRecord& view = ViewOf(self);
    return CombineClip(view, shape, Keyword(RubyKeywords::kCombineMode, mode));
}

RubyValue ViewSetClip(RubyValue self, RubyValue shape) {
    const ViewRecord& view = ViewOf(self);
    return CombineClip(view, shape, Gdiplus::CombineModeReplace);
}

RubyValue ViewResetClip(RubyValue self) {
    const ViewRecord& view = ViewOf(self);
    SurfaceHold g(view);
    if (g) {
        g->ResetClip();
    }
    return kRubyNil;
}

RubyValue ViewGetClip(RubyValue self) {
    const ViewRecord& view = ViewOf(self);
    // The fallback is the view's area, already in grid units and so returned undivided. It stands
    // when the clip is empty or one of the reads below fails.
    Gdiplus::RectF bounds = view.area;
    {
        SurfaceHold g(view);
        if (!g) {
            return kRubyNil;
        }
        F::WINBOOL empty = 1;
        Gdiplus::Region region;
        Gdiplus::RectF read{};
        // The checks run left to right and stop at the first failure, so bounds is replaced only
        // after the whole chain has succeeded. What comes back is the box around the clip, not its
        // exact shape.
        if (F::GdipIsClipEmpty(g.Native(), &empty) == F::Ok && empty == 0 && region.NativeRegion() != nullptr &&
            g->GetClip(region) == Gdiplus::Ok &&
            F::GdipGetRegionBounds(region.NativeRegion(), g.Native(), &read) == F::Ok) {
            const float step = view.gridStep;
            bounds = {read.X / step, read.Y / step, read.Width / step, read.Height / step};
        }
    }
    return FloatArray({bounds.X, bounds.Y, bounds.Width, bounds.Height});
}

}  // namespace

namespace RubyDraw {

// There is no mark function, so a ViewRecord must not own Ruby objects that need keeping alive.
// Records are freed during garbage collection itself, so their destructor must not call the
// interpreter.
const RubyDataType kViewType = {"View", {nullptr, FreeRecord<ViewRecord>, nullptr, nullptr, {nullptr}}, nullptr, nullptr, kFreeImmediately};

void SetupViewClass() {
    const RubyValue view = DefineClass("View", Classes().view);
    // Scripts cannot create a View with new; instances come from NewRubyView, which wraps a record
    // around an existing surface.
    Ruby().rb_undef_alloc_func(view);
    // The last argument is the number of parameters after self and must match the function:
    // drawString is 5 for text, font, format, position and brush. With -1 Ruby passes argc, argv
    // and self instead, and the function checks the count itself.
    Method(view, "gridStep", AnyArgs(ViewGridStep), 0);
    Method(view, "defaultGridStep", AnyArgs(ViewDefaultGridStep), 0);
    Method(view, "width", AnyArgs(ViewWidth), 0);
    Method(view, "height", AnyArgs(ViewHeight), 0);
    Method(view, "drawRectangle", AnyArgs(ViewDrawRectangle), 2);
    Method(view, "drawLine", AnyArgs(ViewDrawLine), 3);
    Method(view, "drawEllipse", AnyArgs(ViewDrawEllipse), 2);
    Method(view, "drawArc", AnyArgs(ViewDrawArc), 4);
    Method(view, "drawPie", AnyArgs(ViewDrawPie), 4);
    Method(view, "drawCurve", AnyArgs(ViewDrawPoints<PointList::Curve>), -1);
    Method(view, "drawClosedCurve", AnyArgs(ViewDrawPoints<PointList::ClosedCurve>), -1);
    Method(view, "drawBeziers", AnyArgs(ViewDrawPoints<PointList::Beziers>), -1);
    Method(view, "drawPolygon", AnyArgs(ViewDrawPoints<PointList::Polygon>), -1);
    Method(view, "drawLines", AnyArgs(ViewDrawPoints<PointList::Lines>), -1);
    Method(view, "drawBitmap", AnyArgs(ViewDrawBitmap), -1);
    Method(view, "drawString", AnyArgs(ViewDrawString), 5);
    Method(view, "drawPath", AnyArgs(ViewDrawPath), 2);
    Method(view, "drawBitmapSection", AnyArgs(ViewDrawBitmapSection), -1);
    Method(view, "setSmoothingMode", AnyArgs(ViewSetSmoothingMode), 1);
    Method(view, "setTextRenderingHint", AnyArgs(ViewSetTextRenderingHint), 1);
    Method(view, "measureString", AnyArgs(ViewMeasureString), 4);
    Method(view, "setClip", AnyArgs(ViewSetClip), 1);
    Method(view, "combineClip", AnyArgs(ViewCombineClip), 2);
    Method(view, "resetClip", AnyArgs(ViewResetClip), 0);
    Method(view, "getClip", AnyArgs(ViewGetClip), 0);
    Method(view, "drawRoundRect", AnyArgs(ViewDrawRoundRect), 3);
    Method(view, "setInterpolationMode", AnyArgs(ViewSetInterpolationMode), 1);
    Method(view, "getInterpolationMode", AnyArgs(ViewGetInterpolationMode), 0);
}

}  // namespace RubyDraw

// The surface must not be null, and SetupViewClass must have run, as Classes().view is used here.
// The view shares ownership of the surface, so a script that keeps the View past its request still
// has a valid mutex to lock and finds the graphics pointer cleared.
RubyValue NewRubyView(std::shared_ptr<RubyDrawSurface> surface) {
    auto record = std::make_unique<ViewRecord>();
    // Step and area are copied so that size methods and scaling need no lock. Both are read before
    // the pointer is moved into the record, as it is empty afterwards.
    record->gridStep = surface->gridStep;
    record->area = surface->area;
    record->surface = std::move(surface);
    return Wrap(Classes().view, std::move(record), kViewType);
}
