/*
 * Produces the machine code pieces that frame and connect stream programs. A glue kind selects an
 * assembler text, the registry assembles that text once and shares the image, and the builders
 * clone it to place "io" and "tmp" before a stage's bytes go to a writer. Loads put the
 * accumulator into xmm0 (and xmm1 for doubles), sums combine another source with it and stores
 * write it out, so their code has to run in that order. One mutex guards the registry's map and
 * its retired images.
 */
#include "asm/templates/CodeTemplates.h"

#include "asm/assembler/AsmCompiler.h"
#include "asm/image/DataMemoryOffsets.h"
#include "asm/templates/StreamCodeWriter.h"
#include "catalogue/ConnectorTypes.h"
#include "platform/crt/Format.h"

namespace {

namespace Offset = DataMemoryOffset;

// Fixed texts of the conversions, indexed by kind - 10 (loads), - 20 (sums),
// - 30 (stores). Boolean into double (17, 27) turns each set mask lane into
// 1.0 by masking a pair of 1.0 doubles with the mask widened to 64 bits.
constexpr const char* kLoadTexts[9] = {
    "movaps xmm0,io;",
    "fld io[0];dfstp tmp[0];fld io[1];dfstp tmp[2];fld io[2];dfstp tmp[4];fld io[3];dfstp tmp[6];"
    "movapd xmm0,tmp[0];movapd xmm1,tmp[4];",
    "xorps xmm0,xmm0; cmpps xmm0,io,4;",
    "dfld io[0];fstp tmp[0];dfld io[2];fstp tmp[1];dfld io[4];fstp tmp[2];dfld io[6];fstp tmp[3];"
    "movaps xmm0,tmp[0];",
    "movapd xmm0,io[0];movapd xmm1,io[4];",
    "xorpd xmm0,xmm0; xorpd xmm1,xmm1;cmppd xmm0,io[0],4; cmppd xmm1,io[4],4;shufps xmm0,xmm1,136;",
    "fld1;fst tmp[0];fst tmp[1];fst tmp[2];fstp tmp[3];xorps xmm0,xmm0;cmpps xmm0,io,4;andps xmm0,tmp;",
    "fld1;dfst tmp[0];dfstp tmp[2];xorps xmm0,xmm0;cmpps xmm0,io,4;movaps xmm1,xmm0;unpcklps xmm0,xmm0;"
    "unpckhps xmm1,xmm1;andpd xmm0,tmp[0];andpd xmm1,tmp[0];",
    "movaps xmm0,io;",
};

// Sums must keep the accumulator, xmm0 and for doubles also xmm1, so conversions work in the
// registers above it: kind 27 (boolean into double) builds its masks in xmm2 and xmm3. Boolean
// accumulators merge with orps, because an all-ones mask lane read as a float is a NaN and cannot
// be added. In kind 25, shufps with 136 takes lanes 0 and 2 of both operands, which packs four
// 64-bit masks into four 32-bit ones.
constexpr const char* kSumTexts[9] = {
    "addps xmm0,io;",
    "fld io[0];dfstp tmp[0];fld io[1];dfstp tmp[2];fld io[2];dfstp tmp[4];fld io[3];dfstp tmp[6];"
    "addpd xmm0,tmp[0];addpd xmm1,tmp[4];",
    "xorps xmm1,xmm1; cmpps xmm1,io,4;orps xmm0,xmm1;",
    "dfld io[0];fstp tmp[0];dfld io[2];fstp tmp[1];dfld io[4];fstp tmp[2];dfld io[6];fstp tmp[3];"
    "addps xmm0,tmp[0];",
    "addpd xmm0,io[0];addpd xmm1,io[4];",
    "xorpd xmm1,xmm1; xorpd xmm2,xmm2;cmppd xmm1,io[0],4; cmppd xmm2,io[4],4;shufps xmm1,xmm2,136;orps xmm0,xmm1;",
    "fld1;fst tmp[0];fst tmp[1];fst tmp[2];fstp tmp[3];xorps xmm1,xmm1;cmpps xmm1,io,4;andps xmm1,tmp;"
    "addps xmm0,xmm1;",
    "fld1;dfst tmp[0];dfstp tmp[2];xorps xmm2,xmm2;cmpps xmm2,io,4;movaps xmm3,xmm2;unpcklps xmm2,xmm2;"
    "unpckhps xmm3,xmm3;andpd xmm2,tmp[0];andpd xmm3,tmp[0];addpd xmm0,xmm2;addpd xmm1,xmm3;",
    "orps xmm0,io;",
};

// Indexes in brackets count four-byte units, so io[4] lies 16 bytes on, at the third double.
// Booleans store like floats, since their masks are also four lanes of 32 bits.
constexpr const char* kStoreTexts[3] = {
    "movaps io,xmm0;",
    "movapd io[0],xmm0;movapd io[4],xmm1;",
    "movaps io,xmm0;",
};

std::string Filled(const char* piece, int number) {
    return CrtFormat(piece, number);
}

// The data-memory base and the scratch register of each build: ebp and eax
// in the 32-bit build, where rbp and rax do not exist. Both builds save xmm6
// and xmm7 in the data memory, so a program leaves them as it found them.
struct GlueRegisters {
    const char* base;
    // The register in which the data-memory base arrives; the prologue copies it into base.
    const char* argument;
    const char* scratch;
};

// Every text that depends on the architecture takes its register names from here, so prologue,
// epilogue and probe code agree on the base.
GlueRegisters RegistersOf(int architecture) {
    if (architecture == CAsmMem::ArchitectureX86_32)
        return {"ebp", "edx", "eax"};
    return {"rbp", "rdx", "rax"};
}

// The piece must hold %s before %d, in the order of the arguments.
std::string Filled(const char* piece, const char* base, int number) {
    return CrtFormat(piece, base, number);
}

// The caller's base register is pushed before it is overwritten, and the saves come last because
// they address the data memory through the new base. movaps faults on an address that is not a
// multiple of 16, so the data memory has to be aligned to 16 bytes.
std::string PrologueText(int architecture) {
    const GlueRegisters r = RegistersOf(architecture);
    std::string text = CrtFormat("push %s;mov %s,%s;", r.base, r.base, r.argument);
    text += Filled("movaps [%s+%d],xmm6;", r.base, Offset::kSavedXmm6);
    text += Filled("movaps [%s+%d],xmm7;", r.base, Offset::kSavedXmm7);
    return text;
}

// Mirrors the prologue. Both registers are reloaded before the pop, since after it the base
// register holds the caller's value again and no longer points to the data memory.
std::string EpilogueText(int architecture) {
    const GlueRegisters r = RegistersOf(architecture);
    std::string text = Filled("movaps xmm7,[%s+%d];", r.base, Offset::kSavedXmm7);
    text += Filled("movaps xmm6,[%s+%d];", r.base, Offset::kSavedXmm6);
    text += CrtFormat("pop %s;ret;", r.base);
    return text;
}

// Copies the probed value into a ring of 256 entries and keeps a running minimum and maximum per
// lane. A precision field of 1 selects the double branch, which handles four doubles as two
// registers, 16 bytes apart; any other value takes the float branch. Both branches share the write
// index, whose negative value means that nothing has been captured yet.
std::string ProbeCaptureText(int architecture) {
    const GlueRegisters r = RegistersOf(architecture);
    const char* b = r.base;
    // The bracket stays open on purpose: each use closes it with "]" or adds a further
    // displacement first.
    const std::string valueAt = CrtFormat("[%s+%s", b, r.scratch);
    std::string text;
    text += Filled("cmp [%s+%d],1;", b, Offset::kProbePrecision);
    text += "je doubleprecission;";
    // The value's offset is a 32-bit field. In x86_64 code a write to eax clears the upper half of
    // rax, so rax can serve as the index right away.
    text += Filled("mov eax,[%s+%d];", b, Offset::kProbeValueOffset);
    text += "movaps xmm0," + valueAt + "];movaps xmm2,xmm0;movaps xmm4,xmm0;";
    text += Filled("mov eax,[%s+%d];", b, Offset::kProbeWriteIndex);
    // On the first capture the stored minimum and maximum mean nothing yet, so the merge is
    // skipped and the value itself becomes both.
    text += "cmp eax,0;jl bypassfirst1;";
    // minps and maxps return their second operand when either one is a NaN, so a NaN sample leaves
    // the stored limits as they are, except on the first capture.
    text += Filled("minps xmm2,[%s+%d];", b, Offset::kProbeMinimum);
    text += Filled("maxps xmm4,[%s+%d];", b, Offset::kProbeMaximum);
    text += "bypassfirst1:";
    text += Filled("movaps [%s+%d],xmm2;", b, Offset::kProbeMinimum);
    text += Filled("movaps [%s+%d],xmm4;", b, Offset::kProbeMaximum);
    text += "inc eax;";
    // The mask wraps the ring: index 255 becomes 256 and then 0, and a start value of -1 becomes
    // 0. The history size and this mask, which the double branch repeats, have to change together.
    text += Filled("and eax,%d;", 255);
    text += Filled("mov [%s+%d],eax;", b, Offset::kProbeWriteIndex);
    // A float entry takes 16 bytes, so index 3 lies 48 bytes into the history.
    text += "shl eax,4;";
    text += "movaps " + valueAt + Filled("+%d],xmm0;", Offset::kProbeHistory);
    text += "jmp done;doubleprecission:";
    text += Filled("mov eax,[%s+%d];", b, Offset::kProbeValueOffset);
    text += "movapd xmm0," + valueAt + "];movapd xmm1," + valueAt +
            "+16];movapd xmm2,xmm0;movapd xmm3,xmm1;movapd xmm4,xmm0;movapd xmm5,xmm1;";
    // eax held the value's offset until here; both halves of the value have been read, so it can
    // now take the write index.
    text += Filled("mov eax,[%s+%d];", b, Offset::kProbeWriteIndex);
    text += "cmp eax,0;jl bypassfirst2;";
    text += Filled("minpd xmm2,[%s+%d];", b, Offset::kProbeMinimum);
    text += Filled("minpd xmm3,[%s+%d];", b, Offset::kProbeMinimum + 16);
    text += Filled("maxpd xmm4,[%s+%d];", b, Offset::kProbeMaximum);
    text += Filled("maxpd xmm5,[%s+%d];", b, Offset::kProbeMaximum + 16);
    text += "bypassfirst2:";
    text += Filled("movapd [%s+%d],xmm2;", b, Offset::kProbeMinimum);
    text += Filled("movapd [%s+%d],xmm3;", b, Offset::kProbeMinimum + 16);
    text += Filled("movapd [%s+%d],xmm4;", b, Offset::kProbeMaximum);
    text += Filled("movapd [%s+%d],xmm5;", b, Offset::kProbeMaximum + 16);
    text += "inc eax;";
    text += Filled("and eax,%d;", 255);
    text += Filled("mov [%s+%d],eax;", b, Offset::kProbeWriteIndex);
    // A double entry takes 32 bytes, so index 3 lies 96 bytes into the history, with its second
    // pair of doubles at 112.
    text += "shl eax,5;";
    text += "movapd " + valueAt + Filled("+%d],xmm0;", Offset::kProbeHistory);
    text += "movapd " + valueAt + Filled("+%d],xmm1;", Offset::kProbeHistory + 16);
    text += "done:";
    return text;
}

// One past the highest kind, 32. Kinds without a text, such as 3 to 9, 19 and 29, keep an empty
// string in the table.
constexpr int kGlueKindCount = 33;

// The build's glue texts, joined once: the builders ask for them per piece.
const CString& BuildGlueText(int kind) {
    // The static's initializer runs once even when several threads arrive together. The index
    // below is unchecked, so callers test the range first.
    static const std::vector<CString> texts = [] {
        std::vector<CString> joined;
        for (int k = 0; k < kGlueKindCount; ++k)
            joined.push_back(GetGlueCodeText(k, CAsmMem::kBuildArchitecture));
        return joined;
    }();
    return texts[static_cast<std::size_t>(kind)];
}

// The range test has to precede the table access. An empty text marks an unused kind and is never
// handed to the assembler.
const CAsmMem* GlueImage(int kind) {
    if (kind < 0 || kind >= kGlueKindCount || BuildGlueText(kind).IsEmpty())
        return nullptr;
    return GetCodeTemplateRegistry().FindOrAssemble(BuildGlueText(kind), CAsmMem::kBuildArchitecture);
}

// baseKind is 10 for loads and 20 for sums. A double source (1) into a float accumulator (0) as a
// load gives 10 + 3 * 1 + 0 = 13. Work is done on a clone because placing variables in the shared
// image would move them for its other users.
std::unique_ptr<CAsmMem> BuildConversion(int baseKind, int sourceType, int accumulatorType, std::int32_t ioOffset,
                                         std::int32_t tmpOffset) {
    const int source = GetStreamValueKind(sourceType);
    const int accumulator = GetStreamValueKind(accumulatorType);
    auto image = CloneGlueCode(baseKind + 3 * source + accumulator);
    image->SetVarOffset("io", ioOffset);
    if (source == accumulator)
        return image;
    // Zero is a valid offset; only a negative one means that there is no scratch slot. The test
    // covers every pair of different kinds, even float into boolean, whose text does not use tmp.
    if (tmpOffset < 0)
        throw StreamTypeDifferenceError();
    image->SetVarOffset("tmp", tmpOffset);
    return image;
}

}  // namespace

