#include "asm/templates/SpanRegisters.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <string>

#include "asm/image/DataMemoryOffsets.h"
#include "asm/listing/InstructionDecoder.h"
#include "asm/templates/ExecutableStreamCodeWriter.h"
#include "asm/wavetables/WaveTableMath.h"
#include "asm/wavetables/WaveTables.h"

namespace SpanRegisters {
namespace {

std::atomic<int> g_enabled{-1};

// The SSE forms whose 16-byte memory operand may become a register: the
// register form reads (or, for a store, writes) the same 16 bytes with the
// same result. Scalar and half-width forms are not here: their memory and
// register forms differ in what they read or leave in the upper lanes.
struct WholeForm {
    std::uint8_t prefix;  // 0, 66, F2 or F3
    std::uint8_t opcode;  // the byte after 0F
    bool immediate;
    bool store;
};

constexpr WholeForm kWholeForms[] = {
    {0x00, 0x10, false, false},
    {0x00, 0x11, false, true},
    {0x00, 0x14, false, false},
    {0x00, 0x15, false, false},
    {0x00, 0x28, false, false},
    {0x00, 0x29, false, true},
    {0x00, 0x51, false, false},
    {0x00, 0x52, false, false},
    {0x00, 0x53, false, false},
    {0x00, 0x54, false, false},
    {0x00, 0x55, false, false},
    {0x00, 0x56, false, false},
    {0x00, 0x57, false, false},
    {0x00, 0x58, false, false},
    {0x00, 0x59, false, false},
    {0x00, 0x5B, false, false},
    {0x00, 0x5C, false, false},
    {0x00, 0x5D, false, false},
    {0x00, 0x5E, false, false},
    {0x00, 0x5F, false, false},
    {0x00, 0xC2, true, false},
    {0x00, 0xC6, true, false},
    {0x66, 0x10, false, false},
    {0x66, 0x11, false, true},
    {0x66, 0x28, false, false},
    {0x66, 0x29, false, true},
    {0x66, 0x51, false, false},
    {0x66, 0x54, false, false},
    {0x66, 0x55, false, false},
    {0x66, 0x56, false, false},
    {0x66, 0x57, false, false},
    {0x66, 0x58, false, false},
    {0x66, 0x59, false, false},
    {0x66, 0x5A, false, false},
    {0x66, 0x5B, false, false},
    {0x66, 0x5C, false, false},
    {0x66, 0x5D, false, false},
    {0x66, 0x5E, false, false},
    {0x66, 0x5F, false, false},
    {0x66, 0x66, false, false},
    {0x66, 0x76, false, false},
    {0x66, 0xC2, true, false},
    {0x66, 0xC6, true, false},
    {0x66, 0xDB, false, false},
    {0x66, 0xDF, false, false},
    {0x66, 0xE6, false, false},
    {0x66, 0xEB, false, false},
    {0x66, 0xEF, false, false},
    {0x66, 0xF4, false, false},
    {0x66, 0xFA, false, false},
    {0x66, 0xFE, false, false},
    {0xF2, 0xE6, false, false},
    {0xF3, 0x5B, false, false},
};

// The registers the pass may take, in the order taken. xmm8 .. xmm15 are out
// of reach of the assembler language; xmm6 .. xmm1 only when the body never
// names them. xmm0 never: the hand-over and the frame step write it.
constexpr std::uint8_t kCandidateRegisters[] = {8, 9, 10, 11, 12, 13, 14, 15, 6, 7, 5, 4, 3, 2, 1};

struct Instruction {
    std::size_t start = 0;
    std::size_t size = 0;
    std::string text;
};

// An access to [rbp+disp32] in one of the whole forms.
struct SlotAccess {
    const WholeForm* form = nullptr;
    std::size_t prefixSize = 0;
    std::uint8_t reg = 0;
    std::int32_t displacement = 0;
};

// The mandatory prefix (66, F2, F3 or none) and the 0F escape of an SSE form
// of at least `least` bytes after the prefix: `at` is where the escape lies.
bool SseOpcodeAt(const std::uint8_t* bytes, std::size_t size, std::size_t least, std::uint8_t& prefix,
                 std::size_t& at) {
    if (bytes[0] == 0x66 || bytes[0] == 0xF2 || bytes[0] == 0xF3) {
        prefix = bytes[0];
        at = 1;
    }
    return size >= at + least && bytes[at] == 0x0F;
}

bool ReadsWholeSlot(const std::uint8_t* code, const Instruction& instruction, SlotAccess& access) {
    const std::uint8_t* bytes = code + instruction.start;
    std::size_t at = 0;
    std::uint8_t prefix = 0;
    if (!SseOpcodeAt(bytes, instruction.size, 7, prefix, at))
        return false;
    const std::uint8_t opcode = bytes[at + 1];
    const std::uint8_t modrm = bytes[at + 2];
    if ((modrm & 0xC7) != 0x85)
        return false;
    for (const WholeForm& form : kWholeForms) {
        if (form.prefix != prefix || form.opcode != opcode)
            continue;
        if (instruction.size != at + 7 + (form.immediate ? 1 : 0))
            return false;
        access.form = &form;
        access.prefixSize = at;
        access.reg = static_cast<std::uint8_t>((modrm >> 3) & 7);
        std::memcpy(&access.displacement, bytes + at + 3, sizeof access.displacement);
        return true;
    }
    return false;
}

// The target of a relative jump (E9, 0F 80 .. 0F 8F), as an offset into the code.
bool BranchTarget(const std::uint8_t* code, const Instruction& instruction, std::int64_t& target,
                  std::size_t& fieldAt) {
    const std::uint8_t* bytes = code + instruction.start;
    if (bytes[0] == 0xE9 && instruction.size == 5)
        fieldAt = 1;
    else if (bytes[0] == 0x0F && bytes[1] >= 0x80 && bytes[1] <= 0x8F && instruction.size == 6)
        fieldAt = 2;
    else
        return false;
    std::int32_t relative = 0;
    std::memcpy(&relative, bytes + fieldAt, sizeof relative);
    target = static_cast<std::int64_t>(instruction.start + instruction.size) + relative;
    return true;
}

bool StartsWith(const std::string& text, const char* word) {
    return text.rfind(word, 0) == 0;
}

// A memory operand whose address comes from a register other than the data
// memory's base or the stack pointer: where it points cannot be told.
bool ComputesAddress(const std::string& text) {
    const std::size_t open = text.find('[');
    if (open == std::string::npos)
        return false;
    const std::string address = text.substr(open + 1, text.find(']', open) - open - 1);
    if (address.find('*') != std::string::npos)
        return true;
    for (const char* name : {"rax", "rcx", "rdx", "rbx", "rsi", "rdi", "eax", "ecx", "edx", "ebx", "esi", "edi"}) {
        if (address.find(name) != std::string::npos)
            return true;
    }
    return false;
}

// The text without its memory operand: what an instruction names as a
// register operand rather than as part of an address.
std::string OutsideAddress(const std::string& text) {
    std::string outside;
    bool inBrackets = false;
    for (char c : text) {
        if (c == '[' || c == ']')
            inBrackets = c == '[';
        else if (!inBrackets)
            outside += c;
    }
    return outside;
}

// A register operand naming the data memory's base: hand-written code that
// moves it would make every [rbp+...] after it address other memory.
bool NamesBaseRegister(const std::string& text) {
    const std::string outside = OutsideAddress(text);
    return outside.find("rbp") != std::string::npos || outside.find("ebp") != std::string::npos;
}

// Whether the text names any of the words (registers, mnemonics) whole.
bool NamesAny(const std::string& text, std::initializer_list<const char*> words) {
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && !std::isalnum(static_cast<unsigned char>(text[at])))
            ++at;
        std::size_t end = at;
        while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end])))
            ++end;
        const std::string word = text.substr(at, end - at);
        for (const char* name : words) {
            if (word == name)
                return true;
        }
        at = end;
    }
    return false;
}

void NoteNamedXmm(const std::string& text, bool (&named)[16]) {
    for (std::size_t at = text.find("xmm"); at != std::string::npos; at = text.find("xmm", at + 3)) {
        int number = 0;
        std::size_t digit = at + 3;
        while (digit < text.size() && text[digit] >= '0' && text[digit] <= '9')
            number = number * 10 + (text[digit++] - '0');
        if (digit > at + 3 && number < 16)
            named[number] = true;
    }
}

// rax, named or used unnamed (cdq, mul, imul, idiv, rdtsc).
bool NamesRax(const std::string& text) {
    return NamesAny(text, {"rax", "eax", "ax", "al", "ah", "cdq", "mul", "imul", "idiv", "div", "rdtsc"});
}

bool NamesRcx(const std::string& text) {
    return NamesAny(text, {"rcx", "ecx", "cx", "cl", "ch"});
}

// An instruction that reads or moves the stack pointer.
bool UsesStack(const std::string& text) {
    return NamesAny(text, {"rsp", "esp", "sp", "push", "pop", "call", "ret"});
}

bool IsBranch(const std::string& text) {
    return !text.empty() && text[0] == 'j';
}

// A move that sets the whole register (a 32-bit destination clears the upper
// half) from a source that does not read it.
bool WritesWhole(const std::string& text, const char* wide, const char* narrow, bool (*names)(const std::string&)) {
    for (const char* name : {wide, narrow}) {
        const std::string head = std::string("mov ") + name + ",";
        if (StartsWith(text, head.c_str()))
            return !names(text.substr(head.size()));
    }
    return false;
}

const StreamCodeNote* NoteAt(const std::vector<StreamCodeNote>& notes, std::size_t position) {
    for (const StreamCodeNote& note : notes) {
        if (position >= note.begin && position < note.end)
            return &note;
    }
    return nullptr;
}

struct SlotUse {
    const void* owner = nullptr;
    int uses = 0;
    bool written = false;
    bool excluded = false;
};

