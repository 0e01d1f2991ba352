#pragma once
// Runs assembled code: an image of the build's own architecture in this
// process through the call thunk; in the 64-bit build, x86_32 images through
// the 32-bit runner (directly, or under qemu-i386). The text is wrapped in a
// frame that saves what it touches and points ebp/rbp at the data memory.

#include "AsmTestSupport.h"
#include "platform/arch/BuildArchitecture.h"
#include "platform/exec/CallThunk.h"
#include "platform/exec/ExecutableBuffer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace asmtest {

class AsmMachine {
public:
    explicit AsmMachine(int architecture) : m_architecture(architecture) {}

    // Assembles the body inside the frame and lays its variables out.
    bool Load(const std::string& body, const std::map<std::string, std::uint32_t>& externals = {}) {
        // The prologue runs first (stage 0) and the epilogue last (stage 3).
        std::string text = m_architecture == 2
                               ? "float save6[1]; float save7[1]; stage0; push rbx; push rsi; push rdi; push rbp; mov rbp, rdx;"
                                 "movups save6, xmm6; movups save7, xmm7; stage2;\r\n" +
                                     body +
                                     "\r\nstage3; movups xmm6, save6; movups xmm7, save7; pop rbp; pop rdi; pop rsi; pop rbx; ret;"
                               : "stage0; push ebx; push esi; push edi; push ebp; mov ebp, edx; stage2;\r\n" + body +
                                     "\r\nstage3; pop ebp; pop edi; pop esi; pop ebx; ret;";
        Assembled assembled = Assemble(text, m_architecture);
        if (!assembled.ok()) {
            m_error = assembled.lines.empty() ? "assembly failed" : assembled.lines[0];
            return false;
        }
        m_image = std::move(assembled.image);
        Layout();
        for (const auto& [name, address] : externals)
            m_image->SetExternalAddress(ToCString(name), reinterpret_cast<const void*>(std::uintptr_t{address}));
        for (const auto& [name, address] : m_externalAddress)
            m_image->SetExternalAddress(ToCString(name), reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)));
        // Programs are built as the engine builds them: buffer 0, then 2, 1 and 3.
        m_code.clear();
        for (int buffer : {0, 2, 1, 3}) {
            std::size_t at = m_code.size();
            m_code.resize(at + static_cast<std::size_t>(m_image->GetStageSize(buffer)));
            m_image->CopyStageCode(m_code.data() + at, buffer);
        }
        return true;
    }

    // A 64-bit image may name a host address for an external name.
    void SetExternal(const std::string& name, std::uint64_t address) { m_externalAddress[name] = address; }

    const std::string& Error() const { return m_error; }

    // Whether the runner of this architecture can run here; the reason when not.
    static std::string Run32Unavailable();

    bool Run(int count = 1);

    std::uint32_t Bits32(const std::string& name, int lane, int element = 0) const {
        std::uint32_t value;
        std::memcpy(&value, At(name, lane, element, 4), 4);
        return value;
    }
    float Float(const std::string& name, int lane = 0, int element = 0) const {
        return std::bit_cast<float>(Bits32(name, lane, element));
    }
    std::int32_t Int(const std::string& name, int lane = 0, int element = 0) const {
        return static_cast<std::int32_t>(Bits32(name, lane, element));
    }
    std::uint64_t Bits64(const std::string& name, int lane, int element = 0) const {
        std::uint64_t value;
        std::memcpy(&value, At(name, lane, element, 8), 8);
        return value;
    }
    double Double(const std::string& name, int lane = 0, int element = 0) const {
        return std::bit_cast<double>(Bits64(name, lane, element));
    }
    // 0xFFFF when the x87 stack is empty after the run.
    unsigned X87Tags() const { return m_tags; }

private:
    const std::uint8_t* At(const std::string& name, int lane, int element, int width) const {
        auto it = m_offsets.find(name);
        if (it == m_offsets.end())
            throw std::runtime_error("no variable " + name);
        std::size_t at = static_cast<std::size_t>(it->second) + static_cast<std::size_t>((element * 4 + lane) * width);
        return m_data.data() + at;
    }

    // Every variable at consecutive 16-byte aligned offsets, its lanes written by
    // the variable itself.
    void Layout() {
        int offset = 64;
        m_offsets.clear();
        for (const auto& var : m_image->GetVars()) {
            m_offsets[var->GetName().GetString()] = offset;
            m_image->SetVarOffset(var->GetName(), offset);
            offset += (var->GetByteSize() + 15) / 16 * 16;
        }
        m_data.assign(static_cast<std::size_t>(offset) + 64, 0);
        for (const auto& var : m_image->GetVars()) {
            for (int lane = 0; lane < 4; ++lane)
                var->PlaceInMemory(nullptr, m_data.data(), lane);
            var->ClearMemory();
        }
    }

    bool RunNative(int count);
    bool Run32(int count);

    int m_architecture;
    std::string m_error;
    std::unique_ptr<CAsmMem> m_image;
    std::map<std::string, int> m_offsets;
    std::map<std::string, std::uint64_t> m_externalAddress;
    std::vector<std::uint8_t> m_code;
    std::vector<std::uint8_t> m_data;
    unsigned m_tags = 0;
};

