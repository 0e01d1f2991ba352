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

#define TKV_INTERFACE_VERSION 1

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

#ifdef __cplusplus
}
#endif
