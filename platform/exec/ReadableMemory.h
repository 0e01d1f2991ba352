#pragma once
// Copying from an address that may no longer be mapped, without faulting.

#include <cstddef>

// Copies size bytes from source to destination; false, with nothing promised
// about destination, when any of them cannot be read (unmapped since, or never).
bool CopyReadableMemory(const void* source, std::size_t size, void* destination);
