/*
 * Wraps one native GDI+ string format and counts the live wrapper objects in the process. Both
 * constructors raise the count and the destructor lowers it, whether or not a native handle was
 * obtained. Setters without a handle record InvalidParameter, while getters fall back to a
 * default. Keep holds the latest failure for GetLastStatus.
 */
#include "platform/gdiplus/StringFormat.h"

#include <atomic>

namespace Gdiplus {

namespace {

// Atomic because formats may be created and destroyed on different threads.
std::atomic<int> s_liveFormats{0};

}  // namespace

StringFormat::StringFormat(int formatFlags, GdiplusFlat::LANGID language) {
    // Counted before the first early return, since the destructor lowers the count even for an
    // object whose construction failed.
    ++s_liveFormats;
    if (Keep(EnsureGdiplusStarted()) != Ok)
        return;
    if (Keep(GdiplusFlat::GdipCreateStringFormat(formatFlags, language, &m_format)) != Ok)
        m_format = nullptr;
}

StringFormat::~StringFormat() {
    if (m_format != nullptr)
        GdiplusFlat::GdipDeleteStringFormat(m_format);
    --s_liveFormats;
}

int StringFormat::LiveCount() {
    return s_liveFormats.load();
}

// A success leaves an earlier failure in place, so GetLastStatus can report an error from before
// the latest call.
Status StringFormat::Keep(Status status) const {
    if (status != Ok)
        m_lastStatus = status;
    return status;
}

Status StringFormat::SetFormatFlags(int flags) {
    if (m_format == nullptr)
        return Keep(InvalidParameter);
    return Keep(GdiplusFlat::GdipSetStringFormatFlags(m_format, flags));
}

Status StringFormat::SetAlignment(StringAlignment align) {
    if (m_format == nullptr)
        return Keep(InvalidParameter);
    return Keep(GdiplusFlat::GdipSetStringFormatAlign(m_format, align));
}

Status StringFormat::SetLineAlignment(StringAlignment align) {
    if (m_format == nullptr)
        return Keep(InvalidParameter);
    return Keep(GdiplusFlat::GdipSetStringFormatLineAlign(m_format, align));
}

int StringFormat::GetFormatFlags() const {
    int flags = 0;
    if (m_format != nullptr)
        Keep(GdiplusFlat::GdipGetStringFormatFlags(m_format, &flags));
    return flags;
}

// Near is the answer without a handle, and no failure is recorded then.
StringAlignment StringFormat::GetAlignment() const {
    GdiplusFlat::GpStringAlignment align = StringAlignmentNear;
    if (m_format != nullptr)
        Keep(GdiplusFlat::GdipGetStringFormatAlign(m_format, &align));
    return static_cast<StringAlignment>(align);
}

StringAlignment StringFormat::GetLineAlignment() const {
    GdiplusFlat::GpStringAlignment align = StringAlignmentNear;
    if (m_format != nullptr)
        Keep(GdiplusFlat::GdipGetStringFormatLineAlign(m_format, &align));
    return static_cast<StringAlignment>(align);
}

// Used by Clone: makes a counted object without creating a native format, so that the cloned
// handle has an empty slot to go into.
StringFormat::StringFormat(Empty) { ++s_liveFormats; }

std::unique_ptr<StringFormat> StringFormat::Clone() const {
    std::unique_ptr<StringFormat> copy(new StringFormat(Empty{}));
    if (m_format == nullptr) {
        // Keeps the rule that a copy without a handle never reports Ok.
        copy->m_lastStatus = m_lastStatus == Ok ? InvalidParameter : m_lastStatus;
        return copy;
    }
    // The null reset keeps the destructor from deleting a handle that a failed clone may have
    // written.
    if (copy->Keep(GdiplusFlat::GdipCloneStringFormat(m_format, &copy->m_format)) != Ok)
        copy->m_format = nullptr;
    return copy;
}

Status StringFormat::SetTrimming(StringTrimming trimming) {
    if (m_format == nullptr)
        return Keep(InvalidParameter);
    return Keep(GdiplusFlat::GdipSetStringFormatTrimming(m_format, trimming));
}

StringTrimming StringFormat::GetTrimming() const {
    int trimming = StringTrimmingNone;
    if (m_format != nullptr)
        Keep(GdiplusFlat::GdipGetStringFormatTrimming(m_format, &trimming));
    return static_cast<StringTrimming>(trimming);
}

}  // namespace Gdiplus
