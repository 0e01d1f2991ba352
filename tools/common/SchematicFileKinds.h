// The two stored forms of a schematic: a schematic file (the uint16 format
// version and the root module record, what tessark-edit saves) and a
// plug-in's schematic stream (the plug-in header, the images, the root and
// two index paths, what the export and the demo write). Either may be zipped;
// a plug-in library carries a stream appended to it. The tools take every
// form and turn one into the other without losing a byte of the tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class SchematicFileKind { Schematic,
                               PluginStream };

// The file's bytes; for a plug-in library (an appended archive), its first
// schematic entry.
std::vector<uint8_t> ReadSchematicFileBytes(const std::string& path);

// What the bytes hold; throws std::runtime_error naming both failures when
// they load as neither.
SchematicFileKind DetectSchematicFileKind(const std::vector<uint8_t>& bytes);

// A plug-in stream as it is; a schematic file behind the header the plug-in
// export writes (an instrument named after the file, its preset manager and
// delay compensation found in the tree), zipped when the file was.
std::vector<uint8_t> ToPluginStream(const std::vector<uint8_t>& bytes, const std::string& name);
// A schematic file as it is; the root module of a plug-in stream with the
// format version in front, zipped when the stream was.
std::vector<uint8_t> ToSchematicFile(const std::vector<uint8_t>& bytes);

// A zipped schematic or stream's plain bytes, and plain bytes zipped as the
// editor and the export store them.
std::vector<uint8_t> UnzipSchematicBytes(const std::vector<uint8_t>& packed);
std::vector<uint8_t> ZipSchematicBytes(const std::vector<uint8_t>& plain);
