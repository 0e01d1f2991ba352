// CInstHttpGet: downloads a URL in the background and shows it as a bitmap.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Inst.h"
#include "engine/Ticker.h"
#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/http/DownloadFile.h"
#include "platform/http/HttpDownload.h"

class CInstHttpGet;

// Moves a download's received bytes into the component's file twice a
// second; deleted by its component once the download is gone.
class CDownloadMonitor : public IWindowsTimer {
public:
    static constexpr int32_t kPeriodMs = 500;

    CDownloadMonitor(CInstHttpGet& owner, uint32_t taskId);
    void OnTimer(WindowsTimer& timer) override;
    uint32_t GetTaskId() const { return m_taskId; }

private:
    CInstHttpGet& m_owner;
    const uint32_t m_taskId;
    WindowsTimer m_timer;
};

class CInstHttpGet : public CInst, public HttpDownloadManager {
public:
    static constexpr short kPrimitiveId = 653;
    static constexpr uint64_t kBodyLimit = uint64_t{256} << 20;

    CInstHttpGet(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstHttpGet() override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t id, int pin, int extra) override;
    bool TriggerOnLink(int pin) override;

    bool IsBusy() const { return m_busy; }
    const DownloadFile& GetFile() const { return m_file; }
    // For tests: a smaller cap on the bytes a download keeps.
    void SetBodyLimit(uint64_t limit) { m_bodyLimit = limit; }

private:
    friend class CDownloadMonitor;

    void StartDownload();
    void OnMonitorTick(CDownloadMonitor& monitor);
    void MoveReceivedBytes(HttpDownload& download);
    void OnDownloadFinished(HttpDownload& download) override;

    DownloadFile m_file;
    std::unique_ptr<CDownloadMonitor> m_monitor;
    std::unique_ptr<Gdiplus::Bitmap> m_bitmap;
    std::vector<uint8_t> m_downloaded;
    bool m_busy = false;
    uint64_t m_bodyLimit = kBodyLimit;
};
