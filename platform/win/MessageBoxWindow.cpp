/*
 * Lays out, paints and runs a modal message box in a window of its own. RunMessageBoxWindow
 * computes the layout once; painting and hit testing both read it, so what is drawn and what
 * reacts to the mouse agree. Input reaches OnMessage, and a choice ends in Answer, which stores it
 * in the box's atomic answer; the nested loop runs until that is no longer 0. g_boxes lists the
 * running boxes in opening order under g_boxMutex, so that other code can look at them or end
 * them.
 */
#include "platform/win/MessageBoxWindow.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"
#include "platform/gdiplus/StringFormat.h"
#include "platform/mfc/Codepage.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "platform/win/Window.h"

namespace {

constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kMaxTextWidth = 360;
constexpr int kLineHeight = 15;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 8;
constexpr int kButtonStrip = kButtonHeight + 2 * 10;
constexpr int kMinimumWidth = 180;
constexpr float kFontSize = 12.0f;

constexpr unsigned kTabKey = 0x09;
constexpr unsigned kReturnKey = 0x0D;
constexpr unsigned kEscapeKey = 0x1B;
constexpr unsigned kSpaceKey = 0x20;
constexpr unsigned kLeftKey = 0x25;
constexpr unsigned kUpKey = 0x26;
constexpr unsigned kRightKey = 0x27;
constexpr unsigned kDownKey = 0x28;

const Gdiplus::FontFamily& BoxFamily() {
    static const Gdiplus::FontFamily family(u"Arial");
    return family;
}

// Measures text without a window. A Graphics needs something to draw on, hence the one-pixel
// bitmap, which must stay declared before m_graphics because members are built in that order. The
// font matches the one Paint uses for the text.
class TextMeasure {
public:
    TextMeasure()
        : m_scratch(1, 1, Gdiplus::PixelFormat32bppPARGB), m_graphics(m_scratch), m_font(BoxFamily(), kFontSize, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel) {}

