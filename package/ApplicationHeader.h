// The application header at the start of an exported application's schematic
// stream, as the application template reads it (layout in docs/formats.md;
// the exporter writes it with CInstCustom::WriteApplicationHeader).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/dynlib/MemoryDllLoader.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/String.h"

class CFile;
class CInst;
class CSynth;

// Bits of the options field.
enum ApplicationOption : int32_t {
    kAppDeviceMenu = 1,
    kAppRightClickMenu = 2,
    kAppStartAudio = 4,
    kAppEscapeQuits = 8,
    kAppFullScreen = 16,
    kAppLoadingWindow = 32,
};

// Window sides beyond this (or below 0) are refused as damaged; 0 is a module
// without a front panel.
constexpr float MaxApplicationWindowSide = 16384.0f;

struct ApplicationHeader {
    float width = 0;
    float height = 0;
    int32_t options = 0;
    float zoom = 1.0f;
    float reserved = 8.0f;
    CString name;
    int32_t moduleCount = 0;
    uint8_t noWaveTableFiles = 0;
    int32_t maxCodeSize = 0;
    int32_t rubyTimeout = 0;
    int16_t exportDay = 1;
    int16_t exportMonth = 1;
    int16_t exportYear = 2000;
    int32_t triggerLimit = 1000;
    // Stored form: innermost entry first.
    std::vector<int32_t> presetManagerPath;
    uint8_t red = 255;
    uint8_t green = 255;
    uint8_t blue = 255;

    bool Has(ApplicationOption option) const { return (options & option) != 0; }
    uint32_t BackgroundRgb() const { return (uint32_t{red} << 16) | (uint32_t{green} << 8) | blue; }
    // The window's client size in pixels (at least 1 x 1).
    int WindowWidth() const;
    int WindowHeight() const;
};

struct ApplicationHeaderLoad {
    ApplicationHeader header;
    std::unique_ptr<CSynth> engine;
    // The preset manager the path names, or null.
    CInst* presetManager = nullptr;

    ApplicationHeaderLoad();
    ApplicationHeaderLoad(ApplicationHeaderLoad&&) noexcept;
    ApplicationHeaderLoad& operator=(ApplicationHeaderLoad&&) noexcept;
    ~ApplicationHeaderLoad();
};

// Called once the header's fields (1 to 12) are read, before the images and
// the tree: the application shows its loading window then.
using ApplicationFieldsRead = std::function<void(const ApplicationHeader& header)>;

// Reads the whole header from a loading archive: applies the process-wide
// values, creates the engine, reads the images, the root module (format
// version 156), the preset-manager path and the background colour. A short or
// damaged stream (a window size that is not a number in 0..16384) throws and
// leaves no engine behind. The libraries are those the archive carried.
ApplicationHeaderLoad ReadApplicationHeader(CArchive& archive, const CString& applicationPath,
                                            const LoadedLibraryMap* libraries = nullptr,
                                            const ApplicationFieldsRead& fieldsRead = nullptr);

// The same from a whole schematic entry, plain or zipped, from its start.
ApplicationHeaderLoad ReadApplicationStream(CFile& stream, const CString& applicationPath,
                                            const LoadedLibraryMap* libraries = nullptr,
                                            const ApplicationFieldsRead& fieldsRead = nullptr);
