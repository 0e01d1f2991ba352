/*
 * Downloads a URL in the background and decodes the result as a bitmap. A trigger on the start pin
 * creates the transfer and a timer-driven monitor, which moves received bytes into m_file.
 * OnDownloadFinished collects the rest, decodes a whole file and fires output 0. From start to
 * finish m_busy is set, and start triggers that arrive meanwhile are dropped.
 */
#include "components/system/InstHttpGet.h"

#include "components/graphics/BitmapStorage.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/gdiplus/Gdiplus.h"

namespace {

enum HttpGetPin { kUrlPin = 0,
                  kHttpGetStartPin = 1 };

constexpr const char* kUserAgent =
    "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.1; WOW64; Trident/4.0; SLCC2; .NET CLR 2.0.50727; .NET CLR "
    "3.5.30729; .NET CLR 3.0.30729; Media Center PC 6.0; .NET4.0C; .NET4.0E; MS-RTC LM 8)";

}  // namespace

CDownloadMonitor::CDownloadMonitor(CInstHttpGet& owner, uint32_t taskId) : m_owner(owner), m_taskId(taskId) {
    m_timer.Start(*this, kPeriodMs);
}

void CDownloadMonitor::OnTimer(WindowsTimer&) { m_owner.OnMonitorTick(*this); }

CInstHttpGet::CInstHttpGet(short, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(kPrimitiveId, synth, parent, x, y) {}

CInstHttpGet::~CInstHttpGet() {
    // The transfer ends and its thread is joined before the file goes.
    m_monitor.reset();
    DeleteDownloads();
}

void CInstHttpGet::L2R_TriggerId(uint32_t, int pin) {
    if (pin == kHttpGetStartPin && !m_busy)
        StartDownload();
}

Gdiplus::Bitmap* CInstHttpGet::R2L_GetBitmap(uint32_t, int, int) { return m_bitmap.get(); }

bool CInstHttpGet::TriggerOnLink(int) { return false; }

void CInstHttpGet::StartDownload() {
    // Earlier downloads go before the file is emptied, so that its size counts only the bytes of
    // the new transfer.
    DeleteDownloads();
    m_file.Truncate();
    HttpRequest request;
    request.url = m_inputs[kUrlPin]->GetString(NewTriggerId()).Bytes();
    request.userAgent = kUserAgent;
    // No Referer: the request names no third party.
    request.headers = {"Accept: */*"};
    request.bodyLimit = m_bodyLimit;
    // Set before the download exists, because OnDownloadFinished clears it; set later, it could
    // stay true after a very early finish.
    m_busy = true;
    const uint32_t taskId = CreateDownload(std::move(request)).GetTaskId();
    m_monitor = std::make_unique<CDownloadMonitor>(*this, taskId);
}

void CInstHttpGet::OnMonitorTick(CDownloadMonitor& monitor) {
    if (HttpDownload* download = FindDownload(monitor.GetTaskId())) {
        MoveReceivedBytes(*download);
        return;
    }
    // The reset destroys the monitor whose OnTimer is still running, so nothing may use it
    // afterwards. The comparison spares a newer monitor.
    if (m_monitor.get() == &monitor)
        m_monitor.reset();
}

void CInstHttpGet::MoveReceivedBytes(HttpDownload& download) {
    const std::vector<uint8_t> bytes = download.TakeReceived();
    if (!bytes.empty())
        m_file.Append(bytes);
}

void CInstHttpGet::OnDownloadFinished(HttpDownload& download) {
    // Bytes may have arrived since the monitor's last tick, and the size test below needs them in
    // the file.
    MoveReceivedBytes(download);
    const HttpResponse& response = download.GetResponse();
    if (IsDownloadWhole(response.status, response.contentLength, m_file.GetSize(), response.complete)) {
        m_downloaded = m_file.ReadAll();
        m_bitmap.reset();
        m_bitmap = DecodeImageBytes(m_downloaded);
        if (!m_bitmap)
            m_bitmap = Gdiplus::Bitmap::WithoutImage(Gdiplus::InvalidParameter);
        m_outputs[0]->SendTrigger(NewTriggerId());
    }
    // A transfer that is not whole keeps the former bitmap and sends no trigger; only the busy
    // state ends.
    m_busy = false;
}
