// Stand-ins for the stream passes of pins and wireless inputs: sources that
// hold their own slots, a bus sink, and a writer that records the glue asked for.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <functional>

#include "GraphFixture.h"
#include "asm/templates/CodeTemplates.h"
#include "asm/templates/ExecutableStreamCodeWriter.h"
#include "asm/templates/StreamCodeWriter.h"
#include "platform/exec/CallThunk.h"
#include "platform/exec/ExecutableBuffer.h"

namespace streampass {

// A component whose stream outputs hold 32-byte slots, and whose bus output
// carries the member names the test gives.
class StreamSource : public ProbeInst {
public:
    using ProbeInst::ProbeInst;

    int32_t slot = 0;
    int layouts = 0;
    std::vector<int> compiledStages;
    std::vector<CString> members;
    std::map<std::string, int32_t> memberSlots;

    void R2L_AllocateOffsets(uint32_t, int& cursor, int) override {
        ++layouts;
        slot = cursor;
        cursor += 32;
    }
    int32_t R2L_GetOffset(uint32_t, int) override { return slot; }
    void R2L_Compile(uint32_t, void*, int stage, IStreamCodeWriter&, int) override { compiledStages.push_back(stage); }
    void R2L_BusAllocateOffsets(CString, uint32_t, int& cursor, int) override {
        for (const CString& member : members) {
            memberSlots[member.GetString()] = cursor;
            cursor += 32;
        }
    }
    void R2L_BusGetNames(uint32_t, std::vector<CString>& names, int) override {
        names.insert(names.end(), members.begin(), members.end());
    }
    // A member it does not carry answers `unknownSlot`.
    int32_t unknownSlot = 0;
    int32_t R2L_BusGetOffset(CString member, uint32_t, int) override {
        const auto found = memberSlots.find(member.GetString());
        return found == memberSlots.end() ? unknownSlot : found->second;
    }
};

// A component with a bus input whose members are all of one stream type.
class BusSink : public ProbeInst {
public:
    using ProbeInst::ProbeInst;
    int memberType = ConnectorType::Stream;
    int L2R_BusGetInputType(CString, uint32_t, int) override { return memberType; }
};

// Records every piece the passes ask for.
class RecordingWriter : public IStreamCodeWriter {
public:
    struct Piece {
        std::string op;
        int sourceType;
        int accumulatorType;
        int32_t io;
        int32_t tmp;
        int stage;
        bool operator==(const Piece&) const = default;
    };
    std::vector<Piece> pieces;

    bool Append(const void*, std::size_t count) override {
        pieces.push_back({"bytes", 0, 0, static_cast<int32_t>(count), 0, 0});
        return true;
    }
    bool AppendStreamLoad(int s, int a, int32_t io, int32_t tmp, int stage) override {
        pieces.push_back({"load", s, a, io, tmp, stage});
        return true;
    }
    bool AppendStreamSum(int s, int a, int32_t io, int32_t tmp, int stage) override {
        pieces.push_back({"sum", s, a, io, tmp, stage});
        return true;
    }
    bool AppendStreamStore(int t, int32_t io, int stage) override {
        pieces.push_back({"store", 0, t, io, 0, stage});
        return true;
    }
    std::size_t GetPosition() const override { return pieces.size(); }
    bool HasOverflowed() const override { return false; }
};

// Compiles a program (prologue glue, what `compile` appends at stage 1,
// epilogue glue) and runs it `times` times over the memory.
inline void RunCompiled(std::uint8_t* memory, const std::function<void(IStreamCodeWriter&)>& compile, int times) {
    ExecutableBuffer buffer(4096);
    ExecutableStreamCodeWriter writer(buffer);
    CopyGlueCodeStage(0, writer, 1);
    compile(writer);
    CopyGlueCodeStage(1, writer, 1);
    ASSERT_FALSE(writer.HasOverflowed());
    buffer.Seal();
    for (int i = 0; i < times; ++i)
        TessarkCallGeneratedCode(buffer.Data(), i, memory);
}

}  // namespace streampass
