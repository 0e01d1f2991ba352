// The picture that follows a toolbox item dragged over the schematic window:
// the item's image on a background of the mask colour, shown in a popup of
// its own at the pointer less the hot spot.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdiplus/Gdiplus.h"
#include "platform/win/Window.h"

class CToolboxDragImage {
public:
    // The background the image is laid on, and the colour that shows through.
    static constexpr Gdiplus::ARGB kBackground = 0xFFC8C8C8;
    static constexpr uint32_t kMaskColour = 0xC8C8C8;

    explicit CToolboxDragImage(WindowBackend& backend = DefaultWindowBackend());
    ~CToolboxDragImage();
    CToolboxDragImage(const CToolboxDragImage&) = delete;
    CToolboxDragImage& operator=(const CToolboxDragImage&) = delete;

    // Ends any running drag and takes the new picture.
    void SetImage(Gdiplus::Bitmap& image);
    // The window's client point; the picture's hot spot goes there.
    bool BeginDrag(PlatformWindow& window, int hotSpotX, int hotSpotY, int x, int y);
    void DragMove(int x, int y);
    void EndDrag();

    bool IsDragging() const { return m_dragging; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // The image on its background, and the pixels where the background shows.
    Gdiplus::Bitmap* GetPicture() const { return m_picture.get(); }
    const std::vector<bool>& GetMask() const { return m_mask; }
    // The popup's screen position; (0, 0) before a drag.
    int GetScreenX() const { return m_screenX; }
    int GetScreenY() const { return m_screenY; }
    const PlatformWindow& Popup() const { return m_popup; }

private:
    void Place(int x, int y);

    std::unique_ptr<Gdiplus::Bitmap> m_picture;
    std::vector<bool> m_mask;
    int m_width = 0;
    int m_height = 0;
    PlatformWindow* m_window = nullptr;
    int m_hotSpotX = 0;
    int m_hotSpotY = 0;
    int m_screenX = 0;
    int m_screenY = 0;
    bool m_dragging = false;
    PlatformWindow m_popup;
};
