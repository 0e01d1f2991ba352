// The bridge library libtessark-vision.so, opened on first use from the
// folder of the plug-in (the settings value Devices\Libraries\TessarkVision
// may name another path). Its load is the image components' presence check:
// the bridge needs OpenCV, so a missing OpenCV library fails the load.
#pragma once

#include <string>

#include "platform/dynlib/DeviceLibraries.h"
#include "platform/vision/VisionBridge.h"

struct VisionApi {
    int (*version)();
    const char* (*lastError)();
    int (*grey)(const TkvImage*, TkvImage*);
    int (*canny)(const TkvImage*, TkvImage*, double, double, int);
    int (*gaussian)(const TkvImage*, TkvImage*, int, int, double, double);
    int (*colourBlobs)(const TkvImage*, TkvImage*, const double*, const double*, int, TkvBlobs*);
    TkvMotion* (*motionCreate)();
    void (*motionDestroy)(TkvMotion*);
    int (*motionUpdate)(TkvMotion*, const TkvImage*, TkvImage*, int, double, double, double, double);
    const TkvMotionRegion* (*motionRegions)(const TkvMotion*, int*);
    TkvTracker* (*trackerCreate)();
    void (*trackerDestroy)(TkvTracker*);
    int (*trackerStart)(TkvTracker*, const TkvImage*, const TkvRect*, int, int);
    int (*trackerTrack)(TkvTracker*, const TkvImage*, int, int, TkvBox*);
    TkvCascade* (*cascadeLoad)(const char*);
    void (*cascadeDestroy)(TkvCascade*);
    int (*cascadeDetect)(TkvCascade*, const TkvImage*, int, int, int*, TkvRect*);
    TkvCapture* (*captureOpen)(int, const char*);
    void (*captureClose)(TkvCapture*);
    int (*captureSet)(TkvCapture*, int, double);
    int (*captureRead)(TkvCapture*, TkvImage*);
    int (*flipHorizontal)(TkvImage*);
    TkvWriter* (*writerOpen)(const char*, int32_t, double, int, int);
    void (*writerClose)(TkvWriter*);
    int (*writerWrite)(TkvWriter*, const TkvImage*);
};

// The bound interface, or null when the bridge or OpenCV is missing or the
// bridge speaks another interface version. Tries again at every call until bound.
const VisionApi* GetVisionApi();

// The missing library in plain words, taken from the loader's report: the
// OpenCV library the system loader names, else the bridge itself.
std::string DescribeMissingVisionLibrary(const std::string& loaderProblem);

// Forgets the binding and opens the bridge from that path from now on
// (tests); empty returns to the plug-in's folder.
void SetVisionLibraryPath(const std::string& path);
