#pragma once

// Drawing in these tests only records calls, so the graphics is never used:
// a stand-in object gives the reference something to bind to.

#include <vector>

#include "catalogue/GraphicsObj.h"

inline Gdiplus::Graphics& UnusedGraphics() {
    alignas(64) static unsigned char storage[64];
    return *reinterpret_cast<Gdiplus::Graphics*>(storage);
}

struct DrawCall {
    const CGraphicsObj* object;
    float zoom;
    Gdiplus::PointF position;
    Gdiplus::ARGB colour;
};

class RecordingObj : public CGraphicsObj {
public:
    RecordingObj(std::vector<DrawCall>* log, const Gdiplus::RectF& rect, Gdiplus::ARGB colour)
        : CGraphicsObj(rect, colour), m_log(log) {
    }

    void OnDraw(Gdiplus::Graphics&, float zoom, const Gdiplus::PointF& position) override {
        m_log->push_back({this, zoom, position, GetColour()});
    }

private:
    std::vector<DrawCall>* m_log;
};
