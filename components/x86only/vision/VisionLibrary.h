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
