// The text and code arithmetic of the text components and code conversions,
// apart from pins and triggers. Texts are length-counted bytes; positions,
// lengths and counts are combined in 64 bits, so no pin value overflows.
#pragma once

#include <cstdint>

#include "platform/mfc/String.h"

// The position of the sought text in the text, or -1; an empty sought text
// gives -1. Without case sensitivity both are compared in ASCII upper case.
// From the end: the last occurrence, overlapping ones included.
int32_t FindText(CString text, CString sought, bool caseSensitive, bool fromEnd);

// The replacement written over the text from the position on, cut at the
// text's end; out-of-range positions leave the text unchanged.
CString OverwriteText(const CString& text, int32_t position, const CString& replacement);

// The two halves of a text split at a position: head + tail is the text.
CString TextHead(const CString& text, int32_t position);
CString TextTail(const CString& text, int32_t position);

// The count bytes from start on, cut at the end; empty when start is out of range.
CString SubText(const CString& text, int32_t start, int32_t count);

// Every byte as two upper-case hexadecimal digits.
CString TextToHex(const CString& text);

// Pairs of bytes read as hexadecimal numbers, each giving its low eight bits
// as one byte; a pair without a number gives nothing, an odd last byte is ignored.
CString HexToText(const CString& text);

// Groups of eight binary digits from the right, each as at least two
// hexadecimal digits; digit bytes count with their decimal value, others as 0.
CString BinaryDigitsToHex(const CString& text);

// Pairs read as for HexToText, each as eight binary digits of its low byte.
CString HexToBinaryDigits(const CString& text);

// The whole text read as a hexadecimal number (32-bit wrap); 0 without one.
int32_t HexToInt(const CString& text);

// A note name such as "F#3" as a MIDI note number (C4 is 60); unrecognised
// parts add nothing.
int32_t NoteNameToNumber(CString text);

// Shifts by the count's low five bits: left with zeros in, right with copies
// of the sign bit in.
int32_t ShiftLeft(int32_t value, int32_t count);
int32_t ShiftRight(int32_t value, int32_t count);