class BodyPass {
public:
    BodyPass(const std::uint8_t* code, std::size_t head, std::size_t bodyEnd, const std::vector<StreamCodeNote>& notes)
        : m_code(code), m_head(head), m_end(bodyEnd), m_notes(notes) {}

    SpanGlue::LoopSteps PlanSteps() {
        SpanGlue::LoopSteps steps;
        if (!Decode())
            return steps;
        bool frameLane = false;
        bool counter = false;
        bool dataBase = false;
        for (const Instruction& instruction : m_instructions) {
            if (Leaves(instruction))
                return steps;
            frameLane = frameLane || MayReachFrameLane(instruction);
            counter = counter || NamesAny(instruction.text, {"rcx", "ecx", "cx", "cl", "ch", "rsp"});
            dataBase = dataBase || NamesAny(instruction.text, {"rdx", "edx", "dx", "dl", "dh", "idiv", "div"});
        }
        steps.frameStep = frameLane;
        steps.counter = counter;
        steps.dataBase = dataBase;
        return steps;
    }

    Plan Run(const SpanGlue::LoopSteps& steps, std::size_t handOver) {
        m_handOver = handOver;
        Plan plan;
        if (!Decode() || !Followable())
            return plan;
        FindBranchTargets();
        CollectSlots();
        CountAccesses();
        FindMovePairs();
        FindTableGathers();
        Choose(plan);
        DropHeadMoves(steps);
        DropHandOverReload(plan);
        KeepRecordAndDestination(steps, plan);
        HandOverFromKeptRegister(plan);
        DropRestoredPairs();
        DropUnreadSaves();
        DropRepeatedAddressLoads();
        DropUnreadCounter(steps, plan);
        JoinThroughScratch(plan);
        ComputeInKeptRegisters(plan);
        FoldScratchLoads();
        if (!plan.kept.empty() || !m_dropped.empty())
            Rewrite(plan);
        return plan;
    }

private:
    bool Decode() {
        CodeCursor cursor;
        cursor.code = m_code;
        cursor.position = static_cast<std::int64_t>(m_head);
        cursor.lastByte = static_cast<std::int64_t>(m_end) - 1;
        cursor.architecture = CAsmMem::ArchitectureX86_64;
        while (cursor.position < static_cast<std::int64_t>(m_end)) {
            Instruction instruction;
            instruction.start = static_cast<std::size_t>(cursor.position);
            instruction.text = DecodeInstruction(cursor);
            if (cursor.HasFailed())
                return false;
            instruction.size = static_cast<std::size_t>(cursor.position) - instruction.start;
            m_boundaries.insert({instruction.start, m_instructions.size()});
            m_instructions.push_back(std::move(instruction));
        }
        return true;
    }

    bool MayReachFrameLane(const Instruction& instruction) const {
        const StreamCodeNote* note = NoteAt(m_notes, instruction.start);
        const bool translated = note != nullptr && note->origin == StreamCodeOrigin::Translated;
        if (!translated && (ComputesAddress(instruction.text) || NamesBaseRegister(instruction.text)))
            return true;
        for (std::size_t at = instruction.start; at + 4 <= instruction.start + instruction.size; ++at) {
            std::int32_t value = 0;
            std::memcpy(&value, m_code + at, sizeof value);
            if (value >= DataMemoryOffset::kFramePosition && value < DataMemoryOffset::kFramePosition + 16)
                return true;
        }
        return false;
    }

    // The head's glue (mov rcx,[rsp]; mov rdx,rbp) opens the body; a move
    // whose register the body never reads is left out.
    void DropHeadMoves(const SpanGlue::LoopSteps& steps) {
        static constexpr std::uint8_t kCounterMove[] = {0x48, 0x8B, 0x0C, 0x24};
        static constexpr std::uint8_t kBaseMove[] = {0x48, 0x89, 0xEA};
        if (m_instructions.size() < 2 || m_instructions[0].size != sizeof kCounterMove ||
            m_instructions[1].size != sizeof kBaseMove ||
            std::memcmp(m_code + m_instructions[0].start, kCounterMove, sizeof kCounterMove) != 0 ||
            std::memcmp(m_code + m_instructions[1].start, kBaseMove, sizeof kBaseMove) != 0)
            return;
        if (!steps.counter)
            m_dropped.insert(0);
        if (!steps.dataBase)
            m_dropped.insert(1);
    }

    // The hand-over's first load of xmm0 from the slot that the code stored
    // xmm0 into just before it (only the record's address loaded between):
    // xmm0 already holds the sample. Only its upper lanes differ, which the
    // hand-over never stores and a sample's code never finds set.
    void DropHandOverReload(const Plan& plan) {
        static constexpr std::uint8_t kStore[] = {0x0F, 0x29, 0x85};
        static constexpr std::uint8_t kRecord[] = {0x48, 0x8B, 0x84, 0x24, 0x08, 0x00, 0x00, 0x00};
        static constexpr std::uint8_t kLoad[] = {0xF3, 0x0F, 0x10, 0x85};
        std::set<std::size_t> targets;
        for (const Instruction& instruction : m_instructions) {
            std::int64_t target = 0;
            std::size_t fieldAt = 0;
            if (BranchTarget(m_code, instruction, target, fieldAt))
                targets.insert(static_cast<std::size_t>(target));
        }
        for (std::size_t i = 0; i + 2 < m_instructions.size(); ++i) {
            const Instruction& store = m_instructions[i];
            const Instruction& record = m_instructions[i + 1];
            const Instruction& load = m_instructions[i + 2];
            if (store.size != sizeof kStore + 4 || record.size != sizeof kRecord || load.size != sizeof kLoad + 4 ||
                std::memcmp(m_code + store.start, kStore, sizeof kStore) != 0 ||
                std::memcmp(m_code + record.start, kRecord, sizeof kRecord) != 0 ||
                std::memcmp(m_code + load.start, kLoad, sizeof kLoad) != 0 ||
                std::memcmp(m_code + store.start + sizeof kStore, m_code + load.start + sizeof kLoad, 4) != 0 ||
                record.start != m_handOver || targets.count(record.start) != 0 || targets.count(load.start) != 0 ||
                IsKept(plan, i))
                continue;
            m_dropped.insert(i + 2);
        }
    }

    // Code that names neither rax nor rdx (nor uses them unnamed: cdq, mul,
    // imul, idiv, rdtsc) leaves the record's address in rax from one sample
    // to the next; with one channel and no base in rdx, rdx keeps the
    // destination, which the hand-over steps in the register.
    void KeepRecordAndDestination(const SpanGlue::LoopSteps& steps, Plan& plan) {
        static constexpr std::uint8_t kRecord[] = {0x48, 0x8B, 0x84, 0x24, 0x08, 0x00, 0x00, 0x00};
        static constexpr std::uint8_t kLoadDestination[] = {0x48, 0x8B, 0x90, 0x10, 0x00, 0x00, 0x00};
        static constexpr std::uint8_t kStore[] = {0xF3, 0x0F, 0x11, 0x02};
        static constexpr std::uint8_t kAdvance[] = {0x48, 0x83, 0x80, 0x10, 0x00, 0x00, 0x00, 0x04};
        std::size_t handOver = m_instructions.size();
        for (std::size_t i = 0; i < m_instructions.size(); ++i) {
            if (m_instructions[i].start == m_handOver)
                handOver = i;
        }
        if (handOver == m_instructions.size() || !Is(handOver, kRecord))
            return;
        for (std::size_t i = 0; i < handOver; ++i) {
            if (NamesAny(m_instructions[i].text, {"rax", "eax", "ax", "al", "ah", "cdq", "mul", "imul", "idiv", "div", "rdtsc"}))
                return;
        }
        m_dropped.insert(handOver);
        plan.recordInRax = true;
        const std::size_t load = handOver + 2;
        if (steps.dataBase || load + 3 != m_instructions.size() || !Is(load, kLoadDestination) || !Is(load + 1, kStore) ||
            !Is(load + 2, kAdvance))
            return;
        m_dropped.insert(load);
        m_replaced[load + 2] = {0x48, 0x83, 0xC2, 0x04};  // add rdx,4
        plan.destinationInRdx = true;
    }

    // movaps xmm0,K(y) or movaps K(y),xmm0; movaps [out],xmm0; (record);
    // (reload left out); (mov rdx,[rax+16]); movss [rdx],xmm0: xmm0 holds
    // what K does from there on, so the hand-over stores the sample from K,
    // and so does the store into out after a store into y (after a load the
    // two join as an assignment). Nothing reads xmm0 there any more.
    void HandOverFromKeptRegister(const Plan& plan) {
        static constexpr std::uint8_t kRecord[] = {0x48, 0x8B, 0x84, 0x24, 0x08, 0x00, 0x00, 0x00};
        static constexpr std::uint8_t kLoadDestination[] = {0x48, 0x8B, 0x90, 0x10, 0x00, 0x00, 0x00};
        static constexpr std::uint8_t kStoreSample[] = {0xF3, 0x0F, 0x11, 0x02};
        std::size_t record = 0;
        while (record < m_instructions.size() && m_instructions[record].start != m_handOver)
            ++record;
        if (record < 2 || record + 3 >= m_instructions.size() || !Is(record, kRecord) ||
            m_dropped.count(record + 1) == 0 || !Is(record + 2, kLoadDestination) || !Is(record + 3, kStoreSample) ||
            AnyTarget(record - 1, record + 3))
            return;
        SlotAccess access;
        SlotAccess output;
        const std::size_t sample = record - 2;
        if (!ReadsWholeSlot(m_code, m_instructions[sample], access) || access.prefixSize != 0 ||
            (access.form->opcode != 0x28 && access.form->opcode != 0x29) || access.reg != 0 || !IsKept(plan, sample) ||
            !ReadsWholeSlot(m_code, m_instructions[record - 1], output) || output.prefixSize != 0 ||
            output.form->opcode != 0x29 || output.reg != 0)
            return;
        std::uint8_t kept = 0;
        for (const SpanGlue::KeptVariable& variable : plan.kept) {
            if (variable.offset == access.displacement)
                kept = variable.reg;
        }
        const std::uint8_t rex = kept >= 8 ? 0x44 : 0x40;
        const auto reg = static_cast<std::uint8_t>((kept & 7) << 3);
        std::vector<std::uint8_t> store = {0xF3, rex, 0x0F, 0x11, static_cast<std::uint8_t>(0x02 | reg)};
        if (rex == 0x40)
            store.erase(store.begin() + 1);
        m_replaced[record + 3] = store;
        m_readFromKept.insert(record + 3);
        if (access.form->opcode == 0x28)
            return;
        std::vector<std::uint8_t> copy = {rex, 0x0F, 0x29, static_cast<std::uint8_t>(0x85 | reg)};
        if (rex == 0x40)
            copy.erase(copy.begin());
        const std::uint8_t* displacement = m_code + m_instructions[record - 1].start + 3;
        copy.insert(copy.end(), displacement, displacement + 4);
        m_replaced[record - 1] = copy;
        m_readFromKept.insert(record - 1);
    }

