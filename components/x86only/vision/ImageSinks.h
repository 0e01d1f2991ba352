// The components that take images out: a window of their own, and AVI files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "components/x86only/vision/ImageTracking.h"

class PlatformWindow;

// The FourCC of a codec text: IYUV by default and for texts under four
// characters; a leading integer -1 (which once asked for a codec in a
// dialog) also gives IYUV, and sets asksForCodec; else the first four
// characters, the first in the lowest byte.
int32_t VideoFourCC(const std::string& codec, bool& asksForCodec);

// The file a path records to: the path without its extension (from its last
// '.' on) plus ".avi", when that extension is empty or exactly ".avi"; none
// for an empty path or any other extension.
std::optional<std::string> VideoFileName(const std::string& path);

// The window of a name that image windows share, or null; for tests.
PlatformWindow* FindImageWindow(const std::string& name);

class CInstImShow final : public CInstOpenCVBase {
public:
    using CInstOpenCVBase::CInstOpenCVBase;
    ~CInstImShow() override;

    CString GetTitle() override;
    CString GetHelpText() override;
    bool TriggerOnLink(int) override { return false; }
    void L2R_TriggerId(uint32_t id, int pin) override;
    CvImage* R2L_GetCvImage(uint32_t id, int pin) override;

private:
    void UseWindow(const std::string& name);

    std::unique_ptr<CvImage> m_kept;
    bool m_shown = false;
    std::optional<std::string> m_windowName;
};

class CInstVideoSave final : public CInstOpenCVBase {
public:
    using CInstOpenCVBase::CInstOpenCVBase;

    CString GetTitle() override;
    CString GetHelpText() override;
    bool TriggerOnLink(int) override { return false; }
    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;

private:
    void Start();
    void Write(const CvImage& image);

    BridgeHandle<TkvWriter> m_writer;
    bool m_sizeLogged = false;
};
