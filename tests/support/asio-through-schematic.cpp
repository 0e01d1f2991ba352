// asio-through-schematic OUT.tks: writes a plug-in stream whose root holds an
// ASIO input and an ASIO output, both with the first driver ("JACK") chosen
// and two channel pins, input channel N linked to output channel N. The
// device tests play it with tessark-play.
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "tests/support/AsioSchematic.h"

using asio_schematic::AddDevice;
using asio_schematic::kChannels;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: asio-through-schematic OUT.tks\n");
        return 2;
    }
    RegisterAllCreators();
    CSynth engine;
    auto root = std::make_unique<CInstCustom>(0, &engine, engine.GetTopModule(), 10, 10);
    CInst* input = AddDevice(engine, *root, 158, 2);
    CInst* output = AddDevice(engine, *root, 160, 40);
    for (int channel = 0; channel < kChannels; ++channel) root->LinkInsts(input, output, channel, channel);
    asio_schematic::Write(*root, "TkAt", "Tessark Through", argv[1]);
    return 0;
}
