/*
 * Prepares a drag picture with its mask and moves it over the screen in a popup. SetImage must
 * come before BeginDrag, which refuses to start without a picture; DragMove then repositions the
 * popup until EndDrag hides it. The window given to BeginDrag is held as a plain pointer and must
 * outlive the drag.
 */
#include "editor/toolbox/ToolboxDragImage.h"

#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"

CToolboxDragImage::CToolboxDragImage(WindowBackend& backend) : m_popup(backend) {}

CToolboxDragImage::~CToolboxDragImage() {
    EndDrag();
}

void CToolboxDragImage::SetImage(Gdiplus::Bitmap& image) {
    EndDrag();
    m_picture.reset();
    m_mask.clear();
    m_width = static_cast<int>(image.GetWidth());
    m_height = static_cast<int>(image.GetHeight());
    if (m_width < 1 || m_height < 1)
        return;
    m_picture = std::make_unique<Gdiplus::Bitmap>(m_width, m_height, Gdiplus::PixelFormat32bppARGB);
    {
        Gdiplus::Graphics g(*m_picture);
        // Painted first, so transparent parts of the image show the colour the mask looks for.
        g.FillRectangle(Gdiplus::SolidBrush(kBackground),
                        Gdiplus::RectF(0.0f, 0.0f, static_cast<float>(m_width), static_cast<float>(m_height)));
        g.DrawImage(image, 0, 0);
    }
    m_mask.resize(static_cast<size_t>(m_width) * static_cast<size_t>(m_height));
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            Gdiplus::ARGB colour = 0;
            m_picture->GetPixel(x, y, &colour);
            // Rows lie one after another: at width 4, pixel (1, 2) is entry 9. Alpha is ignored,
            // and an image pixel of exactly the mask colour counts as background.
            m_mask[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)] =
                (colour & 0xFFFFFFu) == kMaskColour;
        }
    }
}

bool CToolboxDragImage::BeginDrag(PlatformWindow& window, int hotSpotX, int hotSpotY, int x, int y) {
    EndDrag();
    if (!m_picture || !window.IsCreated())
        return false;
    m_window = &window;
    m_hotSpotX = hotSpotX;
    m_hotSpotY = hotSpotY;
    if (!m_popup.IsCreated() && !m_popup.CreatePopup({0, 0, m_width, m_height}))
        return false;
    // The popup is reused between drags and may still have the size of an earlier picture.
    m_popup.SetSize(m_width, m_height);
    if (Gdiplus::Bitmap* surface = m_popup.Surface()) {
        Gdiplus::Graphics g(*surface);
        g.DrawImage(*m_picture, 0, 0);
    }
    Place(x, y);
    m_popup.Show(true);
    m_popup.Present({0, 0, m_width, m_height});
    m_dragging = true;
    return true;
}

void CToolboxDragImage::DragMove(int x, int y) {
    if (m_window)
        Place(x, y);
}

void CToolboxDragImage::EndDrag() {
    if (m_window) {
        m_popup.Show(false);
        m_window = nullptr;
    }
    m_dragging = false;
}

void CToolboxDragImage::Place(int x, int y) {
    // The window's client point on the screen, from where the pointer is.
    PointerPosition pointer;
    int originX = 0;
    int originY = 0;
    // Screen minus client position gives the window's origin. With the pointer at 500 and 100 the
    // origin is 400, so x = 120 with hot spot 10 lands at 510.
    if (m_window->Backend().QueryPointer(m_window->Handle(), pointer)) {
        originX = pointer.screenX - pointer.clientX;
        originY = pointer.screenY - pointer.clientY;
    }
    m_screenX = originX + x - m_hotSpotX;
    m_screenY = originY + y - m_hotSpotY;
    m_popup.SetBounds({m_screenX, m_screenY, m_width, m_height});
    m_popup.Present({0, 0, m_width, m_height});
}
