// Pictures of the selection (Shift+C, Shift+F, Shift+X, Shift+D): the part of
// the window's full picture around the selection, kept as the window's last
// capture, put on the clipboard and, with D or F held, saved as a PNG file in
// the "Clippings" folder of the user's documents.
#include <cmath>
#include <string>
#include <string_view>

#include "base/FileUtilities.h"
#include "base/Folders.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"

using Gdiplus::RectF;

namespace {

bool CaptureKeyHeld(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// The schematic's file name without folder and extension, without the
// characters a file name cannot hold; empty when unsaved.
CString CaptureBaseName(const CSynth* engine) {
    CString name = engine != nullptr ? GetFileNamePart(engine->GetSchematicPath()) : CString();
    SplitExtension(name);
    std::string kept;
    for (const char c : std::string(name.GetString()))
        if (std::string_view("\\/:*?\"<>|").find(c) == std::string_view::npos)
            kept += c;
    return CString(std::move(kept));
}

}  // namespace

bool CSchematicWnd::CaptureSelection() {
    if (m_modifier.GetSelection().empty())
        return false;
    const bool marks = CaptureKeyHeld('X') || CaptureKeyHeld('D');
    const bool save = CaptureKeyHeld('D') || CaptureKeyHeld('F');
    const bool ctrl = CaptureKeyHeld(VK_CONTROL);
    RectF area;
    if (marks) {
        area = m_modifier.GetSelectionArea(!ctrl);
    } else {
        // The components as they look unselected.
        area = m_modifier.GetSelectionFrame(!ctrl, true, !ctrl);
        m_modifier.ClearSelection(true);
        m_modifier.EndNavigation();
        m_modifier.RefreshNavigator(false);
        Repaint();
    }
    const float z = m_modifier.GetZoom();
    const Gdiplus::PointF origin = m_modifier.GetViewOrigin();
    const auto snap = [z](float edge) { return std::round(std::round(edge) / z) * z; };
    const float margin = 4.0f * std::trunc(z);
    const float left = snap(area.X - origin.X) - margin;
    const float top = snap(area.Y - origin.Y) - margin;
    const float right = snap(area.X + area.Width - origin.X) + margin;
    const float bottom = snap(area.Y + area.Height - origin.Y) + margin;
    // Checked as floats first: a selection far out on the sheet at a high zoom
    // makes a picture no drawing buffer may have.
    const float widthPixels = right - left;
    const float heightPixels = bottom - top;
    if (!(widthPixels >= 1.0f && heightPixels >= 1.0f && widthPixels <= Gdiplus::kMaxBufferSide &&
          heightPixels <= Gdiplus::kMaxBufferSide))
        return false;
    const int width = static_cast<int>(widthPixels);
    const int height = static_cast<int>(heightPixels);
    if (!Gdiplus::IsAcceptedBufferSize(width, height))
        return false;
    auto picture = std::make_shared<Gdiplus::Bitmap>(width, height, Gdiplus::PixelFormat32bppPARGB);
    {
        Gdiplus::Graphics graphics(*picture);
        graphics.TranslateTransform(-left, -top);
        GuiLockGuard lock(GetEngine(), GuiLockGuard::Wait);
        if (m_fullPicture.GetGraphics() != nullptr) {
            const Gdiplus::Rect copied{static_cast<int>(left), static_cast<int>(top), width, height};
            m_fullPicture.DrawArea(graphics, &copied);
        }
    }
    m_lastCapture = picture;
    m_lastCapturePath.Empty();
    // The clipboard copy comes first: a failing save leaves it in place.
    CopyCaptureToClipboard(*picture);
    if (save)
        SaveCapture(*picture);
    return true;
}

// Other programs get the picture over white, as an opaque image.
void CSchematicWnd::CopyCaptureToClipboard(Gdiplus::Bitmap& picture) {
    Gdiplus::Bitmap opaque(static_cast<int>(picture.GetWidth()), static_cast<int>(picture.GetHeight()),
                           Gdiplus::PixelFormat32bppRGB);
    {
        Gdiplus::Graphics graphics(opaque);
        graphics.Clear(0xFFFFFFFF);
        graphics.DrawImage(picture, 0, 0);
    }
    std::vector<uint8_t> png;
    if (!opaque.SavePng(png) || !DefaultWindowBackend().WriteClipboardImage(GetSafeHwnd(), png))
        OutputDebugStringA("capture: the picture could not be put on the clipboard\n");
}

void CSchematicWnd::SaveCapture(Gdiplus::Bitmap& picture) {
    const CString documents = GetDocumentsFolder();
    if (documents.IsEmpty())
        return;
    const CString folder = documents + "\\" + GetProductName() + "\\Clippings";
    EnsureFolderExists(folder);
    CString name = CaptureBaseName(GetEngine()) + " clip";
    MakeUniqueFileName(folder, name, ".png");
    std::vector<uint8_t> png;
    CString reason;
    const CString path = folder + "\\" + name + ".png";
    if (!picture.SavePng(png) || !WriteFileReplacing(path, png.data(), png.size(), reason)) {
        OutputDebugStringA("capture: the picture could not be saved\n");
        return;
    }
    m_lastCapturePath = path;
}
