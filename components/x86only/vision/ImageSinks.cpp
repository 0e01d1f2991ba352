/*
 * Shows images in named windows and records them to AVI files. Windows are shared through one map
 * keyed by name: each show component counts as one user of its current window, and the window goes
 * when the last user leaves. Showing a frame copies it into the component, so that its output can
 * hand the image on later. Recording is a small state machine around m_writer: a start trigger
 * opens the file with the size of the current input image, frame triggers append to it, and a stop
 * trigger closes it.
 */
#include "components/x86only/vision/ImageSinks.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/vision/ImageBitmaps.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/StringTable.h"
#include "platform/win/Window.h"

namespace {

// The image windows by name, with the number of components using each.
struct SharedWindow {
    std::unique_ptr<PlatformWindow> window;
    // Raised by UseWindow, and lowered when a component changes window or is destroyed; at 0 the
    // entry is erased and its window destroyed.
    int users = 0;
};

std::map<std::string, SharedWindow>& Windows() {
    // The backend is made first, so that it outlives windows left at exit.
    static WindowBackend& backend = DefaultWindowBackend();
    static std::map<std::string, SharedWindow> windows;
    (void)backend;
    return windows;
}

// Creates the window on first use or fits it to a new image size, then draws into its surface and
// presents it. The size is settled before Surface() is asked for, so the drawing goes to a surface
// of the current window.
void ShowInWindow(PlatformWindow& window, const std::string& name, const CvImage& image) {
    // The window takes the image's size, as an automatically sized window does.
    if (!window.IsCreated()) {
        TopLevelOptions options;
        options.utility = true;
        if (!window.CreateTopLevel(name.c_str(), WindowBounds{0, 0, image.Cols(), image.Rows()}, options))
            return;
    } else if (window.Bounds().width != image.Cols() || window.Bounds().height != image.Rows()) {
        window.SetSize(image.Cols(), image.Rows());
    }
    std::unique_ptr<Gdiplus::Bitmap> bitmap = BitmapFromImage(image);
    // Without a bitmap or a surface nothing is drawn, but the window is still shown and presented.
    if (bitmap && window.Surface() != nullptr) {
        Gdiplus::Graphics graphics(*window.Surface());
        graphics.DrawImage(*bitmap, 0, 0);
    }
    window.Show(true);
    window.Present(WindowBounds{0, 0, image.Cols(), image.Rows()});
}

}  // namespace

int32_t VideoFourCC(const std::string& codec, bool& asksForCodec) {
    constexpr int32_t kIyuv = 'I' | 'Y' << 8 | 'U' << 16 | 'V' << 24;
    asksForCodec = false;
    if (codec.empty())
        return kIyuv;
    // The leading integer: an optional sign followed by digits.
    size_t at = codec[0] == '-' || codec[0] == '+' ? 1 : 0;
    int64_t value = 0;
    // Stopping once the value passes 1 is enough to tell 1 from larger numbers, and keeps it at 19
    // or less, so a long run of digits cannot overflow.
    for (; at < codec.size() && std::isdigit(static_cast<unsigned char>(codec[at])) && value <= 1; ++at)
        value = value * 10 + (codec[at] - '0');
    // "-1", "-01" and "-1 x" count as -1. "-12" does not: its value reaches 12, and being under
    // four characters it gives IYUV without setting asksForCodec.
    if (codec[0] == '-' && value == 1 && (at == codec.size() || !std::isdigit(static_cast<unsigned char>(codec[at])))) {
        asksForCodec = true;
        return kIyuv;
    }
    if (codec.size() < 4)
        return kIyuv;
    // "XVID" gives 0x44495658: 'X' (0x58) is the lowest byte and 'D' (0x44) the highest. The casts
    // through uint8_t keep a negative char from spreading its sign bits over the other bytes, and
    // the shifts are done unsigned.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(codec[0])) |
                                static_cast<uint32_t>(static_cast<uint8_t>(codec[1])) << 8 |
                                static_cast<uint32_t>(static_cast<uint8_t>(codec[2])) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(codec[3])) << 24);
}

std::optional<std::string> VideoFileName(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    const size_t dot = path.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot);
    // The comparison is case-sensitive: "clip" and "clip.avi" both give "clip.avi", while
    // "clip.AVI" and "clip.mp4" give none.
    if (!extension.empty() && extension != ".avi")
        return std::nullopt;
    return path.substr(0, dot == std::string::npos ? path.size() : dot) + ".avi";
}

// Uses find rather than the index operator, so asking for an unknown name adds no entry. The map
// keeps ownership of the window, and the pointer is good only while the window has users.
PlatformWindow* FindImageWindow(const std::string& name) {
    auto found = Windows().find(name);
    return found == Windows().end() ? nullptr : found->second.window.get();
}

CInstImShow::~CInstImShow() {
    // A component that has shown nothing holds no name and has no count to give back.
    if (m_windowName) {
        auto found = Windows().find(*m_windowName);
        if (found != Windows().end() && --found->second.users == 0)
            Windows().erase(found);
    }
}

CString CInstImShow::GetTitle() {
    return LoadResourceString(22579);
}

CString CInstImShow::GetHelpText() {
    return LoadResourceString(22580);
}

