// The bridge's calls: each wraps the caller's views as cv::Mat headers (no
// copy), checks what it writes has the size the caller made, and turns every
// exception into a failure with a text.
#include "platform/vision/VisionBridge.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/optflow/motempl.hpp>
#include <opencv2/video/tracking.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>
#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

// Gives an entry its plain C name and keeps it visible even in a library built with hidden
// symbols, so that it can be looked up by name at run time.
#define TKV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Only Fail writes this, so a successful call leaves the text of an earlier failure in place. The
// return value, not the text, tells whether a call failed.
thread_local std::string t_lastError;

// Copies the text, so a caller may pass a temporary or an exception's message, and returns -1 so
// that reporting and leaving are one statement.
int Fail(const std::string& text) {
    t_lastError = text;
    return -1;
}

// The limits equal CvImage's kMaxSide and kMaxPixels and must change with them, or images that
// Create accepts would be refused here. The product is taken in 64 bits: 16384 x 16384 passes the
// side test but has 268435456 pixels and fails the limit of 67108864, which 8192 x 8192 just
// meets. A stride longer than a row is fine, a shorter one would make rows overlap.
bool IsValid(const TkvImage* view) {
    return view != nullptr && view->pixels != nullptr && view->rows >= 1 && view->cols >= 1 && view->rows <= 16384 &&
           view->cols <= 16384 && int64_t{view->rows} * view->cols <= int64_t{64} * 1024 * 1024 &&
           view->channels >= 1 && view->channels <= 4 && view->stride >= int64_t{view->cols} * view->channels;
}

// The header neither owns nor frees the pixels, so it must not outlive the call that was given the
// view. Call it only after IsValid, since nothing is checked here.
cv::Mat Wrap(const TkvImage& view) {
    return cv::Mat(view.rows, view.cols, CV_8UC(view.channels), view.pixels, static_cast<size_t>(view.stride));
}

