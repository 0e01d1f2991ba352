// Drawing pulls on a Ruby component's outputs: each answers a clone of the
// snapshot the Ruby thread took, never an object the script may change or
// the collector free.
#include "ruby/InstRubyEdit.h"

namespace {

// Growth, clearing and the fill all run under the one mutex, since a resize can move elements
// another thread is indexing. Callers rule out a negative pin first, as the cast to size_t would
// make it a huge index.
template <typename Fill>
auto Hand(std::mutex& mutex, std::vector<PerThreadValues<RubyDrawingHolder>>& holders, int pin, Fill fill) {
    std::lock_guard lock(mutex);
    // Pin 3 on an empty vector grows it to four entries.
    if (holders.size() <= static_cast<size_t>(pin)) {
        holders.resize(static_cast<size_t>(pin) + 1);
    }
    // Only this thread's last answer for the pin is replaced.
    RubyDrawingHolder& holder = holders[static_cast<size_t>(pin)].ForThisThread();
    // Clearing drops what this thread last got for the pin, whatever its kind, so that earlier
    // pointer is dead once a new answer is made.
    holder = {};
    return fill(holder);
}

}  // namespace

Gdiplus::ARGB* CInstRubyEdit::R2L_GetColor(uint32_t, int pin, int) {
    const auto drawing = pin >= 0 ? GetOutputSnapshot(pin).drawing : nullptr;
    if (!drawing || !drawing->colour) {
        return nullptr;
    }
    return Hand(m_holderMutex, m_holders, pin, [&](RubyDrawingHolder& holder) {
        holder.colour = *drawing->colour;
        // The address lies inside the holder, so the colour lasts as long as a cloned object
        // would.
        return &holder.colour;
    });
}

// The zoom goes into the clone only; the snapshot keeps its own size, so repeated pulls do not
// compound the scaling.
Gdiplus::Pen* CInstRubyEdit::R2L_GetPen(uint32_t, double zoom, int pin) {
    const auto drawing = pin >= 0 ? GetOutputSnapshot(pin).drawing : nullptr;
    if (!drawing || !drawing->pen) {
        return nullptr;
    }
    return Hand(m_holderMutex, m_holders, pin, [&](RubyDrawingHolder& holder) {
        holder.pen = ScaledPenClone(*drawing->pen, zoom);
        return holder.pen.get();
    });
}

Gdiplus::Font* CInstRubyEdit::R2L_GetFont(uint32_t, double zoom, int pin) {
    const auto drawing = pin >= 0 ? GetOutputSnapshot(pin).drawing : nullptr;
    if (!drawing || !drawing->font) {
        return nullptr;
    }
    return Hand(m_holderMutex, m_holders, pin, [&](RubyDrawingHolder& holder) {
        holder.font = ScaledFontClone(*drawing->font, zoom);
        return holder.font.get();
    });
}

Gdiplus::StringFormat* CInstRubyEdit::R2L_GetStringFormat(uint32_t, int pin) {
    const auto drawing = pin >= 0 ? GetOutputSnapshot(pin).drawing : nullptr;
    if (!drawing || !drawing->format) {
        return nullptr;
    }
    return Hand(m_holderMutex, m_holders, pin, [&](RubyDrawingHolder& holder) {
        holder.format = drawing->format->Clone();
        return holder.format.get();
    });
}

// Each successful pull copies the whole image again, with no zoom applied.
Gdiplus::Bitmap* CInstRubyEdit::R2L_GetBitmap(uint32_t, int pin, int) {
    const auto drawing = pin >= 0 ? GetOutputSnapshot(pin).drawing : nullptr;
    if (!drawing || !drawing->bitmap) {
        return nullptr;
    }
    return Hand(m_holderMutex, m_holders, pin, [&](RubyDrawingHolder& holder) {
        holder.bitmap = CloneWholeBitmap(*drawing->bitmap);
        return holder.bitmap.get();
    });
}
