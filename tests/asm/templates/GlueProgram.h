// Builds generated programs for the tests as the engine does: the prologue
// glue, pieces of code, the epilogue glue, copied into one sealed buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "asm/assembler/AsmCompiler.h"
#include "asm/templates/CodeTemplates.h"
#include "platform/exec/ExecutableBuffer.h"

namespace gluetest {

// Assembles a text; fails the test when it does not assemble.
inline std::unique_ptr<CAsmMem> AssembleOrFail(const std::string& text, int architecture = CAsmMem::kBuildArchitecture) {
    auto image = AssembleCode(CString(text.c_str()), architecture);
    EXPECT_FALSE(image->HasError()) << "does not assemble: " << text;
    return image;
}

class ProgramBytes {
public:
    explicit ProgramBytes(int architecture = CAsmMem::kBuildArchitecture) : m_architecture(architecture) {}

    ProgramBytes& Image(const CAsmMem& image, int stage = 1) {
        const std::int32_t size = image.GetStageSize(stage);
        const std::size_t at = m_bytes.size();
        m_bytes.resize(at + static_cast<std::size_t>(size));
        image.CopyStageCode(m_bytes.data() + at, stage);
        return *this;
    }

    ProgramBytes& Glue(int kind) {
        if (m_architecture == CAsmMem::kBuildArchitecture)
            return Image(*GetGlueCode(kind));
        return Image(*AssembleOrFail(GetGlueCodeText(kind, m_architecture).GetString(), m_architecture));
    }

    ProgramBytes& Text(const std::string& text) { return Image(*AssembleOrFail(text, m_architecture)); }

    // A piece with its variables placed (name, offset).
    ProgramBytes& Placed(std::unique_ptr<CAsmMem> image) { return Image(*image); }

    // Machine code the assembler has no text for.
    ProgramBytes& Raw(std::initializer_list<std::uint8_t> bytes) {
        m_bytes.insert(m_bytes.end(), bytes);
        return *this;
    }

    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

    ExecutableBuffer Seal() const {
        ExecutableBuffer code(m_bytes.size());
        EXPECT_TRUE(code.Append(m_bytes.data(), m_bytes.size()));
        code.Seal();
        return code;
    }

private:
    int m_architecture;
    std::vector<std::uint8_t> m_bytes;
};

// A program wrapped in the prologue and epilogue glue.
inline ExecutableBuffer FramedProgram(const std::string& body) {
    return ProgramBytes().Glue(0).Text(body).Glue(1).Seal();
}

// Data memory, 16-byte aligned, filled with a pattern.
class DataMemory {
public:
    explicit DataMemory(std::size_t size, std::uint8_t fill = 0) : m_storage(size + 16, fill), m_size(size) {
        auto address = reinterpret_cast<std::uintptr_t>(m_storage.data());
        m_data = m_storage.data() + ((16 - address % 16) % 16);
    }

    std::uint8_t* Data() { return m_data; }
    std::size_t Size() const { return m_size; }
    template <typename T>
    T Get(std::size_t offset) const {
        T value;
        std::memcpy(&value, m_data + offset, sizeof value);
        return value;
    }
    template <typename T>
    void Set(std::size_t offset, T value) {
        std::memcpy(m_data + offset, &value, sizeof value);
    }
    std::vector<std::uint8_t> Snapshot() const { return std::vector<std::uint8_t>(m_data, m_data + m_size); }

private:
    std::vector<std::uint8_t> m_storage;
    std::size_t m_size;
    std::uint8_t* m_data;
};

}  // namespace gluetest