// Uses find rather than the index operator, so asking for an unknown key adds no empty entry.
const CAsmMem* CodeTemplateRegistry::Find(const CString& key) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto found = m_entries.find(key.GetString());
    return found == m_entries.end() ? nullptr : found->second.get();
}

const CAsmMem* CodeTemplateRegistry::Compile(const CString& name, const CString& text, int architecture) {
    // Assembled before the lock is taken, so other threads can use the registry meanwhile, and an
    // exception from the assembler leaves the earlier entry in place. When two threads compile the
    // same name, the later one to get the lock wins and the other image is retired.
    std::unique_ptr<CAsmMem> image = AssembleCode(text, architecture);
    std::lock_guard<std::mutex> lock(m_lock);
    std::unique_ptr<CAsmMem>& entry = m_entries[name.GetString()];
    if (entry)
        m_retired.push_back(std::move(entry));
    entry = std::move(image);
    return entry.get();
}

// Assembling under the lock ensures that threads asking for the same text share one image. The
// mutex is not recursive, so the assembler must not call back into the registry. The key is the
// text alone: architecture matters only on first use, and a text must keep to one architecture.
const CAsmMem* CodeTemplateRegistry::FindOrAssemble(const CString& text, int architecture) {
    std::lock_guard<std::mutex> lock(m_lock);
    std::unique_ptr<CAsmMem>& entry = m_entries[text.GetString()];
    if (!entry)
        entry = AssembleCode(text, architecture);
    return entry.get();
}

