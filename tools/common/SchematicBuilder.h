// What the programs that build schematics with our own graph code share
// (the demo and the test fixtures): an engine and its root module, adding
// components, a front panel, and writing the plug-in's schematic stream (the
// plug-in header, no images, the root module, zipped) as the export does.
#pragma once

#include <memory>
#include <string>

#include "engine/Synth.h"

class CFile;
class CInst;
class CInstCustom;
class CInstModuleGui;
struct PluginHeader;

class SchematicBuilder {
public:
    SchematicBuilder();
    virtual ~SchematicBuilder();
    SchematicBuilder(const SchematicBuilder&) = delete;
    SchematicBuilder& operator=(const SchematicBuilder&) = delete;

    virtual void Write(CFile& target) = 0;

protected:
    // The component of that catalogue id in the root, labelled when a label
    // is given; throws when the catalogue has none.
    CInst* Add(int id, short x, short y, const char* label = nullptr);
    // A front panel of that many grid units at the root's corner, not
    // snapping.
    CInstModuleGui* AddFrontPanel(float width, float height, const char* label = nullptr);
    // One program, the vendor and version every built schematic has, and the
    // preset manager's path when there is a manager; the rest as the caller
    // set it.
    void WriteStream(CFile& target, PluginHeader& header);

    CSynth m_engine;
    std::unique_ptr<CInstCustom> m_root;
    CInst* m_manager = nullptr;
};

// Writes the schematic's stream to the path and says so on standard output.
void WriteSchematicFile(const std::string& path, SchematicBuilder&& schematic);
