// Shared pieces of the image component tests: images read from the PNM files
// of tests/data/vision/make.py, and a component that offers one as its
// native image.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "components/x86only/vision/OpenCVBase.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "catalogue/ConnectorTypes.h"
#include "platform/vision/CvImage.h"
#include "tests/support/TemporaryFolder.h"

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

// The images of make.py (data/) and the references of tests/oracles/vision.py
// (refs/). ctest's setup test vision_references writes them once, on the host,
// and names the folder in TESSARK_VISION_REFERENCES: the 32-bit tests then
// run no Python under emulation. A program run by hand makes its own.
class OracleFiles {
public:
    // The images, unless stored. False when the script failed.
    bool PrepareImages() {
        if (const char* stored = std::getenv("TESSARK_VISION_REFERENCES"); stored != nullptr && *stored != 0) {
            m_root = stored;
            m_stored = true;
            return std::filesystem::exists(Refs() / "cases.txt");
        }
        if (!m_own)
            m_own = std::make_unique<TemporaryFolder>();
        m_root = m_own->Path();
        if (std::filesystem::exists(Data()))
            return true;
        const std::string command = "/usr/bin/python3 " +
                                    (SourceFolder() / "tests/data/vision/make.py").string() + " " + Data().string();
        return std::system(command.c_str()) == 0;
    }

    // The images and the references of the kinds named (all when empty).
    bool Prepare(const std::vector<std::string>& kinds) {
        if (!PrepareImages())
            return false;
        if (m_stored)
            return true;
        std::string command = "/usr/bin/python3 " + (SourceFolder() / "tests/oracles/vision.py").string() + " " +
                              Data().string() + " " + Refs().string();
        for (const std::string& kind : kinds)
            command += " " + kind;
        return std::system(command.c_str()) == 0;
    }

    std::filesystem::path Data() const { return m_root / "data"; }
    std::filesystem::path Refs() const { return m_root / "refs"; }

private:
    std::unique_ptr<TemporaryFolder> m_own;
    std::filesystem::path m_root;
    bool m_stored = false;
};