    // The table reads of sin1 and cos1 store the four indices, then each lane
    // (mov ecx,[T+4k]; mov rax,table; fld [rax+rcx*4]; fstp [T+4k]), and the
    // code reads the 16 bytes at T: a load that the four 4-byte stores cannot
    // forward, so it waits for them to reach the cache. Gathered in registers
    // (movss into G, S1, S2; unpcklps G,S1; unpcklps S1,S2; movlhps G,S1;
    // movaps [T],G) the lanes cost as many instructions, T holds what it did,
    // and the read is left out: G holds the 16 bytes. movss copies the table's bits as fld and fstp do
    // (the sine table holds no signalling NaN), and the indices stay masked
    // into it by the translator's pand. G is the register the read loads,
    // S1 and S2 two of xmm1 .. xmm5 that the body never names, taken before
    // the kept variables choose.
    struct TableGather {
        std::size_t lanes[4] = {};  // each lane's fld; its fstp follows
        std::size_t read = 0;       // movaps xmmG,[rbp+T]
        std::int32_t temporary = 0;
        std::uint8_t gathered = 0;
    };

    static bool IsSineTable(std::uint64_t address) {
        const auto sine = reinterpret_cast<std::uintptr_t>(GetSineTable());
        return address == sine || address == sine + sizeof(float) * WaveTableMath::kCosineStart;
    }

    bool IsDisplacementMove(std::size_t i, std::initializer_list<std::uint8_t> head, std::int32_t displacement) const {
        const Instruction& instruction = m_instructions[i];
        if (instruction.size != head.size() + 4 || !std::equal(head.begin(), head.end(), m_code + instruction.start))
            return false;
        std::int32_t value = 0;
        std::memcpy(&value, m_code + instruction.start + head.size(), sizeof value);
        return value == displacement;
    }

    // lane k at i: mov ecx,[rbp+T+4k]; mov rax,<sine table>; fld [rax+rcx*4];
    // fstp [rbp+T+4k]. The fld's index through `fld`.
    bool IsTableLane(std::size_t i, std::int32_t temporary, std::size_t& fld) const {
        static constexpr std::uint8_t kLoad[] = {0xD9, 0x04, 0x88};
        if (i + 3 >= m_instructions.size() || !IsDisplacementMove(i, {0x8B, 0x8D}, temporary) ||
            m_instructions[i + 1].size != 10 || m_code[m_instructions[i + 1].start] != 0x48 ||
            m_code[m_instructions[i + 1].start + 1] != 0xB8 || !Is(i + 2, kLoad) ||
            !IsDisplacementMove(i + 3, {0xD9, 0x9D}, temporary))
            return false;
        std::uint64_t table = 0;
        std::memcpy(&table, m_code + m_instructions[i + 1].start + 2, sizeof table);
        fld = i + 2;
        return IsSineTable(table);
    }

    // pand xmmX,[rbp+M]; movaps [rbp+T],xmmX; push rcx; push rax; four lanes;
    // pop rax; pop rcx; movaps xmmG,[rbp+T], nothing jumping in between.
    bool IsTableGather(std::size_t i, TableGather& gather) const {
        static constexpr std::uint8_t kPand[] = {0x66, 0x0F, 0xDB};
        SlotAccess index;
        if (i + 20 >= m_instructions.size() || m_instructions[i].size != 8 ||
            std::memcmp(m_code + m_instructions[i].start, kPand, sizeof kPand) != 0 ||
            (m_code[m_instructions[i].start + 3] & 0xC7) != 0x85 || !ReadsWholeSlot(m_code, m_instructions[i + 1], index) ||
            index.prefixSize != 0 || index.form->opcode != 0x29 ||
            index.reg != ((m_code[m_instructions[i].start + 3] >> 3) & 7) || !Is(i + 2, kPushRcx) || !Is(i + 3, kPushRax))
            return false;
        gather.temporary = index.displacement;
        for (int k = 0; k < 4; ++k) {
            if (!IsTableLane(i + 4 + 4 * static_cast<std::size_t>(k), gather.temporary + 4 * k, gather.lanes[k]))
                return false;
        }
        SlotAccess read;
        const std::size_t load = i + 22;
        if (load >= m_instructions.size() || !Is(i + 20, kPopRax) || !Is(i + 21, kPopRcx) ||
            !ReadsWholeSlot(m_code, m_instructions[load], read) || read.prefixSize != 0 || read.form->opcode != 0x28 ||
            read.displacement != gather.temporary || AnyTarget(i + 1, load))
            return false;
        gather.gathered = read.reg;
        gather.read = load;
        return true;
    }

    void FindTableGathers() {
        std::vector<TableGather> gathers;
        for (std::size_t i = 0; i < m_instructions.size(); ++i) {
            TableGather gather;
            if (IsTableGather(i, gather))
                gathers.push_back(gather);
        }
        std::vector<std::uint8_t> free;
        for (std::uint8_t reg = 1; reg <= 5 && free.size() < 2; ++reg) {
            if (!m_named[reg])
                free.push_back(reg);
        }
        if (gathers.empty() || free.size() < 2)
            return;
        m_named[free[0]] = m_named[free[1]] = true;
        for (const TableGather& gather : gathers)
            GatherLanes(gather, free[0], free[1]);
    }

    void GatherLanes(const TableGather& gather, std::uint8_t first, std::uint8_t second) {
        const std::uint8_t g = gather.gathered;
        const std::uint8_t lanes[4] = {g, first, first, second};
        auto operation = [](std::uint8_t opcode, std::uint8_t to, std::uint8_t from) {
            return std::vector<std::uint8_t>{0x0F, opcode, static_cast<std::uint8_t>(0xC0 | (to << 3) | from)};
        };
        for (int k = 0; k < 4; ++k) {
            const std::size_t fld = gather.lanes[k];
            m_replaced[fld] = {0xF3, 0x0F, 0x10, static_cast<std::uint8_t>(0x04 | (lanes[k] << 3)), 0x88};
            m_dropped.insert(fld + 1);
        }
        // After lane 1: G = l0 l1 0 0. After lane 3: S1 = l2 l3 0 0, G = l0 l1 l2 l3, stored at T.
        m_dropped.erase(gather.lanes[1] + 1);
        m_replaced[gather.lanes[1] + 1] = operation(0x14, g, first);
        m_dropped.erase(gather.lanes[3] + 1);
        std::vector<std::uint8_t> last = operation(0x14, first, second);
        const std::vector<std::uint8_t> join = operation(0x16, g, first);
        last.insert(last.end(), join.begin(), join.end());
        last.insert(last.end(), {0x0F, 0x29, static_cast<std::uint8_t>(0x85 | (g << 3))});
        const auto* displacement = reinterpret_cast<const std::uint8_t*>(&gather.temporary);
        last.insert(last.end(), displacement, displacement + sizeof gather.temporary);
        m_replaced[gather.lanes[3] + 1] = last;
        m_dropped.insert(gather.read);
    }

    // The translator's table reads (sin1, cos1) save rcx and rax around each
    // read, lane by lane, and load the table's address before every lane.
    // Where nothing between reads them, the registers need no saving and
    // the address no reloading.
    static constexpr std::uint8_t kPushRcx[] = {0x51};
    static constexpr std::uint8_t kPushRax[] = {0x50};
    static constexpr std::uint8_t kPopRax[] = {0x58};
    static constexpr std::uint8_t kPopRcx[] = {0x59};

    void FindBranchTargets() {
        for (const Instruction& instruction : m_instructions) {
            std::int64_t target = 0;
            std::size_t fieldAt = 0;
            if (BranchTarget(m_code, instruction, target, fieldAt))
                m_targets.insert(static_cast<std::size_t>(target));
        }
    }

    bool IsTarget(std::size_t i) const { return m_targets.count(m_instructions[i].start) != 0; }

    // The next instruction from `from` on that is not left out.
    std::size_t NextKept(std::size_t from) const {
        while (from < m_instructions.size() && m_dropped.count(from) != 0)
            ++from;
        return from;
    }

    // Whether the value the register holds before instruction `from` is never
    // read: the next instruction that names it sets it whole. A branch ends
    // the search unread-unknown (so: read); so does the body's end, unless
    // `aroundTheLoop` (rcx: neither the tail nor the exit reads it before
    // setting it, so the search goes on at the head).
    bool Unread(std::size_t from, bool (*names)(const std::string&), const char* wide, const char* narrow,
                bool aroundTheLoop) const {
        const std::size_t count = m_instructions.size();
        for (std::size_t step = 0; step < count; ++step) {
            std::size_t i = from + step;
            if (i >= count) {
                if (!aroundTheLoop)
                    return false;
                i -= count;
            }
            if (m_dropped.count(i) != 0)
                continue;
            const std::string& text = m_instructions[i].text;
            if (names(text))
                return WritesWhole(text, wide, narrow, names);
            if (IsBranch(text))
                return false;
        }
        return false;
    }

