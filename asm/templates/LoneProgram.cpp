/*
 * Turns a single assembled image into programs that can run on their own. MakeLoneProgram resolves
 * external names, places the variables and then builds one program for stage 0 and one for stages
 * 2, 1 and 3, each framed by prologue and epilogue. BuildLoneSpanProgram puts the same three
 * stages into a loop over a span, with optional register planning. Names and offsets must be
 * settled before either build, because building copies the image's bytes.
 */
#include "asm/templates/LoneProgram.h"

#include <cstdint>

#include "asm/image/DataMemoryOffsets.h"
#include "asm/templates/CodeTemplates.h"
#include "asm/templates/ExecutableStreamCodeWriter.h"
#include "asm/templates/SpanGlue.h"
#include "asm/templates/SpanRegisters.h"
#include "asm/wavetables/WaveTables.h"

// Looks up every relocation's name as a wave table and returns the first unknown one, or an empty
// string on success. Names before the unknown one stay patched.
std::string ResolveWaveTableNames(CAsmMem& image) {
    for (const AsmRelocation& relocation : image.GetRelocations()) {
        void* address = GetWaveTableAddress(relocation.name);
        if (address == nullptr)
            return relocation.name.GetString();
        image.SetExternalAddress(relocation.name, address);
    }
    return std::string();
}

// Places the variables one after another and returns the end of the last, or nothing if one does
// not fit.
std::optional<std::size_t> LayOutLoneImage(CAsmMem& image) {
    std::int64_t offset = DataMemoryOffset::kFirstVariable;
    for (const auto& variable : image.GetVars()) {
        // 64-bit arithmetic keeps the sum from overflowing before it is compared with the limit.
        const std::int64_t size = variable->GetByteSize();
        if (size < 0 || offset + size > CVar::kMaxByteSize)
            return std::nullopt;
        image.SetVarOffset(variable->GetName(), static_cast<std::int32_t>(offset));
        // Rounding up to 16 keeps the spacing aligned for movaps: 4 bytes take 16 and 20 bytes
        // take 32.
        offset += (size + 15) / 16 * 16;
    }
    return static_cast<std::size_t>(offset);
}

std::optional<ExecutableBuffer> BuildLoneProgram(const CAsmMem& image, std::initializer_list<int> stages) {
    // The capacity is summed in advance from the same stages that are appended below, so both
    // lists have to change together.
    std::size_t size = 0;
    for (int glue : {0, 1})
        size += static_cast<std::size_t>(GetGlueCode(glue)->GetStageSize(1));
    for (int stage : stages)
        size += static_cast<std::size_t>(image.GetStageSize(stage));
    ExecutableBuffer buffer(size);
    ExecutableStreamCodeWriter writer(buffer);
    CopyGlueCodeStage(0, writer, 1);
    for (int stage : stages)
        AppendImageStage(writer, image, stage);
    CopyGlueCodeStage(1, writer, 1);
    // One check covers all the appends above, whose own results are not looked at.
    if (writer.HasOverflowed())
        return std::nullopt;
    buffer.Seal();
    return buffer;
}

std::optional<LoneProgram> MakeLoneProgram(CAsmMem& image, std::string& error) {
    const std::string unknown = ResolveWaveTableNames(image);
    if (!unknown.empty()) {
        error = "unknown external name " + unknown;
        return std::nullopt;
    }
    const std::optional<std::size_t> size = LayOutLoneImage(image);
    if (!size) {
        error = "the variables do not fit the data memory";
        return std::nullopt;
    }
    std::optional<ExecutableBuffer> init = BuildLoneProgram(image, {0});
    std::optional<ExecutableBuffer> perSample = BuildLoneProgram(image, {2, 1, 3});
    if (!init || !perSample) {
        error = "the program does not fit its code buffer";
        return std::nullopt;
    }
    // Rounded again because the first variable's offset also enters the total.
    return LoneProgram{(*size + 15) / 16 * 16, std::move(*init), std::move(*perSample)};
}

// The image is const, so its offsets and addresses must already be in place. writeBack is left
// untouched when the code overflows.
std::optional<ExecutableBuffer> BuildLoneSpanProgram(const CAsmMem& image, const std::int32_t* sources, int channels,
                                                     RegisterWriteBack& writeBack) {
    ExecutableBuffer buffer(ExecutableBuffer::kMaxCapacity);
    ExecutableStreamCodeWriter writer(buffer);
    std::size_t head = 0;
    SpanGlue::AppendEntry(writer, head);
    const std::size_t sectionsBegin = writer.GetPosition();
    const std::vector<std::int32_t> slots = SpanRegisters::OwnScalarSlots(image, nullptr);
    for (int stage : {2, 1, 3}) {
        const std::size_t begin = writer.GetPosition();
        AppendImageStage(writer, image, stage);
        // Only stages that produced code get a note, which spans from begin up to, but not
        // including, the writer's new position.
        if (writer.GetPosition() != begin)
            writer.NoteCode({begin, writer.GetPosition(), StreamCodeOrigin::Translated, &image, slots});
    }
    // Planning reads the code just written, so it is skipped after an overflow, when that code may
    // be incomplete. Empty steps leave the loop without planned registers.
    const SpanGlue::LoopSteps steps =
        !SpanRegisters::IsEnabled() || writer.HasOverflowed()
            ? SpanGlue::LoopSteps{}
            : SpanRegisters::PlanLoopSteps(buffer.Data(), sectionsBegin, writer.GetPosition(), writer.GetNotes());
    const std::size_t handOver = writer.GetPosition();
    SpanGlue::AppendHandOver(writer, sources, channels);
    const std::size_t bodyEnd = writer.GetPosition();
    SpanGlue::AppendTailAndExit(writer, head, nullptr, 0, nullptr, steps);
    if (writer.HasOverflowed())
        return std::nullopt;
    writeBack = RegisterWriteBack{};
    // Runs before Seal because it works on the buffer's code, and takes the same steps that the
    // tail was written with.
    if (SpanRegisters::IsEnabled())
        SpanRegisters::Apply(buffer, head, bodyEnd, writer.GetNotes(), writeBack, steps, handOver);
    buffer.Seal();
    return buffer;
}
