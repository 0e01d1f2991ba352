// Shared pieces of the image component tests: images read from the PNM files
// of tests/data/vision/make.py, and a component that offers one as its
// native image.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "components/x86only/vision/OpenCVBase.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "catalogue/ConnectorTypes.h"
#include "platform/vision/CvImage.h"

// A binary PGM (1 channel) or PPM (3 channels, turned to blue, green, red); null when unreadable.
inline std::unique_ptr<CvImage> ReadPnm(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int cols = 0;
    int rows = 0;
    int maxValue = 0;
    in >> magic >> cols >> rows >> maxValue;
    in.get();
    const int channels = magic == "P5" ? 1 : magic == "P6" ? 3
                                                           : 0;
    if (!in || channels == 0 || maxValue != 255)
        return nullptr;
    std::unique_ptr<CvImage> image = CvImage::Create(rows, cols, channels);
    if (!image)
        return nullptr;
    for (int y = 0; y < rows; ++y) {
        in.read(reinterpret_cast<char*>(image->Row(y)), static_cast<std::streamsize>(cols) * channels);
        if (channels == 3)
            for (int x = 0; x < cols; ++x)
                std::swap(image->Row(y)[x * 3], image->Row(y)[x * 3 + 2]);
    }
    return in ? std::move(image) : nullptr;
}

// One Bitmap output whose native image the test sets.
class NativeImageSource : public CInst, public IImageProducer {
public:
    explicit NativeImageSource(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 0, 0));
        m_outputs.back()->SetType(ConnectorType::Bitmap);
    }
    CvImage* R2L_GetCvImage(uint32_t, int) override { return image.get(); }

    std::unique_ptr<CvImage> image;
};

// One Bitmap output answering a bitmap, as producers other than the image components do.
class BitmapImageSource : public CInst {
public:
    explicit BitmapImageSource(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 0, 0));
        m_outputs.back()->SetType(ConnectorType::Bitmap);
    }
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t, int, int) override { return bitmap.get(); }

    std::unique_ptr<Gdiplus::Bitmap> bitmap;
};

// The build folder, where libtessark-vision.so lies beside the plug-in.
inline std::filesystem::path BinaryFolder() {
    const char* folder = std::getenv("TESSARK_BINARY_DIR");
    return folder ? folder : ".";
}

inline std::filesystem::path SourceFolder() {
    const char* folder = std::getenv("TESSARK_SOURCE_DIR");
    return folder ? folder : ".";
}