    bool RaxUnread(std::size_t from) const { return Unread(from, NamesRax, "rax", "eax", false); }
    bool RcxUnread(std::size_t from) const { return Unread(from, NamesRcx, "rcx", "ecx", true); }

    // pop rax; pop rcx; ...; push rcx; push rax with nothing between that
    // names either register or the stack: the stack holds the same after, and
    // the registers are set again before they are read.
    void DropRestoredPairs() {
        for (std::size_t i = 0; i + 1 < m_instructions.size(); ++i) {
            if (m_dropped.count(i) != 0 || m_dropped.count(i + 1) != 0 || !Is(i, kPopRax) || !Is(i + 1, kPopRcx))
                continue;
            std::size_t j = i + 2;
            while (j < m_instructions.size() && (m_dropped.count(j) != 0 || !Is(j, kPushRcx))) {
                const std::string& text = m_instructions[j].text;
                if (m_dropped.count(j) == 0 && (NamesRax(text) || NamesRcx(text) || UsesStack(text) || IsBranch(text)))
                    break;
                ++j;
            }
            if (j + 1 >= m_instructions.size() || !Is(j, kPushRcx) || m_dropped.count(j + 1) != 0 || !Is(j + 1, kPushRax) ||
                !RaxUnread(j + 2) || !RcxUnread(j + 2) || AnyTarget(i, j + 1))
                continue;
            m_dropped.insert({i, i + 1, j, j + 1});
        }
    }

    // push rcx; push rax; ...; pop rax; pop rcx around code that leaves the
    // stack alone, where neither register is read after. From the last on,
    // so that a later pair left out no longer reads what an earlier leaves.
    void DropUnreadSaves() {
        for (std::size_t i = m_instructions.size(); i-- > 0;) {
            if (i + 1 >= m_instructions.size())
                continue;
            if (m_dropped.count(i) != 0 || !Is(i, kPushRcx) || NextKept(i + 1) != i + 1 || !Is(i + 1, kPushRax))
                continue;
            std::size_t j = NextKept(i + 2);
            while (j < m_instructions.size() && !Is(j, kPopRax) && !UsesStack(m_instructions[j].text) &&
                   !IsBranch(m_instructions[j].text))
                j = NextKept(j + 1);
            if (j >= m_instructions.size() || !Is(j, kPopRax))
                continue;
            const std::size_t k = NextKept(j + 1);
            if (k >= m_instructions.size() || !Is(k, kPopRcx) || !RaxUnread(k + 1) || !RcxUnread(k + 1) ||
                AnyTarget(i, k))
                continue;
            m_dropped.insert({i, i + 1, j, k});
        }
    }

    // A load of the same 64-bit immediate into rax that rax still holds.
    void DropRepeatedAddressLoads() {
        bool known = false;
        std::uint64_t held = 0;
        for (std::size_t i = 0; i < m_instructions.size(); ++i) {
            if (IsTarget(i))
                known = false;
            if (m_dropped.count(i) != 0)
                continue;
            const Instruction& instruction = m_instructions[i];
            const std::uint8_t* bytes = m_code + instruction.start;
            if (instruction.size == 10 && bytes[0] == 0x48 && bytes[1] == 0xB8) {
                std::uint64_t value = 0;
                std::memcpy(&value, bytes + 2, sizeof value);
                if (known && value == held)
                    m_dropped.insert(i);
                known = true;
                held = value;
                continue;
            }
            if (NamesRax(OutsideAddress(instruction.text)))
                known = false;
        }
    }

    // The head's load of the counter, where the code sets rcx before reading
    // it and reads nothing else of the stack than the hand-over's record.
    void DropUnreadCounter(const SpanGlue::LoopSteps& steps, Plan& plan) {
        static constexpr std::uint8_t kCounterMove[] = {0x48, 0x8B, 0x0C, 0x24};
        static constexpr std::uint8_t kRecord[] = {0x48, 0x8B, 0x84, 0x24, 0x08, 0x00, 0x00, 0x00};
        if (!steps.counter || m_instructions.empty() || m_dropped.count(0) != 0 || !Is(0, kCounterMove) ||
            !Unread(1, NamesRcx, "rcx", "ecx", false))
            return;
        for (std::size_t i = 1; i < m_instructions.size(); ++i) {
            if (m_dropped.count(i) == 0 && !Is(i, kRecord) && NamesAny(m_instructions[i].text, {"rsp", "esp", "sp"}))
                return;
        }
        m_dropped.insert(0);
        plan.counterLeftOut = true;
    }

    bool AnyTarget(std::size_t first, std::size_t last) const {
        for (std::size_t i = first; i <= last && i < m_instructions.size(); ++i) {
            if (IsTarget(i))
                return true;
        }
        return false;
    }

    template <std::size_t N>
    bool Is(std::size_t i, const std::uint8_t (&bytes)[N]) const {
        return m_instructions[i].size == N && std::memcmp(m_code + m_instructions[i].start, bytes, N) == 0;
    }

    bool IsKept(const Plan& plan, std::size_t i) const {
        if (m_accesses.size() <= i || m_accesses[i].form == nullptr)
            return false;
        for (const SpanGlue::KeptVariable& kept : plan.kept) {
            if (kept.offset == m_accesses[i].displacement)
                return true;
        }
        return false;
    }

    // A call, a return or a jump whose target is not an instruction of the
    // body or its end.
    bool Leaves(const Instruction& instruction) const {
        const std::string& text = instruction.text;
        if (StartsWith(text, "call") || StartsWith(text, "ret"))
            return true;
        std::int64_t target = 0;
        std::size_t fieldAt = 0;
        if (BranchTarget(m_code, instruction, target, fieldAt))
            return target != static_cast<std::int64_t>(m_end) && m_boundaries.count(static_cast<std::size_t>(target)) == 0;
        return StartsWith(text, "jmp") || (text[0] == 'j' && text.find('[') != std::string::npos);
    }

    // Every path stays inside the body, and nothing outside it runs between.
    bool Followable() {
        for (const Instruction& instruction : m_instructions) {
            const std::string& text = instruction.text;
            if (Leaves(instruction))
                return false;
            const StreamCodeNote* note = NoteAt(m_notes, instruction.start);
            if (note != nullptr && note->origin == StreamCodeOrigin::HandWritten &&
                (ComputesAddress(text) || NamesBaseRegister(text)))
                return false;
            NoteNamedXmm(text, m_named);
        }
        return true;
    }

    void CollectSlots() {
        for (const StreamCodeNote& note : m_notes) {
            if (note.origin != StreamCodeOrigin::Translated)
                continue;
            for (std::int32_t slot : note.slots) {
                SlotUse& use = m_slots[slot];
                if (use.owner != nullptr && use.owner != note.owner)
                    use.excluded = true;
                use.owner = note.owner;
            }
        }
    }

    SlotUse* SlotContaining(std::int32_t value) {
        auto found = m_slots.upper_bound(value);
        if (found == m_slots.begin())
            return nullptr;
        --found;
        return static_cast<std::int64_t>(value) < static_cast<std::int64_t>(found->first) + 16 ? &found->second : nullptr;
    }

    // A use is an access in a whole form at the slot's own displacement from
    // inside its owner's code; any other number inside a slot, anywhere in
    // the body, may be an access that cannot be followed.
    void CountAccesses() {
        m_accesses.resize(m_instructions.size());
        for (std::size_t i = 0; i < m_instructions.size(); ++i) {
            const Instruction& instruction = m_instructions[i];
            std::size_t skipAt = SIZE_MAX;
            SlotAccess access;
            if (ReadsWholeSlot(m_code, instruction, access)) {
                auto slot = m_slots.find(access.displacement);
                const StreamCodeNote* note = NoteAt(m_notes, instruction.start);
                if (slot != m_slots.end() && note != nullptr && note->origin == StreamCodeOrigin::Translated &&
                    note->owner == slot->second.owner) {
                    ++slot->second.uses;
                    slot->second.written = slot->second.written || access.form->store;
                    m_accesses[i] = access;
                    skipAt = instruction.start + access.prefixSize + 3;
                }
            }
            for (std::size_t at = instruction.start; at + 4 <= instruction.start + instruction.size; ++at) {
                if (at == skipAt)
                    continue;
                std::int32_t value = 0;
                std::memcpy(&value, m_code + at, sizeof value);
                if (SlotUse* use = SlotContaining(value))
                    use->excluded = true;
            }
        }
    }

    // An assignment of one variable to another goes through a scratch
    // register: movaps xmmT,[a]; movaps [b],xmmT. Where xmmT is not read
    // after and a or b is kept, the two are one move.
    struct MovePair {
        std::size_t load = 0;
        std::int32_t from = 0;
        std::int32_t to = 0;
    };

    bool IsMovePair(std::size_t i, MovePair& pair) const {
        if (i + 1 >= m_instructions.size() || m_dropped.count(i) != 0 || m_dropped.count(i + 1) != 0 ||
            m_joined.count(i) != 0 || m_joined.count(i + 1) != 0 || IsTarget(i + 1))
            return false;
        SlotAccess load;
        SlotAccess store;
        if (!ReadsWholeSlot(m_code, m_instructions[i], load) || !ReadsWholeSlot(m_code, m_instructions[i + 1], store) ||
            load.prefixSize != 0 || store.prefixSize != 0 || load.form->opcode != 0x28 ||
            store.form->opcode != 0x29 || load.reg != store.reg || load.displacement == store.displacement)
            return false;
        pair = {i, load.displacement, store.displacement};
        return ScratchUnread(i + 2, load.reg);
    }

