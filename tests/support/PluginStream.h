// Test schematics written as a plug-in's zipped schematic stream, the form
// tessark-pack and tessark-render take.
#pragma once

#include <string>
#include <vector>

#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/ZipStream.h"
#include "drawing/SchematicImageList.h"
#include "package/PluginHeader.h"
#include "platform/mfc/File.h"
#include "support/TemporaryFolder.h"

inline void WritePluginStream(const PluginHeader& header, CInstCustom& root, const std::string& path) {
    SchematicImageList images;
    CMemFile stream;
    {
        ZippedSchematicStream zipped(&stream, false);
        header.Write(zipped.GetArchive(), images, root);
        zipped.Close();
    }
    std::vector<uint8_t> bytes(stream.GetBufferPtr(), stream.GetBufferPtr() + stream.GetLength());
    WriteFileBytes(path, bytes);
}

// The module's properties panel at (x, 2) with its inner area width by
// height, and the "Properties" wireless output it feeds.
inline void AddPropertiesPanel(CSynth& engine, CInstCustom& module, short x, float width, float height) {
    auto* properties =
        static_cast<CInstModuleGui*>(CreateInstById(CInstModuleGui::kPropertiesPanelId, &engine, &module, x, 2));
    module.GetContents().AddInst(properties);
    properties->m_boxWidth = width;
    properties->m_boxHeight = height;
    properties->m_snap.m_bits = 0;
    properties->m_inner = PanelRect{0.0f, 0.0f, width, height};
    CInst* wireless = CreateInstById(401, &engine, &module, static_cast<short>(x + 10), 2);
    module.GetContents().AddInst(wireless);
    module.LinkInsts(properties, wireless, 0, 0);
    wireless->OnInputLinksChanged(0);
}
