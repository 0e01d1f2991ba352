/*
 * Shows a small text popup once the pointer has rested, and takes it away again. SetTip stores the
 * lines and the hot rectangle and arms the tip; CheckCursor, run by Arm and by relayed mouse
 * moves, starts the show timer while the pointer is inside. When that timer fires, OnTimer
 * measures, places, paints and shows the popup, then starts the hide timer. The two timers share
 * m_loopTimer and m_current, so one at most runs at a time. Once the tip is disarmed, nothing
 * starts until Arm or SetTip is called again.
 */
#include "editor/ToolTip.h"

#include <algorithm>
#include <cmath>

#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/Pen.h"
#include "platform/mfc/Codepage.h"
#include "platform/win/RunLoop.h"

namespace {

constexpr float kFontSize = 11.5f;
constexpr float kLayoutHeight = 1000.0f;
constexpr float kWideBox = 1000.0f;
constexpr float kNarrowestBox = 200.0f;

// The length is passed along, so the text is not cut at an embedded null character.
std::u16string TextOf(const CString& line) {
    return Cp1252ToUtf16(std::string_view(line.GetString(), static_cast<size_t>(line.GetLength())));
}

// The measured box of one line laid out in a box of the width given.
Gdiplus::RectF MeasureLine(Gdiplus::Graphics& graphics, const CString& line, bool bold, float width) {
    const Gdiplus::FontFamily family(u"Tahoma");
    const Gdiplus::Font font(family, kFontSize, bold ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular,
                             Gdiplus::UnitPixel);
    Gdiplus::RectF bounds{0, 0, 0, 0};
    graphics.MeasureString(TextOf(line), font, Gdiplus::RectF{0, 0, width, kLayoutHeight}, nullptr, bounds);
    return bounds;
}

}  // namespace

CToolTip::CToolTip(PlatformWindow& owner) : m_owner(owner), m_window(owner.Backend()) {}

// The timer's callback holds this object's pointer, so the timer has to be stopped before the
// object goes.
CToolTip::~CToolTip() {
    Destroy();
}

// The popup starts with no size; OnTimer gives it its bounds just before it is shown. A second
// call finds the window and does nothing.
void CToolTip::Create() {
    if (m_owner.IsCreated() && !m_window.IsCreated())
        m_window.CreatePopup(WindowBounds{0, 0, 0, 0});
}

// The lines and the hot rectangle stay, and a later SetTip creates the window again.
void CToolTip::Destroy() {
    KillTimer();
    m_armed = false;
    m_window.Destroy();
}

void CToolTip::EnsureWindow() {
    Create();
    m_window.Show(false);
}

void CToolTip::SetTip(const CString& text, const RECT& hot) {
    if (!m_owner.IsCreated())
        return;
    EnsureWindow();
    m_lines.clear();
    int start = 0;
    const int length = text.GetLength();
    // "A\n\nB" has length 4: the first pass takes "A", the second finds the break at its own start
    // and adds nothing, the third finds no break and takes "B" up to 4. Start is then 5 and the
    // loop ends.
    while (start <= length) {
        int end = text.Find('\n', start);
        if (end < 0)
            end = length;
        if (end > start)
            m_lines.push_back(text.Mid(start, end - start));
        start = end + 1;
    }
    // Arm returns at once when the tip is already armed, so the new lines are painted here, in the
    // bounds the window already has.
    if (m_armed)
        Paint();
    m_hot = hot;
    Arm();
}

void CToolTip::Arm() {
    if (m_armed)
        return;
    // Set before CheckCursor, which tests it. The check lets the delay begin for a pointer that is
    // already inside, without waiting for a move.
    m_armed = true;
    CheckCursor();
}

// The hot rectangle is kept, so Arm alone can start the tip again; after the hide timer has ended
// it is empty and SetTip is needed.
void CToolTip::Hide() {
    if (!m_armed)
        return;
    KillTimer();
    m_window.Show(false);
    m_armed = false;
}

void CToolTip::RelayMouse(unsigned message) {
    if (!m_owner.IsCreated())
        return;
    EnsureWindow();
    switch (message) {
        case WM_MOUSEMOVE:
            CheckCursor();
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_MOUSEWHEEL:
            // A press or a wheel turn also cancels a delay that is still running, and later moves
            // start no new one while the tip is disarmed.
            KillTimer();
            m_window.Show(false);
            m_armed = false;
            break;
        default:
            break;
    }
}

void CToolTip::CheckCursor() {
    PointerPosition pointer;
    if (!m_owner.IsCreated() || !m_owner.Backend().QueryPointer(m_owner.Handle(), pointer))
        return;
    // Right and bottom are exclusive, so a rectangle with equal edges holds no point and counts as
    // empty.
    const bool hotEmpty = m_hot.right <= m_hot.left || m_hot.bottom <= m_hot.top;
    if (m_armed && !hotEmpty && m_current != kHideTimer) {
        if (pointer.clientX >= m_hot.left && pointer.clientX < m_hot.right && pointer.clientY >= m_hot.top &&
            pointer.clientY < m_hot.bottom) {
            // Each move inside starts the delay again.
            m_armedX = pointer.screenX;
            m_armedY = pointer.screenY;
            StartTimer(kShowTimer, kShowDelay);
        }
    }
    // m_armedX and m_armedY stay as they are while the hide timer runs, so they still name the
    // point where the pointer came to rest. One pixel away from it ends the tip.
    if (m_current == kHideTimer && (pointer.screenX != m_armedX || pointer.screenY != m_armedY)) {
        KillTimer();
        m_window.Show(false);
        m_armed = false;
    }
}

