// Our declarations of the GDI+ flat functions that brushes of every kind,
// and the drawing of point lists, pies and closed curves, call. Kept apart
// from GdiplusFlat.h, which every drawing file includes.
#pragma once

#include "platform/gdiplus/GdiplusFlat.h"

namespace GdiplusFlat {

extern "C" {
// These have C linkage, so a symbol carries no parameter types: a parameter list that differs from
// the library's still links and only goes wrong when called. New brushes come back through the
// last parameter and belong to the caller.
GpStatus GdipCloneBrush(GpBrush* brush, GpBrush** clone);
GpStatus GdipSetSolidFillColor(GpBrush* brush, ARGB color);
GpStatus GdipCreateHatchBrush(int style, ARGB foreground, ARGB background, GpBrush** brush);
// The two arrays run in parallel and both hold count entries: factors[i] is the blend at
// positions[i], a fraction of the way along the gradient.
GpStatus GdipSetLineBlend(GpBrush* brush, const REAL* factors, const REAL* positions, int count);
GpStatus GdipSetLineLinearBlend(GpBrush* brush, REAL focus, REAL scale);
GpStatus GdipSetLineSigmaBlend(GpBrush* brush, REAL focus, REAL scale);
GpStatus GdipSetLinePresetBlend(GpBrush* brush, const ARGB* colors, const REAL* positions, int count);
GpStatus GdipSetLineWrapMode(GpBrush* brush, int wrapMode);
// The order argument decides whether the rotation goes before or after the transform the brush
// already has, so swapping it changes the result once a translation is present.
GpStatus GdipRotateLineTransform(GpBrush* brush, REAL angle, int order);
GpStatus GdipTranslateLineTransform(GpBrush* brush, REAL dx, REAL dy, int order);
GpStatus GdipResetLineTransform(GpBrush* brush);
GpStatus GdipCreatePathGradient(const PointF* points, int count, int wrapMode, GpBrush** brush);
GpStatus GdipSetPathGradientBlend(GpBrush* brush, const REAL* factors, const REAL* positions, int count);
GpStatus GdipSetPathGradientLinearBlend(GpBrush* brush, REAL focus, REAL scale);
GpStatus GdipSetPathGradientSigmaBlend(GpBrush* brush, REAL focus, REAL scale);
GpStatus GdipSetPathGradientPresetBlend(GpBrush* brush, const ARGB* colors, const REAL* positions, int count);
GpStatus GdipSetPathGradientWrapMode(GpBrush* brush, int wrapMode);
GpStatus GdipRotatePathGradientTransform(GpBrush* brush, REAL angle, int order);
GpStatus GdipTranslatePathGradientTransform(GpBrush* brush, REAL dx, REAL dy, int order);
GpStatus GdipResetPathGradientTransform(GpBrush* brush);
GpStatus GdipGetPathGradientPointCount(GpBrush* brush, int* count);
GpStatus GdipSetTextureWrapMode(GpBrush* brush, int wrapMode);
GpStatus GdipRotateTextureTransform(GpBrush* brush, REAL angle, int order);
GpStatus GdipTranslateTextureTransform(GpBrush* brush, REAL dx, REAL dy, int order);
GpStatus GdipResetTextureTransform(GpBrush* brush);
GpStatus GdipGetInterpolationMode(GpGraphics* graphics, int* mode);
GpStatus GdipIsClipEmpty(GpGraphics* graphics, WINBOOL* result);
// The rectangle bounds the whole ellipse the slice is cut from, not the slice itself. Angles are
// in degrees, clockwise from the x axis.
GpStatus GdipFillPie(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height, REAL startAngle,
                     REAL sweepAngle);
GpStatus GdipDrawPie(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height, REAL startAngle,
                     REAL sweepAngle);
GpStatus GdipDrawCurve(GpGraphics* graphics, GpPen* pen, const PointF* points, int count);
GpStatus GdipDrawCurve2(GpGraphics* graphics, GpPen* pen, const PointF* points, int count, REAL tension);
// The offset picks the first point drawn and segments how many pieces follow: offset 1 with
// segments 2 runs from points[1] to points[3], so their sum must stay below count.
GpStatus GdipDrawCurve3(GpGraphics* graphics, GpPen* pen, const PointF* points, int count, int offset, int segments,
                        REAL tension);
GpStatus GdipDrawClosedCurve(GpGraphics* graphics, GpPen* pen, const PointF* points, int count);
GpStatus GdipDrawClosedCurve2(GpGraphics* graphics, GpPen* pen, const PointF* points, int count, REAL tension);
GpStatus GdipFillClosedCurve(GpGraphics* graphics, GpBrush* brush, const PointF* points, int count);
GpStatus GdipFillClosedCurve2(GpGraphics* graphics, GpBrush* brush, const PointF* points, int count, REAL tension,
                              int fillMode);
// Each curve starts where the one before ended, so count is one more than a multiple of three: 4
// points give one curve, 7 give two.
GpStatus GdipDrawBeziers(GpGraphics* graphics, GpPen* pen, const PointF* points, int count);
GpStatus GdipDrawPolygon(GpGraphics* graphics, GpPen* pen, const PointF* points, int count);
// The fill mode only matters where the outline crosses or overlaps itself.
// Graphics::FillClosedCurve comes here when its tension is zero.
GpStatus GdipFillPolygon(GpGraphics* graphics, GpBrush* brush, const PointF* points, int count, int fillMode);
GpStatus GdipDrawLines(GpGraphics* graphics, GpPen* pen, const PointF* points, int count);
}

}  // namespace GdiplusFlat