// A component uses one window at a time; the last user of a window closes it.
void CInstImShow::UseWindow(const std::string& name) {
    // An unset name equals no string, so the first call goes on to register the component; later
    // calls with the same name must not count it twice.
    if (m_windowName == name)
        return;
    if (m_windowName) {
        auto found = Windows().find(*m_windowName);
        if (found != Windows().end() && --found->second.users == 0)
            Windows().erase(found);
    }
    // The index operator adds an entry with no window and no users when the name is new; otherwise
    // the component joins the existing window.
    SharedWindow& shared = Windows()[name];
    if (!shared.window)
        shared.window = std::make_unique<PlatformWindow>();
    ++shared.users;
    m_windowName = name;
}

void CInstImShow::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != 0 || DeferredToGuiThread(pin))
        return;
    // Only a native image shows: a bitmap from another component does not.
    CvImage* image = PullNativeImage(*this, id, 0);
    const std::string name = m_inputs[1]->GetString(id).GetString();
    if (image == nullptr || GetSynth() == nullptr || !EnsureOpenCVDlls(true, true))
        return;
    // A copy, not a view: the producer may replace its image before a pull
    // of this output reads it.
    if (!m_kept || !m_kept->HasShape(image->Rows(), image->Cols(), image->Channels()))
        m_kept = CvImage::Create(image->Rows(), image->Cols(), image->Channels());
    if (!m_kept)
        return;
    // Copied row by row, since the two images may have different strides.
    for (int y = 0; y < image->Rows(); ++y)
        std::copy_n(image->Row(y), static_cast<size_t>(image->Cols()) * image->Channels(), m_kept->Row(y));
    // This must come before the lookup below, which relies on the entry for the name holding a
    // window.
    UseWindow(name);
    m_shown = true;
    ShowInWindow(*Windows()[name].window, name, *m_kept);
    m_outputs[0]->SendTrigger(id);
}

CvImage* CInstImShow::R2L_GetCvImage(uint32_t, int pin) {
    // Before the first image is shown this gives null; afterwards it gives the component's own
    // copy, which the next trigger may overwrite or replace.
    return pin == 0 && m_shown ? m_kept.get() : nullptr;
}

CString CInstVideoSave::GetTitle() {
    return LoadResourceString(25883);
}

CString CInstVideoSave::GetHelpText() {
    return LoadResourceString(25884);
}

// Pin 0 brings a frame, pin 4 starts a recording and pin 5 stops it. Pins 1 to 3 are only read by
// Start, so triggers on them are ignored.
void CInstVideoSave::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == 1 || pin == 2 || pin == 3 || pin < 0 || pin > 5)
        return;
    if (!EnsureOpenCVDlls(true, true) || GetSynth() == nullptr || DeferredToGuiThread(pin))
        return;
    if (pin == 0) {
        if (m_writer.handle != nullptr) {
            InputImage input(*this, NewTriggerId(), 0);
            if (input.Get() != nullptr)
                Write(*input.Get());
        }
        // Frames return here, so output 0 fires on start and stop but not for each frame written.
        return;
    }
    if (pin == 4)
        Start();
    else
        m_writer.Reset();
    // Sent even when Start opened no file; a receiver learns the result by reading the boolean
    // output.
    m_outputs[0]->SendTrigger(id);
}

void CInstVideoSave::Start() {
    // The running recording is closed before anything can fail, so a failed start leaves no
    // recording open.
    m_writer.Reset();
    const uint32_t id = NewTriggerId();
    InputImage input(*this, id, 0);
    if (input.Get() == nullptr)
        return;
    const std::string path = m_inputs[1]->GetString(id).GetString();
    const std::string codec = m_inputs[2]->GetString(id).GetString();
    int32_t framesPerSecond = m_inputs[3]->GetInt(id);
    bool asksForCodec = false;
    const int32_t fourcc = VideoFourCC(codec, asksForCodec);
    if (asksForCodec)
        OutputDebugStringA("Video file: there is no codec dialog; the video is written as IYUV\n");
    if (framesPerSecond <= 0)
        framesPerSecond = 30;
    const std::optional<std::string> file = VideoFileName(path);
    const VisionApi* api = GetVisionApi();
    if (!file || api == nullptr)
        return;
    // The frame size is fixed here for the whole file, taken from the image at the input now, so a
    // recording cannot start without one.
    TkvWriter* writer = api->writerOpen(file->c_str(), fourcc, framesPerSecond, input.Get()->Cols(), input.Get()->Rows());
    if (writer == nullptr) {
        OutputDebugStringA((std::string("Video file: ") + api->lastError() + "\n").c_str());
        return;
    }
    m_writer.Reset(writer, api->writerClose);
    // The dropped-frame message may appear once in each recording.
    m_sizeLogged = false;
    // The image that gave the size also becomes the first frame.
    Write(*input.Get());
}

// A frame of another size than the first is dropped with a log line.
void CInstVideoSave::Write(const CvImage& image) {
    const VisionApi* api = GetVisionApi();
    const TkvImage in = image.View();
    // writerWrite stands before the log flag in the condition, so later frames are still offered
    // to the writer after a failure has been logged. Both callers make sure that the handle is
    // set.
    if (api != nullptr && api->writerWrite(m_writer.handle, &in) != 0 && !m_sizeLogged) {
        OutputDebugStringA((std::string("Video file: frame dropped: ") + api->lastError() + "\n").c_str());
        m_sizeLogged = true;
    }
}

bool CInstVideoSave::R2L_GetBoolean(uint32_t, int) {
    return m_writer.handle != nullptr;
}
