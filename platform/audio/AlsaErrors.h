// libasound prints its own errors on stderr (a machine without a sound card
// gets a dozen lines at every device listing). Ours go to the debug output
// instead (TESSARK_DEBUG_OUTPUT), where the failure is also reported by the
// caller in its own words.
#pragma once

#include <alsa/asoundlib.h>

// Installs the quiet handler once per process through the library's own
// setter (resolved from the dlopened library).
void QuietenAlsaErrors(decltype(&::snd_lib_error_set_handler) setHandler);
