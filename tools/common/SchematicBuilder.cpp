/*
 * Builds a component tree under one root module and stores it as a zipped plug-in stream. A
 * derived class adds components through the protected helpers and implements Write, which can pass
 * its header to WriteStream. WriteSchematicFile runs Write against a memory file and puts the
 * finished bytes on disk.
 */
#include "tools/common/SchematicBuilder.h"

#include <cstdio>
#include <stdexcept>

#include "catalogue/CreationTable.h"
#include "core/IndexPath.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/ZipStream.h"
#include "drawing/SchematicImageList.h"
#include "package/PluginHeader.h"
#include "platform/mfc/File.h"
#include "platform/win/UserFile.h"

SchematicBuilder::SchematicBuilder() {
    // Add creates components by id, so the creators are registered before anything can be added.
    RegisterAllCreators();
    m_root = std::make_unique<CInstCustom>(0, &m_engine, m_engine.GetTopModule(), 10, 10);
}

SchematicBuilder::~SchematicBuilder() = default;

CInst* SchematicBuilder::Add(int id, short x, short y, const char* label) {
    // The id is narrowed to short, so it must lie in that range.
    CInst* component = CreateInstById(static_cast<short>(id), &m_engine, m_root.get(), x, y);
    if (component == nullptr)
        throw std::runtime_error("component " + std::to_string(id) + " is not available");
    if (label != nullptr)
        component->SetLabel(label);
    m_root->GetContents().AddInst(component);
    return component;
}

CInstModuleGui* SchematicBuilder::AddFrontPanel(float width, float height, const char* label) {
    // The cast is unchecked and relies on this id creating a CInstModuleGui.
    auto* panel = static_cast<CInstModuleGui*>(Add(CInstModuleGui::kFrontPanelId, 0, 0, label));
    panel->m_boxWidth = width;
    panel->m_boxHeight = height;
    panel->m_snap.m_bits = 0;
    panel->m_inner = PanelRect{0.0f, 0.0f, width, height};
    return panel;
}

void SchematicBuilder::WriteStream(CFile& target, PluginHeader& header) {
    // These three fields replace whatever the caller put in the header.
    header.programs = 1;
    header.vendor = "Tessark";
    header.vendorVersion = 1000;
    if (m_manager != nullptr)
        BuildIndexPath(m_root.get(), m_manager, header.presetManagerPath);
    SchematicImageList images;
    ZippedSchematicStream zipped(&target, false);
    header.Write(zipped.GetArchive(), images, *m_root);
    // Closed before returning, because the caller reads the target's bytes next.
    zipped.Close();
}

void WriteSchematicFile(const std::string& path, SchematicBuilder&& schematic) {
    CMemFile stream;
    schematic.Write(stream);
    WriteUserFile(path, stream.GetBufferPtr(), static_cast<size_t>(stream.GetLength()));
    std::printf("wrote %s\n", path.c_str());
}
