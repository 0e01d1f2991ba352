// Short names of the connector types for the rows of the families' tables.
#pragma once

#include <cstdint>

#include "catalogue/ConnectorTypes.h"

namespace ConnectorLetters {

// Each constant narrows a connector type to one byte. Initialising with = lets an out-of-range
// constant through without an error, so a type value above 255 would wrap and name a different
// type; the values used here have to stay within 0 to 255.
inline constexpr uint8_t T = ConnectorType::Template;
inline constexpr uint8_t S = ConnectorType::String;
inline constexpr uint8_t F = ConnectorType::Float;
inline constexpr uint8_t I = ConnectorType::Int;
inline constexpr uint8_t A = ConnectorType::Area;
inline constexpr uint8_t Tr = ConnectorType::Trigger;
inline constexpr uint8_t C = ConnectorType::Colour;
inline constexpr uint8_t P = ConnectorType::Pen;
inline constexpr uint8_t B = ConnectorType::Boolean;
inline constexpr uint8_t Bm = ConnectorType::Bitmap;
inline constexpr uint8_t Fo = ConnectorType::Font;
inline constexpr uint8_t SF = ConnectorType::StringFormat;
inline constexpr uint8_t FA = ConnectorType::FloatArray;
inline constexpr uint8_t IA = ConnectorType::IntArray;
inline constexpr uint8_t SA = ConnectorType::StringArray;

}  // namespace ConnectorLetters
