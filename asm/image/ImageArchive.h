#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/mfc/String.h"

class CArchive;

// The stored forms the image and its variables read and write: little-endian
// numbers in their natural width and the archive's CString form. Reading past
// the end raises the archive's exception.
namespace ImageArchive {

std::uint8_t ReadByte(CArchive& archive);
std::int16_t ReadInt16(CArchive& archive);
std::uint16_t ReadUInt16(CArchive& archive);
std::int32_t ReadInt32(CArchive& archive);
float ReadFloat(CArchive& archive);
double ReadDouble(CArchive& archive);
CString ReadString(CArchive& archive);
void ReadBytes(CArchive& archive, void* bytes, std::size_t count);
// Bytes a loading archive can still read.
std::size_t BytesLeft(CArchive& archive);

void WriteByte(CArchive& archive, std::uint8_t value);
void WriteInt16(CArchive& archive, std::int16_t value);
void WriteInt32(CArchive& archive, std::int32_t value);
void WriteFloat(CArchive& archive, float value);
void WriteDouble(CArchive& archive, double value);
void WriteString(CArchive& archive, const CString& value);
void WriteBytes(CArchive& archive, const void* bytes, std::size_t count);

}  // namespace ImageArchive
