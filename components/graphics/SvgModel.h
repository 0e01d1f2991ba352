// The SVG drawings the SVG component renders: shapes with fill and stroke
// paints, each made of paths of cubic Bézier segments, in pixels. The text
// is parsed with libsvgpp over libxml2; docs/svg.md gives the model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct SvgPaint {
    bool none = true;
    // ARGB; the alpha byte is always 0xFF (opacity is not applied).
    uint32_t colour = 0;
};

struct SvgPath {
    // x, y pairs: point 0 starts the path, each further three points are two
    // control points and an end point.
    std::vector<float> points;
    bool closed = false;
    size_t PointCount() const { return points.size() / 2; }
};

struct SvgShape {
    bool visible = true;
    SvgPaint fill;
    SvgPaint stroke;
    float strokeWidth = 1.0f;
    std::vector<SvgPath> paths;
};

struct SvgDrawing {
    float width = 0.0f;
    float height = 0.0f;
    std::vector<SvgShape> shapes;
};

// The read limit of an SVG file, and the largest stored text (that many
// bytes and its zero byte).
constexpr size_t kSvgReadLimit = 1048576;
constexpr size_t kSvgTextLimit = kSvgReadLimit + 1;

// Null when the text is not an SVG document this model reads, when it needs
// the network, an external DTD or entity substitution, or when the drawing's
// width or height is not greater than 0. The text need not end with a zero
// byte; length counts the bytes to read.
std::unique_ptr<SvgDrawing> ParseSvgText(const char* text, size_t length);
