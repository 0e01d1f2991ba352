// The bridge's calls: each wraps the caller's views as cv::Mat headers (no
// copy), checks what it writes has the size the caller made, and turns every
// exception into a failure with a text.
#include "platform/vision/VisionBridge.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <exception>
#include <string>
#include <vector>

#define TKV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

thread_local std::string t_lastError;

int Fail(const std::string& text) {
    t_lastError = text;
    return -1;
}

bool IsValid(const TkvImage* view) {
    return view != nullptr && view->pixels != nullptr && view->rows >= 1 && view->cols >= 1 && view->rows <= 16384 &&
           view->cols <= 16384 && int64_t{view->rows} * view->cols <= int64_t{64} * 1024 * 1024 &&
           view->channels >= 1 && view->channels <= 4 && view->stride >= int64_t{view->cols} * view->channels;
}

cv::Mat Wrap(const TkvImage& view) {
    return cv::Mat(view.rows, view.cols, CV_8UC(view.channels), view.pixels, static_cast<size_t>(view.stride));
}

// Runs the call on checked views; the output must keep its memory.
template <typename Call>
int Run(const TkvImage* in, TkvImage* out, int outChannels, Call call) {
    if (!IsValid(in) || !IsValid(out))
        return Fail("invalid image view");
    if (out->rows != in->rows || out->cols != in->cols || out->channels != outChannels)
        return Fail("the output image has another size or channel count");
    try {
        cv::Mat source = Wrap(*in);
        cv::Mat target = Wrap(*out);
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

}  // namespace

TKV_EXPORT int tkv_version(void) {
    return TKV_INTERFACE_VERSION;
}

TKV_EXPORT const char* tkv_last_error(void) {
    return t_lastError.c_str();
}

TKV_EXPORT int tkv_grey(const TkvImage* in, TkvImage* out) {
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
        for (int k = 0; k < 3; ++k) {
            low[k] = std::ceil(lower[k]);
            high[k] = std::ceil(upper[k]) - 1;
        }
        cv::Mat mask;
        cv::inRange(hsv, low, high, mask);
        hsv.release();
        cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(11, 11)),
                         cv::Point(5, 5), 1);
        cv::medianBlur(mask, mask, 13);
        cv::Mat labels;
        cv::Mat stats;
        cv::Mat centroids;
        const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
        target.setTo(cv::Scalar::all(0));
        int largest = -1;
        for (int label = 1; label < count; ++label) {
            const int area = stats.at<int>(label, cv::CC_STAT_AREA);
            if (area < minimumArea)
                continue;
            ++blobs->count;
            if (largest < 0 || area > stats.at<int>(largest, cv::CC_STAT_AREA))
                largest = label;
            std::vector<std::vector<cv::Point>> contours;
            cv::findContours(labels == label, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
            cv::drawContours(target, contours, -1, cv::Scalar(255, 255, 255, 0), cv::FILLED);
            if (label == largest && !contours.empty()) {
                // The running mean of the outer contour's points, in single precision.
                float meanX = 0;
                float meanY = 0;
                const std::vector<cv::Point>& outline = contours.front();
                for (size_t i = 0; i < outline.size(); ++i) {
                    meanX = (static_cast<float>(i) * meanX + static_cast<float>(outline[i].x)) / static_cast<float>(i + 1);
                    meanY = (static_cast<float>(i) * meanY + static_cast<float>(outline[i].y)) / static_cast<float>(i + 1);
                }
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
