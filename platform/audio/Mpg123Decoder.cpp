#include "platform/audio/Mpg123Decoder.h"

#include <dlfcn.h>
#include <mpg123.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/Diagnostics.h"

namespace {

constexpr const char* kLibraryName = "libmpg123.so.0";

struct Api {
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

struct Library {
    std::mutex mutex;
    std::string fileName = kLibraryName;
    bool tried = false;
    bool reported = false;
    const Api* api = nullptr;
    // Libraries once loaded stay: decoders made from them may still live.
    std::vector<std::unique_ptr<Api>> loaded;
};

Library& GetLibrary() {
    static Library library;
    return library;
}

template <typename T>
bool Bind(void* handle, const char* name, T& target) {
    target = reinterpret_cast<T>(::dlsym(handle, name));
    return target != nullptr;
}

std::unique_ptr<Api> LoadApi(const std::string& fileName) {
    void* handle = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    auto api = std::make_unique<Api>();
    const bool bound = Bind(handle, "mpg123_new", api->create) && Bind(handle, "mpg123_param", api->param) &&
                       Bind(handle, "mpg123_format_none", api->formatNone) &&
                       Bind(handle, "mpg123_format", api->format) && Bind(handle, "mpg123_open_feed", api->openFeed) &&
                       Bind(handle, "mpg123_decode", api->decode) &&
                       Bind(handle, "mpg123_getformat", api->getFormat) && Bind(handle, "mpg123_delete", api->destroy) &&
                       Bind(handle, "mpg123_plain_strerror", api->errorText);
    if (!bound) {
        ::dlclose(handle);
        return nullptr;
    }
    return api;
}

const Api* GetApi() {
    Library& library = GetLibrary();
    std::lock_guard lock(library.mutex);
    if (!library.tried) {
        library.tried = true;
        if (std::unique_ptr<Api> api = LoadApi(library.fileName)) {
            library.api = api.get();
            library.loaded.push_back(std::move(api));
        }
    }
    if (library.api == nullptr && !library.reported) {
        library.reported = true;
        OutputDebugStringA(("MP3 files cannot be read: the library " + library.fileName +
                            " is missing or unusable (install libmpg123-0)\n")
                               .c_str());
    }
    return library.api;
}

// Every rate MPEG audio has, so that the stream keeps its own.
constexpr long kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

}  // namespace

struct Mpg123Decoder::Handle {
    const Api* api;
    mpg123_handle* decoder;
};

std::unique_ptr<Mpg123Decoder> Mpg123Decoder::Create() {
    const Api* api = GetApi();
    if (api == nullptr)
        return nullptr;
    int error = MPG123_OK;
    mpg123_handle* decoder = api->create(nullptr, &error);
    if (decoder == nullptr)
        return nullptr;
    bool ready = api->param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0) == MPG123_OK &&
                 api->formatNone(decoder) == MPG123_OK;
    for (long rate : kRates)
        ready = ready && api->format(decoder, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) == MPG123_OK;
    if (!ready || api->openFeed(decoder) != MPG123_OK) {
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
    const int status = m_handle->api->decode(m_handle->decoder, input, inputSize, reinterpret_cast<unsigned char*>(out),
                                             capacity * sizeof(int16_t), &bytes);
    valuesDone = bytes / sizeof(int16_t);
    switch (status) {
        case MPG123_OK:
            return Result::Output;
        case MPG123_NEED_MORE:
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
    return m_handle->api->getFormat(m_handle->decoder, &rate, &channels, &encoding) == MPG123_OK;
}

void SetMpg123LibraryName(const char* fileName) {
    Library& library = GetLibrary();
    std::lock_guard lock(library.mutex);
    library.fileName = fileName != nullptr ? fileName : kLibraryName;
    library.tried = false;
    library.reported = false;
    library.api = nullptr;
}
