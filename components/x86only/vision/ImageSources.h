// The components that bring frames in or hold them back: the camera (or a
// video file standing in for it) and the frame delay.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "components/x86only/vision/ImageTracking.h"

// The video file the settings name for a camera index (the key
// Devices\Cameras\<index>, default value), or empty for the camera itself.
std::string CameraFileSetting(int index);

class CInstWebCam final : public CInstOpenCVProcessor {
public:
    using CInstOpenCVProcessor::CInstOpenCVProcessor;
    ~CInstWebCam() override;

    CString GetTitle() override;
    CString GetHelpText() override;
    bool TriggerOnLink(int) override { return false; }
    bool ProcessesOnPull() override { return false; }
    void L2R_TriggerId(uint32_t id, int pin) override;
    // The grab step.
    void Process(uint32_t id) override;
    void ProcessImage(uint32_t, const CvImage&) override {}

    bool IsOpen() const { return m_capture.handle != nullptr; }

private:
    bool Open(int index);

    BridgeHandle<TkvCapture> m_capture;
    bool m_noFrameLogged = false;
    bool m_oversizeLogged = false;
};

class CInstVideoDelay final : public CInstOpenCVProcessor {
public:
    // Bounds of the queue whatever n asks: frames, and bytes of pixels.
    static constexpr size_t kMaxFrames = 1000;
    static constexpr uint64_t kMaxBytes = uint64_t{256} * 1024 * 1024;

    using CInstOpenCVProcessor::CInstOpenCVProcessor;

    CString GetTitle() override;
    CString GetHelpText() override;
    bool ProcessesOnPull() override { return false; }
    void ProcessImage(uint32_t id, const CvImage& input) override;

    size_t QueuedFrames() const { return m_queue.size(); }

private:
    std::deque<std::unique_ptr<CvImage>> m_queue;
    uint64_t m_queuedBytes = 0;
    bool m_capLogged = false;
};
