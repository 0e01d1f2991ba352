// Answers to the XIMEA camera library's four calls. Grabs fill the image
// record with a scripted format, width, height and buffer size ("format",
// "width", "height", "buffer_size", by default the buffer's true size;
// "no_buffer" leaves the buffer out) over a
// buffer whose byte i is i * 7 + 1. Parameters and calls go to the call log.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FakeLibrary.h"

namespace {

struct Image {
    uint32_t size;
    void* buffer;
    uint32_t bufferSize;
    int32_t format;
    int32_t width;
    int32_t height;
};

std::vector<uint8_t> g_buffer;
int g_camera = 0;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) TkFakeControl* tkfake_m3api_control() { return tkfake::Control(); }

__attribute__((visibility("default"))) int xiOpenDevice(uint32_t index, void** handle) {
    tkfake::Record("open(" + std::to_string(index) + ")");
    *handle = tkfake::Value("fail_open", 0) != 0 ? nullptr : &g_camera;
    return tkfake::Value("fail_open", 0);
}

__attribute__((visibility("default"))) int xiCloseDevice(void*) {
    tkfake::Record("close");
    return 0;
}

__attribute__((visibility("default"))) int xiSetParam(void*, const char* name, void* value, uint32_t size, int type) {
    char text[64];
    if (type == 1) {
        float number = 0;
        std::memcpy(&number, value, sizeof number);
        std::snprintf(text, sizeof text, "%g", number);
    } else {
        int32_t number = 0;
        std::memcpy(&number, value, sizeof number);
        std::snprintf(text, sizeof text, "%d", number);
    }
    tkfake::Record(std::string("set(") + name + "," + text + "," + std::to_string(size) + "," + std::to_string(type) +
                   ")");
    return 0;
}

__attribute__((visibility("default"))) int xiGetImage(void*, uint32_t timeout, Image* image) {
    tkfake::Record("grab(" + std::to_string(timeout) + "," + std::to_string(image->size) + ")");
    image->format = tkfake::Value("format", 0);
    image->width = tkfake::Value("width", 4);
    image->height = tkfake::Value("height", 2);
    const int64_t bytes = int64_t{image->width} * image->height * (int64_t{image->format} + 1);
    // Absurd records come without a buffer that large.
    g_buffer.assign(bytes > 0 && bytes <= (16 << 20) ? static_cast<size_t>(bytes) : 64, 0);
    for (size_t i = 0; i < g_buffer.size(); ++i)
        g_buffer[i] = static_cast<uint8_t>(i * 7 + 1);
    image->buffer = tkfake::Value("no_buffer", 0) != 0 ? nullptr : g_buffer.data();
    const int size = tkfake::Value("buffer_size", -1);
    image->bufferSize = static_cast<uint32_t>(size < 0 ? g_buffer.size() : static_cast<size_t>(size));
    return 0;
}
}
