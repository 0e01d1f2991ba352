#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "asm/image/AsmMem.h"
#include "platform/mfc/String.h"

class IStreamCodeWriter;

// A load or sum between different stream value kinds without a scratch slot.
class StreamTypeDifferenceError : public std::runtime_error {
public:
    StreamTypeDifferenceError() : std::runtime_error("Unexpected stream type difference") {}
};

// The process-wide registry of assembled images, keyed by template name or by
// the assembler text itself. A registered image is shared, never changed and
// lives until exit: one replaced by CompileCodeTemplate is retired, not
// deleted, since its earlier users may still read it. Whoever places
// variables or patches addresses works on a clone. Safe from any thread.
class CodeTemplateRegistry {
public:
    const CAsmMem* Find(const CString& key) const;
    const CAsmMem* Compile(const CString& name, const CString& text, int architecture);
    // The image registered under the text, assembled and registered on first use.
    const CAsmMem* FindOrAssemble(const CString& text, int architecture);
    std::size_t GetRetiredCount() const;
    // Calls visit(key, image) for every registered image, under the registry's lock.
    template <typename Visit>
    void ForEachImage(Visit visit) const {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const auto& [key, image] : m_entries) {
            if (image)
                visit(key, *image);
        }
    }

private:
    mutable std::mutex m_lock;
    std::map<std::string, std::unique_ptr<CAsmMem>> m_entries;
    std::vector<std::unique_ptr<CAsmMem>> m_retired;
};

CodeTemplateRegistry& GetCodeTemplateRegistry();

// The shared image of the key, or null.
const CAsmMem* FindCodeTemplate(const CString& key);

// Assembles the text for the build's architecture and registers it under the
// name, replacing an earlier entry. The image stays the registry's.
const CAsmMem* CompileCodeTemplate(const CString& name, const CString& text);

// Appends the stage's bytes of the text's image (assembled and registered
// under the text on first use); the number of bytes, 0 when they did not fit.
std::int32_t CopyCodeTemplateStage(const CString& text, IStreamCodeWriter& writer, int stage);

// Glue kinds: 0 prologue, 1 epilogue, 2 probe capture, 10 + 3s + a loads,
// 20 + 3s + a sums, 30 + k stores (s, a, k value kinds). Null or 0 for any
// other number.
CString GetGlueCodeText(int kind, int architecture = CAsmMem::kBuildArchitecture);
const CAsmMem* GetGlueCode(int kind);
std::unique_ptr<CAsmMem> CloneGlueCode(int kind);
std::int32_t CopyGlueCodeStage(int kind, IStreamCodeWriter& writer, int stage);

// 1 for a double stream type, 2 for a boolean stream type, else 0 (float).
int GetStreamValueKind(int connectorType);

// Clones of the load, sum and store glue with "io" (and "tmp" where the kinds
// differ) placed. Different kinds with tmpOffset < 0 throw StreamTypeDifferenceError.
std::unique_ptr<CAsmMem> BuildStreamLoadCode(int sourceType, int accumulatorType, std::int32_t ioOffset,
                                             std::int32_t tmpOffset);
std::unique_ptr<CAsmMem> BuildStreamSumCode(int sourceType, int accumulatorType, std::int32_t ioOffset,
                                            std::int32_t tmpOffset);
std::unique_ptr<CAsmMem> BuildStreamStoreCode(int type, std::int32_t ioOffset);

// Appends one stage of an image to the writer; false when it did not fit.
bool AppendImageStage(IStreamCodeWriter& writer, const CAsmMem& image, int stage);
