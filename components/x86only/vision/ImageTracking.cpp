/*
 * Detects motion, follows a coloured object and finds objects with a cascade, each with a bridge
 * object that is made on first use and kept between steps. A step pulls its image and settings,
 * calls the bridge, stores the results in members and then triggers the outputs. Receivers read
 * those members through the R2L methods, so the results have to be complete before the triggers go
 * out.
 */
#include "components/x86only/vision/ImageTracking.h"

#include <string>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/win/Clock.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/StringTable.h"

double MotionClock::Now() {
    const uint32_t now = timeGetTime();
    if (!m_started) {
        m_started = true;
        m_seconds = now / 1000.0;
    } else {
        // Unsigned subtraction stays right across the wrap: from 4294967290 to 4 the difference is
        // 10, which adds 0.01 seconds. This holds while calls are less than one full turn of the
        // counter apart, about 49.7 days.
        m_seconds += static_cast<uint32_t>(now - m_last) / 1000.0;
    }
    m_last = now;
    return m_seconds;
}

CString CInstMotionDetect::GetTitle() {
    return LoadResourceString(23522);
}

CString CInstMotionDetect::GetHelpText() {
    return LoadResourceString(23523);
}

void CInstMotionDetect::ProcessImage(uint32_t id, const CvImage& input) {
    const VisionApi* api = GetVisionApi();
    if (api == nullptr)
        return;
    // An input without a link keeps its default, even where the pin would read 0.
    auto linked = [&](int pin) { return !m_inputs[pin]->GetLinks().empty(); };
    // Unlinked inputs give a threshold of 30, a duration of 1 second and deltas from 0.05 to 0.5.
    const int threshold = linked(1) ? m_inputs[1]->GetInt(id) : 30;
    const double duration = linked(2) ? m_inputs[2]->GetFloat(id) : 1.0;
    const double minimumDelta = linked(3) ? m_inputs[3]->GetFloat(id) : 0.05;
    const double maximumDelta = linked(4) ? m_inputs[4]->GetFloat(id) : 0.5;
    // Cleared before the update, so a failed step reports no regions rather than those of the last
    // image.
    for (std::vector<float>& values : m_regions)
        values.clear();
    // The motion object carries the history from image to image, so it is made once and not for
    // each step.
    if (m_motion.handle == nullptr)
        m_motion.Reset(api->motionCreate(), api->motionDestroy);
    if (m_motion.handle != nullptr && EnsureOutput(input.Rows(), input.Cols(), 4)) {
        const TkvImage in = input.View();
        TkvImage out = m_outputImage->View();
        if (Check(*api, api->motionUpdate(m_motion.handle, &in, &out, threshold, m_clock.Now(), duration,
                                          minimumDelta, maximumDelta))) {
            int count = 0;
            const TkvMotionRegion* regions = api->motionRegions(m_motion.handle, &count);
            for (int i = 0; i < count; ++i) {
                const TkvRect& r = regions[i].rect;
                // The halves are whole numbers: x = 10 and width = 5 give a centre of 12, not
                // 12.5.
                m_regions[0].push_back(static_cast<float>(r.x + r.width / 2));
                m_regions[1].push_back(static_cast<float>(r.y + r.height / 2));
                m_regions[2].push_back(static_cast<float>(r.width));
                m_regions[3].push_back(static_cast<float>(r.height));
                m_regions[4].push_back(static_cast<float>(regions[i].direction));
            }
        }
    }
    // The five lists grow together, so the first one stands for all of them.
    m_motionFound = !m_regions[0].empty();
    for (int pin = 1; pin <= 6; ++pin)
        m_outputs[pin]->SendTrigger(id);
}

bool CInstMotionDetect::R2L_GetBoolean(uint32_t, int pin) {
    return pin == 1 && m_motionFound;
}

std::vector<float>* CInstMotionDetect::R2L_GetFloatArray(uint32_t, int pin) {
    // Pin 2 reads list 0 (centre x) and pin 6 reads list 4 (direction). The caller gets the member
    // itself, whose contents change at the next step.
    return pin >= 2 && pin <= 6 ? &m_regions[pin - 2] : nullptr;
}

CString CInstCamShift::GetTitle() {
    return LoadResourceString(20629);
}

CString CInstCamShift::GetHelpText() {
    return LoadResourceString(20630);
}

// Pin 2 makes a tracking step and pin 3 stops tracking. After a stop the next step starts afresh
// from the area on input 1.
void CInstCamShift::L2R_TriggerId(uint32_t, int pin) {
    if ((pin != 2 && pin != 3) || DeferredToGuiThread(pin))
        return;
    if (pin == 3) {
        m_tracking = false;
        const uint32_t id = NewTriggerId();
        for (int out = 0; out <= 2; ++out)
            m_outputs[out]->SendTrigger(id);
        return;
    }
    if (EnsureOpenCVDlls(true, true))
        Step();
}