// Runs the call on checked views; the output must keep its memory.
template <typename Call>
int Run(const TkvImage* in, TkvImage* out, int outChannels, Call call) {
    if (!IsValid(in) || !IsValid(out))
        return Fail("invalid image view");
    // OpenCV keeps an output's memory only when size and type already match, so a mismatch is
    // refused before the call rather than discovered after it.
    if (out->rows != in->rows || out->cols != in->cols || out->channels != outChannels)
        return Fail("the output image has another size or channel count");
    try {
        cv::Mat source = Wrap(*in);
        cv::Mat target = Wrap(*out);
        // An OpenCV function that wants another size or type gives target a new buffer. The result
        // would then be lost with target and the caller's pixels would stay unwritten, so a
        // changed data pointer counts as a failure.
        const uint8_t* before = target.data;
        call(source, target);
        if (target.data != before)
            return Fail("the output image was reallocated");
        return 0;
    } catch (const cv::Exception& e) {
        return Fail(e.what());
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}

// Runs a call that throws on failure.
template <typename Call>
int Guard(Call call) {
    // No exception may cross the C interface, so calls that do not fit Run's one input and one
    // output go through here. The call gives its own result, which lets it return Fail directly as
    // well as throw.
    try {
        return call();
    } catch (const cv::Exception& e) {
        return Fail(e.what());
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}

// The grey image of 1, 3 or 4 channels into target.
void ToGrey(const cv::Mat& source, cv::Mat& target) {
    // Two channels fall to the BGRA conversion, which OpenCV rejects with an exception, so call
    // this only inside Run or Guard. When target already has the right size and type its buffer is
    // reused, which the motion ring relies on.
    if (source.channels() == 1)
        source.copyTo(target);
    else
        cv::cvtColor(source, target, source.channels() == 3 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
}

// Three channels, blue, green, red, of 1, 3 or 4 channels.
void ToBgr(const cv::Mat& source, cv::Mat& target) {
    // Three channels are shared, not copied: target then refers to the caller's own pixels and
    // must only be read. The other cases fill a buffer of target's own.
    if (source.channels() == 3)
        target = source;
    else if (source.channels() == 4)
        cv::cvtColor(source, target, cv::COLOR_BGRA2BGR);
    else if (source.channels() == 1)
        cv::cvtColor(source, target, cv::COLOR_GRAY2BGR);
    else
        throw std::runtime_error("two channels have no colour");
}

}  // namespace

// The state between motion updates. All images have the size of the last frame and are replaced
// together when that size changes; regions holds the result of the last update alone.
struct TkvMotion {
    static constexpr int kRing = 4;
    // Grey frames, used in turn. One slot doubles as the silhouette during an update, and is the
    // slot the next update overwrites with its frame.
    cv::Mat frames[kRing];
    // The slot the next update writes its grey frame to.
    int newest = 0;
    // For each pixel the time stamp of its last change in seconds, 0 where there is none within
    // the duration.
    cv::Mat history;
    cv::Mat orientation;
    cv::Mat mask;
    cv::Mat segments;
    std::vector<TkvMotionRegion> regions;
};

// The state between tracking calls. The images are working buffers sized by the first start;
// histogram and window carry the target from one call to the next, and an empty histogram means
// that no start has succeeded in building one.
struct TkvTracker {
    cv::Mat hsv;
    cv::Mat hue;
    cv::Mat mask;
    cv::Mat backProjection;
    cv::Mat histogram;
    cv::Rect window;
};

struct TkvCascade {
    cv::CascadeClassifier classifier;
};

// The frame is kept beside the capture because tkv_capture_read hands out a pointer into it, which
// has to stay good after that call returns.
struct TkvCapture {
    cv::VideoCapture capture;
    cv::Mat frame;
};

// The size is remembered so that each frame can be compared with it before it is written.
struct TkvWriter {
    cv::VideoWriter writer;
    cv::Size size;
};

TKV_EXPORT int tkv_version(void) {
    return TKV_INTERFACE_VERSION;
}

TKV_EXPORT const char* tkv_last_error(void) {
    return t_lastError.c_str();
}

TKV_EXPORT int tkv_grey(const TkvImage* in, TkvImage* out) {
    // Checked ahead of Run because the conversion code is chosen by channel count, with everything
    // but 3 treated as BGRA.
    if (in == nullptr || (in->channels != 3 && in->channels != 4))
        return Fail("grey conversion takes 3 or 4 channels");
    return Run(in, out, 1, [&](cv::Mat& source, cv::Mat& target) {
        cv::cvtColor(source, target, in->channels == 3 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
    });
}

TKV_EXPORT int tkv_canny(const TkvImage* in, TkvImage* out, double threshold1, double threshold2, int aperture) {
    if (in == nullptr || in->channels != 1)
        return Fail("edges take one channel");
    if (aperture != 3 && aperture != 5 && aperture != 7)
        return Fail("aperture must be 3, 5 or 7");
    return Run(in, out, 1, [&](cv::Mat& source, cv::Mat& target) {
        cv::Canny(source, target, threshold1, threshold2, aperture, false);
    });
}

TKV_EXPORT int tkv_gaussian(const TkvImage* in, TkvImage* out, int kernelWidth, int kernelHeight, double sigmaX,
                            double sigmaY) {
    if (kernelWidth < 1 || kernelHeight < 1 || kernelWidth % 2 == 0 || kernelHeight % 2 == 0)
        return Fail("kernel sides must be odd and positive");
    // Run would catch a null view too, but its argument in->channels is read before Run starts.
    if (in == nullptr)
        return Fail("invalid image view");
    return Run(in, out, in->channels, [&](cv::Mat& source, cv::Mat& target) {
        cv::GaussianBlur(source, target, cv::Size(kernelWidth, kernelHeight), sigmaX, sigmaY, cv::BORDER_REFLECT_101);
    });
}

TKV_EXPORT int tkv_colour_blobs(const TkvImage* in, TkvImage* out, const double* lower, const double* upper,
                                int minimumArea, TkvBlobs* blobs) {
    if (in == nullptr || (in->channels != 3 && in->channels != 4) || lower == nullptr || upper == nullptr ||
        blobs == nullptr)
        return Fail("colour blobs take a 3 or 4 channel image and two bounds");
    // Run repeats the channel test; this one comes first so that the failure has a text of its
    // own.
    if (out == nullptr || out->channels != 4)
        return Fail("colour blobs fill a 4 channel image");
    *blobs = TkvBlobs{};
    return Run(in, out, 4, [&](cv::Mat& source, cv::Mat& target) {
        cv::Mat hsv;
        if (in->channels == 4) {
            cv::Mat bgr;
            cv::cvtColor(source, bgr, cv::COLOR_BGRA2BGR);
            cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
        } else {
            cv::cvtColor(source, hsv, cv::COLOR_BGR2HSV);
        }
        // Each channel inside [lower, upper): integer samples, so the bounds
        // become ceil(lower) and ceil(upper) - 1, inclusive.
        cv::Scalar low;
        cv::Scalar high;
        // Bounds of 10.2 and 20 become 11 and 19, both accepted by inRange, which includes its
        // ends. Equal whole bounds such as 20 and 20 become 20 and 19, so nothing matches.
        for (int k = 0; k < 3; ++k) {
            low[k] = std::ceil(lower[k]);
            high[k] = std::ceil(upper[k]) - 1;
        }
        cv::Mat mask;
        cv::inRange(hsv, low, high, mask);
        // Frees three bytes a pixel before the label image takes four.
        hsv.release();
        // Closing comes first, to join fragments and fill narrow gaps; the median then decides by
        // majority, setting a pixel when at least 85 of the 169 around it are set. Swapping the
        // two would let the median erase fragments before they could be joined.
        cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(11, 11)),
                         cv::Point(5, 5), 1);
        cv::medianBlur(mask, mask, 13);
        cv::Mat labels;
        cv::Mat stats;
        cv::Mat centroids;
        const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
        target.setTo(cv::Scalar::all(0));
        int largest = -1;
        // Label 0 is the background. Areas are counted on the smoothed mask, so they can differ
        // from the number of pixels that matched the colour bounds.
        for (int label = 1; label < count; ++label) {
            const int area = stats.at<int>(label, cv::CC_STAT_AREA);
            if (area < minimumArea)
                continue;
            ++blobs->count;
            // The comparison is strict, so of two equally large blobs the one with the lower label
            // stays the largest.
            if (largest < 0 || area > stats.at<int>(largest, cv::CC_STAT_AREA))
                largest = label;
            std::vector<std::vector<cv::Point>> contours;
            // Only outer contours are taken, so holes inside a blob are filled in the output
            // although its area does not count them. Every border point is kept, because the mean
            // below would otherwise weigh straight edges by their ends alone.
            cv::findContours(labels == label, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
            cv::drawContours(target, contours, -1, cv::Scalar(255, 255, 255, 0), cv::FILLED);
            // Runs again whenever a larger blob turns up and overwrites all the earlier values, so
            // after the loop they belong to the largest. With 8-connectivity a blob has one outer
            // contour, which makes front() the whole outline.
            if (label == largest && !contours.empty()) {
                // The running mean of the outer contour's points, in single precision.
                float meanX = 0;
                float meanY = 0;
                const std::vector<cv::Point>& outline = contours.front();
                // For x values 10, 20 and 30 the mean goes 10, (1 * 10 + 20) / 2 = 15, (2 * 15 +
                // 30) / 3 = 20. It is the centre of the border points, not of the filled area.
                for (size_t i = 0; i < outline.size(); ++i) {
                    meanX = (static_cast<float>(i) * meanX + static_cast<float>(outline[i].x)) / static_cast<float>(i + 1);
                    meanY = (static_cast<float>(i) * meanY + static_cast<float>(outline[i].y)) / static_cast<float>(i + 1);
                }
                // The cast drops the fraction: 15.9 becomes 15.
                blobs->x = static_cast<int32_t>(meanX);
                blobs->y = static_cast<int32_t>(meanY);
                blobs->largestArea = area;
                blobs->box[0] = stats.at<int>(label, cv::CC_STAT_LEFT);
                blobs->box[1] = stats.at<int>(label, cv::CC_STAT_TOP);
                blobs->box[2] = stats.at<int>(label, cv::CC_STAT_WIDTH);
                blobs->box[3] = stats.at<int>(label, cv::CC_STAT_HEIGHT);
            }
        }
    });
}

TKV_EXPORT TkvMotion* tkv_motion_create(void) {
    return new (std::nothrow) TkvMotion;
}

TKV_EXPORT void tkv_motion_destroy(TkvMotion* motion) {
    delete motion;
}

// Makes a silhouette of what changed, stamps it into the history, shows the history as the output
// mask and then splits it into regions. The steps share the state's buffers, some of which are
// rewritten on the way, so their order matters.
TKV_EXPORT int tkv_motion_update(TkvMotion* motion, const TkvImage* in, TkvImage* out, int threshold, double t,
                                 double duration, double minimumDelta, double maximumDelta) {
    if (motion == nullptr || in == nullptr || out == nullptr)
        return Fail("motion update without state or images");
    // Written as a negation so that NaN is refused as well; the duration is a divisor below.
    if (!(duration > 0))
        return Fail("the history duration must be above 0");
    // Cleared before the views are checked, so a failed update leaves no regions of an earlier
    // frame behind.
    motion->regions.clear();
    return Run(in, out, out->channels, [&](cv::Mat& source, cv::Mat& target) {
        const cv::Size size = source.size();
        // The first frame and each change of size start afresh from black frames and an empty
        // history. The first three updates after that are compared with black, and the fourth is
        // the first to meet a real frame.
        if (motion->history.empty() || motion->history.size() != size) {
            for (cv::Mat& frame : motion->frames)
                frame = cv::Mat::zeros(size, CV_8UC1);
            motion->history = cv::Mat::zeros(size, CV_32FC1);
            motion->orientation = cv::Mat::zeros(size, CV_32FC1);
            motion->segments = cv::Mat::zeros(size, CV_32FC1);
            motion->mask = cv::Mat::zeros(size, CV_8UC1);
            motion->newest = 0;
        }
        const int current = motion->newest;
        ToGrey(source, motion->frames[current]);
        motion->newest = (current + 1) % TkvMotion::kRing;
        // The slot after the newest holds the frame of three steps before;
        // it becomes the silhouette.
        cv::Mat& silhouette = motion->frames[motion->newest];
        // The old frame is overwritten in place, which is harmless since the next update writes
        // its grey frame to this very slot. The fourth update, for example, writes slot 3 and
        // compares it with slot 0, filled by the first.
        cv::absdiff(motion->frames[current], silhouette, silhouette);
        // Changed pixels become 1 rather than 255, so that the sum taken over a region further
        // down is a count of pixels.
        cv::threshold(silhouette, silhouette, threshold, 1, cv::THRESH_BINARY);
        // Silhouette pixels take the value t; others older than t - duration fall back to 0.
        cv::motempl::updateMotionHistory(silhouette, motion->history, t, duration);
        // Maps age to brightness: a history value of t gives 255 and t - duration gives 0. With a
        // duration of 2 and t at 10, a pixel last changed at 9 comes out near 128. Values below 0
        // saturate to 0.
        motion->history.convertTo(motion->mask, CV_8U, 255.0 / duration, (duration - t) * 255.0 / duration);
        target.setTo(cv::Scalar::all(0));
        const int fromTo[] = {0, 0};
        // Has to happen before the gradient step, which reuses mask to mark the pixels with a
        // usable direction. mixChannels writes into existing memory, so the other channels keep
        // the zeros just set.
        cv::mixChannels(&motion->mask, 1, &target, 1, fromTo, 1);
        cv::motempl::calcMotionGradient(motion->history, motion->mask, motion->orientation, maximumDelta,
                                        minimumDelta, 3);
        std::vector<cv::Rect> rects;
        cv::motempl::segmentMotion(motion->history, motion->segments, rects, t, maximumDelta);
        for (const cv::Rect& r : rects) {
            // Drops small regions by half their perimeter: 60 x 30 goes, 60 x 40 stays.
            if (r.width + r.height < 100)
                continue;
            // Subtracting from 360 reverses the sense of rotation, because image rows count
            // downwards.
            const double direction =
                360.0 - cv::motempl::calcGlobalOrientation(motion->orientation(r), motion->mask(r),
                                                           motion->history(r), t, duration);
            // At least a twentieth of the rectangle must have changed in this very update, or the
            // region is only the trace of older motion. For 60 x 40 that is 120 pixels.
            const double count = cv::norm(silhouette(r), cv::NORM_L1);
            if (count < r.width * r.height * 0.05)
                continue;
            motion->regions.push_back(TkvMotionRegion{{r.x, r.y, r.width, r.height}, direction});
        }
    });
}

TKV_EXPORT const TkvMotionRegion* tkv_motion_regions(const TkvMotion* motion, int* count) {
    *count = motion ? static_cast<int>(motion->regions.size()) : 0;
    // The pointer leads into the state's own vector, so an update or a destroy ends its use. With
    // no regions it is null and the count is 0.
    return motion && !motion->regions.empty() ? motion->regions.data() : nullptr;
}

namespace {

// Over the hue range of 0 to 180 each bin spans 6 units.
constexpr int kHueBins = 30;

// hsv, hue and the mask of the pixels bright and saturated enough. Bounds
// are [low, high) as floats; the integer samples take ceil(low)..ceil(high)-1.
void Prepare(TkvTracker& tracker, const cv::Mat& image, int saturationMinimum, int valueMinimum) {
    // Has to come before the conversion, which would give hsv the new size while hue kept the old
    // one.
    if (image.size() != tracker.hsv.size())
        throw std::runtime_error("the image size differs from the first tracked image's");
    cv::Mat bgr;
    ToBgr(image, bgr);
    cv::cvtColor(bgr, tracker.hsv, cv::COLOR_BGR2HSV);
    // A value minimum of 40 selects 40..255. One of 300 gives the range 256..299, which no 8-bit
    // sample reaches, so the mask is empty and not an error.
    const double low[3] = {0, static_cast<double>(saturationMinimum), static_cast<double>(std::min(valueMinimum, 256))};
    const double high[3] = {180, 256, static_cast<double>(std::max(valueMinimum, 256))};
    cv::inRange(tracker.hsv, cv::Scalar(std::ceil(low[0]), std::ceil(low[1]), std::ceil(low[2])),
                cv::Scalar(high[0] - 1, high[1] - 1, high[2] - 1), tracker.mask);
    const int fromTo[] = {0, 0};
    // mixChannels does not allocate, so hue must already exist; the start creates it.
    cv::mixChannels(&tracker.hsv, 1, &tracker.hue, 1, fromTo, 1);
}

// Throws on a bad view instead of returning, so it belongs inside Guard.
cv::Mat ImageOf(const TkvImage* in) {
    if (!IsValid(in))
        throw std::runtime_error("invalid image view");
    return Wrap(*in);
}

}  // namespace

TKV_EXPORT TkvTracker* tkv_tracker_create(void) {
    return new (std::nothrow) TkvTracker;
}

TKV_EXPORT void tkv_tracker_destroy(TkvTracker* tracker) {
    delete tracker;
}

TKV_EXPORT int tkv_tracker_start(TkvTracker* tracker, const TkvImage* in, const TkvRect* window,
                                 int saturationMinimum, int valueMinimum) {
    if (tracker == nullptr || window == nullptr)
        return Fail("tracking without state or window");
    return Guard([&] {
        const cv::Mat image = ImageOf(in);
        // The buffers are made only while there is no histogram. A later start on the same tracker
        // can choose a new window, but not a new image size, since Prepare compares with hsv.
        if (tracker->histogram.empty()) {
            tracker->hsv.create(image.size(), CV_8UC3);
            tracker->hue.create(image.size(), CV_8UC1);
            tracker->mask.create(image.size(), CV_8UC1);
            tracker->backProjection.create(image.size(), CV_8UC1);
        }
        Prepare(*tracker, image, saturationMinimum, valueMinimum);
        const cv::Rect rect(window->x, window->y, window->width, window->height);
        // A window that reaches outside the image makes OpenCV throw here, before histogram and
        // window are touched, so an earlier target survives the failed start.
        const cv::Mat hue = tracker->hue(rect);
        const cv::Mat mask = tracker->mask(rect);
        const int bins = kHueBins;
        const float range[] = {0, 180};
        const float* ranges[] = {range};
        const int channel = 0;
        // Only pixels passed by the mask are counted, and the histogram is replaced rather than
        // added to, so a new start forgets the previous target.
        cv::calcHist(&hue, 1, &channel, mask, tracker->histogram, 1, &bins, ranges, true, false);
        double largest = 0;
        cv::minMaxLoc(tracker->histogram, nullptr, &largest);
        // Scales the fullest bin to 255, the top of the 8-bit back projection: with a largest
        // count of 400, a bin of 100 becomes 63.75. When the mask left no pixels the factor is 0,
        // which avoids a division by zero.
        tracker->histogram.convertTo(tracker->histogram, -1, largest > 0 ? 255.0 / largest : 0.0, 0);
        tracker->window = rect;
        return 0;
    });
}

TKV_EXPORT int tkv_tracker_track(TkvTracker* tracker, const TkvImage* in, int saturationMinimum, int valueMinimum,
                                 TkvBox* box) {
    if (tracker == nullptr || box == nullptr)
        return Fail("tracking without state");
    if (tracker->histogram.empty())
        return Fail("tracking before a start");
    return Guard([&] {
        const cv::Mat image = ImageOf(in);
        Prepare(*tracker, image, saturationMinimum, valueMinimum);
        const float range[] = {0, 180};
        const float* ranges[] = {range};
        const int channel = 0;
        // Each pixel receives the scaled count of its hue's bin, so it is brightest where the hue
        // was commonest in the start window.
        cv::calcBackProject(&tracker->hue, 1, &channel, tracker->histogram, tracker->backProjection, ranges);
        // Mask values are 0 or 255, so this keeps a pixel's weight or clears it. Dark and pale
        // pixels have an unreliable hue and would otherwise pull the window.
        cv::bitwise_and(tracker->backProjection, tracker->mask, tracker->backProjection);
        // CamShift also moves tracker->window, so the next call searches from where this one
        // ended. It stops after 10 rounds or once the window shifts by less than 1.
        const cv::RotatedRect found = cv::CamShift(
            tracker->backProjection, tracker->window,
            cv::TermCriteria(cv::TermCriteria::EPS | cv::TermCriteria::COUNT, 10, 1));
        *box = TkvBox{found.center.x, found.center.y, found.size.width, found.size.height, -found.angle};
        return 0;
    });
}

TKV_EXPORT TkvCascade* tkv_cascade_load(const char* path) {
    if (path == nullptr || *path == '\0') {
        Fail("no cascade file");
        return nullptr;
    }
    // Held by the unique_ptr until loading has succeeded, so a failure frees it; release then
    // hands it to the caller, who must give it to tkv_cascade_destroy.
    auto cascade = std::make_unique<TkvCascade>();
    const int result = Guard([&] {
        if (!cascade->classifier.load(path) || cascade->classifier.empty())
            return Fail(std::string("cannot load the cascade ") + path);
        return 0;
    });
    return result == 0 ? cascade.release() : nullptr;
}

TKV_EXPORT void tkv_cascade_destroy(TkvCascade* cascade) {
    delete cascade;
}

TKV_EXPORT int tkv_cascade_detect(TkvCascade* cascade, const TkvImage* in, int flags, int minimumSize, int* count,
                                  TkvRect* first) {
    if (cascade == nullptr || count == nullptr || first == nullptr)
        return Fail("detection without a cascade");
    *count = 0;
    return Guard([&] {
        const cv::Mat image = ImageOf(in);
        cv::Mat grey;
        ToGrey(image, grey);
        std::vector<cv::Rect> found;
        // A negative minimum counts as 0, which sets no lower limit of the caller's.
        const int side = std::max(minimumSize, 0);
        cascade->classifier.detectMultiScale(grey, found, 1.1, 3, flags, cv::Size(side, side));
        // The detector gathers candidates on several threads, so its order
        // varies from run to run: the first is the first in reading order.
        std::sort(found.begin(), found.end(), [](const cv::Rect& a, const cv::Rect& b) {
            return std::tie(a.y, a.x, a.width, a.height) < std::tie(b.y, b.x, b.width, b.height);
        });
        *count = static_cast<int>(found.size());
        // Without a detection first keeps what the caller had in it; look at count before using
        // it.
        if (!found.empty())
            *first = TkvRect{found[0].x, found[0].y, found[0].width, found[0].height};
        return 0;
    });
}

TKV_EXPORT TkvCapture* tkv_capture_open(int index, const char* path) {
    auto capture = std::make_unique<TkvCapture>();
    const int result = Guard([&] {
        // A path that is not null decides for the file, and index is then ignored.
        const bool opened = path != nullptr ? capture->capture.open(path, cv::CAP_FFMPEG)
                                            : capture->capture.open(index, cv::CAP_V4L2);
        if (!opened || !capture->capture.isOpened())
            return Fail(path != nullptr ? std::string("cannot open the video file ") + path
                                        : "cannot open camera " + std::to_string(index));
        return 0;
    });
    return result == 0 ? capture.release() : nullptr;
}

TKV_EXPORT void tkv_capture_close(TkvCapture* capture) {
    delete capture;
}

TKV_EXPORT int tkv_capture_set(TkvCapture* capture, int property, double value) {
    if (capture == nullptr)
        return Fail("no capture");
    return Guard([&] {
        capture->capture.set(property, value);
        return 0;
    });
}

TKV_EXPORT int tkv_capture_read(TkvCapture* capture, TkvImage* frame) {
    if (capture == nullptr || frame == nullptr)
        return Fail("no capture");
    *frame = TkvImage{};
    return Guard([&] {
        // A stream without another frame is no failure: the call answers 0 and the view stays
        // cleared, so callers tell the end by rows being 0.
        if (!capture->capture.grab() || !capture->capture.retrieve(capture->frame) || capture->frame.empty())
            return 0;
        // The view has no field for depth and holds at most 4 channels, so other frames cannot be
        // described by it.
        if (capture->frame.depth() != CV_8U || capture->frame.dims != 2 || capture->frame.channels() > 4)
            return Fail("the frame is not of 8-bit samples");
        frame->rows = capture->frame.rows;
        frame->cols = capture->frame.cols;
        frame->channels = capture->frame.channels();
        // The capture may pad its rows, so the real row step is passed on rather than cols times
        // channels.
        frame->stride = static_cast<int64_t>(capture->frame.step[0]);
        frame->pixels = capture->frame.data;
        return 0;
    });
}

TKV_EXPORT int tkv_flip_horizontal(TkvImage* image) {
    return Guard([&] {
        cv::Mat pixels = ImageOf(image);
        // Source and target are the same header, which cv::flip allows, so the mirrored rows land
        // in the caller's memory.
        cv::flip(pixels, pixels, 1);
        return 0;
    });
}

TKV_EXPORT TkvWriter* tkv_writer_open(const char* path, int32_t fourcc, double framesPerSecond, int width,
                                      int height) {
    if (path == nullptr || width < 1 || height < 1) {
        Fail("a writer needs a path and a frame size");
        return nullptr;
    }
    auto writer = std::make_unique<TkvWriter>();
    const int result = Guard([&] {
        writer->size = cv::Size(width, height);
        // The last argument opens the file for colour, which is why tkv_writer_write brings each
        // frame to three channels first.
        if (!writer->writer.open(path, cv::CAP_FFMPEG, fourcc, framesPerSecond, writer->size, true))
            return Fail(std::string("cannot write the video file ") + path);
        return 0;
    });
    return result == 0 ? writer.release() : nullptr;
}

TKV_EXPORT void tkv_writer_close(TkvWriter* writer) {
    // Destroying the cv::VideoWriter is what finishes the file; there is no separate step for it.
    delete writer;
}

TKV_EXPORT int tkv_writer_write(TkvWriter* writer, const TkvImage* in) {
    if (writer == nullptr)
        return Fail("no writer");
    return Guard([&] {
        const cv::Mat image = ImageOf(in);
        if (image.size() != writer->size)
            return Fail("the frame size differs from the video's");
        cv::Mat bgr;
        // A three-channel frame is passed on without a copy, while grey and BGRA frames are
        // converted into bgr. Two channels throw and end as a failure.
        ToBgr(image, bgr);
        writer->writer.write(bgr);
        return 0;
    });
}
