// Runs 32-bit generated code: reads the code, the data memory and a call count
// from stdin, calls the code fastcall-style (ecx counter, edx data) that many
// times, and writes the data memory and the x87 tag word to stdout.
// Built with -m32 and nothing of the project, so it runs on any i386 loader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

bool ReadAll(void* buffer, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        std::size_t n = std::fread(bytes, 1, size, stdin);
        if (n == 0)
            return false;
        bytes += n;
        size -= n;
    }
    return true;
}

bool ReadSize(std::uint32_t* value, std::uint32_t limit) {
    return ReadAll(value, sizeof *value) && *value <= limit;
}

}  // namespace

int main() {
    std::uint32_t codeSize = 0;
    std::uint32_t dataSize = 0;
    std::uint32_t count = 0;
    if (!ReadSize(&codeSize, 1u << 24) || codeSize == 0)
        return 2;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t mapped = (codeSize + page - 1) / page * page;
    void* code = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (code == MAP_FAILED || !ReadAll(code, codeSize))
        return 3;
    if (!ReadSize(&dataSize, 1u << 26))
        return 4;
    void* data = std::aligned_alloc(16, (dataSize + 15) / 16 * 16 + 16);
    if (!data || !ReadAll(data, dataSize) || !ReadSize(&count, 1u << 20))
        return 5;
    if (mprotect(code, mapped, PROT_READ | PROT_EXEC) != 0)
        return 6;

    unsigned short savedControl = 0;
    const unsigned short control = 0x027F;
    unsigned char environment[28] = {};
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t counter = i;
        void* memory = data;
        void* entry = code;
        asm volatile("fnstcw %0"
                     : "=m"(savedControl));
        asm volatile("fldcw %0"
                     :
                     : "m"(control));
        asm volatile("call *%%eax"
                     : "+a"(entry), "+c"(counter), "+d"(memory)
                     :
                     : "ebx", "esi", "edi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6",
                       "xmm7");
        asm volatile("fnstenv %0"
                     : "=m"(environment));
        asm volatile("fldcw %0"
                     :
                     : "m"(savedControl));
    }
    std::fwrite(data, 1, dataSize, stdout);
    std::fwrite(environment + 8, 1, 2, stdout);
    return 0;
}
