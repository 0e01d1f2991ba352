// Loading and saving whole module trees in the binary schematic format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CArchive;
class CInstCustom;
class CMemFile;
class CSynth;

// Reads a root module record from the archive: the int16 primitive id 1, then
// the module. The module is built fresh (id 0, under the engine's top module
// when there is one, at (10, 10)) and returned only when the whole record
// loaded; any failure throws one SchematicLoadError and leaves nothing behind.
// The engine's loading flag is set for the duration.
std::unique_ptr<CInstCustom> LoadRootModule(CArchive& ar, short version, CSynth* synth);

// The same from bytes: a uint16 version word followed by the root record.
std::unique_ptr<CInstCustom> LoadRootModuleFromBytes(std::span<const uint8_t> bytes, CSynth* synth);

// Writes the module record (from its primitive id 1) at the current version
// into memory; throws SchematicSaveError (nothing is returned) when the tree
// does not fit the format.
std::vector<uint8_t> SaveModuleRecord(CInstCustom& module);

// The version word and the module record, as LoadRootModuleFromBytes reads them.
std::vector<uint8_t> SaveSchematicBytes(CInstCustom& module);

// Built-in "MODULE" resources: int32 length, uint16 version, module record.
void RegisterModuleResource(int id, const uint8_t* data, size_t size);
std::span<const uint8_t> FindModuleResource(int id);

// Registers the creators of the component graph's own classes.
void RegisterCoreCreators();