    int Width(const std::string& text) {
        if (text.empty())
            return 0;
        Gdiplus::RectF bounds{0, 0, 0, 0};
        // The rectangle is far wider than a line of the box, so the measuring itself does not wrap
        // the text.
        m_graphics.MeasureString(Cp1252ToUtf16(text), m_font, Gdiplus::RectF{0, 0, 65536.0f, 100.0f}, nullptr, bounds);
        return static_cast<int>(std::ceil(bounds.Width));
    }

private:
    Gdiplus::Bitmap m_scratch;
    Gdiplus::Graphics m_graphics;
    Gdiplus::Font m_font;
};

// A word wider than the box is broken where it no longer fits.
void BreakLongWord(TextMeasure& measure, std::string word, std::vector<std::string>& lines) {
    while (!word.empty() && measure.Width(word) > kMaxTextWidth) {
        // At least one character goes each round, even one wider than the limit, so the loop ends.
        size_t fits = 1;
        while (fits < word.size() && measure.Width(word.substr(0, fits + 1)) <= kMaxTextWidth)
            ++fits;
        lines.push_back(word.substr(0, fits));
        word.erase(0, fits);
    }
    // The rest is added even when it is empty: WrapText takes back() of the result.
    lines.push_back(word);
}

// Greedy wrapping by words; line breaks in the text are kept.
std::vector<std::string> WrapText(TextMeasure& measure, const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Running up to and including size() lets a last empty line through: empty text gives one
    // empty line, and "a" with a newline gives "a" and an empty one.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string paragraph = text.substr(start, end - start);
        if (!paragraph.empty() && paragraph.back() == '\r')
            paragraph.pop_back();
        std::string line;
        size_t at = 0;
        bool any = false;
        while (at < paragraph.size()) {
            const size_t space = paragraph.find(' ', at);
            const std::string word = paragraph.substr(at, space == std::string::npos ? std::string::npos : space - at);
            at = space == std::string::npos ? paragraph.size() : space + 1;
            // A second space in a row yields an empty word, which keeps the space: "a  b" goes
            // through "a", "a " and "a  b". Spaces at the start of a paragraph are dropped, as the
            // line is still empty then.
            const std::string joined = line.empty() ? word : line + " " + word;
            if (measure.Width(joined) <= kMaxTextWidth) {
                line = joined;
                continue;
            }
            if (!line.empty())
                lines.push_back(line);
            line.clear();
            std::vector<std::string> pieces;
            BreakLongWord(measure, word, pieces);
            for (size_t i = 0; i + 1 < pieces.size(); ++i)
                lines.push_back(pieces[i]);
            line = pieces.back();
            any = true;
        }
        // A paragraph without text still takes up a line. any tells that the paragraph has already
        // put out a line, so an empty remainder adds no blank one.
        if (!line.empty() || !any)
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// State of one running box. It lives in RunMessageBoxWindow's frame, and g_boxes points to it only
// between the window's creation and its destruction. focus and pressed are indexes into the
// layout's buttons; pressed is -1 while no button is held down.
struct BoxState {
    PlatformWindow* window = nullptr;
    MessageBoxLayout layout;
    unsigned flags = 0;
    int focus = 0;
    int pressed = -1;
    // Set once, by the box's input or by whoever ends it (any thread).
    std::atomic<int> answer{0};
};

// Guards g_boxes and also keeps its entries usable: a box is taken off under this lock before its
// window is destroyed, so a pointer found under the lock is still good.
std::mutex g_boxMutex;
std::vector<BoxState*> g_boxes;

int ButtonAt(const MessageBoxLayout& layout, int x, int y) {
    for (size_t i = 0; i < layout.buttons.size(); ++i) {
        const WindowBounds& b = layout.buttons[i];
        if (x >= b.x && y >= b.y && x < b.x + b.width && y < b.y + b.height)
            return static_cast<int>(i);
    }
    return -1;
}

void PaintIcon(Gdiplus::Graphics& graphics, const WindowBounds& place, unsigned flags) {
    const Gdiplus::RectF circle{static_cast<float>(place.x), static_cast<float>(place.y), kIconSize, kIconSize};
    const char16_t* glyph = u"i";
    Gdiplus::ARGB colour = 0xFF1E6FD9;
    switch (flags & MB_ICONMASK) {
        case MB_ICONQUESTION:
            glyph = u"?";
            break;
        case MB_ICONEXCLAMATION: {
            // A yellow triangle with an exclamation mark.
            const Gdiplus::PointF points[3] = {{circle.X + kIconSize / 2.0f, circle.Y + 1.0f},
                                               {circle.X + kIconSize - 1.0f, circle.Y + kIconSize - 2.0f},
                                               {circle.X + 1.0f, circle.Y + kIconSize - 2.0f}};
            Gdiplus::GraphicsPath path;
            path.AddPolygon(points, 3);
            graphics.FillPath(Gdiplus::SolidBrush(0xFFF2C200), path);
            glyph = u"!";
            // No disc: 0 stands for that below and also makes the glyph black instead of white.
            colour = 0;
            break;
        }
        case MB_ICONHAND:
            glyph = u"\u00D7";
            colour = 0xFFD32F2F;
            break;
        default:
            break;
    }
    if (colour != 0)
        graphics.FillEllipse(Gdiplus::SolidBrush(colour), circle);
    const Gdiplus::Font font(BoxFamily(), 20.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    Gdiplus::StringFormat centred;
    centred.SetAlignment(Gdiplus::StringAlignmentCenter);
    centred.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    graphics.DrawString(glyph, font, circle, &centred, Gdiplus::SolidBrush(colour != 0 ? 0xFFFFFFFF : 0xFF000000));
}

void Paint(BoxState& box) {
    PlatformWindow& window = *box.window;
    Gdiplus::Bitmap* surface = window.Surface();
    if (surface == nullptr)
        return;
    {
        Gdiplus::Graphics graphics(*surface);
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        const MessageBoxLayout& layout = box.layout;
        const float width = static_cast<float>(layout.width);
        const float strip = static_cast<float>(layout.height - kButtonStrip);
        graphics.FillRectangle(Gdiplus::SolidBrush(0xFFFFFFFF), Gdiplus::RectF{0, 0, width, strip});
        graphics.FillRectangle(Gdiplus::SolidBrush(0xFFF0F0F0),
                               Gdiplus::RectF{0, strip, width, static_cast<float>(kButtonStrip)});
        if (layout.icon.width > 0)
            PaintIcon(graphics, layout.icon, box.flags);
        const Gdiplus::Font font(BoxFamily(), kFontSize, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
        const Gdiplus::SolidBrush ink(0xFF000000);
        for (size_t i = 0; i < layout.lines.size(); ++i) {
            const float top = static_cast<float>(layout.text.y + static_cast<int>(i) * kLineHeight);
            // Wrapping is already done, so each line is drawn by itself. The extra 8 pixels of
            // width are slack that keeps a line that just fits from being wrapped again.
            graphics.DrawString(Cp1252ToUtf16(layout.lines[i]), font,
                                Gdiplus::RectF{static_cast<float>(layout.text.x), top,
                                               static_cast<float>(layout.text.width) + 8.0f, kLineHeight + 4.0f},
                                nullptr, ink);
        }
        Gdiplus::StringFormat centred;
        centred.SetAlignment(Gdiplus::StringAlignmentCenter);
        centred.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        for (size_t i = 0; i < layout.buttons.size(); ++i) {
            const WindowBounds& b = layout.buttons[i];
            const Gdiplus::RectF rect{static_cast<float>(b.x), static_cast<float>(b.y), static_cast<float>(b.width),
                                      static_cast<float>(b.height)};
            const bool focused = static_cast<int>(i) == box.focus;
            const bool pressed = static_cast<int>(i) == box.pressed;
            graphics.FillRectangle(Gdiplus::SolidBrush(pressed ? 0xFFCCE4F7 : 0xFFE1E1E1), rect);
            graphics.DrawRectangle(Gdiplus::Pen(focused ? 0xFF0078D7 : 0xFFADADAD, focused ? 2.0f : 1.0f),
                                   Gdiplus::RectF{rect.X + 0.5f, rect.Y + 0.5f, rect.Width - 1.0f, rect.Height - 1.0f});
            graphics.DrawString(Cp1252ToUtf16(MessageBoxAnswerName(layout.answers[i])), font, rect, &centred, ink);
        }
    }
    window.Present(WindowBounds{0, 0, box.layout.width, box.layout.height});
}

// The first answer wins: the exchange succeeds only while the value is still 0, so a click cannot
// overwrite a choice made by EndOpenMessageBoxes, nor the reverse. A 0, as EscapeAnswer gives when
// there is nothing to cancel, is dropped and the box stays open.
void Answer(BoxState& box, int answer) {
    int none = 0;
    if (answer != 0)
        box.answer.compare_exchange_strong(none, answer);
}

void MoveFocus(BoxState& box, int step) {
    const int count = static_cast<int>(box.layout.buttons.size());
    if (count == 0)
        return;
    // Adding count keeps the remainder from being negative: with 3 buttons, a step of -1 from 0
    // gives (-1 + 3) % 3 = 2, and a step of 1 from 2 gives 0.
    box.focus = ((box.focus + step) % count + count) % count;
    Paint(box);
}

void OnKey(BoxState& box, unsigned key) {
    switch (key) {
        case kReturnKey:
        case kSpaceKey:
            Answer(box, box.layout.answers[static_cast<size_t>(box.focus)]);
            break;
        case kEscapeKey:
            Answer(box, EscapeAnswer(box.flags));
            break;
        case kTabKey:
            MoveFocus(box, (GetKeyState(VK_SHIFT) & 0x8000) != 0 ? -1 : 1);
            break;
        case kLeftKey:
        case kUpKey:
            MoveFocus(box, -1);
            break;
        case kRightKey:
        case kDownKey:
            MoveFocus(box, 1);
            break;
        default:
            break;
    }
}

void OnMessage(BoxState& box, const WindowMessage& message) {
    if (box.answer.load() != 0)
        return;
    switch (message.message) {
        case WM_LBUTTONDOWN:
        // The second press of a quick double click comes as WM_LBUTTONDBLCLK; without this case
        // that click would be lost.
        case WM_LBUTTONDBLCLK: {
            const int hit = ButtonAt(box.layout, message.x, message.y);
            if (hit < 0)
                return;
            box.pressed = hit;
            box.focus = hit;
            // With the capture the release is reported even outside the window, so pressed does
            // not stay set.
            box.window->SetCapture();
            Paint(box);
            return;
        }
        case WM_LBUTTONUP: {
            const int pressed = box.pressed;
            box.pressed = -1;
            box.window->ReleaseCapture();
            // Press and release must fall on the same button; dragging off it before letting go
            // cancels the click, and the repaint removes the pressed look.
            if (pressed >= 0 && ButtonAt(box.layout, message.x, message.y) == pressed)
                Answer(box, box.layout.answers[static_cast<size_t>(pressed)]);
            else
                Paint(box);
            return;
        }
        case WM_KEYDOWN:
            OnKey(box, message.key);
            return;
        default:
            return;
    }
}

}  // namespace

int EscapeAnswer(unsigned flags) {
    const std::vector<int> buttons = MessageBoxButtons(flags);
    if (std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end())
        return IDCANCEL;
    return buttons.size() == 1 && buttons[0] == IDOK ? IDOK : 0;
}

MessageBoxLayout LayOutMessageBox(const char* text, unsigned flags) {
    MessageBoxLayout layout;
    TextMeasure measure;
    layout.lines = WrapText(measure, text != nullptr ? text : "");
    int textWidth = 0;
    for (const std::string& line : layout.lines)
        textWidth = std::max(textWidth, measure.Width(line));
    const bool icon = (flags & MB_ICONMASK) != 0;
    const int textHeight = static_cast<int>(layout.lines.size()) * kLineHeight;
    const int bodyHeight = std::max(textHeight, icon ? kIconSize : 0);
    int left = kMargin;
    if (icon) {
        layout.icon = WindowBounds{kMargin, kMargin, kIconSize, kIconSize};
        left += kIconSize + kMargin;
    }
    // Text shorter than the icon is centred beside it: one line is 15 high against 32, so it
    // starts at 12 + (32 - 15) / 2 = 20. Taller text starts at the margin, with the icon at its
    // top.
    layout.text = WindowBounds{left, kMargin + (bodyHeight - textHeight) / 2, textWidth, textHeight};
    layout.answers = MessageBoxButtons(flags);
    const int count = static_cast<int>(layout.answers.size());
    const int buttonsWidth = count * kButtonWidth + (count - 1) * kButtonGap;
    // The widest of the minimum, the body and the button row. Two buttons take 2 * 75 + 8 = 158,
    // and 182 with the margins, which is already beyond the minimum of 180.
    layout.width = std::max({kMinimumWidth, left + textWidth + kMargin, buttonsWidth + 2 * kMargin});
    layout.height = kMargin + bodyHeight + kMargin + kButtonStrip;
    const int buttonTop = layout.height - kButtonStrip + (kButtonStrip - kButtonHeight) / 2;
    int x = layout.width - kMargin - buttonsWidth;
    for (int i = 0; i < count; ++i) {
        layout.buttons.push_back(WindowBounds{x, buttonTop, kButtonWidth, kButtonHeight});
        x += kButtonWidth + kButtonGap;
    }
    // The default-button bits shifted down are the index: MB_DEFBUTTON2 (0x100) gives 1. An index
    // the box has no button for falls back to the first.
    const int asked = static_cast<int>((flags & MB_DEFMASK) >> 8);
    layout.defaultButton = asked < count ? asked : 0;
    return layout;
}

int RunMessageBoxWindow(WindowBackend& backend, const char* text, const char* caption, unsigned flags,
                        NativeWindowId owner) {
    RunLoop& loop = GuiRunLoop();
    BoxState box;
    box.layout = LayOutMessageBox(text, flags);
    box.flags = flags;
    box.focus = box.layout.defaultButton;
    // Declared after box so that it is destroyed first: its handlers refer to box.
    PlatformWindow window(backend);
    box.window = &window;
    const WindowBounds bounds = CentreOnWorkArea(backend.WorkArea(), box.layout.width, box.layout.height);
    TopLevelOptions options;
    options.owner = owner;
    if (!window.CreateTopLevel(caption != nullptr ? caption : "", bounds, options))
        return CancellingAnswer(flags);
    window.SetMessageHandler([&box](const WindowMessage& message) { OnMessage(box, message); });
    // The close box only offers the Escape answer; where that is 0 the window stays open.
    backend.SetCloseHandler(window.Handle(), [&box] { Answer(box, EscapeAnswer(box.flags)); });
    {
        std::lock_guard<std::mutex> lock(g_boxMutex);
        g_boxes.push_back(&box);
    }
    Paint(box);
    window.Show(true);
    backend.Sync();
    Paint(box);
    const NativeWindowId previousFocus = backend.SetInputFocus(window.Handle());
    // Other handlers run inside this loop, so a further box may open on top of this one and must
    // finish before this call goes on. False means the loop ended without an answer.
    const bool answered = loop.RunUntil([&box] { return box.answer.load() != 0; });
    {
        std::lock_guard<std::mutex> lock(g_boxMutex);
        g_boxes.erase(std::find(g_boxes.begin(), g_boxes.end(), &box));
    }
    window.Destroy();
    if (previousFocus != 0 && backend.IsWindow(previousFocus))
        backend.SetInputFocus(previousFocus);
    return answered ? box.answer.load() : CancellingAnswer(flags);
}

std::vector<OpenMessageBox> OpenMessageBoxes() {
    std::lock_guard<std::mutex> lock(g_boxMutex);
    std::vector<OpenMessageBox> open;
    // Copied under the lock, so the caller's list stays valid after a box closes. Its order gives
    // the places EndOpenMessageBoxes counts from.
    for (const BoxState* box : g_boxes)
        open.push_back(OpenMessageBox{box->window->Handle(), box->window->Bounds(), box->layout, box->focus});
    return open;
}

// Only stores the answers: a box leaves g_boxes in its own RunMessageBoxWindow, so the list does
// not change during the walk. With three boxes open, first = 1 ends the second and third; a place
// past the end ends none.
void EndOpenMessageBoxes(size_t first) {
    std::lock_guard<std::mutex> lock(g_boxMutex);
    for (size_t i = first; i < g_boxes.size(); ++i)
        Answer(*g_boxes[i], CancellingAnswer(g_boxes[i]->flags));
}