    // Whether xmm `reg` (0 .. 7) is set whole before it is read again, around
    // the loop: neither the tail nor the exit reads the scratch registers. A
    // joined pair names it no more; a joined update still reads its source
    // register, and leaves its scratch register set whole or unread.
    bool ScratchUnread(std::size_t from, std::uint8_t reg) const {
        const std::string name = "xmm" + std::to_string(reg);
        const std::size_t count = m_instructions.size();
        for (std::size_t step = 0; step < count; ++step) {
            const std::size_t i = (from + step) % count;
            if (auto update = m_joinedUpdates.find(i); update != m_joinedUpdates.end()) {
                if (!update->second.sourceInMemory && update->second.sourceRegister == reg)
                    return false;
                if (update->second.scratch == reg)
                    return true;
            }
            if (m_dropped.count(i) != 0 || m_joined.count(i) != 0 || m_readFromKept.count(i) != 0)
                continue;
            const std::string& text = m_instructions[i].text;
            if (IsBranch(text))
                return false;
            if (!NamesAny(text, {name.c_str()}))
                continue;
            for (const char* move : {"movaps ", "movups ", "movapd ", "movupd ", "movss ", "movsd "}) {
                const std::string head = move + name + ",";
                if (!StartsWith(text, head.c_str()))
                    continue;
                const std::string source = text.substr(head.size());
                // movss and movsd set the whole register only from memory.
                const bool scalar = std::strcmp(move, "movss ") == 0 || std::strcmp(move, "movsd ") == 0;
                const bool whole = !scalar || source.find('[') != std::string::npos;
                return whole && !NamesAny(source, {name.c_str()});
            }
            return false;
        }
        return false;
    }

    void FindMovePairs() {
        for (std::size_t i = 0; i + 1 < m_instructions.size(); ++i) {
            MovePair pair;
            if (IsMovePair(i, pair))
                m_movePairs.push_back(pair);
        }
    }

    // An update of a variable through a scratch register: movaps xmmT,[a];
    // OP xmmT,src; movaps [a],xmmT. With a kept in K it is OP K,src, and
    // movaps xmmT,K after it only where xmmT is read before it is set again:
    // K and xmmT end as they did, by the same operation on the same values.
    struct Update {
        std::size_t load = 0;
        std::int32_t slot = 0;
        std::uint8_t scratch = 0;
        bool scratchRead = false;
        const WholeForm* form = nullptr;
        bool sourceInMemory = false;
        std::uint8_t sourceRegister = 0;
        std::int32_t sourceSlot = 0;
        std::uint8_t immediate = 0;
    };

    // The operation: a packed form (not a plain load) of xmmT with a register
    // other than xmmT or [rbp+disp32] other than a.
    bool ReadsOperation(const Instruction& instruction, std::uint8_t scratch, std::int32_t slot, Update& update) const {
        const std::uint8_t* bytes = m_code + instruction.start;
        std::size_t at = 0;
        std::uint8_t prefix = 0;
        if (!SseOpcodeAt(bytes, instruction.size, 3, prefix, at))
            return false;
        const std::uint8_t opcode = bytes[at + 1];
        const std::uint8_t modrm = bytes[at + 2];
        const WholeForm* form = nullptr;
        for (const WholeForm& candidate : kWholeForms) {
            if (candidate.prefix == prefix && candidate.opcode == opcode && !candidate.store && opcode != 0x10 &&
                opcode != 0x28)
                form = &candidate;
        }
        if (form == nullptr || ((modrm >> 3) & 7) != scratch)
            return false;
        const bool inMemory = (modrm & 0xC7) == 0x85;
        const std::size_t size = at + 3 + (inMemory ? 4 : 0) + (form->immediate ? 1 : 0);
        if (instruction.size != size || (!inMemory && (modrm & 0xC0) != 0xC0) || (!inMemory && (modrm & 7) == scratch))
            return false;
        update.form = form;
        update.sourceInMemory = inMemory;
        update.sourceRegister = static_cast<std::uint8_t>(modrm & 7);
        if (inMemory)
            std::memcpy(&update.sourceSlot, bytes + at + 3, sizeof update.sourceSlot);
        update.immediate = form->immediate ? bytes[size - 1] : 0;
        return !inMemory || update.sourceSlot != slot;
    }

    bool IsUpdate(std::size_t i, Update& update) const {
        if (i + 2 >= m_instructions.size() || IsTarget(i + 1) || IsTarget(i + 2))
            return false;
        for (std::size_t k = i; k <= i + 2; ++k) {
            if (m_dropped.count(k) != 0 || m_joined.count(k) != 0)
                return false;
        }
        SlotAccess load;
        SlotAccess store;
        if (!ReadsWholeSlot(m_code, m_instructions[i], load) || !ReadsWholeSlot(m_code, m_instructions[i + 2], store) ||
            load.prefixSize != 0 || store.prefixSize != 0 || load.form->opcode != 0x28 ||
            store.form->opcode != 0x29 || load.reg != store.reg || load.displacement != store.displacement ||
            !ReadsOperation(m_instructions[i + 1], load.reg, load.displacement, update))
            return false;
        update.load = i;
        update.slot = load.displacement;
        update.scratch = load.reg;
        update.scratchRead = !ScratchUnread(i + 3, load.reg);
        return true;
    }

    // From the last instruction on, each checked against what is already
    // joined: a joined pair or update names its scratch register no more,
    // or sets it whole.
    void JoinThroughScratch(const Plan& plan) {
        std::set<std::int32_t> kept;
        for (const SpanGlue::KeptVariable& variable : plan.kept)
            kept.insert(variable.offset);
        for (std::size_t i = m_instructions.size(); i-- > 0;) {
            Update update;
            if (IsUpdate(i, update) && kept.count(update.slot) != 0) {
                m_joined.insert({i, i + 1, i + 2});
                m_joinedUpdates[i] = update;
                continue;
            }
            MovePair pair;
            if (IsMovePair(i, pair) && (kept.count(pair.from) != 0 || kept.count(pair.to) != 0)) {
                m_joined.insert({i, i + 1});
                m_joins[i] = pair;
            }
        }
    }

    // A whole form on xmm registers or [rbp+disp32], without REX: the form
    // the translator writes and a renaming can write again.
    const WholeForm* RenamableForm(std::size_t i) const {
        const Instruction& instruction = m_instructions[i];
        const std::uint8_t* bytes = m_code + instruction.start;
        std::size_t at = 0;
        std::uint8_t prefix = 0;
        if (!SseOpcodeAt(bytes, instruction.size, 3, prefix, at))
            return nullptr;
        const std::uint8_t modrm = bytes[at + 2];
        const bool inMemory = (modrm & 0xC7) == 0x85;
        if (!inMemory && (modrm & 0xC0) != 0xC0)
            return nullptr;
        for (const WholeForm& form : kWholeForms) {
            if (form.prefix == prefix && form.opcode == bytes[at + 1])
                return instruction.size == at + 3 + (inMemory ? 4 : 0) + (form.immediate ? 1 : 0) ? &form : nullptr;
        }
        return nullptr;
    }

    // An expression computed in a scratch register and stored into a kept
    // variable (movaps [a],xmmT, xmmT not read after) is computed in the kept
    // register instead, from the load that starts xmmT's value on: where
    // every instruction between is a whole form (none can fault, so no fault
    // finds the variable's register half computed), none touches a, no jump
    // leaves or enters between. From the last store on.
    void ComputeInKeptRegisters(const Plan& plan) {
        std::map<std::int32_t, std::uint8_t> registerOf;
        for (const SpanGlue::KeptVariable& kept : plan.kept)
            registerOf[kept.offset] = kept.reg;
        for (std::size_t s = m_instructions.size(); s-- > 0;) {
            SlotAccess store;
            if (Touched(s) || !ReadsWholeSlot(m_code, m_instructions[s], store) || store.prefixSize != 0 ||
                store.form->opcode != 0x29 || registerOf.count(store.displacement) == 0 || m_accesses[s].form == nullptr ||
                !ScratchUnread(s + 1, store.reg))
                continue;
            const std::string scratch = "xmm" + std::to_string(store.reg);
            std::size_t start = s;
            bool found = false;
            for (std::size_t j = s; j-- > 0 && s - j <= 64;) {
                const std::string& text = m_instructions[j].text;
                if (Touched(j) || IsTarget(j + 1) || IsBranch(text) || RenamableForm(j) == nullptr)
                    break;
                const bool touchesSlot = m_accesses[j].form != nullptr && m_accesses[j].displacement == store.displacement;
                if (!NamesAny(text, {scratch.c_str()})) {
                    if (touchesSlot)
                        break;
                    continue;
                }
                if (SetsWhole(text, scratch)) {
                    SlotAccess load;
                    const bool loadsSlot = ReadsWholeSlot(m_code, m_instructions[j], load) && load.form->opcode == 0x28 &&
                                           load.prefixSize == 0;
                    if (!touchesSlot || loadsSlot) {
                        start = j;
                        found = true;
                    }
                    break;
                }
                if (touchesSlot)
                    break;
            }
            if (!found)
                continue;
            const std::uint8_t kept = registerOf.at(store.displacement);
            for (std::size_t j = start; j < s; ++j) {
                if (NamesAny(m_instructions[j].text, {scratch.c_str()}))
                    m_renamed[j] = {store.reg, kept};
            }
            m_dropped.insert(s);
        }
    }

    // movaps xmmT,[m]; OP xmmU,xmmT with xmmT not read after is OP xmmU,[m]:
    // the same 16 bytes with the same alignment check, one load less. Only
    // an aligned load folds (movups would add an alignment fault).
    void FoldScratchLoads() {
        for (std::size_t i = m_instructions.size(); i-- > 0;) {
            SlotAccess load;
            if (i + 1 >= m_instructions.size() || Touched(i) || Touched(i + 1) || IsTarget(i + 1) ||
                !ReadsWholeSlot(m_code, m_instructions[i], load) || load.prefixSize != 0 || load.form->opcode != 0x28)
                continue;
            const WholeForm* form = RenamableForm(i + 1);
            const Instruction& next = m_instructions[i + 1];
            const std::size_t at = form != nullptr && form->prefix != 0 ? 1 : 0;
            const std::uint8_t modrm = form != nullptr ? m_code[next.start + at + 2] : 0;
            if (form == nullptr || form->store || (modrm & 0xC0) != 0xC0 || (modrm & 7) != load.reg ||
                ((modrm >> 3) & 7) == load.reg || !ScratchUnread(i + 2, load.reg))
                continue;
            m_folded[i + 1] = i;
            m_dropped.insert(i);
        }
    }

