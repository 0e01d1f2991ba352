// The C interface of libtessark-vision.so, the bridge between the image
// components and OpenCV. OpenCV's C++ interface cannot be bound entry by
// entry at run time, so the bridge is our own small library linked against
// it, opened on first use. Images cross as plain views; the bridge wraps
// them without copying and never allocates an image the caller sees.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Rows of `stride` bytes, `cols` pixels of `channels` 8-bit samples each
// (blue, green, red, alpha).
typedef struct TkvImage {
    int32_t rows;
    int32_t cols;
    int32_t channels;
    int32_t reserved;
    int64_t stride;
    uint8_t* pixels;
} TkvImage;

// What colour detection found: the number of blobs kept, and of the
// largest the outline centre, the area and the box (x, y, width, height).
typedef struct TkvBlobs {
    int32_t count;
    int32_t x;
    int32_t y;
    int32_t largestArea;
    int32_t box[4];
} TkvBlobs;

// A rectangle in pixels, and a rotated box (centre, size, angle in degrees).
typedef struct TkvRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
} TkvRect;

typedef struct TkvBox {
    float x;
    float y;
    float width;
    float height;
    float angle;
} TkvBox;

// A moving region: its rectangle and direction in degrees.
typedef struct TkvMotionRegion {
    TkvRect rect;
    double direction;
} TkvMotionRegion;

// The state a motion history, tracker, cascade, capture or writer keeps
// between calls belongs to the bridge; callers hold it by these handles.
typedef struct TkvMotion TkvMotion;
typedef struct TkvTracker TkvTracker;
typedef struct TkvCascade TkvCascade;
typedef struct TkvCapture TkvCapture;
typedef struct TkvWriter TkvWriter;

#define TKV_INTERFACE_VERSION 2

// Every call answers 0 on success, -1 on failure; then tkv_last_error gives
// the reason (thread-local, valid until the next call on that thread). An
// output must already have the size and channel count the call writes.
int tkv_version(void);
const char* tkv_last_error(void);
// BGR or BGRA to one grey channel.
int tkv_grey(const TkvImage* in, TkvImage* out);
// Canny edges of a grey image, L1 gradient.
int tkv_canny(const TkvImage* in, TkvImage* out, double threshold1, double threshold2, int aperture);
// Gaussian blur with the default border (reflect 101); odd kernel sides.
int tkv_gaussian(const TkvImage* in, TkvImage* out, int kernelWidth, int kernelHeight, double sigmaX,
                 double sigmaY);
// Colour blobs: the pixels whose hue, saturation and value lie in
// [lower, upper) each (hue on OpenCV's 0..180 scale), closed with an 11 x 11
// square and median-smoothed over 13 x 13, labelled with 8-connectivity;
// blobs below the minimum area are dropped. The 4-channel output is cleared
// and every kept blob's outline filled in white with alpha 0.
int tkv_colour_blobs(const TkvImage* in, TkvImage* out, const double* lower, const double* upper, int minimumArea,
                     TkvBlobs* blobs);

// Motion templates over a ring of four grey frames. Each update takes the
// time stamp t in seconds, writes the 8-bit history mask into the first
// channel of out (the other channels cleared) and keeps the moving regions,
// which tkv_motion_regions answers until the next update.
TkvMotion* tkv_motion_create(void);
void tkv_motion_destroy(TkvMotion* motion);
int tkv_motion_update(TkvMotion* motion, const TkvImage* in, TkvImage* out, int threshold, double t,
                      double duration, double minimumDelta, double maximumDelta);
const TkvMotionRegion* tkv_motion_regions(const TkvMotion* motion, int* count);

// Hue histogram tracking. A start keeps the image size; later images of
// another size fail. The box angle comes negated.
TkvTracker* tkv_tracker_create(void);
void tkv_tracker_destroy(TkvTracker* tracker);
int tkv_tracker_start(TkvTracker* tracker, const TkvImage* in, const TkvRect* window, int saturationMinimum,
                      int valueMinimum);
int tkv_tracker_track(TkvTracker* tracker, const TkvImage* in, int saturationMinimum, int valueMinimum,
                      TkvBox* box);

// Cascade detection; null and a reason when the file will not load.
TkvCascade* tkv_cascade_load(const char* path);
void tkv_cascade_destroy(TkvCascade* cascade);
// Scale factor 1.1, three neighbours; the number of detections and the first
// in reading order (top to bottom, then left to right).
int tkv_cascade_detect(TkvCascade* cascade, const TkvImage* in, int flags, int minimumSize, int* count,
                       TkvRect* first);

// A camera by index (V4L2), or a video file when path is not null.
TkvCapture* tkv_capture_open(int index, const char* path);
void tkv_capture_close(TkvCapture* capture);
int tkv_capture_set(TkvCapture* capture, int property, double value);
// Grabs and retrieves a frame: a view of the capture's own 8-bit pixels,
// valid until the next read or the close; rows 0 when no frame came.
int tkv_capture_read(TkvCapture* capture, TkvImage* frame);
// Mirrors an image around its vertical axis in place.
int tkv_flip_horizontal(TkvImage* image);

// An AVI writer (FFmpeg back-end) of colour frames of one size; a frame of
// another size fails. Closing finishes the file.
TkvWriter* tkv_writer_open(const char* path, int32_t fourcc, double framesPerSecond, int width, int height);
void tkv_writer_close(TkvWriter* writer);
int tkv_writer_write(TkvWriter* writer, const TkvImage* in);

#ifdef __cplusplus
}
#endif
