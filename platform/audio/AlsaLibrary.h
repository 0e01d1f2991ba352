// libasound, opened on first use by both the PCM devices and the MIDI
// sequencer through one loader, so that a user's path for it is one setting:
// Devices\Libraries, value Alsa. A path stored under Asound, the name the
// sequencer once had, still counts while Alsa is not set.
#pragma once

#include <cstddef>

#include "platform/dynlib/OptionalLibrary.h"

enum class AlsaPart { Pcm,
                      Sequencer };

OptionalLibrary& GetAlsaLibrary();

struct AlsaEntryPointSpan {
    size_t first = 0;
    size_t count = 0;
};
// Where the part's names lie in the loader's table.
AlsaEntryPointSpan GetAlsaEntryPointSpan(AlsaPart part);

// Fills the part's fields with its entry points, in the order of its names
// (AlsaLibrary.cpp). False unless bound and the fields are as many as the
// part's names.
template <typename... Fields>
bool TakeAlsaEntryPoints(AlsaPart part, Fields&... fields) {
    const AlsaEntryPointSpan span = GetAlsaEntryPointSpan(part);
    return GetAlsaLibrary().TakeEntryPointRange(span.first, span.count, fields...);
}
