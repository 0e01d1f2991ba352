// quit-schematic OUT.tks: writes a plug-in stream whose root holds an ASIO
// output with two channel pins and a 40 ms ticker linked to the quit
// component. tessark-play should stop playing it at the first tick.
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "tests/support/AsioSchematic.h"

using asio_schematic::AddDevice;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quit-schematic OUT.tks\n");
        return 2;
    }
    RegisterAllCreators();
    CSynth engine;
    auto root = std::make_unique<CInstCustom>(0, &engine, engine.GetTopModule(), 10, 10);
    AddDevice(engine, *root, 160, 40);
    CInst* ticker = CreateInstById(181, &engine, root.get(), 2, 20);
    CInst* quit = CreateInstById(558, &engine, root.get(), 20, 20);
    if (ticker == nullptr || quit == nullptr) throw std::runtime_error("no ticker or quit component");
    root->GetContents().AddInst(ticker);
    root->GetContents().AddInst(quit);
    root->LinkInsts(ticker, quit, 0, 0);
    asio_schematic::Write(*root, "TkQt", "Tessark Quit", argv[1]);
    return 0;
}