    // OP xmmU,xmmT of a fold with xmmT's load as its memory operand (or the
    // kept register of that slot).
    void AppendFolded(std::vector<std::uint8_t>& body, std::size_t op, std::size_t load,
                      const std::map<std::int32_t, std::uint8_t>& registerOf) const {
        const Instruction& instruction = m_instructions[op];
        const std::uint8_t* bytes = m_code + instruction.start;
        const WholeForm* form = RenamableForm(op);
        const std::size_t at = form->prefix != 0 ? 1 : 0;
        const std::uint8_t reg = static_cast<std::uint8_t>((bytes[at + 2] >> 3) & 7);
        const std::uint8_t* displacement = m_code + m_instructions[load].start + 3;
        const auto kept =
            m_accesses[load].form != nullptr ? registerOf.find(m_accesses[load].displacement) : registerOf.end();
        if (form->prefix != 0)
            body.push_back(form->prefix);
        if (kept != registerOf.end() && kept->second >= 8)
            body.push_back(0x41);
        body.push_back(0x0F);
        body.push_back(form->opcode);
        if (kept != registerOf.end()) {
            body.push_back(static_cast<std::uint8_t>(0xC0 | (reg << 3) | (kept->second & 7)));
        } else {
            body.push_back(static_cast<std::uint8_t>(0x85 | (reg << 3)));
            body.insert(body.end(), displacement, displacement + 4);
        }
        if (form->immediate)
            body.push_back(bytes[instruction.size - 1]);
    }

    // Left out, joined or renamed already.
    bool Touched(std::size_t i) const {
        return m_dropped.count(i) != 0 || m_joined.count(i) != 0 || m_renamed.count(i) != 0 ||
               m_replaced.count(i) != 0 || m_folded.count(i) != 0;
    }

    // A move that sets the whole register from something else.
    static bool SetsWhole(const std::string& text, const std::string& name) {
        for (const char* move : {"movaps ", "movups ", "movapd ", "movupd "}) {
            const std::string head = move + name + ",";
            if (StartsWith(text, head.c_str()))
                return !NamesAny(text.substr(head.size()), {name.c_str()});
        }
        return false;
    }

    // The instruction with register `from` renamed `to`; a kept slot it reads
    // becomes its register. movaps K,K is left out.
    void AppendRenamed(std::vector<std::uint8_t>& body, std::size_t i, std::uint8_t from, std::uint8_t to,
                       const std::map<std::int32_t, std::uint8_t>& registerOf) const {
        const Instruction& instruction = m_instructions[i];
        const std::uint8_t* bytes = m_code + instruction.start;
        const WholeForm* form = RenamableForm(i);
        const std::size_t at = form->prefix != 0 ? 1 : 0;
        const std::uint8_t modrm = bytes[at + 2];
        const bool inMemory = (modrm & 0xC7) == 0x85;
        const auto kept = inMemory && m_accesses[i].form != nullptr ? registerOf.find(m_accesses[i].displacement)
                                                                    : registerOf.end();
        const bool registerSource = !inMemory || kept != registerOf.end();
        std::uint8_t reg = static_cast<std::uint8_t>((modrm >> 3) & 7);
        std::uint8_t rm = kept != registerOf.end() ? kept->second : static_cast<std::uint8_t>(modrm & 7);
        reg = reg == from ? to : reg;
        if (!inMemory && rm == from)
            rm = to;
        if (registerSource && reg == rm && (form->opcode == 0x28 || form->opcode == 0x29))
            return;
        if (form->prefix != 0)
            body.push_back(form->prefix);
        const std::uint8_t rex = static_cast<std::uint8_t>(0x40 | (reg >= 8 ? 4 : 0) | (registerSource && rm >= 8 ? 1 : 0));
        if (rex != 0x40)
            body.push_back(rex);
        body.push_back(0x0F);
        body.push_back(form->opcode);
        if (registerSource) {
            body.push_back(static_cast<std::uint8_t>(0xC0 | ((reg & 7) << 3) | (rm & 7)));
        } else {
            body.push_back(static_cast<std::uint8_t>(0x85 | ((reg & 7) << 3)));
            body.insert(body.end(), bytes + at + 3, bytes + at + 7);
        }
        if (form->immediate)
            body.push_back(bytes[instruction.size - 1]);
    }

    bool IsEligible(std::int32_t slot) const {
        const auto found = m_slots.find(slot);
        return found != m_slots.end() && !found->second.excluded && found->second.uses > 0;
    }

    // The slots that let the most move pairs join, one at a time, before the
    // most used ones: a joined pair is an instruction less every sample.
    std::vector<std::int32_t> CoveringSlots() const {
        std::vector<std::int32_t> order;
        std::vector<bool> covered(m_movePairs.size(), false);
        for (;;) {
            std::map<std::int32_t, int> gains;
            for (std::size_t p = 0; p < m_movePairs.size(); ++p) {
                if (covered[p])
                    continue;
                for (std::int32_t slot : {m_movePairs[p].from, m_movePairs[p].to}) {
                    if (IsEligible(slot))
                        ++gains[slot];
                }
            }

            const auto best = std::max_element(gains.begin(), gains.end(), [this](const auto& a, const auto& b) {
                return a.second != b.second ? a.second < b.second : m_slots.at(a.first).uses < m_slots.at(b.first).uses;
            });
            if (best == gains.end() || order.size() == std::size(kCandidateRegisters))
                return order;
            order.push_back(best->first);
            for (std::size_t p = 0; p < m_movePairs.size(); ++p)
                covered[p] = covered[p] || m_movePairs[p].from == best->first || m_movePairs[p].to == best->first;
        }
    }