void CToolTip::StartTimer(uintptr_t which, uint32_t delay) {
    // Has to come first: KillTimer also clears m_current, which is set on the next line.
    KillTimer();
    m_current = which;
    m_loopTimer = GuiRunLoop().SetTimer(0, delay, [this, which](uintptr_t, uint32_t) { OnTimer(which); });
}

void CToolTip::KillTimer() {
    // The timer is stopped through the loop's Invoke. When there is no loop left, only the two
    // fields are cleared.
    if (m_loopTimer != 0) {
        if (RunLoop* loop = FindGuiRunLoop())
            loop->Invoke([loop, timer = m_loopTimer] { loop->KillTimer(timer); });
    }
    m_loopTimer = 0;
    m_current = 0;
}

void CToolTip::OnTimer(uintptr_t which) {
    // Stopped first, so each start leads to one action; m_current is 0 again before a new timer is
    // chosen.
    KillTimer();
    if (which == kHideTimer) {
        m_window.Show(false);
        m_armed = false;
        m_hot = RECT{0, 0, 0, 0};
        return;
    }
    PointerPosition pointer;
    // Nothing is shown when the pointer has left the window, but the tip stays armed, so the next
    // move inside the hot rectangle starts the delay again.
    if (!m_armed || !m_owner.IsCreated() || !m_owner.Backend().QueryPointer(m_owner.Handle(), pointer) ||
        !pointer.overWindow)
        return;
    const RECT size = Measure();
    const int width = size.right - size.left;
    const int height = size.bottom - size.top;
    // Kept from running over the right edge: with the pointer at 1900, a screen 1920 wide and a
    // tip of 200, x is min(1908, 1720) = 1720.
    const int x = std::min(m_armedX + 8, m_owner.Backend().ScreenWidth() - width);
    const int y = m_armedY + 24;
    // Paint reads its size from the window's bounds, so they are set first; showing comes last,
    // when the content is ready.
    m_window.SetBounds(WindowBounds{x, y, width, height});
    Paint();
    m_window.Show(true);
    StartTimer(kHideTimer, kHideDelay);
}

RECT CToolTip::Measure() {
    if (!m_window.IsCreated())
        return RECT{0, 0, 0, 0};
    // Any graphics measures alike: a one-pixel bitmap's.
    Gdiplus::Bitmap scratch(1, 1, Gdiplus::PixelFormat32bppPARGB);
    Gdiplus::Graphics graphics(scratch);
    const bool several = m_lines.size() >= 2;
    float widest = 0.0f;
    float heights = 0.0f;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const bool first = i == 0;
        // The first line, or a single one, may run to 1000 pixels. Later lines wrap at the widest
        // line so far, but not below 200: after a title of 120 the box is 200, after one of 350 it
        // is 350.
        const float box = several && !first ? std::max(widest, kNarrowestBox) : kWideBox;
        const Gdiplus::RectF bounds = MeasureLine(graphics, m_lines[i], several && first, box);
        widest = std::max(widest, bounds.Width);
        heights += bounds.Height + 6.0f;
    }
    // A widest line of 150.4 gives trunc(156.4) + 12 = 168. Two lines of height 14 give 20 + 20 +
    // 8 = 48.
    const int width = static_cast<int>(std::trunc(widest + 6.0f)) + 12;
    const int height = static_cast<int>(std::trunc(heights)) + 8;
    return RECT{0, 0, width, height};
}

void CToolTip::Paint() {
    Gdiplus::Bitmap* surface = m_window.Surface();
    if (surface == nullptr || m_lines.empty())
        return;
    {
        // The inner block ends the drawing object before Present hands the surface to the window.
        Gdiplus::Graphics graphics(*surface);
        const float width = static_cast<float>(m_window.Bounds().width);
        const float height = static_cast<float>(m_window.Bounds().height);
        graphics.FillRectangle(Gdiplus::SolidBrush(0xFFF0F0F0), Gdiplus::RectF{0, 0, width, height});
        graphics.DrawRectangle(Gdiplus::Pen(0xFF767676, 1.0f), Gdiplus::RectF{0.5f, 0.5f, width - 1.0f, height - 1.0f});
        const Gdiplus::FontFamily family(u"Tahoma");
        const Gdiplus::SolidBrush ink(0xFF202020);
        const bool several = m_lines.size() >= 2;
        float y = 6.0f;
        for (size_t i = 0; i < m_lines.size(); ++i) {
            // The same rule as in Measure: a first line is a bold title only when others follow
            // it.
            const bool bold = several && i == 0;
            const Gdiplus::Font font(family, kFontSize, bold ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular,
                                     Gdiplus::UnitPixel);
            const float lineHeight = MeasureLine(graphics, m_lines[i], false, width).Height;
            graphics.DrawString(TextOf(m_lines[i]), font, Gdiplus::RectF{7.0f, y, width - 12.0f, lineHeight}, nullptr,
                                ink);
            y += lineHeight + 6.0f;
        }
    }
    m_window.Present(WindowBounds{0, 0, m_window.Bounds().width, m_window.Bounds().height});
}
