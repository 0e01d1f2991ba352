#pragma once
// time() of the C runtime: whole seconds since 1 January 1970. Tests install
// a source so that clock-seeded results are fixed.

#include <cstdint>

using CrtTimeSource = std::int64_t (*)();

std::int64_t CrtTime();

// The system's own seconds since 1970, never an installed source: it stays
// right past 2038 in the 32-bit build too (see CMakeLists.txt).
std::int64_t SystemUnixSeconds();

// Installs a source for the whole process; null restores the system clock.
void SetCrtTimeSource(CrtTimeSource source);