// The first step with an area starts the tracker, and later steps follow the object from there.
// The outputs are triggered in either case, also when there was no image or the bridge failed.
void CInstCamShift::Step() {
    const uint32_t id = NewTriggerId();
    InputImage input(*this, id, 0);
    const VisionApi* api = GetVisionApi();
    if (input.Get() != nullptr && api != nullptr) {
        const int saturationMinimum = m_inputs[4]->GetInt(id);
        const int valueMinimum = m_inputs[5]->GetInt(id);
        if (m_tracker.handle == nullptr)
            m_tracker.Reset(api->trackerCreate(), api->trackerDestroy);
        const TkvImage in = input.Get()->View();
        if (m_tracker.handle != nullptr && m_tracking) {
            TkvBox box{};
            // A failed step leaves angle, window and tracking state as they were, so the outputs
            // repeat the last result.
            if (Check(*api, api->trackerTrack(m_tracker.handle, &in, saturationMinimum, valueMinimum, &box))) {
                m_angle = box.angle;
                // The box is given by its centre and the area by its top left corner: a centre x
                // of 50 with a width of 20 gives X = 40.
                m_window = Gdiplus::RectF{box.x - box.width / 2, box.y - box.height / 2, box.width, box.height};
            }
        } else if (m_tracker.handle != nullptr) {
            // Without an area nothing starts, and the next step asks for one again.
            if (const Gdiplus::RectF* area = m_inputs[1]->R2L_GetArea(id)) {
                m_startArea = *area;
                // The casts cut off fractions, so 12.7 becomes 12; m_window below still gets the
                // area as it was read.
                const TkvRect window{static_cast<int32_t>(area->X), static_cast<int32_t>(area->Y),
                                     static_cast<int32_t>(area->Width), static_cast<int32_t>(area->Height)};
                if (Check(*api, api->trackerStart(m_tracker.handle, &in, &window, saturationMinimum, valueMinimum))) {
                    m_angle = 0;
                    // Set only once the tracker has accepted the window, since later steps rely on
                    // it having been started.
                    m_tracking = true;
                    m_window = m_startArea;
                }
            }
        }
    }
    for (int out = 0; out <= 2; ++out)
        m_outputs[out]->SendTrigger(id);
}

Gdiplus::RectF* CInstCamShift::R2L_GetArea(uint32_t, int pin) {
    // The area exists only while tracking; null tells the reader that there is none.
    return pin == 0 && m_tracking ? &m_window : nullptr;
}

float CInstCamShift::R2L_GetFloat(uint32_t, int pin) {
    return pin == 1 ? m_angle : 0.0f;
}

bool CInstCamShift::R2L_GetBoolean(uint32_t, int pin) {
    return pin == 2 && m_tracking;
}

int HaarFlags(bool pruneAndRough, bool biggestOnly) {
    // Canny pruning 1, rough search 8, biggest object 4.
    return (pruneAndRough ? 1 + 8 : 0) + (biggestOnly ? 4 : 0);
}

CString CInstHaarFace::GetTitle() {
    return LoadResourceString(22402);
}

CString CInstHaarFace::GetHelpText() {
    return LoadResourceString(22403);
}

// Loads the cascade if needed, runs it on the image at input 0 and keeps the number of hits and
// the first hit's box. Without an image it returns before the outputs are triggered.
void CInstHaarFace::L2R_TriggerId(uint32_t, int pin) {
    if (!EnsureOpenCVDlls(true, true) || pin != 0 || GetSynth() == nullptr || DeferredToGuiThread(pin))
        return;
    const uint32_t id = NewTriggerId();
    InputImage input(*this, id, 0);
    if (input.Get() == nullptr)
        return;
    const CString path = m_inputs[1]->GetString(id);
    const int minimumSize = m_inputs[2]->GetInt(id);
    const int flags = HaarFlags(m_inputs[3]->GetBoolean(id), m_inputs[4]->GetBoolean(id));
    m_inputs[5]->GetBoolean(id);
    const VisionApi* api = GetVisionApi();
    if (api == nullptr)
        return;
    // A cascade that does not load is tried again at the next detection.
    if (m_cascade.handle == nullptr) {
        // The path matters only while no cascade is loaded; a loaded one is kept until the
        // component is destroyed.
        m_cascade.Reset(api->cascadeLoad(path.GetString()), api->cascadeDestroy);
        if (m_cascade.handle == nullptr) {
            const std::string text = std::string("Cascade detection: ") + api->lastError();
            OutputDebugStringA((text + "\n").c_str());
            // Each failed attempt is logged, but the message box appears only once, so that a
            // stream of triggers does not open one after another.
            if (!m_loadFailureShown)
                ShowMessageBox(text.c_str(), "", MB_OK | MB_ICONWARNING);
            m_loadFailureShown = true;
        }
    }
    // Reset first, so that a missing cascade or a failed detection reads as no hits.
    m_count = 0;
    if (m_cascade.handle != nullptr) {
        const TkvImage in = input.Get()->View();
        int count = 0;
        TkvRect first{};
        if (Check(*api, api->cascadeDetect(m_cascade.handle, &in, flags, minimumSize, &count,
                                           &first))) {
            m_count = count;
            if (count > 0)
                m_area = Gdiplus::RectF{static_cast<float>(first.x), static_cast<float>(first.y),
                                        static_cast<float>(first.width), static_cast<float>(first.height)};
        }
    }
    m_outputs[0]->SendTrigger(id);
    m_outputs[1]->SendTrigger(id);
}

Gdiplus::RectF* CInstHaarFace::R2L_GetArea(uint32_t, int pin) {
    // m_area keeps its old box when nothing is found, so the count decides whether it may be read.
    return pin == 0 && m_count > 0 ? &m_area : nullptr;
}

int32_t CInstHaarFace::R2L_GetInt(uint32_t, int pin) {
    return pin == 1 ? m_count : 0;
}
