/*
 * Turns range and position calls into repaints of a hand-drawn bar, and Cancel into an abort of
 * the engine's progress counter. Create opens the window and then takes the input for it;
 * DestroyWindow, which the destructor also runs, undoes both in reverse order. The bar is drawn
 * from the stored range and position alone, so these may be set before the window exists.
 */
#include "editor/export/ProgressDlg.h"

#include <algorithm>

#include "engine/Synth.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/Pen.h"

CProgressDlg::CProgressDlg(CSynth* engine, WindowBackend& backend) : ModalDialogWindow(backend), m_engine(engine) {}

CProgressDlg::~CProgressDlg() { DestroyWindow(); }

bool CProgressDlg::Create() {
    if (!Open(0))
        return false;
    // Needs the window's handle, so it follows a successful Open.
    m_exclusive = std::make_unique<ExclusiveInputScope>(Window().Handle());
    return true;
}

void CProgressDlg::DestroyWindow() {
    // Gives the input back while the window still exists.
    m_exclusive.reset();
    Close();
}

void CProgressDlg::SetRange(int low, int high) {
    m_low = low;
    m_high = high;
    Repaint();
}

void CProgressDlg::SetPosition(int position) {
    m_position = position;
    Repaint();
}

void CProgressDlg::Build() {
    AddButton(WindowBounds{120, 64, 80, 24}, "Cancel", [this] { Cancel(); });
}

void CProgressDlg::PaintBody(Gdiplus::Graphics& graphics) {
    DrawLabel(graphics, m_caption.GetString(), 12.0f, 10.0f);
    const Gdiplus::RectF bar{12.0f, 34.0f, 296.0f, 16.0f};
    graphics.FillRectangle(Gdiplus::SolidBrush(0xFFFFFFFF), bar);
    const int span = m_high - m_low;
    // An empty range would divide by zero. Position 50 in 0 to 100 fills 148 of 296 pixels; a
    // position past the end is held at the full width.
    if (span > 0 && m_position > m_low) {
        const float filled = bar.Width * static_cast<float>(std::min(m_position - m_low, span)) / static_cast<float>(span);
        graphics.FillRectangle(Gdiplus::SolidBrush(0xFF06B025), Gdiplus::RectF{bar.X, bar.Y, filled, bar.Height});
    }
    graphics.DrawRectangle(Gdiplus::Pen(0xFFBCBCBC, 1.0f), bar);
}

void CProgressDlg::OnCancelled() {
    // Asks the running export to stop; there may be no engine or no counter at this moment.
    if (m_engine != nullptr && m_engine->m_progress != nullptr)
        m_engine->m_progress->Abort();
}
