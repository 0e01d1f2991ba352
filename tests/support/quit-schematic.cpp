// quit-schematic OUT.tks: writes a plug-in stream whose root holds an ASIO
// output with two channel pins and a 40 ms ticker linked to the quit
// component. tessark-play should stop playing it at the first tick.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "engine/PluginHeader.h"
#include "engine/SchematicImageList.h"
#include "engine/Synth.h"
#include "engine/ZipStream.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/UserFile.h"
#include "stream/InstStreamAsio.h"

namespace {

constexpr int32_t kChannels = 2;

// The component's stored record, read as a load would: no driver opens here.
CInst* AddDevice(CSynth& engine, CInstCustom& root, short id, short x) {
    CInst* component = CreateInstById(id, &engine, &root, x, 2);
    if (component == nullptr) throw std::runtime_error("no component " + std::to_string(id));
    root.GetContents().AddInst(component);
    CMemFile record;
    {
        CArchive ar(&record, CArchive::store);
        ar << 12.0f << 8.0f << int32_t{-1} << kChannels;
    }
    record.SeekToBegin();
    CArchive ar(&record, CArchive::load);
    component->LoadBinData(ar, engine.m_formatVersion);
    static_cast<CInstOptionSelector*>(component)->SetOptionSelected(0);
    return component;
}

}  // namespace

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
    PluginHeader header;
    header.programs = 1;
    header.uniqueId = "TkQt";
    header.effectName = "Tessark Quit";
    header.vendor = "Tessark";
    header.vendorVersion = 1000;
    CMemFile stream;
    {
        SchematicImageList images;
        ZippedSchematicStream zipped(&stream, false);
        header.Write(zipped.GetArchive(), images, *root);
        zipped.Close();
    }
    WriteUserFile(argv[1], stream.GetBufferPtr(), static_cast<size_t>(stream.GetLength()));
    return 0;
}
