/*
 * Binds libmpg123 at run time and wraps one feed-mode handle per decoder. GetApi binds under the
 * mutex of a process-wide Library and caches the function table. Create configures a handle and
 * stores it beside the table it came from; decoding, format queries and destruction then go
 * through that table without taking the lock. SetMpg123LibraryName clears the cached table, so the
 * next Create binds again.
 */
#include "platform/audio/Mpg123Decoder.h"

#include <mpg123.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dynlib/OptionalLibrary.h"
#include "platform/win/Diagnostics.h"

// Not file-local: Mpg123Decoder::Handle, a member of a class of the header, points to it.
struct Mpg123Api {
    // decltype takes each signature from the mpg123 header, so calls are type-checked although
    // nothing is linked.
    decltype(&mpg123_new) create = nullptr;
    decltype(&mpg123_param) param = nullptr;
    decltype(&mpg123_format_none) formatNone = nullptr;
    decltype(&mpg123_format) format = nullptr;
    decltype(&mpg123_open_feed) openFeed = nullptr;
    decltype(&mpg123_decode) decode = nullptr;
    decltype(&mpg123_getformat) getFormat = nullptr;
    decltype(&mpg123_delete) destroy = nullptr;
    decltype(&mpg123_plain_strerror) errorText = nullptr;
};

namespace {

constexpr const char* kLibraryName = "libmpg123.so.0";

// The binding table, in the order of the fields of Mpg123Api.
const std::vector<std::string> kMpg123EntryPoints = {
    "mpg123_new", "mpg123_param", "mpg123_format_none", "mpg123_format", "mpg123_open_feed",
    "mpg123_decode", "mpg123_getformat", "mpg123_delete", "mpg123_plain_strerror"};

std::vector<OptionalLibrary::File> FilesNamed(const char* fileName) {
    // Null selects the default name, which is how SetMpg123LibraryName restores it.
    return {{"", fileName != nullptr ? fileName : kLibraryName}};
}

struct Library {
    std::mutex mutex;
    OptionalLibrary loader{FilesNamed(nullptr), kMpg123EntryPoints};
    bool reported = false;
    // Null until a binding succeeds; then it points to the newest table in bound. Growing that
    // vector moves the owning pointers, not the tables, so older addresses stay valid.
    const Mpg123Api* api = nullptr;
    // Decoders made from an earlier binding keep theirs.
    std::vector<std::unique_ptr<Mpg123Api>> bound;
};

Library& GetLibrary() {
    static Library library;
    return library;
}

std::unique_ptr<Mpg123Api> MakeApi(const OptionalLibrary& loader) {
    auto api = std::make_unique<Mpg123Api>();
    if (!loader.TakeEntryPoints(api->create, api->param, api->formatNone, api->format, api->openFeed, api->decode,
                                api->getFormat, api->destroy, api->errorText))
        return nullptr;
    return api;
}

const Mpg123Api* GetApi() {
    Library& library = GetLibrary();
    std::lock_guard lock(library.mutex);
    if (library.api != nullptr)
        return library.api;
    if (library.loader.Bind()) {
        if (std::unique_ptr<Mpg123Api> api = MakeApi(library.loader)) {
            library.bound.push_back(std::move(api));
            library.api = library.bound.back().get();
            return library.api;
        }
    }
    // Later failures stay silent until SetMpg123LibraryName resets the flag, though binding is
    // tried each time.
    if (!library.reported) {
        library.reported = true;
        OutputDebugStringA(("MP3 files cannot be read: " + library.loader.GetProblem() + " (install libmpg123-0)\n")
                               .c_str());
    }
    return nullptr;
}

// Every rate MPEG audio has, so that the stream keeps its own.
constexpr long kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

}  // namespace

struct Mpg123Decoder::Handle {
    // The table that created the handle, since the same library must also decode with it and
    // destroy it.
    const Mpg123Api* api;
    mpg123_handle* decoder;
};

std::unique_ptr<Mpg123Decoder> Mpg123Decoder::Create() {
    const Mpg123Api* api = GetApi();
    if (api == nullptr)
        return nullptr;
    int error = MPG123_OK;
    mpg123_handle* decoder = api->create(nullptr, &error);
    if (decoder == nullptr)
        return nullptr;
    // formatNone must come before the format calls below: it clears the accepted set, which they
    // then fill with signed 16-bit only. After the first failure, ready skips the remaining calls.
    bool ready = api->param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0) == MPG123_OK &&
                 api->formatNone(decoder) == MPG123_OK;
    for (long rate : kRates)
        ready = ready && api->format(decoder, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) == MPG123_OK;
    if (!ready || api->openFeed(decoder) != MPG123_OK) {
        // No Mpg123Decoder owns the handle yet, so it has to be released here.
        api->destroy(decoder);
        return nullptr;
    }
    return std::unique_ptr<Mpg123Decoder>(new Mpg123Decoder(new Handle{api, decoder}));
}

Mpg123Decoder::~Mpg123Decoder() {
    m_handle->api->destroy(m_handle->decoder);
    delete m_handle;
}

Mpg123Decoder::Result Mpg123Decoder::Decode(const uint8_t* input, size_t inputSize, int16_t* out, size_t capacity,
                                            size_t& valuesDone) {
    size_t bytes = 0;
    // The library counts bytes while callers count 16-bit values over all channels: a capacity of
    // 1152 is passed as 2304 bytes.
    const int status = m_handle->api->decode(m_handle->decoder, input, inputSize, reinterpret_cast<unsigned char*>(out),
                                             capacity * sizeof(int16_t), &bytes);
    valuesDone = bytes / sizeof(int16_t);
    switch (status) {
        case MPG123_OK:
            return Result::Output;
        case MPG123_NEED_MORE:
            // The library can ask for input and deliver samples in the same call. Reporting Output
            // makes the caller take them first; NeedMore means that nothing was decoded.
            return valuesDone > 0 ? Result::Output : Result::NeedMore;
        case MPG123_NEW_FORMAT:
            return Result::NewFormat;
        case MPG123_DONE:
            return Result::End;
        default:
            return Result::Error;
    }
}

bool Mpg123Decoder::GetFormat(long& rate, int& channels) {
    int encoding = 0;
    // The encoding is required by the call but dropped, as Create admits only one.
    return m_handle->api->getFormat(m_handle->decoder, &rate, &channels, &encoding) == MPG123_OK;
}

void SetMpg123LibraryName(const char* fileName) {
    Library& library = GetLibrary();
    std::lock_guard lock(library.mutex);
    library.loader.SetFiles(FilesNamed(fileName));
    library.reported = false;
    library.api = nullptr;
}