    void Choose(Plan& plan) {
        const std::vector<std::int32_t> covering = CoveringSlots();
        std::vector<std::pair<std::int32_t, const SlotUse*>> chosen;
        for (std::int32_t slot : covering)
            chosen.emplace_back(slot, &m_slots.at(slot));
        std::vector<std::pair<std::int32_t, const SlotUse*>> rest;
        for (const auto& [slot, use] : m_slots) {
            if (!use.excluded && use.uses > 0 && std::find(covering.begin(), covering.end(), slot) == covering.end())
                rest.emplace_back(slot, &use);
        }
        // A written variable in a register saves its stores and the loads
        // after them; a constant read from memory costs no instruction more.
        std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) {
            if (a.second->written != b.second->written)
                return a.second->written;
            return a.second->uses > b.second->uses;
        });
        chosen.insert(chosen.end(), rest.begin(), rest.end());
        std::size_t next = 0;
        for (const auto& [slot, use] : chosen) {
            while (next < std::size(kCandidateRegisters) && m_named[kCandidateRegisters[next]])
                ++next;
            if (next == std::size(kCandidateRegisters))
                break;
            plan.kept.push_back({kCandidateRegisters[next++], slot, use->written});
        }
    }

    // movaps to,from between registers, or between a register and [rbp+disp32].
    static void AppendJoinedMove(std::vector<std::uint8_t>& body, const MovePair& pair,
                                 const std::map<std::int32_t, std::uint8_t>& registerOf) {
        const auto from = registerOf.find(pair.from);
        const auto to = registerOf.find(pair.to);
        const bool store = to == registerOf.end();
        const std::uint8_t reg = store ? from->second : to->second;
        const bool registers = !store && from != registerOf.end();
        const std::uint8_t rm = registers ? from->second : 0;
        const std::uint8_t rex = static_cast<std::uint8_t>(0x40 | (reg >= 8 ? 4 : 0) | (rm >= 8 ? 1 : 0));
        if (rex != 0x40)
            body.push_back(rex);
        body.push_back(0x0F);
        body.push_back(store ? 0x29 : 0x28);
        if (registers) {
            body.push_back(static_cast<std::uint8_t>(0xC0 | ((reg & 7) << 3) | (rm & 7)));
            return;
        }
        body.push_back(static_cast<std::uint8_t>(0x85 | ((reg & 7) << 3)));
        const std::int32_t displacement = store ? pair.to : pair.from;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&displacement);
        body.insert(body.end(), bytes, bytes + sizeof displacement);
    }

    static void AppendJoinedUpdate(std::vector<std::uint8_t>& body, const Update& update,
                                   const std::map<std::int32_t, std::uint8_t>& registerOf) {
        const std::uint8_t reg = registerOf.at(update.slot);
        const auto source = update.sourceInMemory ? registerOf.find(update.sourceSlot) : registerOf.end();
        const bool sourceKept = source != registerOf.end();
        const std::uint8_t rm = sourceKept ? source->second : update.sourceRegister;
        if (update.form->prefix != 0)
            body.push_back(update.form->prefix);
        const bool registerSource = !update.sourceInMemory || sourceKept;
        const std::uint8_t rex =
            static_cast<std::uint8_t>(0x40 | (reg >= 8 ? 4 : 0) | (registerSource && rm >= 8 ? 1 : 0));
        if (rex != 0x40)
            body.push_back(rex);
        body.push_back(0x0F);
        body.push_back(update.form->opcode);
        if (registerSource) {
            body.push_back(static_cast<std::uint8_t>(0xC0 | ((reg & 7) << 3) | (rm & 7)));
        } else {
            body.push_back(static_cast<std::uint8_t>(0x85 | ((reg & 7) << 3)));
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&update.sourceSlot);
            body.insert(body.end(), bytes, bytes + sizeof update.sourceSlot);
        }
        if (update.form->immediate)
            body.push_back(update.immediate);
        if (!update.scratchRead)
            return;
        // movaps xmmT,K
        if (reg >= 8)
            body.push_back(0x41);
        body.push_back(0x0F);
        body.push_back(0x28);
        body.push_back(static_cast<std::uint8_t>(0xC0 | (update.scratch << 3) | (reg & 7)));
    }

    void Rewrite(Plan& plan) {
        std::map<std::int32_t, std::uint8_t> registerOf;
        for (const SpanGlue::KeptVariable& kept : plan.kept)
            registerOf[kept.offset] = kept.reg;
        std::vector<std::size_t> newStart(m_instructions.size() + 1);
        std::vector<std::uint8_t>& body = plan.body;
        for (std::size_t i = 0; i < m_instructions.size(); ++i) {
            const Instruction& instruction = m_instructions[i];
            newStart[i] = body.size();
            if (m_dropped.count(i) != 0)
                continue;
            if (auto join = m_joins.find(i); join != m_joins.end()) {
                AppendJoinedMove(body, join->second, registerOf);
                continue;
            }
            if (auto update = m_joinedUpdates.find(i); update != m_joinedUpdates.end()) {
                AppendJoinedUpdate(body, update->second, registerOf);
                continue;
            }
            if (m_joined.count(i) != 0)
                continue;
            if (auto folded = m_folded.find(i); folded != m_folded.end()) {
                AppendFolded(body, i, folded->second, registerOf);
                continue;
            }
            if (auto renamed = m_renamed.find(i); renamed != m_renamed.end()) {
                AppendRenamed(body, i, renamed->second.first, renamed->second.second, registerOf);
                continue;
            }
            if (auto replaced = m_replaced.find(i); replaced != m_replaced.end()) {
                body.insert(body.end(), replaced->second.begin(), replaced->second.end());
                continue;
            }
            const SlotAccess& access = m_accesses[i];
            const auto kept = access.form != nullptr ? registerOf.find(access.displacement) : registerOf.end();
            if (kept == registerOf.end()) {
                body.insert(body.end(), m_code + instruction.start, m_code + instruction.start + instruction.size);
                continue;
            }
            const std::uint8_t reg = kept->second;
            if (access.prefixSize != 0)
                body.push_back(access.form->prefix);
            if (reg >= 8)
                body.push_back(0x41);
            body.push_back(0x0F);
            body.push_back(access.form->opcode);
            body.push_back(static_cast<std::uint8_t>(0xC0 | (access.reg << 3) | (reg & 7)));
            if (access.form->immediate)
                body.push_back(m_code[instruction.start + instruction.size - 1]);
        }
        newStart[m_instructions.size()] = body.size();
        for (std::size_t i = 0; i < m_instructions.size(); ++i) {
            std::int64_t target = 0;
            std::size_t fieldAt = 0;
            if (m_dropped.count(i) != 0 || !BranchTarget(m_code, m_instructions[i], target, fieldAt))
                continue;
            const std::size_t to = target == static_cast<std::int64_t>(m_end)
                                       ? m_instructions.size()
                                       : m_boundaries.at(static_cast<std::size_t>(target));
            const auto relative = static_cast<std::int32_t>(static_cast<std::int64_t>(newStart[to]) -
                                                            static_cast<std::int64_t>(newStart[i] + m_instructions[i].size));
            std::memcpy(body.data() + newStart[i] + fieldAt, &relative, sizeof relative);
        }
    }

    const std::uint8_t* m_code;
    std::size_t m_head;
    std::size_t m_end;
    const std::vector<StreamCodeNote>& m_notes;
    std::vector<Instruction> m_instructions;
    std::map<std::size_t, std::size_t> m_boundaries;
    std::vector<SlotAccess> m_accesses;
    std::map<std::int32_t, SlotUse> m_slots;
    std::set<std::size_t> m_dropped;
    std::set<std::size_t> m_targets;
    std::vector<MovePair> m_movePairs;
    std::set<std::size_t> m_joined;
    std::map<std::size_t, MovePair> m_joins;
    std::map<std::size_t, Update> m_joinedUpdates;
    std::map<std::size_t, std::pair<std::uint8_t, std::uint8_t>> m_renamed;
    std::map<std::size_t, std::size_t> m_folded;  // the operation, its load
    std::map<std::size_t, std::vector<std::uint8_t>> m_replaced;
    std::size_t m_handOver = SIZE_MAX;
    std::set<std::size_t> m_readFromKept;  // stores of xmm0 made stores of a kept register (HandOverFromKeptRegister)
    bool m_named[16] = {};
};

// A copy between two kept registers, movaps A,B, where B is set whole again
// before anything reads it, is left out: from there on A's variable lives in
// B's register and B's in A's (the two registers swap names). The program
// after it is written with the registers renamed. Wherever the names are not
// back in place (where a fault could stop, at the body's end), each register
// must hold what its own variable holds: true when the two swapped ones were
// last made equal by a copy. Nothing changes unless every such point is
// covered, nor in a body with a jump; only SSE forms on xmm registers and
// [rbp+disp32] are renamed, and those cannot fault on the span's aligned slots.
class CopySwaps {
public:
    CopySwaps(const std::vector<std::uint8_t>& body, const std::vector<SpanGlue::KeptVariable>& kept)
        : m_body(body) {
        for (const SpanGlue::KeptVariable& variable : kept)
            m_kept[variable.reg & 15] = true;
    }

    // The body with the copies left out, or empty when nothing changes. The
    // copies that may go are tried one by one, each kept where the body
    // with it still ends with every register in place.
    std::vector<std::uint8_t> Run() {
        if (!Parse())
            return {};
        std::vector<bool> swapped(m_ops.size(), false);
        std::vector<std::uint8_t> best;
        for (std::size_t i = 0; i < m_ops.size(); ++i) {
            const Op& op = m_ops[i];
            if (!op.renamable || !op.isCopy || !m_kept[op.reg] || !m_kept[op.rm] || op.reg == op.rm ||
                !SetBeforeRead(i + 1, op.rm))
                continue;
            swapped[i] = true;
            std::vector<std::uint8_t> out;
            if (Write(swapped, out))
                best = std::move(out);
            else
                swapped[i] = false;
        }
        return best;
    }

private:
    // The body with the copies marked in `swapped` left out; false where some
    // point is not covered.
    bool Write(const std::vector<bool>& swapped, std::vector<std::uint8_t>& out) const {
        std::uint8_t names[16];
        // The value each register holds, as a number: equal numbers, equal bits.
        int values[16];
        for (int r = 0; r < 16; ++r) {
            names[r] = static_cast<std::uint8_t>(r);
            values[r] = r;
        }
        int nextValue = 16;
        for (std::size_t i = 0; i < m_ops.size(); ++i) {
            const Op& op = m_ops[i];
            if (!op.renamable) {
                if (op.namesXmm || !op.harmless) {
                    // Only where each register holds its own variable's
                    // value: the names go back in place, and what the op
                    // writes is not followed.
                    if (!InPlace(names, values))
                        return false;
                    for (int r = 0; r < 16; ++r) {
                        names[r] = static_cast<std::uint8_t>(r);
                        if (op.namesXmm)
                            values[r] = nextValue++;
                    }
                }
                out.insert(out.end(), m_body.begin() + static_cast<std::ptrdiff_t>(op.start),
                           m_body.begin() + static_cast<std::ptrdiff_t>(op.start + op.size));
                continue;
            }
            if (swapped[i]) {
                const std::uint8_t to = names[op.reg];
                names[op.reg] = names[op.rm];
                names[op.rm] = to;
                continue;
            }
            const std::uint8_t reg = names[op.reg];
            const std::uint8_t rm = op.registerForm ? names[op.rm] : op.rm;
            if (op.isCopy)
                values[reg] = values[rm];
            else if (op.writesReg)
                values[reg] = nextValue++;
            else if (op.registerForm)
                values[rm] = nextValue++;  // a store form between registers writes its second operand
            Encode(op, reg, rm, out);
        }
        return InPlace(names, values);
    }

    struct Op {
        std::size_t start = 0;
        std::size_t size = 0;
        bool renamable = false;
        bool namesXmm = false;
        // Names no xmm register and cannot fault.
        bool harmless = false;
        bool registerForm = false;
        bool isCopy = false;     // movaps/movups A,B between registers
        bool setsWhole = false;  // movaps/movups A,<not A>
        bool writesReg = true;
        std::uint8_t prefix = 0;
        std::uint8_t rex = 0;
        std::uint8_t opcode = 0;
        std::uint8_t reg = 0;
        std::uint8_t rm = 0;
        std::size_t tail = 0;  // where the bytes after the ModRM byte begin
    };

    // Every register holds its own variable's value, or one equal to it.
    static bool InPlace(const std::uint8_t (&names)[16], const int (&values)[16]) {
        for (int r = 0; r < 16; ++r) {
            if (names[r] != r && values[names[r]] != values[r])
                return false;
        }
        return true;
    }

    // Whether `reg` (by its name in the body as written) is set whole before
    // it is read, from op `from` on, before the body ends.
    bool SetBeforeRead(std::size_t from, std::uint8_t reg) const {
        for (std::size_t i = from; i < m_ops.size(); ++i) {
            const Op& op = m_ops[i];
            if (!op.renamable) {
                if (op.namesXmm || !op.harmless)
                    return false;
                continue;
            }
            const bool names = op.reg == reg || (op.registerForm && op.rm == reg);
            if (!names)
                continue;
            return op.setsWhole && op.reg == reg && !(op.registerForm && op.rm == reg);
        }
        return false;
    }

    // SSE forms on an xmm register and an xmm register or memory; `writes`
    // whether the first operand is written.
    static bool RenamableOpcode(std::uint8_t prefix, std::uint8_t opcode, bool& writes) {
        writes = true;
        if ((prefix == 0xF3 || prefix == 0xF2) && (opcode == 0x10 || opcode == 0x11)) {
            writes = opcode == 0x10;
            return true;
        }
        if (prefix == 0x00 && (opcode == 0x16 || opcode == 0x17)) {
            writes = opcode == 0x16;
            return true;
        }
        for (const WholeForm& form : kWholeForms) {
            if (form.prefix == prefix && form.opcode == opcode) {
                writes = !form.store;
                return true;
            }
        }
        return false;
    }

