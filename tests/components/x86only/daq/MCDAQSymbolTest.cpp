// The symbols of the DAQ board components, rendered to PNG and judged by
// tests/oracles/pixels.py: the screw terminal numbers beside their rows, and
// on the USB-1208FS the grey bands over the rows that the configuration
// leaves unusable.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DaqSupport.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/PrimitiveSymbol.h"
#include "components/bench/ComponentBench.h"
#include "components/x86only/daq/InstMCDAQ.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/gdiplus/Graphics.h"
#include "support/PixelProbe.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr float kZoom = 16.0f;
constexpr float kOrigin = 2.0f;
constexpr Gdiplus::ARGB kWhite = 0xFFFFFFFF;

struct Rendered {
    std::string png;
    std::unique_ptr<PixelProbe> pixels;
};

class DaqSymbol : public DaqFake {
protected:
    void SetUp() override {
        DaqFake::SetUp();
        ASSERT_EQ(Gdiplus::EnsureGdiplusStarted(), GdiplusFlat::Ok);
    }

    CInstMCDAQ* Make(short id) {
        component = bench.Create<CInstMCDAQ>(id);
        text = bench.Feed(component, 1, ConnectorType::String);
        return component;
    }

    Rendered Render(const char* name) {
        const CPrimitiveSymbol& symbol = *component->m_symbol;
        const int width = static_cast<int>((kOrigin + symbol.GetOriginX() + symbol.GetWidth() + 4) * kZoom);
        const int height = static_cast<int>((kOrigin + symbol.GetOriginY() + symbol.GetHeight() + 4) * kZoom);
        Gdiplus::Bitmap bitmap(width, height, GdiplusFlat::PixelFormat32bppARGB);
        {
            Gdiplus::Graphics graphics(bitmap);
            graphics.Clear(kWhite);
            component->Draw(graphics, kOrigin, kOrigin, kZoom);
        }
        std::vector<uint8_t> png;
        EXPECT_TRUE(bitmap.SavePng(png));
        Rendered rendered;
        rendered.png = folder.Path(std::string(name) + ".png").string();
        WriteFileBytes(rendered.png, png);
        if (const char* keep = std::getenv("DAQ_SYMBOL_KEEP"))
            WriteFileBytes(std::string(keep) + "/" + name + ".png", png);
        rendered.pixels = std::make_unique<PixelProbe>(bitmap);
        return rendered;
    }

    // The oracle's verdict on the figures: empty when it agrees.
    std::string Check(const Rendered& rendered, const std::string& figures) {
        const std::string path = folder.Path("figures.txt").string();
        std::ofstream(path) << figures;
        std::string output;
        const int status = CaptureCommand(
            "/usr/bin/python3 " + SourcePath("tests/oracles/pixels.py").string() + " check " + path + " " + rendered.png,
            output);
        return status == 0 ? std::string() : output + "(status " + std::to_string(status) + ")";
    }

    float RowY(int output) { return (kOrigin + component->m_outputs[output]->m_y) * kZoom; }

    TemporaryFolder folder;
    ComponentBench bench;
    CInstMCDAQ* component = nullptr;
    BenchSource* text = nullptr;
};

std::string Hex(uint32_t colour) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", colour);
    return text;
}

// Ink of the terminal number (or none) in a box centred between the pins.
std::string NumberProbe(int centreX, int rowY, bool expected, const std::string& name) {
    const int halfWidth = static_cast<int>(0.7f * kZoom);
    const int halfHeight = static_cast<int>(0.6f * kZoom);
    return "count " + std::to_string(centreX - halfWidth) + " " + std::to_string(rowY - halfHeight) + " " +
           std::to_string(2 * halfWidth) + " " + std::to_string(2 * halfHeight) + " FF8C8C8C 6 " +
           (expected ? "4 10000 " : "0 0 ") + name + "\n";
}