std::size_t CodeTemplateRegistry::GetRetiredCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_retired.size();
}

CodeTemplateRegistry& GetCodeTemplateRegistry() {
    static CodeTemplateRegistry registry;
    return registry;
}

const CAsmMem* FindCodeTemplate(const CString& key) {
    return GetCodeTemplateRegistry().Find(key);
}

const CAsmMem* CompileCodeTemplate(const CString& name, const CString& text) {
    return GetCodeTemplateRegistry().Compile(name, text, CAsmMem::kBuildArchitecture);
}

// An empty stage also gives 0, so the result alone does not tell an overflow from nothing to copy.
std::int32_t CopyCodeTemplateStage(const CString& text, IStreamCodeWriter& writer, int stage) {
    const CAsmMem* image = GetCodeTemplateRegistry().FindOrAssemble(text, CAsmMem::kBuildArchitecture);
    if (image == nullptr || !AppendImageStage(writer, *image, stage))
        return 0;
    return image->GetStageSize(stage);
}

// The architecture changes only kinds 0 to 2; the conversion texts name no general registers.
// Unused kinds give an empty text.
CString GetGlueCodeText(int kind, int architecture) {
    std::string text;
    if (kind == 0)
        text = PrologueText(architecture);
    else if (kind == 1)
        text = EpilogueText(architecture);
    else if (kind == 2)
        text = ProbeCaptureText(architecture);
    else if (kind >= 10 && kind <= 18)
        text = kLoadTexts[kind - 10];
    else if (kind >= 20 && kind <= 28)
        text = kSumTexts[kind - 20];
    else if (kind >= 30 && kind <= 32)
        text = kStoreTexts[kind - 30];
    return CString(text.c_str());
}

