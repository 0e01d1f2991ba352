/*
 * Installs an error handler in libasound that formats each message into one line for the debug
 * output.
 */
#include "platform/audio/AlsaErrors.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/win/Diagnostics.h"

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// Gives lines such as "alsa: pcm.c:10: open: no card (error -2)". The formatted text is cut at 511
// characters, and an error of 0 adds no suffix.
void ToDebugOutput(const char* file, int line, const char* function, int error, const char* format, ...) {
    char text[512] = {};
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format != nullptr ? format : "", arguments);
    va_end(arguments);
    std::string message = std::string("alsa: ") + (file != nullptr ? file : "") + ":" + std::to_string(line) + ": " +
                          (function != nullptr ? function : "") + ": " + text;
    if (error != 0)
        message += " (error " + std::to_string(error) + ")";
    OutputDebugStringA(message.c_str());
}
#pragma GCC diagnostic pop

}  // namespace

void QuietenAlsaErrors(decltype(&::snd_lib_error_set_handler) setHandler) {
    static std::once_flag installed;
    // Tested before call_once, so that a null setter does not use up the single installation.
    if (setHandler == nullptr)
        return;
    std::call_once(installed, [setHandler] { setHandler(&ToDebugOutput); });
}
