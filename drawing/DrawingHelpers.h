// The drawing layer that everything which paints calls: GDI+ start-up, scope
// records that restore drawing state, geometry of points and rectangles,
// rounded rectangles and arrows, text at a point or in a rectangle, dimmed
// images and colour blending. All of it runs on the GUI thread; a GDI+ call
// that fails leaves its status in the object that made it and drawing goes on.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"
#include "platform/mfc/String.h"

// Starts GDI+ once per process; never shut down.
void StartGdiPlus();

// High-quality smoothing (or none) and an anti-aliased (or ClearType) text
// hint for one drawing block; both restored at its end.
class SmoothingScope {
public:
    SmoothingScope(Gdiplus::Graphics& graphics, bool clearType);
    static SmoothingScope ConstructNoSmoothing(Gdiplus::Graphics& graphics, bool clearType);
    ~SmoothingScope();
    SmoothingScope(const SmoothingScope&) = delete;
    SmoothingScope& operator=(const SmoothingScope&) = delete;

private:
    SmoothingScope(Gdiplus::Graphics& graphics, Gdiplus::SmoothingMode mode, Gdiplus::TextRenderingHint hint);

    Gdiplus::Graphics& m_graphics;
    Gdiplus::SmoothingMode m_savedMode;
    Gdiplus::TextRenderingHint m_savedHint;
};

// Clips to a rectangle for one drawing block; the clip before is restored.
class ClipScope {
public:
    ClipScope(Gdiplus::Graphics& graphics, const Gdiplus::RectF& rect);
    ~ClipScope();
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    Gdiplus::Graphics& m_graphics;
    std::unique_ptr<Gdiplus::Region> m_savedClip;
};

Gdiplus::PointF ScalePoint(const Gdiplus::PointF& point, float zoom);
// Width and height times zoom; X and Y too only with scaleOrigin.
Gdiplus::RectF ScaleRect(const Gdiplus::RectF& rect, float zoom, bool scaleOrigin);
Gdiplus::Rect NormalizeRect(const Gdiplus::Rect& rect);
// The bounding box; a rectangle with a width or height of exactly 0 counts as none.
Gdiplus::RectF UnionRects(const Gdiplus::RectF& a, const Gdiplus::RectF& b);
Gdiplus::Rect UnionRectsInt(const Gdiplus::Rect& a, const Gdiplus::Rect& b);

// One closed figure with corner arcs of diameter cornerSize; the bottom-left
// corner square when asked.
void AddRoundRectToPath(Gdiplus::GraphicsPath& path, const Gdiplus::RectF& rect, float cornerSize,
                        bool squareBottomLeft = false);
void DrawRoundRect(Gdiplus::Graphics& graphics, const Gdiplus::Pen& pen, const Gdiplus::RectF& rect, float cornerSize);
void DrawRoundRectSquareCorner(Gdiplus::Graphics& graphics, const Gdiplus::Pen& pen, const Gdiplus::RectF& rect,
                               float cornerSize);
void FillRoundRect(Gdiplus::Graphics& graphics, const Gdiplus::Brush& brush, const Gdiplus::RectF& rect,
                   float cornerSize);
void FillRoundRectSquareCorner(Gdiplus::Graphics& graphics, const Gdiplus::Brush& brush, const Gdiplus::RectF& rect,
                               float cornerSize);
// A seven-point block arrow: direction 1 points left, 2 up, 3 down, 4 right,
// any other down. headLength is a fraction of the length, shaftWidth of the breadth.
void AddArrowToPath(Gdiplus::GraphicsPath& path, const Gdiplus::RectF& rect, int direction, float headLength,
                    float shaftWidth);
void FillArrow(Gdiplus::Graphics& graphics, const Gdiplus::Brush& brush, const Gdiplus::RectF& rect, int direction,
               float headLength, float shaftWidth);

// Texts are Windows-1252; alignments 0 near, 1 centre, 2 far.
void DrawStringAtPoint(Gdiplus::Graphics& graphics, const Gdiplus::PointF& point, const CString& text,
                       const Gdiplus::Font& font, Gdiplus::ARGB colour, int horizontal, int vertical);
void DrawStringAtPointNamedFont(Gdiplus::Graphics& graphics, const Gdiplus::PointF& point, const CString& text,
                                const CString& familyName, float emSize, int style, Gdiplus::ARGB colour,
                                int horizontal, int vertical);
void DrawStringInRect(Gdiplus::Graphics& graphics, const Gdiplus::RectF& rect, const CString& text,
                      const Gdiplus::Font& font, Gdiplus::ARGB colour, int horizontal, int vertical, bool wrap);
void DrawStringInRectNamedFont(Gdiplus::Graphics& graphics, const Gdiplus::RectF& rect, const CString& text,
                               std::u16string_view familyName, float emSize, int style, Gdiplus::ARGB colour,
                               int horizontal, int vertical, bool wrap);
// {0, 0, 0, 0} when GDI+ fails.
Gdiplus::RectF MeasureText(Gdiplus::Graphics& graphics, const CString& text, const Gdiplus::Font& font,
                           float layoutWidth);
Gdiplus::RectF MeasureTextFamily(Gdiplus::Graphics& graphics, const CString& text,
                                 const Gdiplus::FontFamily& family, float emSize, int style, float layoutWidth);
Gdiplus::RectF MeasureTextNamedFont(Gdiplus::Graphics& graphics, const CString& text, std::u16string_view familyName,
                                    float emSize, int style, float layoutWidth);

// At its own size, alpha times opacity, colours pulled toward their grey by greyness.
void DrawImageDimmed(Gdiplus::Graphics& graphics, Gdiplus::Bitmap* bitmap, float x, float y, float opacity,
                     float greyness);
// Channel by channel a + (b - a) x t, clamped to 0..255 and truncated; t is
// not clamped, and a channel that is not a number is 0.
Gdiplus::ARGB LerpColour(Gdiplus::ARGB a, Gdiplus::ARGB b, float t);
// (0.3 red + 0.59 green + 0.11 blue) / 255; alpha ignored.
float GetLuminance(Gdiplus::ARGB colour);