inline bool AsmMachine::Run(int count) {
    return m_architecture == kBuildArchitecture ? RunNative(count) : Run32(count);
}

inline bool AsmMachine::RunNative(int count) {
    ExecutableBuffer code(m_code.size());
    if (!code.Append(m_code.data(), m_code.size()))
        return false;
    code.Seal();
    // Data memory 16-byte aligned, as the aligned SSE moves need.
    std::vector<std::uint8_t> aligned(m_data.size() + 16);
    auto* data = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(aligned.data()) + 15) & ~std::uintptr_t{15});
    std::memcpy(data, m_data.data(), m_data.size());
    // The thunk runs the call with the control word 0x027F and puts the
    // caller's back; the tag word still shows what the code left on the stack.
    for (int i = 0; i < count; ++i) {
        TessarkCallGeneratedCode(code.Data(), i, data);
        unsigned char environment[28];
        asm volatile("fnstenv %0"
                     : "=m"(environment));
        m_tags = static_cast<unsigned>(environment[8] | (environment[9] << 8));
        asm volatile("fldenv %0"
                     :
                     : "m"(environment));
    }
    std::memcpy(m_data.data(), data, m_data.size());
    return true;
}

inline std::string Run32Path() {
    const char* binary = std::getenv("TESSARK_BINARY_DIR");
    return std::string(binary ? binary : ".") + "/tests/asm/run32/asm_run32";
}

// Runs the runner with the input and returns its output; false when it cannot run.
inline bool RunProgram(const std::vector<std::string>& argv, const std::vector<std::uint8_t>& input,
                       std::vector<std::uint8_t>* output) {
    char inName[] = "/tmp/asm_run32_in_XXXXXX";
    int inFd = mkstemp(inName);
    if (inFd < 0)
        return false;
    bool wrote = write(inFd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
    close(inFd);
    std::string command;
    for (const auto& arg : argv)
        command += "'" + arg + "' ";
    command += std::string("< ") + inName + " 2>/dev/null";
    FILE* pipe = wrote ? popen(command.c_str(), "r") : nullptr;
    output->clear();
    if (pipe) {
        std::uint8_t buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output->insert(output->end(), buffer, buffer + n);
    }
    int status = pipe ? pclose(pipe) : -1;
    unlink(inName);
    return status == 0;
}

// The runner goes through scripts/run32, which runs it directly when the
// kernel runs 32-bit programs and under qemu-i386 otherwise.
inline std::vector<std::string> Run32Launcher() {
    static const std::vector<std::string> launcher = [] {
        const char* source = std::getenv("TESSARK_SOURCE_DIR");
        const std::vector<std::string> command = {std::string(source ? source : ".") + "/scripts/run32", Run32Path()};
        std::vector<std::uint8_t> input = {1, 0, 0, 0, 0xC3, 0, 0, 0, 0, 1, 0, 0, 0};
        std::vector<std::uint8_t> output;
        return RunProgram(command, input, &output) ? command : std::vector<std::string>{};
    }();
    return launcher;
}

inline std::string AsmMachine::Run32Unavailable() {
    return Run32Launcher().empty() ? "the 32-bit runner runs neither directly nor under qemu-i386 (scripts/run32)" : "";
}

inline bool AsmMachine::Run32(int count) {
    auto launcher = Run32Launcher();
    if (launcher.empty())
        return false;
    std::vector<std::uint8_t> input;
    auto put32 = [&](std::uint32_t value) {
        for (int b = 0; b < 4; ++b)
            input.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
    };
    put32(static_cast<std::uint32_t>(m_code.size()));
    input.insert(input.end(), m_code.begin(), m_code.end());
    put32(static_cast<std::uint32_t>(m_data.size()));
    input.insert(input.end(), m_data.begin(), m_data.end());
    put32(static_cast<std::uint32_t>(count));
    std::vector<std::uint8_t> output;
    if (!RunProgram(launcher, input, &output) || output.size() != m_data.size() + 2)
        return false;
    std::memcpy(m_data.data(), output.data(), m_data.size());
    m_tags = static_cast<unsigned>(output[m_data.size()] | (output[m_data.size() + 1] << 8));
    return true;
}

}  // namespace asmtest
