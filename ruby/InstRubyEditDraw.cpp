// A Ruby component's share of a front panel: each draw request reaching a
// View input runs the script's draw method on the Ruby thread with a View
// over the request's surface, and goes on through every View output.
#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "ruby/InstRubyEdit.h"
#include "ruby/RubyHost.h"
#include "ruby/RubyWorkItems.h"

namespace {

// What the script may change on the surface, put back when the request ends.
class DrawStateKeeper {
public:
    // The clip is read in the body because GetClip can fail. In that case m_clipRead stays false
    // and the destructor leaves the surface's clip alone instead of installing a region that was
    // never read.
    explicit DrawStateKeeper(Gdiplus::Graphics& graphics)
        : m_graphics(graphics), m_smoothing(graphics.GetSmoothingMode()), m_hint(graphics.GetTextRenderingHint()) {
        m_clipRead = graphics.GetClip(m_clip) == Gdiplus::Ok;
    }
    ~DrawStateKeeper() {
        if (m_clipRead) {
            m_graphics.SetClip(m_clip, Gdiplus::CombineModeReplace);
        }
        m_graphics.SetSmoothingMode(m_smoothing);
        m_graphics.SetTextRenderingHint(m_hint);
    }
    DrawStateKeeper(const DrawStateKeeper&) = delete;
    DrawStateKeeper& operator=(const DrawStateKeeper&) = delete;

private:
    Gdiplus::Graphics& m_graphics;
    Gdiplus::Region m_clip;
    bool m_clipRead = false;
    Gdiplus::SmoothingMode m_smoothing;
    Gdiplus::TextRenderingHint m_hint;
};

}  // namespace

void CInstRubyEdit::L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                             const Gdiplus::RectF* update) {
    // A component that has no script object yet, is halted or is disposed skips only its own
    // drawing. The request still reaches every View output below, so whatever is connected after
    // it keeps being painted.
    if (m_hasScriptObject && !IsHalted() && !m_disposed) {
        DrawThroughScript(graphics, zoom, x, y, pin);
    }
    for (auto& output : m_outputs) {
        if (output->GetType() == ConnectorType::View) {
            output->L2R_Draw(id, graphics, zoom, x, y, update);
        }
    }
}

void CInstRubyEdit::DrawThroughScript(Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin) {
    auto surface = std::make_shared<RubyDrawSurface>();
    surface->graphics = &graphics;
    surface->gridStep = zoom;
    // Width and height stay zero when the pin is out of range or the View input reports no area.
    surface->area = {x, y, 0.0f, 0.0f};
    CString name;
    if (pin >= 0 && pin < GetInputCount()) {
        name = m_inputs[static_cast<size_t>(pin)]->m_name;
        if (const Gdiplus::RectF* area = m_inputs[static_cast<size_t>(pin)]->R2L_GetViewArea(NewTriggerId())) {
            surface->area.Width = area->Width;
            surface->area.Height = area->Height;
        }
    }
    // Made before the translation and destroyed after it is undone at the end, so the clip is read
    // and put back under the same transform.
    DrawStateKeeper keeper(graphics);
    const bool moved = x != 0.0f || y != 0.0f;
    if (moved) {
        // Prepending shifts in the caller's own units: with x = 3 and y = 2 the script's origin
        // moves by (-3, -2), and the opposite shift after the run takes it back.
        graphics.TranslateTransform(-x, -y, Gdiplus::MatrixOrderPrepend);
    }
    PostWork(new CTimedEventRunRubyDraw(this, pin, name, surface));
    {
        // A script still running after its poster gave up must not draw on.
        std::lock_guard lock(surface->mutex);
        surface->graphics = nullptr;
    }
    if (moved) {
        graphics.TranslateTransform(x, y, Gdiplus::MatrixOrderPrepend);
    }
}

void CInstRubyEdit::RunDraw(int pin, const CString& name, std::shared_ptr<RubyDrawSurface> surface) {
    if (!m_valuesCreated) {
        CreateValues();
    }
    SetInstanceVariables();
    // A script without a draw method is normal, so that case returns without an error text.
    const int32_t arity = MethodArgCount("draw");
    if (arity == kArityUndefined) {
        return;
    }
    const RubyValue view = NewRubyView(std::move(surface));
    RubyValue arguments[2] = {kRubyNil, view};
    int count = 1;
    // A draw that takes exactly one argument gets the View alone, by passing the array from its
    // second element. Any other arity gets the pin reference first and then the View.
    if (arity != 1) {
        arguments[0] = RubyValueRecord::PinReference(pin, name).ToRuby();
        count = 2;
    }
    RubyValue answer = kRubyNil;
    const bool ok = TimedCall("draw", count, count == 2 ? arguments : arguments + 1, answer);
    if (ok || IsHalted()) {
        return;
    }
    // An error text that is already set is kept. The pending Ruby exception is then only cleared,
    // so it does not linger into the next call.
    if (GetStatusText().IsEmpty()) {
        BuildErrorText("draw");
    } else {
        RubyHost::GetInstance().GetLibrary()->rb_set_errinfo(kRubyNil);
    }
}
