// What the test programs that write schematics around the ASIO stream
// components share: a device component as a load makes it, and the writing.
#pragma once

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "core/ZipStream.h"
#include "drawing/SchematicImageList.h"
#include "engine/Synth.h"
#include "package/PluginHeader.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/UserFile.h"
#include "stream/InstStreamAsio.h"

namespace asio_schematic {

constexpr int32_t kChannels = 2;

// The component's stored record, read as a load would: no driver opens here.
inline CInst* AddDevice(CSynth& engine, CInstCustom& root, short id, short x) {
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

// The stream written as a plug-in's zipped schematic to `path`.
inline void Write(CInstCustom& root, const char* uniqueId, const char* name, const char* path) {
    PluginHeader header;
    header.programs = 1;
    header.uniqueId = uniqueId;
    header.effectName = name;
    header.vendor = "Tessark";
    header.vendorVersion = 1000;
    CMemFile stream;
    {
        SchematicImageList images;
        ZippedSchematicStream zipped(&stream, false);
        header.Write(zipped.GetArchive(), images, root);
        zipped.Close();
    }
    WriteUserFile(path, stream.GetBufferPtr(), static_cast<size_t>(stream.GetLength()));
}

}  // namespace asio_schematic