    bool Parse() {
        CodeCursor cursor;
        cursor.code = m_body.data();
        cursor.lastByte = static_cast<std::int64_t>(m_body.size()) - 1;
        cursor.architecture = CAsmMem::ArchitectureX86_64;
        while (cursor.position <= cursor.lastByte) {
            Op op;
            op.start = static_cast<std::size_t>(cursor.position);
            const std::string text = DecodeInstruction(cursor);
            if (cursor.HasFailed())
                return false;
            op.size = static_cast<std::size_t>(cursor.position) - op.start;
            op.namesXmm = text.find("xmm") != std::string::npos;
            // Left out copies and renamed registers change sizes, which a
            // jump's displacement would have to follow: a body with a jump
            // is left as it is.
            if (IsBranch(text) || NamesAny(text, {"loop", "loope", "loopne"}))
                return false;
            ParseSse(op);
            // Left as written: what names no xmm register and cannot fault
            // (register arithmetic, a move of an immediate).
            op.harmless = !op.namesXmm && text.find('[') == std::string::npos &&
                          !StartsWith(text, "call") && !StartsWith(text, "ret") && !StartsWith(text, "push") &&
                          !StartsWith(text, "pop") && !NamesAny(text, {"div", "idiv"});
            m_ops.push_back(op);
        }
        return true;
    }

    // [prefix] [REX without W] 0F opcode ModRM [disp32] [imm8]: renamed when
    // its memory operand, if any, is [rbp+disp32].
    void ParseSse(Op& op) {
        const std::uint8_t* bytes = m_body.data() + op.start;
        std::size_t at = 0;
        if (op.size > 0 && (bytes[0] == 0x66 || bytes[0] == 0xF2 || bytes[0] == 0xF3))
            op.prefix = bytes[at++];
        if (at < op.size && (bytes[at] & 0xF0) == 0x40) {
            op.rex = bytes[at++];
            if ((op.rex & 0x08) != 0)
                return;
        }
        bool writes = true;
        if (at + 3 > op.size || bytes[at] != 0x0F || !RenamableOpcode(op.prefix, bytes[at + 1], writes))
            return;
        op.opcode = bytes[at + 1];
        const std::uint8_t modrm = bytes[at + 2];
        op.registerForm = (modrm & 0xC0) == 0xC0;
        // A load or store through another register may fault: such an op is
        // left as written, where the names are in place.
        op.renamable = op.registerForm || (modrm & 0xC7) == 0x85;
        if (!op.renamable)
            return;
        op.reg = static_cast<std::uint8_t>(((modrm >> 3) & 7) | ((op.rex & 4) != 0 ? 8 : 0));
        op.rm = static_cast<std::uint8_t>((modrm & 7) | ((op.rex & 1) != 0 ? 8 : 0));
        op.tail = at + 3;
        op.writesReg = writes;
        const bool plainMove = (op.prefix == 0x00 || op.prefix == 0x66) && (op.opcode == 0x28 || op.opcode == 0x10);
        op.isCopy = plainMove && op.registerForm;
        op.setsWhole = plainMove;
    }

    void Encode(const Op& op, std::uint8_t reg, std::uint8_t rm, std::vector<std::uint8_t>& out) const {
        const std::uint8_t* bytes = m_body.data() + op.start;
        if (op.prefix != 0)
            out.push_back(op.prefix);
        std::uint8_t rex = static_cast<std::uint8_t>(0x40 | (op.rex & 0x02) | (reg >= 8 ? 4 : 0));
        if (op.registerForm)
            rex = static_cast<std::uint8_t>(rex | (rm >= 8 ? 1 : 0));
        else
            rex = static_cast<std::uint8_t>(rex | (op.rex & 1));
        if (rex != 0x40)
            out.push_back(rex);
        out.push_back(0x0F);
        out.push_back(op.opcode);
        const std::uint8_t modrm = bytes[op.tail - 1];
        std::uint8_t encoded = static_cast<std::uint8_t>((modrm & 0xC7) | ((reg & 7) << 3));
        if (op.registerForm)
            encoded = static_cast<std::uint8_t>((encoded & 0xF8) | (rm & 7));
        out.push_back(encoded);
        out.insert(out.end(), bytes + op.tail, bytes + op.size);
    }

    const std::vector<std::uint8_t>& m_body;
    std::vector<Op> m_ops;
    bool m_kept[16] = {};
};

}  // namespace

bool IsEnabled() {
    int enabled = g_enabled.load(std::memory_order_relaxed);
    if (enabled < 0) {
        const char* value = std::getenv("TESSARK_ASM_REGCACHE");
        enabled = value != nullptr && std::strcmp(value, "0") == 0 ? 0 : 1;
        g_enabled.store(enabled, std::memory_order_relaxed);
    }
    return enabled != 0;
}

void SetEnabled(bool enabled) {
    g_enabled.store(enabled ? 1 : 0, std::memory_order_relaxed);
}

std::vector<std::int32_t> OwnScalarSlots(const CAsmMem& image, const std::function<bool(const CString&)>& isPin) {
    auto declared = [&image](const CString& name) {
        for (const auto* pins : {&image.GetInputs(), &image.GetOutputs()}) {
            for (const AsmPinDecl& pin : *pins) {
                if (pin.name == name)
                    return true;
            }
        }
        return false;
    };
    std::vector<std::int32_t> slots;
    for (const auto& var : image.GetVars()) {
        const VarType type = var->GetType();
        const bool scalar = type == VarTypeFloat || type == VarTypeInt || type == VarTypeDouble;
        const std::int32_t offset = var->GetDataOffset();
        if (!scalar || offset <= 0 || offset % 16 != 0 || declared(var->GetName()) || (isPin && isPin(var->GetName())))
            continue;
        for (std::int32_t piece = 0; piece < var->GetByteSize(); piece += 16)
            slots.push_back(offset + piece);
    }
    return slots;
}

bool LeavesCallerState(const std::uint8_t* code, std::size_t size) {
    if (code == nullptr || size == 0)
        return false;
    CodeCursor cursor;
    cursor.code = code;
    cursor.lastByte = static_cast<std::int64_t>(size) - 1;
    cursor.architecture = CAsmMem::ArchitectureX86_64;
    while (cursor.position <= cursor.lastByte) {
        const std::string text = DecodeInstruction(cursor);
        if (cursor.HasFailed() || text.empty())
            return false;
        // x87 and MMX state (the control word, fninit after a fault), MXCSR,
        // calls out, and what writes rbx unnamed.
        if (text[0] == 'f' || NamesAny(text, {"wait", "emms", "ldmxcsr", "xrstor", "xrstor64", "cpuid", "call",
                                              "syscall", "sysenter", "int", "int3"}))
            return false;
        if (NamesAny(text, {"mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7"}))
            return false;
        if (NamesAny(text, {"rbx", "ebx", "bx", "bl", "bh", "r12", "r12d", "r12w", "r12b", "r13", "r13d", "r13w",
                            "r13b", "r14", "r14d", "r14w", "r14b", "r15", "r15d", "r15w", "r15b"}))
            return false;
    }
    return true;
}

Plan PlanBody(const std::uint8_t* code, std::size_t head, std::size_t bodyEnd,
              const std::vector<StreamCodeNote>& notes) {
    if (code == nullptr || bodyEnd <= head)
        return {};
    return BodyPass(code, head, bodyEnd, notes).Run({}, SIZE_MAX);
}

SpanGlue::LoopSteps PlanLoopSteps(const std::uint8_t* code, std::size_t begin, std::size_t end,
                                  const std::vector<StreamCodeNote>& notes) {
    if (code == nullptr || end < begin)
        return {};
    return BodyPass(code, begin, end, notes).PlanSteps();
}

bool Apply(ExecutableBuffer& program, std::size_t head, std::size_t bodyEnd, const std::vector<StreamCodeNote>& notes,
           RegisterWriteBack& writeBack, const SpanGlue::LoopSteps& steps, std::size_t handOver) {
    if (bodyEnd > program.Size())
        return false;
    Plan plan = bodyEnd > head ? BodyPass(program.Data(), head, bodyEnd, notes).Run(steps, handOver) : Plan{};
    if (!plan.kept.empty()) {
        std::vector<std::uint8_t> swapped = CopySwaps(plan.body, plan.kept).Run();
        if (!swapped.empty())
            plan.body = std::move(swapped);
    }
    const int count = static_cast<int>(plan.kept.size());
    if (plan.body.empty() || count > RegisterWriteBack::kMaxRegisters)
        return false;
    ExecutableBuffer rewritten(ExecutableBuffer::kMaxCapacity);
    ExecutableStreamCodeWriter writer(rewritten);
    // The body begins with the head's own glue.
    SpanGlue::LoopSteps applied = steps;
    applied.recordInRax = plan.recordInRax;
    applied.destinationInRdx = plan.destinationInRdx;
    applied.counter = steps.counter && !plan.counterLeftOut;
    SpanGlue::AppendEntryBeforeHead(writer, plan.kept.data(), count, applied);
    const std::size_t newHead = writer.GetPosition();
    std::size_t loopEnd = 0;
    writer.Append(plan.body.data(), plan.body.size());
    SpanGlue::AppendTailAndExit(writer, newHead, plan.kept.data(), count, &loopEnd, applied);
    if (writer.HasOverflowed())
        return false;
    program = std::move(rewritten);
    writeBack = RegisterWriteBack{};
    writeBack.loopBegin = static_cast<std::uint32_t>(newHead);
    writeBack.loopEnd = static_cast<std::uint32_t>(loopEnd);
    writeBack.count = count;
    for (int i = 0; i < count; ++i) {
        writeBack.registers[i] = plan.kept[static_cast<std::size_t>(i)].reg;
        writeBack.offsets[i] = plan.kept[static_cast<std::size_t>(i)].offset;
    }
    return true;
}

}  // namespace SpanRegisters
