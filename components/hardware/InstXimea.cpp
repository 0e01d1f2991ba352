/*
 * Runs one camera from input triggers: a trigger opens or closes it, changes a setting or grabs a
 * frame, and the held bitmap is pulled from output 0. Opening first drops the old bitmap and
 * camera, then sends the settings whose inputs are linked. A grab goes from the library's image
 * record through BitmapFromXimeaImage into the held bitmap, which is replaced only when the
 * conversion succeeds. The camera handle is the shared state: while it is null, settings and grabs
 * do nothing.
 */
#include "components/hardware/InstXimea.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/dynlib/DeviceLibraries.h"
#include "platform/win/StringTable.h"

namespace {

// In the order of the Ximea entry point table (platform/dynlib/DeviceLibraries.cpp).
struct M3Api {
    int (*OpenDevice)(uint32_t index, void** handle);
    int (*CloseDevice)(void* handle);
    int (*SetParam)(void* handle, const char* name, void* value, uint32_t size, int type);
    int (*GetImage)(void* handle, uint32_t timeout, XimeaImage* image);
};

const M3Api* GetM3Api() {
    OptionalLibrary& library = GetDeviceLibrary(DeviceLibrary::Ximea);
    if (!library.Bind())
        return nullptr;
    // The table is filled once, after the first successful Bind. Until then callers get null, and
    // a later call tries to bind again.
    static const M3Api calls = [&library] {
        M3Api table{};
        table.OpenDevice = library.EntryPoint<decltype(table.OpenDevice)>(0);
        table.CloseDevice = library.EntryPoint<decltype(table.CloseDevice)>(1);
        table.SetParam = library.EntryPoint<decltype(table.SetParam)>(2);
        table.GetImage = library.EntryPoint<decltype(table.GetImage)>(3);
        return table;
    }();
    return &calls;
}

// Type tags for the last SetParam argument; they must agree with the type the value pointer refers
// to.
constexpr int kParamInt = 0;
constexpr int kParamFloat = 1;

void RegisterXimeaTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        SetResourceString(26325, "XIMEA Camera");
        SetResourceString(26324,
                          "Opens a XIMEA camera by index, applies the linked image settings and grabs one frame "
                          "into a bitmap on each trigger.");
    });
}

}  // namespace

std::unique_ptr<Gdiplus::Bitmap> BitmapFromXimeaImage(const XimeaImage& image) {
    if (image.buffer == nullptr || image.width <= 0 || image.height <= 0 || image.format < 0)
        return nullptr;
    // The format number plus one is the size of a source pixel in bytes, and source rows are taken
    // as packed. A 640 by 480 frame in format 2 has 3 bytes a pixel, a stride of 1920 and 921600
    // bytes in all.
    const uint64_t sourceBytesPerPixel = static_cast<uint64_t>(image.format) + 1;
    const uint64_t sourceStride = static_cast<uint64_t>(image.width) * sourceBytesPerPixel;
    const uint64_t frameBytes = sourceStride * static_cast<uint64_t>(image.height);
    // A bufferSize of 0 counts as not given, so the frame is then checked against the limit alone.
    if (frameBytes > kMaxXimeaFrameBytes || (image.bufferSize != 0 && image.bufferSize < frameBytes))
        return nullptr;
    Gdiplus::PixelFormat format = GdiplusFlat::PixelFormat32bppRGB;
    uint64_t bytesPerPixel = 4;
    switch (image.format) {
        case 0:
            format = GdiplusFlat::PixelFormat8bppIndexed;
            bytesPerPixel = 1;
            break;
        case 1:
            // The GDI+ here makes no 5-5-5 bitmaps: those frames are widened to 32 bits.
            bytesPerPixel = 4;
            break;
        case 2:
            format = GdiplusFlat::PixelFormat24bppRGB;
            bytesPerPixel = 3;
            break;
        default:
            break;
    }
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(image.width, image.height, format);
    if (bitmap->GetLastStatus() != GdiplusFlat::Ok || bitmap->GetWidth() != static_cast<unsigned>(image.width))
        return nullptr;
    Gdiplus::BitmapData data;
    const Gdiplus::Rect area{0, 0, image.width, image.height};
    if (bitmap->LockBits(&area, GdiplusFlat::ImageLockModeWrite, format, &data) != GdiplusFlat::Ok)
        return nullptr;
    const auto* source = static_cast<const uint8_t*>(image.buffer);
    auto* target = static_cast<uint8_t*>(data.Scan0);
    for (int32_t y = 0; y < image.height; ++y) {
        // Rows are copied one by one because the bitmap has its own stride: five 8-bit pixels take
        // 5 bytes in the source but 8 in a 4-byte-aligned row.
        const uint8_t* row = source + static_cast<uint64_t>(y) * sourceStride;
        uint8_t* out = target + static_cast<int64_t>(y) * data.Stride;
        if (sourceBytesPerPixel == bytesPerPixel) {
            std::memcpy(out, row, static_cast<size_t>(sourceStride));
        } else if (image.format == 1) {
            for (int32_t x = 0; x < image.width; ++x) {
                // The pixel is read low byte first, with blue in the lowest five bits, then green,
                // then red. Repeating the top bits at the bottom keeps full scale: 31 becomes 248
                // | 7 = 255 and 16 becomes 128 | 4 = 132, where a plain shift would stop at 248.
                const unsigned v = row[2 * x] | row[2 * x + 1] << 8;
                auto widen = [](unsigned five) { return static_cast<uint8_t>(five << 3 | five >> 2); };
                out[4 * x] = widen(v & 31);
                out[4 * x + 1] = widen(v >> 5 & 31);
                out[4 * x + 2] = widen(v >> 10 & 31);
                out[4 * x + 3] = 0xFF;
            }
        } else {
            // Wider pixels than 32 bits: their first four bytes.
            for (int32_t x = 0; x < image.width; ++x)
                std::memcpy(out + 4 * x, row + static_cast<uint64_t>(x) * sourceBytesPerPixel, 4);
        }
    }
    bitmap->UnlockBits(&data);
    // Pixels of an indexed bitmap are palette positions, so entry i has to be the grey of level i;
    // 128 maps to 0xFF808080.
    if (image.format == 0) {
        GdiplusFlat::ColorPalette palette;
        palette.Flags = GdiplusFlat::PaletteFlagsGrayScale;
        palette.Count = 256;
        for (uint32_t i = 0; i < 256; ++i)
            palette.Entries[i] = 0xFF000000u | i << 16 | i << 8 | i;
        bitmap->SetPalette(&palette);  // a failure stays in the bitmap's status
    }
    return bitmap;
}