const CAsmMem* GetGlueCode(int kind) {
    return GlueImage(kind);
}

std::unique_ptr<CAsmMem> CloneGlueCode(int kind) {
    const CAsmMem* image = GlueImage(kind);
    return image ? image->Clone() : nullptr;
}

std::int32_t CopyGlueCodeStage(int kind, IStreamCodeWriter& writer, int stage) {
    const CAsmMem* image = GlueImage(kind);
    if (image == nullptr || !AppendImageStage(writer, *image, stage))
        return 0;
    return image->GetStageSize(stage);
}

// Any type that is neither a double nor a boolean stream counts as float, so the result is always
// a valid term in the glue kind formulas.
int GetStreamValueKind(int connectorType) {
    if (IsConnectorTypeOfKind(connectorType, ConnectorTypeKind::DoubleStream))
        return 1;
    if (IsConnectorTypeOfKind(connectorType, ConnectorTypeKind::BooleanStream))
        return 2;
    return 0;
}

// Overwrites the accumulator, so it belongs to the first source; later sources go through
// BuildStreamSumCode with the same accumulator type.
std::unique_ptr<CAsmMem> BuildStreamLoadCode(int sourceType, int accumulatorType, std::int32_t ioOffset,
                                             std::int32_t tmpOffset) {
    return BuildConversion(10, sourceType, accumulatorType, ioOffset, tmpOffset);
}

std::unique_ptr<CAsmMem> BuildStreamSumCode(int sourceType, int accumulatorType, std::int32_t ioOffset,
                                            std::int32_t tmpOffset) {
    return BuildConversion(20, sourceType, accumulatorType, ioOffset, tmpOffset);
}

std::unique_ptr<CAsmMem> BuildStreamStoreCode(int type, std::int32_t ioOffset) {
    auto image = CloneGlueCode(30 + GetStreamValueKind(type));
    image->SetVarOffset("io", ioOffset);
    return image;
}

// A stage number out of range or a stage without code counts as success, so callers can pass any
// stage without testing it first.
bool AppendImageStage(IStreamCodeWriter& writer, const CAsmMem& image, int stage) {
    if (stage < 0 || stage >= CAsmMem::kStageCount)
        return true;
    const std::int32_t size = image.GetStageSize(stage);
    if (size <= 0)
        return true;
    if (!writer.Append(image.GetStageCode(stage), static_cast<std::size_t>(size)))
        return false;
    // Noted only after the bytes are in, so the writer's references describe code it really holds.
    // The image must have its addresses patched before this call.
    writer.NoteImageStage(image, stage);
    return true;
}
