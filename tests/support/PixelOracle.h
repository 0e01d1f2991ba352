#pragma once

// Asks tests/oracles/pixels.py to check a GDI+ picture against figures.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdiplus/Gdiplus.h"
#include "support/TemporaryFolder.h"

// What the oracle finds wrong in the picture against the figures; empty when
// it agrees.
inline std::string PixelOracleFailures(Gdiplus::Bitmap& bitmap, const std::string& figures) {
    TemporaryFolder folder;
    std::vector<uint8_t> png;
    if (!bitmap.SavePng(png))
        return "the picture could not be written";
    WriteFileBytes(folder.Path("picture.png"), png);
    std::ofstream(folder.Path("figures.txt")) << figures;
    std::string output;
    const int status = CaptureCommand("/usr/bin/python3 " + SourcePath("tests/oracles/pixels.py").string() + " check " +
                                          folder.Path("figures.txt").string() + " " + folder.Path("picture.png").string(),
                                      output);
    return status == 0 ? std::string() : output + " (status " + std::to_string(status) + ")";
}
