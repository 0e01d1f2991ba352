// MP3 frames through libmpg123, opened with dlopen on first use: a plug-in
// must load on machines without it, and few schematics read MP3. Only entry
// points without off_t arguments are bound, so 32- and 64-bit builds bind
// the same names. Output is signed 16-bit at the stream's own rate and
// channels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class Mpg123Decoder {
public:
    enum class Result { Output,
                        NeedMore,
                        NewFormat,
                        End,
                        Error };

    // A decoder in feed mode; null when the library or a handle cannot be
    // had. A missing library is looked for again on every call (one
    // installed during a run is found) and reported once per process on the
    // diagnostics output, naming the file.
    static std::unique_ptr<Mpg123Decoder> Create();
    ~Mpg123Decoder();
    Mpg123Decoder(const Mpg123Decoder&) = delete;
    Mpg123Decoder& operator=(const Mpg123Decoder&) = delete;

    // Hands over the input (may be empty) and decodes up to capacity values
    // into out; valuesDone gets what was decoded. The decoder keeps input it
    // has not used yet.
    Result Decode(const uint8_t* input, size_t inputSize, int16_t* out, size_t capacity, size_t& valuesDone);
    // The format announced by the last NewFormat.
    bool GetFormat(long& rate, int& channels);

private:
    struct Handle;
    explicit Mpg123Decoder(Handle* handle) : m_handle(handle) {}

    Handle* m_handle;
};

// The library file that Create opens ("libmpg123.so.0"); tests name a file
// that does not exist. Forgets a library loaded before and lets the next
// failure be reported again.
void SetMpg123LibraryName(const char* fileName);