// The terminal numbers of each board sit between the pins of their rows;
// rows without a terminal have none. The USB-1208FS greys the unusable pin
// of each row: AO,D makes port A outputs (their output pins greyed) and the
// odd analog channels unusable.
TEST_F(DaqSymbol, TerminalNumbersAndUnusableRows) {
    struct Case {
        short id;
        const char* text;
        std::vector<int> analog;  // terminals of analog outputs 1..8, empty for none
        std::vector<int> lines;
    };
    const Case cases[] = {
        {1025, "AO,D", {1, 2, 4, 5, 7, 8, 10, 11}, {21, 22, 23, 24, 25, 26, 27, 28, 32, 33, 34, 35, 36, 37, 38, 39}},
        {1031, "", {1, 3, 5, 7, 9, 11, 13, 15}, {21, 23, 25, 27, 29, 31, 33, 35}},
        {1073, "", {}, {23, 24, 25, 26, 52, 51, 50, 49}},
    };
    for (const Case& c : cases) {
        Make(c.id);
        const std::string name = std::to_string(c.id);
        const Rendered plain = Render((name + "_defaults").c_str());
        text->stringValue = c.text;
        component->L2R_TriggerId(bench.NewTriggerId(), 2);
        const Rendered configured = Render(name.c_str());
        const int centreX =
            static_cast<int>((kOrigin + (component->m_inputs[0]->m_x + component->m_outputs[0]->m_x) / 2.0f) * kZoom);
        std::ostringstream figures;
        for (int channel = 0; channel < 8; ++channel) {
            const int rowY = static_cast<int>(RowY(CInstMCDAQ::kFirstAnalogOutput + channel));
            figures << NumberProbe(centreX, rowY, !c.analog.empty(), "analog " + std::to_string(channel));
        }
        for (size_t line = 0; line < c.lines.size(); ++line)
            figures << NumberProbe(centreX, static_cast<int>(RowY(CInstMCDAQ::kFirstDigitalOutput + line)), true,
                                   "line " + std::to_string(line));
        // The status row and the rows of the first inputs carry no number.
        figures << NumberProbe(centreX, static_cast<int>(RowY(0)), false, "status row");
        // Bands: just outside the pin circle on the outer side of each pin.
        const int inputSideX = static_cast<int>((kOrigin + component->m_inputs[0]->m_x - 1.1f) * kZoom);
        const int outputSideX = static_cast<int>((kOrigin + component->m_outputs[0]->m_x + 1.1f) * kZoom);
        const PixelProbe& before = *plain.pixels;
        for (int line = 0; line < component->LineCount(); ++line) {
            const int rowY = static_cast<int>(RowY(CInstMCDAQ::kFirstDigitalOutput + line));
            const bool banded = c.id == 1025;
            const bool input = component->IsLineInput(line);
            const std::string row = " line " + std::to_string(line) + "\n";
            figures << "near " << inputSideX << " " << rowY << " " << (banded && input ? "A0606060" : "FFFFFFFF")
                    << " FFFFFFFF 3 input side of" << row;
            const std::string under = Hex(before.At(outputSideX, rowY));
            figures << "near " << outputSideX << " " << rowY << " " << (banded && !input ? "A0606060" : under) << " "
                    << under << " 3 output side of" << row;
        }
        if (c.id == 1025) {
            for (int channel = 0; channel < 8; ++channel) {
                const int rowY = static_cast<int>(RowY(CInstMCDAQ::kFirstAnalogOutput + channel));
                const std::string under = Hex(before.At(outputSideX, rowY));
                figures << "near " << outputSideX << " " << rowY << " " << (channel % 2 != 0 ? "A0606060" : under)
                        << " " << under << " 3 output side of analog " << channel << "\n";
            }
        }
        EXPECT_EQ(Check(configured, figures.str()), "") << c.id << "\n"
                                                        << figures.str();
        bench.Delete(component);
    }
}

}  // namespace