CInstXimea::CInstXimea(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, engine, parent, x, y) {
    RegisterXimeaTexts();
}

CInstXimea::~CInstXimea() {
    DropBitmap();
    CloseCamera();
}

CString CInstXimea::GetTitle() { return LoadResourceString(26325); }

CString CInstXimea::GetHelpText() { return LoadResourceString(26324); }

bool CInstXimea::TriggerOnLink(int pin) { return pin >= 4 && pin <= 10; }

Gdiplus::Bitmap* CInstXimea::R2L_GetBitmap(uint32_t, int pin, int) { return pin == 0 ? m_bitmap.get() : nullptr; }

void CInstXimea::DropBitmap() {
    // The member is emptied before the trigger goes out, so a reader that pulls the bitmap in
    // response gets null. The old bitmap itself lives until this method returns.
    std::unique_ptr<Gdiplus::Bitmap> dropped = std::move(m_bitmap);
    if (dropped != nullptr && !m_outputs.empty())
        m_outputs[0]->SendTrigger(NewTriggerId());
}

void CInstXimea::CloseCamera() {
    if (m_camera != nullptr) {
        if (const M3Api* api = GetM3Api())
            api->CloseDevice(m_camera);
    }
    // Cleared even when the library is not bound, so a second call does nothing.
    m_camera = nullptr;
}

// Needs an open camera: L2R_TriggerId gets here only after its null check on the handle.
void CInstXimea::SetInt(const char* name, int32_t value) {
    if (const M3Api* api = GetM3Api())
        api->SetParam(m_camera, name, &value, sizeof value, kParamInt);
}

void CInstXimea::SetFloat(const char* name, float value) {
    if (const M3Api* api = GetM3Api())
        api->SetParam(m_camera, name, &value, sizeof value, kParamFloat);
}

// Pin 1 opens, 2 closes, 3 grabs, and 4 to 10 each send one setting. An open falls through to the
// settings below, so a new camera starts with the linked values.
void CInstXimea::L2R_TriggerId(uint32_t id, int pin) {
    const bool open = pin == 1;
    if (open) {
        if (!EnsureXimeaDll(true, true))
            return;
        DropBitmap();
        CloseCamera();
        void* handle = nullptr;
        GetM3Api()->OpenDevice(static_cast<uint32_t>(m_inputs[0]->GetInt(id)), &handle);
        m_camera = handle;
    } else if (pin == 2) {
        DropBitmap();
        CloseCamera();
    }
    // Ends a close, a failed open, and a grab or setting that arrives while no camera is open.
    if (m_camera == nullptr)
        return;
    if (pin == 3) {
        GrabFrame();
        // Sent after a failed grab too; readers then find the previous bitmap, or null if there
        // was none.
        m_outputs[0]->SendTrigger(id);
        return;
    }
    auto linked = [this](int input) { return m_inputs[input]->GetLinkCount() > 0; };
    if ((pin == 4 || open) && linked(4))
        SetInt("width", m_inputs[4]->GetInt(id));
    if ((pin == 5 || open) && linked(5))
        SetInt("height", m_inputs[5]->GetInt(id));
    // A new image format is applied by reopening: the nested call closes the camera, opens it
    // again and sends the linked settings, the format among them.
    if (pin == 6 && !open) {
        L2R_TriggerId(id, 1);
        return;
    }
    if (open && linked(6))
        SetInt("imgdataformat", std::clamp(m_inputs[6]->GetInt(id), 0, 3));
    if ((pin == 7 || open) && linked(7))
        SetFloat("framerate", static_cast<float>(m_inputs[7]->GetInt(id)));
    if ((pin == 8 || open) && linked(8))
        SetInt("exposure", m_inputs[8]->GetInt(id));
    if ((pin == 9 || open) && linked(9))
        SetFloat("gain", m_inputs[9]->GetFloat(id));
    if ((pin == 10 || open) && linked(10)) {
        const int32_t value = m_inputs[10]->GetInt(id);
        // Rounds down to a factor of 1, 2 or 4: 0 gives 1, 3 gives 2 and 9 gives 4.
        SetInt("downsampling", value <= 1 ? 1 : value <= 3 ? 2
                                                           : 4);
    }
}

void CInstXimea::GrabFrame() {
    if (!EnsureXimeaDll(true, true) || m_camera == nullptr)
        return;
    // The new record has a null buffer. If the library leaves it so, the conversion returns null
    // and the last good bitmap stays.
    XimeaImage image;
    GetM3Api()->GetImage(m_camera, 1000, &image);
    std::unique_ptr<Gdiplus::Bitmap> bitmap = BitmapFromXimeaImage(image);
    if (bitmap == nullptr)
        return;
    m_bitmap = std::move(bitmap);
}
