// What the image components share: the native image pull, the input-image
// fetch, and the processors that turn one input image into one output image
// and offer it as a bitmap too.
#pragma once

#include <cstdint>
#include <memory>

#include "components/x86only/vision/VisionLibrary.h"
#include "core/Inst.h"
#include "engine/SyncEvent.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/vision/CvImage.h"

// A component whose image output answers its native image. The image stays
// the producer's, valid until its next processing or its destruction.
class IImageProducer {
public:
    virtual CvImage* R2L_GetCvImage(uint32_t id, int pin) = 0;

protected:
    ~IImageProducer() = default;
};

// The native image through an input: the first link's source, when that is
// an image producer. Module ports and other relays are not, so an image that
// crosses them arrives as a bitmap.
CvImage* PullNativeImage(CInst& component, uint32_t id, int pin);

// The image of an input for one step: the native image (never modified),
// else the input's bitmap converted to 3 channels (owned here), else none.
class InputImage {
public:
    InputImage(CInst& component, uint32_t id, int pin);
    CvImage* Get() const { return m_image; }
    bool IsOwned() const { return m_owned != nullptr; }

private:
    CvImage* m_image = nullptr;
    std::unique_ptr<CvImage> m_owned;
};

// Shows the first failure the library reported, once per process.
void ReportOpenCVError(const char* text);

// Image work runs on the GUI thread only: a trigger that arrives on another
// thread (a timed event inside an audio block) comes back there as a sync
// event, so the library never runs on the audio thread and no lock guards
// the pixels that drawing reads.
class CInstOpenCVBase : public CSyncInst, public IImageProducer {
public:
    using CSyncInst::CSyncInst;

    int GetDeviceCategory() override { return 1; }
    CvImage* R2L_GetCvImage(uint32_t, int) override { return nullptr; }
    void OnSyncEvent(SyncEvent* event) override;

protected:
    // True when the trigger was posted for the GUI thread instead.
    bool DeferredToGuiThread(int pin);
    // Hands a failed library call to ReportOpenCVError; true when it succeeded.
    static bool Check(const VisionApi& api, int result);
};

class CInstOpenCVProcessor : public CInstOpenCVBase {
public:
    using CInstOpenCVBase::CInstOpenCVBase;

    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t id, int pin, int extra) override;
    CvImage* R2L_GetCvImage(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    // One step: presence check, input fetch, ProcessImage, UpdateBitmap.
    virtual void Process(uint32_t id);
    // Whether a pull may run Process while there is no output image.
    virtual bool ProcessesOnPull() { return true; }
    // The component's own work; it may replace the output image.
    virtual void ProcessImage(uint32_t id, const CvImage& input) = 0;

    // A 32-bit copy of the output image for bitmap consumers (one or two
    // channels become grey, any row length converts), or none.
    void UpdateBitmap();

    CvImage* GetOutputImage() const { return m_outputImage.get(); }
    Gdiplus::Bitmap* GetOutputBitmap() const { return m_outputBitmap.get(); }

protected:
    // Keeps the output image when it has that shape, else makes a new one;
    // false (and no output image) when the shape is refused.
    bool EnsureOutput(int rows, int cols, int channels);
    std::unique_ptr<CvImage> m_outputImage;
    std::unique_ptr<Gdiplus::Bitmap> m_outputBitmap;
};
