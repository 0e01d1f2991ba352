/*
 * Turns an input image into an output image on the GUI thread and keeps a bitmap copy beside it
 * for drawing. A trigger on pin 0 runs Process and then fires output 0; a pull from downstream can
 * run Process too, but not while an output image exists. Process fetches its input through
 * InputImage, which prefers another component's native image to a converted bitmap. Failed library
 * calls pass through Check to one reporting function.
 */
#include "components/x86only/vision/OpenCVBase.h"

#include <atomic>
#include <string>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/Link.h"
#include "engine/Ticker.h"
#include "platform/vision/ImageBitmaps.h"
#include "platform/win/Diagnostics.h"

CvImage* PullNativeImage(CInst& component, uint32_t id, int pin) {
    if (pin < 0 || pin >= component.GetInputCount())
        return nullptr;
    const std::vector<CLink*>& links = component.m_inputs[pin]->GetLinks();
    if (links.empty() || links.front()->m_source == nullptr)
        return nullptr;
    CConnectorOut* source = links.front()->m_source;
    auto* producer = dynamic_cast<IImageProducer*>(source->GetOwner());
    return producer ? producer->R2L_GetCvImage(id, source->GetIndex()) : nullptr;
}

InputImage::InputImage(CInst& component, uint32_t id, int pin) {
    m_image = PullNativeImage(component, id, pin);
    // PullNativeImage also answers null for a bad pin, so the pin is tested again before it
    // indexes m_inputs.
    if (m_image != nullptr || pin < 0 || pin >= component.GetInputCount())
        return;
    Gdiplus::Bitmap* bitmap = component.m_inputs[pin]->GetBitmap(id, 0);
    if (bitmap == nullptr)
        return;
    m_owned = ImageFromBitmap(*bitmap);
    if (!m_owned) {
        OutputDebugStringA(("image input refused: a bitmap of " + std::to_string(bitmap->GetWidth()) + " x " +
                            std::to_string(bitmap->GetHeight()) + " pixels is past the image bounds or unreadable\n")
                               .c_str());
        return;
    }
    m_image = m_owned.get();
}

void ReportOpenCVError(const char* text) {
    static std::atomic<bool> shown{false};
    OutputDebugStringA((std::string("OpenCV Error: ") + text + "\n").c_str());
    // exchange returns the earlier value, so when two threads fail at once just one of them sees
    // false and opens the box.
    if (!shown.exchange(true))
        ShowMessageBox((std::string("OpenCV Error: ") + text).c_str(), "", MB_OK | MB_ICONWARNING);
}

namespace {

constexpr int32_t kDeferredTrigger = 0x4356;

}  // namespace

bool CInstOpenCVBase::DeferredToGuiThread(int pin) {
    if (IsOnGuiThread())
        return false;
    // The event carries the pin but not the trigger id. OnSyncEvent enters L2R_TriggerId again
    // under a new id, and there the thread test lets it through.
    PostSyncEvent(new SyncEventInt(pin, kDeferredTrigger));
    return true;
}

void CInstOpenCVBase::OnSyncEvent(SyncEvent* event) {
    if (event->GetCode() == kDeferredTrigger && event->AsInt() != nullptr)
        L2R_TriggerId(NewTriggerId(), static_cast<int>(*event->AsInt()));
}

Gdiplus::Bitmap* CInstOpenCVProcessor::R2L_GetBitmap(uint32_t id, int pin, int) {
    if (pin != 0)
        return nullptr;
    if (!m_outputImage && ProcessesOnPull() && IsOnGuiThread())
        Process(id);
    return m_outputBitmap.get();
}

CvImage* CInstOpenCVProcessor::R2L_GetCvImage(uint32_t id, int pin) {
    if (pin != 0)
        return nullptr;
    if (!m_outputImage && ProcessesOnPull() && IsOnGuiThread())
        Process(id);
    return m_outputImage.get();
}

void CInstOpenCVProcessor::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != 0 || DeferredToGuiThread(pin))
        return;
    Process(id);
    m_outputs[0]->SendTrigger(id);
}

void CInstOpenCVProcessor::Process(uint32_t id) {
    if (!EnsureOpenCVDlls(true, true))
        return;
    InputImage input(*this, id, 0);
    if (input.Get() != nullptr) {
        // The default output takes the input's size with 4 channels: 480 rows and 640 columns give
        // 480 x 640 x 4. An output that already exists is kept whatever its size, so a
        // ProcessImage that needs matching sizes has to call EnsureOutput itself.
        if (!m_outputImage && GetSynth() != nullptr)
            EnsureOutput(input.Get()->Rows(), input.Get()->Cols(), 4);
        // A detached component makes no output image and so processes nothing.
        if (m_outputImage)
            ProcessImage(id, *input.Get());
    } else {
        m_outputImage.reset();
    }
    UpdateBitmap();
}

void CInstOpenCVProcessor::UpdateBitmap() {
    m_outputBitmap.reset();
    if (m_outputImage)
        m_outputBitmap = BitmapFromImage(*m_outputImage);
}

bool CInstOpenCVProcessor::EnsureOutput(int rows, int cols, int channels) {
    if (m_outputImage && m_outputImage->HasShape(rows, cols, channels))
        return true;
    // The assignment destroys the former image, so a pointer taken from R2L_GetCvImage before this
    // call must not be used after it.
    m_outputImage = CvImage::Create(static_cast<uint64_t>(rows), static_cast<uint64_t>(cols),
                                    static_cast<uint64_t>(channels));
    return m_outputImage != nullptr;
}

bool CInstOpenCVBase::Check(const VisionApi& api, int result) {
    if (result == 0)
        return true;
    ReportOpenCVError(api.lastError());
    return false;
}
