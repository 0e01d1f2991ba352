// CInstXimea: still frames from a XIMEA camera through the vendor's m3api
// library (bound at run time), on the GUI thread. Each grab copies the
// camera's frame into a bitmap of our own with a 4-byte-aligned stride: the
// library reuses its buffer at the next grab.
#pragma once

#include <cstdint>
#include <memory>

#include "core/Inst.h"
#include "platform/gdiplus/Gdiplus.h"

// The camera's image record as the library fills it; the component sets the
// size to the record's own and clears the buffer fields before each grab.
struct XimeaImage {
    uint32_t size = sizeof(XimeaImage);
    void* buffer = nullptr;
    uint32_t bufferSize = 0;
    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t rest[32] = {};
};
// The 32-bit library's record has a 4-byte buffer pointer and no padding.
static_assert(sizeof(XimeaImage) == (sizeof(void*) == 8 ? 64 : 56));

// A frame whose width x height x bytes per pixel passes this is refused.
constexpr uint64_t kMaxXimeaFrameBytes = uint64_t{256} << 20;

// A bitmap copied from a filled record; null when the record is refused (no
// buffer, a size of 0 or below, a format below 0, a frame past the limit, or
// a buffer size the library gave that is too small for the frame).
std::unique_ptr<Gdiplus::Bitmap> BitmapFromXimeaImage(const XimeaImage& image);

class CInstXimea : public CInst {
public:
    static constexpr short kPrimitiveId = 1024;

    CInstXimea(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstXimea() override;

    CString GetTitle() override;
    CString GetHelpText() override;
    int GetDeviceCategory() override { return 32; }
    bool TriggerOnLink(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t id, int pin, int extra) override;

    virtual void GrabFrame();
    bool IsCameraOpen() const { return m_camera != nullptr; }

private:
    void DropBitmap();
    void CloseCamera();
    void SetInt(const char* name, int32_t value);
    void SetFloat(const char* name, float value);

    void* m_camera = nullptr;
    std::unique_ptr<Gdiplus::Bitmap> m_bitmap;
};
