/*
 * Turns assembler text into a code image. The parser calls CAsmCompiler for what it recognises:
 * capture actions store pieces of text in the shared AsmState, and later actions use them to
 * declare variables, define labels or emit instructions. AssembleIntoAt parses a whole text, then
 * patches the jumps and creates variables for names left undeclared. AsmStatementParse drives the
 * same actions one statement at a time, hands labels and jumps back to its caller, and can save
 * and restore the names known between statements.
 */
#include "asm/assembler/AsmCompiler.h"

#include "asm/assembler/AsmEncoder.h"
#include "asm/assembler/AsmGrammer.h"
#include "asm/assembler/AsmStatementParse.h"
#include "asm/assembler/AsmTextHelpers.h"
#include "asm/image/VarArray.h"
#include "asm/image/VarMemRef.h"
#include "asm/image/VarScalar.h"
#include "asm/language/NameTables.h"
#include "platform/win/Diagnostics.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include <bit>
#include <cstring>

namespace {

// Ties a pin keyword to the scalar type of its variable and to the connector type passed to the
// image.
struct PinKind {
    const char* keyword;
    bool isDouble;
    int connectorType;
};

// Inputs and outputs share the table because the direction comes from the action, not from the
// row. The keyword must match exactly.
const PinKind kStreamPins[] = {
    {"polyin", false, 5},
    {"polyintin", false, 5},
    {"monoin", false, 6},
    {"streamin", false, 39},
    {"streamboolin", false, 44},
    {"polyboolin", false, 25},
    {"streamdoublein", true, 45},
    {"polydoublein", true, 46},
    {"monodoublein", true, 47},
    {"polyout", false, 5},
    {"polyintout", false, 5},
    {"monoout", false, 6},
    {"streamout", false, 39},
    {"streamboolout", false, 44},
    {"polyboolout", false, 25},
    {"streamdoubleout", true, 45},
    {"polydoubleout", true, 46},
    {"monodoubleout", true, 47},
};

const PinKind* FindPinKind(const std::string& keyword) {
    for (const auto& pin : kStreamPins) {
        if (keyword == pin.keyword)
            return &pin;
    }
    return nullptr;
}

std::uint64_t FloatBits(const std::string& text) {
    return ParseFloatConstantBits(text);
}

std::uint64_t DoubleBits(const std::string& text) {
    return ParseDoubleConstantBits(text);
}

// The cast to 32 bits keeps a negative value from filling the upper half: -1 becomes
// 0x00000000FFFFFFFF.
std::uint64_t IntBits(const std::string& text) {
    return static_cast<std::uint32_t>(ParseIntConstant(text));
}

// A true value becomes a full 32-bit mask, so 1 and 5 both give 0xFFFFFFFF.
std::uint64_t BoolBits(const std::string& text) {
    return ParseIntConstant(text) != 0 ? 0xFFFFFFFFu : 0u;
}

// A string_view need not end in a zero, so the length is passed along.
CString ToCString(std::string_view text) {
    return CString(text.data(), static_cast<int>(text.size()));
}

// The input index is left out on purpose of the comparison: the first declaration of an array
// input may get index 0, and its repeat gets 1 because the pin list has grown, yet the two count
// as identical.
bool SameSpec(const AsmVariableSpec& a, const AsmVariableSpec& b) {
    return a.type == b.type && a.count == b.count && a.initKind == b.initKind && a.low == b.low && a.high == b.high && std::equal(std::begin(a.lanes), std::end(a.lanes), std::begin(b.lanes));
}

// Reads a stored lane back as its real type. Four-byte types use the low 32 bits, so 0x3F800000
// becomes 1.0f as a float; bit_cast needs equal sizes, hence the compile-time choice.
template <typename T>
T FromBits(std::uint64_t bits) {
    if constexpr (sizeof(T) == 4)
        return std::bit_cast<T>(static_cast<std::uint32_t>(bits));
    else
        return std::bit_cast<T>(bits);
}

template <typename Scalar, typename T>
std::unique_ptr<CVar> MakeScalar(const CString& name, const AsmVariableSpec& declared) {
    return std::make_unique<Scalar>(name, FromBits<T>(declared.lanes[0]), FromBits<T>(declared.lanes[1]),
                                    FromBits<T>(declared.lanes[2]), FromBits<T>(declared.lanes[3]));
}

// The lane values and the range are both handed over whatever the init kind is, so the array has
// the full declaration.
template <typename Array, typename T>
std::unique_ptr<CVar> MakeArray(const CString& name, const AsmVariableSpec& declared) {
    auto array = std::make_unique<Array>(name, declared.count);
    array->SetInitKind(static_cast<std::uint8_t>(declared.initKind));
    array->SetLaneValues({FromBits<T>(declared.lanes[0]), FromBits<T>(declared.lanes[1]), FromBits<T>(declared.lanes[2]),
                          FromBits<T>(declared.lanes[3])});
    array->SetRange(FromBits<T>(declared.low), FromBits<T>(declared.high));
    array->SetInputIndex(declared.inputIndex);
    return array;
}

template <typename Reference>
std::unique_ptr<CVar> MakeReference(const CString& name, const AsmVariableSpec& declared) {
    auto reference = std::make_unique<Reference>(name);
    reference->SetInputIndex(declared.inputIndex);
    return reference;
}

// Builds the variable object that matches the declared type. Bools need no case of their own,
// since they are declared as ints with mask lanes; floats take the default branch.
std::unique_ptr<CVar> MakeVar(const std::string& name, const AsmVariableSpec& declared) {
    const CString key = ToCString(name);
    switch (declared.type) {
        case VarTypeInt:
            return MakeScalar<CVarInt, std::int32_t>(key, declared);
        case VarTypeDouble:
            return MakeScalar<CVarDouble, double>(key, declared);
        case VarTypeFloatArray:
            return MakeArray<CVarFloatArray, float>(key, declared);
        case VarTypeDoubleArray:
            return MakeArray<CVarDoubleArray, double>(key, declared);
        case VarTypeIntArray:
            return MakeArray<CVarIntArray, std::int32_t>(key, declared);
        case VarTypeMemRef:
            return MakeReference<CVarMemRef>(key, declared);
        case VarTypeMemArrayRef:
            return MakeReference<CVarMemArrayRef>(key, declared);
        default:
            return MakeScalar<CVarFloat, float>(key, declared);
    }
}

// Gives a variable the references written before its declaration.
void TakePendingReferences(AsmState& state, const std::string& name, CVar& var) {
    auto pending = std::find_if(state.pendingNames.begin(), state.pendingNames.end(),
                                [&](const AsmPendingName& p) { return p.name == name; });
    if (pending == state.pendingNames.end())
        return;
    for (const auto& reference : pending->references)
        var.AddRelocation(reference.offset, reference.addend, reference.stage);
    // Removing the entry keeps the end of AssembleIntoAt from creating a second variable under the
    // same name.
    state.pendingNames.erase(pending);
}

// -1 until first asked, then 0 or 1.
std::atomic<int> g_peephole{-1};

// The assembler's actions, on the state of one assembly.
class CAsmCompiler final : public AsmGrammarActions {
public:
    CAsmCompiler(AsmState& state, AsmActionObserver* observer) : m_state(state), m_observer(observer) {}

    bool IsCompat308() const override { return ::IsCompat308(m_state); }
    bool SectionMatchesArch() const override { return ::SectionMatchesArch(m_state); }
    bool IsX64Allowed() const override { return ::IsX64Allowed(m_state); }
    const AsmNameTable& VariableNames() const override { return m_state.variableNames; }
    const AsmNameTable& ExternalNames() const override { return m_state.externalNames; }

    // Tells whether the name was declared before in the same group, constants or variables. For a
    // name declared as a float, asking with constName false gives true and asking with it true
    // gives false; an unknown name gives false both times.
    bool IsRedeclarable(std::string_view name, bool constName) const override {
        auto it = m_state.declaredKinds.find(name);
        return it != m_state.declaredKinds.end() && (it->second == "__const") == constName;
    }

    void OnAction(AsmAction action, const char* first, const char* last) override;

    // Classifies the move from the captured operands, then either drops it or emits it. A dropped
    // load returns before RememberStore, so the store stays remembered and a second identical load
    // right behind it is dropped as well.
    void OnInstruction(const AsmInstructionRow& row, const char* first, const char*) override {
        m_state.statementBegin = first;
        const WholeRegisterMove move = ClassifyMove(row);
        if (move.kind == WholeRegisterMove::Load && RepeatsLastStore(move))
            return;
        EmitInstruction(m_state, row.recipe);
        RememberStore(move);
    }

private:
    void AddPredefinedConstantNames();
    void SetArchFilter(std::string_view directive);
    void ApplyStage();
    void DefineLabel();
    void DeclarePin(bool output);
    void DeclareArrayInput();
    void DeclareReference(VarType type, int connectorType);
    void DeclareScalar(VarType type, std::uint64_t (*bits)(const std::string&));
    void DeclareArray(VarType type, std::uint64_t (*bits)(const std::string&), bool withRand);
    void DeclareConst(std::string_view name);
    // Records the variable unless an identical declaration came before.
    bool Declare(const std::string& name, const AsmVariableSpec& declared);

    // A move of a whole xmm register between a register and memory.
    struct WholeRegisterMove {
        enum Kind { Other,
                    Load,
                    Store } kind = Other;
        bool aligned = false;
        std::uint8_t reg = kNoRegister;
    };
    // The last instruction emitted, when it stored a whole register.
    struct LastStore {
        bool valid = false;
        bool aligned = false;
        std::uint8_t reg = kNoRegister;
        AsmMemOperand mem;
        int stage = 0;
        // Size of the stage just after the store; any byte emitted there later makes it differ.
        std::int32_t end = 0;
    };
    WholeRegisterMove ClassifyMove(const AsmInstructionRow& row) const;
    bool RepeatsLastStore(const WholeRegisterMove& load) const;
    void RememberStore(const WholeRegisterMove& move);

    // Borrowed, so the state must outlive this object.
    AsmState& m_state;
    AsmActionObserver* m_observer;
    // Start of the latest declared name in the text, used as the error position when the
    // declaration is refused.
    const char* m_declNameBegin = nullptr;
    LastStore m_lastStore;
    // Read once at construction, so changing the switch does not affect an assembly already under
    // way.
    const bool m_peephole = UsesAssemblerPeephole();
};

// Carries out one grammar action on the text from first up to, but not including, last. Captures
// must come before the action that uses them, because the declare and emit steps read the state
// and not the text given here.
void CAsmCompiler::OnAction(AsmAction action, const char* first, const char* last) {
    const std::string_view text(first, static_cast<std::size_t>(last - first));
    AsmState& s = m_state;
    AsmOperands& ops = s.ops;
    switch (action) {
        case AsmAction::AddPredefinedConstantNames:
            AddPredefinedConstantNames();
            break;
        case AsmAction::SetCompat:
            s.compat = 1;
            break;
        case AsmAction::SetArchFilter:
            SetArchFilter(text);
            break;
        case AsmAction::CaptureDeclKind:
            s.decl.kind = text;
            break;
        case AsmAction::CaptureDeclName:
            // The reset comes before the name is stored, so that count, initial values and bounds
            // of the declaration before do not leak into this one.
            ResetAsmDecl(s.decl);
            s.decl.name = text;
            s.variableNames.Add(text);
            m_declNameBegin = first;
            break;
        case AsmAction::CaptureDeclCount:
            s.decl.count = text;
            break;
        case AsmAction::CaptureInitAll:
            // One value fills all four lanes; the separate lane actions below set them one by one.
            for (auto& lane : s.decl.init)
                lane = text;
            s.decl.initKind = 1;
            break;
        case AsmAction::CaptureInitLane0:
        case AsmAction::CaptureInitLane1:
        case AsmAction::CaptureInitLane2:
        case AsmAction::CaptureInitLane3:
            // The lane number is the distance from CaptureInitLane0, so CaptureInitLane2 gives 2.
            // This needs the four enumerators to stay consecutive and in order.
            s.decl.init[static_cast<int>(action) - static_cast<int>(AsmAction::CaptureInitLane0)] = text;
            s.decl.initKind = 1;
            break;
        case AsmAction::MarkRandInit:
            s.decl.initKind = 2;
            break;
        case AsmAction::CaptureRandLow:
            s.decl.randLow = text;
            break;
        case AsmAction::CaptureRandHigh:
            s.decl.randHigh = text;
            break;
        case AsmAction::DeclareStreamInput:
            DeclarePin(false);
            break;
        case AsmAction::DeclareStreamOutput:
            DeclarePin(true);
            break;
        case AsmAction::DeclareArrayInput:
            DeclareArrayInput();
            break;
        case AsmAction::DeclareMemRefInput:
            DeclareReference(VarTypeMemRef, 35);
            break;
        case AsmAction::DeclareMemArrayRefInput:
            DeclareReference(VarTypeMemArrayRef, 36);
            break;
        case AsmAction::DeclareFloat:
            DeclareScalar(VarTypeFloat, FloatBits);
            break;
        case AsmAction::DeclareFloatArray:
            DeclareArray(VarTypeFloatArray, FloatBits, true);
            break;
        case AsmAction::DeclareDouble:
            DeclareScalar(VarTypeDouble, DoubleBits);
            break;
        case AsmAction::DeclareDoubleArray:
            DeclareArray(VarTypeDoubleArray, DoubleBits, true);
            break;
        case AsmAction::DeclareInt:
            DeclareScalar(VarTypeInt, IntBits);
            break;
        case AsmAction::DeclareIntArray:
            DeclareArray(VarTypeIntArray, IntBits, true);
            break;
        case AsmAction::DeclareBool:
            // A bool has no variable type of its own: it is an int whose lanes are all zeros or
            // all ones.
            DeclareScalar(VarTypeInt, BoolBits);
            break;
        case AsmAction::DeclareBoolArray:
            DeclareArray(VarTypeIntArray, BoolBits, false);
            break;
        case AsmAction::DeclareConst:
            DeclareConst(text);
            break;
        case AsmAction::CaptureStage:
            // Takes the last character as the digit, so text ending in 2 gives 2, and empty text
            // gives 0.
            s.stageDigit = text.empty() ? 0 : text.back() - '0';
            break;
        case AsmAction::ApplyStage:
            ApplyStage();
            break;
        case AsmAction::CaptureLabelDef:
            s.pendingLabel = text;
            break;
        case AsmAction::DefineLabel:
            DefineLabel();
            break;
        case AsmAction::ResetOperands:
            ResetOperands(ops);
            break;
        case AsmAction::CaptureReg1:
            ops.reg1 = RegisterNumber(text);
            break;
        case AsmAction::CaptureReg2:
            ops.reg2 = RegisterNumber(text);
            break;
        case AsmAction::CaptureStIndex:
            // Needs non-empty text, since back() on an empty view is undefined.
            ops.stIndex = static_cast<std::uint8_t>(text.back() - '0');
            break;
        case AsmAction::CaptureImmediate:
            CaptureImmediate(s, text);
            break;
        case AsmAction::CaptureImmName:
            ops.immName = text;
            break;
        case AsmAction::CaptureLabelRef:
            ops.labelRef = text;
            s.labelRefBegin = first;
            break;
        case AsmAction::BeginMemOperand:
            BeginMemOperand(s);
            break;
        case AsmAction::CaptureVarName:
            ops.mem.varName = text;
            break;
        case AsmAction::CaptureBase:
            ops.mem.base = RegisterNumber(text);
            break;
        case AsmAction::CaptureIndex:
            ops.mem.index = RegisterNumber(text);
            break;
        case AsmAction::CaptureScale:
            // The scale is kept as the character, so '4' is stored by its character code and not
            // as the number 4.
            ops.mem.scale = text.back();
            break;
        case AsmAction::CaptureDisplacement:
            CaptureDisplacement(s, text);
            break;
        case AsmAction::MarkByteDisplacement:
            s.byteDisp = true;
            break;
        case AsmAction::CaptureExternName:
            ops.mem.externName = text;
            break;
        default:
            break;
    }
    // The observer is told after the action has run, so it sees the state with the action's effect
    // in it.
    if (m_observer)
        m_observer->OnAction(action, first, last, m_state);
}

// With compat set to 1 the constant names stay unknown, so SetCompat has an effect on them only
// when it runs before this action.
void CAsmCompiler::AddPredefinedConstantNames() {
    if (m_state.compat == 1)
        return;
    for (std::string_view name : PredefinedConstantNames)
        m_state.variableNames.Add(name);
}

// Any directive other than the two named here gives 3, which is also the value ResetAsmParseState
// starts with.
void CAsmCompiler::SetArchFilter(std::string_view directive) {
    if (directive == "x86_32")
        m_state.archFilter = 1;
    else if (directive == "x86_64")
        m_state.archFilter = 2;
    else
        m_state.archFilter = 3;
}

// Sorts an instruction into load, store or neither, by mnemonic, form and operands. A move between
// two registers matches neither branch and stays Other, which makes RememberStore forget the store
// before it.
CAsmCompiler::WholeRegisterMove CAsmCompiler::ClassifyMove(const AsmInstructionRow& row) const {
    WholeRegisterMove move;
    const bool aligned = row.mnemonics == "movaps" || row.mnemonics == "movapd";
    const bool unaligned = row.mnemonics == "movups" || row.mnemonics == "movupd";
    if (!aligned && !unaligned)
        return move;
    const AsmOperands& ops = m_state.ops;
    // The register operand and the r/m operand; kNoRegister in the latter is memory.
    if (row.form == AsmForm::xmm_xmmm && ops.reg2 == kNoRegister) {
        move.kind = WholeRegisterMove::Load;
        move.reg = ops.reg1;
    } else if (row.form == AsmForm::xmmm_xmm && ops.reg1 == kNoRegister) {
        move.kind = WholeRegisterMove::Store;
        move.reg = ops.reg2;
    }
    move.aligned = aligned;
    return move;
}

// Right after the store, in the same stage, with nothing emitted and no label
// or stage directive since, the register holds what the memory holds. An
// aligned load after an unaligned store could fault where the store did not.
bool CAsmCompiler::RepeatsLastStore(const WholeRegisterMove& load) const {
    const LastStore& store = m_lastStore;
    // A movaps store followed by a movups load passes this test; a movups store followed by a
    // movaps load does not.
    if (!m_peephole || !store.valid || load.reg != store.reg || (load.aligned && !store.aligned))
        return false;
    const int stage = m_state.image->GetStage();
    if (stage != store.stage || m_state.image->GetStageSize(stage) != store.end)
        return false;
    // The operands are compared part by part as they were written. The same address spelled
    // another way, such as with base and index swapped, does not match, and the load is then
    // emitted.
    const AsmMemOperand& a = m_state.ops.mem;
    const AsmMemOperand& b = store.mem;
    return a.varName == b.varName && a.base == b.base && a.index == b.index && a.scale == b.scale &&
           a.disp == b.disp && a.externName == b.externName;
}

// Must run after the instruction is emitted, because the stage size it records includes the store
// itself. If a store fills bytes 40 to 43, the end is 44, and a load can be dropped only while the
// stage is still 44 bytes long. Anything but a whole-register store clears the memory.
void CAsmCompiler::RememberStore(const WholeRegisterMove& move) {
    m_lastStore.valid = move.kind == WholeRegisterMove::Store && move.reg != kNoRegister;
    if (!m_lastStore.valid)
        return;
    m_lastStore.aligned = move.aligned;
    m_lastStore.reg = move.reg;
    m_lastStore.mem = m_state.ops.mem;
    m_lastStore.stage = m_state.image->GetStage();
    m_lastStore.end = m_state.image->GetStageSize(m_lastStore.stage);
}

void CAsmCompiler::ApplyStage() {
    // Leaving a stage and coming back without emitting would restore both stage and size, so the
    // checks in RepeatsLastStore could not notice it by themselves.
    m_lastStore.valid = false;
    // Text stages 1 and 2 are swapped in the image: digit 1 selects buffer 2 and digit 2 selects
    // buffer 1. The mask keeps the index inside the table, so a digit of 5 is treated as 1.
    static constexpr int kBufferOfTextStage[4] = {0, 2, 1, 3};
    m_state.image->SetStage(kBufferOfTextStage[m_state.stageDigit & 3]);
}

void CAsmCompiler::DefineLabel() {
    // A jump may arrive here: what was stored before says nothing of the registers.
    m_lastStore.valid = false;
    int stage = m_state.image->GetStage();
    // The first definition in a stage wins and a repeat is ignored. The same name in another stage
    // is a separate label, since jumps are matched by name and stage.
    for (const auto& label : m_state.labels) {
        if (label.name == m_state.pendingLabel && label.stage == stage)
            return;
    }
    m_state.labels.push_back({m_state.pendingLabel, m_state.image->GetStageSize(stage), stage});
}

// Returns true only when a new variable was made, and callers add a pin only then, so a repeated
// declaration does not add a second pin. A repeat that differs marks the assembly as failed at the
// name.
bool CAsmCompiler::Declare(const std::string& name, const AsmVariableSpec& declared) {
    auto previous = m_state.declared.find(name);
    if (previous != m_state.declared.end()) {
        // The keyword counts as well as the spec: polyin and streamin both declare a float with
        // equal contents, yet using both for one name fails.
        if (m_state.declaredKinds[name] != m_state.decl.kind || !SameSpec(previous->second, declared))
            m_state.Fail(m_declNameBegin);
        return false;
    }
    m_state.declared.emplace(name, declared);
    m_state.declaredKinds[name] = m_state.decl.kind;
    // The variable goes to the image first, and the returned pointer then receives the references
    // that were written before the declaration.
    CVar* var = m_state.image->AddVar(MakeVar(name, declared));
    TakePendingReferences(m_state, name, *var);
    return true;
}

// Declares a stream pin from the captured keyword and name. An unknown keyword does nothing and
// raises no failure.
void CAsmCompiler::DeclarePin(bool output) {
    const PinKind* pin = FindPinKind(m_state.decl.kind);
    if (!pin)
        return;
    AsmVariableSpec declared;
    declared.type = pin->isDouble ? VarTypeDouble : VarTypeFloat;
    const std::string& name = m_state.decl.name;
    if (!Declare(name, declared))
        return;
    if (output)
        m_state.image->AddOutput(ToCString(name), pin->connectorType);
    else
        m_state.image->AddInput(ToCString(name), pin->connectorType);
}

// Two keywords have a case of their own; any other becomes a float array with connector type 35.
void CAsmCompiler::DeclareArrayInput() {
    const std::string& kind = m_state.decl.kind;
    AsmVariableSpec declared;
    declared.type = kind == "intarrayin" ? VarTypeIntArray : VarTypeFloatArray;
    int connectorType = kind == "intarrayin" ? 24 : kind == "floatarrayin" ? 23
                                                                           : 35;
    declared.count = ParseIntConstant(m_state.decl.count);
    declared.initKind = ArrayInitFromInput;
    // The index is read before AddInput, so it is the place the new pin will take: with two inputs
    // present it is 2.
    declared.inputIndex = static_cast<std::int32_t>(m_state.image->GetInputs().size());
    // A negative size means the count was refused. The check comes before Declare, so neither a
    // variable nor a pin is made.
    if (ArrayByteSize(declared.count, 4) < 0) {
        m_state.Fail(m_declNameBegin);
        return;
    }
    if (Declare(m_state.decl.name, declared))
        m_state.image->AddInput(ToCString(m_state.decl.name), connectorType);
}

void CAsmCompiler::DeclareReference(VarType type, int connectorType) {
    AsmVariableSpec declared;
    declared.type = type;
    // As with array inputs, this is the position of the pin added below, so nothing may add an
    // input in between.
    declared.inputIndex = static_cast<std::int32_t>(m_state.image->GetInputs().size());
    if (Declare(m_state.decl.name, declared))
        m_state.image->AddInput(ToCString(m_state.decl.name), connectorType);
}

// The bits function decides how the text is read, so ints and bools share a variable type but get
// different lanes. Lanes without text are converted too, from an empty string.
void CAsmCompiler::DeclareScalar(VarType type, std::uint64_t (*bits)(const std::string&)) {
    AsmVariableSpec declared;
    declared.type = type;
    for (int lane = 0; lane < 4; ++lane)
        declared.lanes[lane] = bits(m_state.decl.init[lane]);
    Declare(m_state.decl.name, declared);
}

void CAsmCompiler::DeclareArray(VarType type, std::uint64_t (*bits)(const std::string&), bool withRand) {
    const AsmDecl& decl = m_state.decl;
    AsmVariableSpec declared;
    declared.type = type;
    declared.count = ParseIntConstant(decl.count);
    declared.initKind = decl.initKind;
    for (int lane = 0; lane < 4; ++lane)
        declared.lanes[lane] = bits(decl.init[lane]);
    // Without a bound the range is [0, 1]; one bound b gives [0, b].
    std::uint64_t low = decl.randLow.empty() ? bits("1") : bits(decl.randLow);
    // A single bound arrives in randLow but is the upper one: 5 alone sets low and high to 5, and
    // then low becomes 0, giving 0 to 5. With 2 and 5, low stays 2 and high becomes 5.
    std::uint64_t high = low;
    if (!decl.randHigh.empty())
        high = bits(decl.randHigh);
    else
        low = bits("0");
    if (withRand) {
        declared.low = low;
        declared.high = high;
    } else {
        // Bool arrays ignore the captured bounds and take the int array defaults, cast to 32 bits
        // so that a negative default does not fill the upper half.
        declared.low = static_cast<std::uint32_t>(CVarIntArray::DefaultLow());
        declared.high = static_cast<std::uint32_t>(CVarIntArray::DefaultHigh());
    }
    // Doubles take eight bytes per element, the other types four. A refused count fails before a
    // variable is created.
    if (ArrayByteSize(declared.count, type == VarTypeDoubleArray ? 8 : 4) < 0) {
        m_state.Fail(m_declNameBegin);
        return;
    }
    Declare(decl.name, declared);
}

void CAsmCompiler::DeclareConst(std::string_view name) {
    std::string key(name);
    m_state.externalNames.Add(key);
    // emplace leaves an existing kind alone, so a name already declared as a variable keeps its
    // keyword. The marker is what IsRedeclarable tests for.
    m_state.declaredKinds.emplace(key, "__const");
}

// Restores the two flags and the two name tables, not the declarations, labels or jumps. Both
// callers therefore apply it to a newly made state.
void ResetAsmParseState(AsmState& state) {
    state.archFilter = 3;
    state.compat = 0;
    state.variableNames.Clear();
    state.externalNames.Clear();
    for (std::string_view name : WaveTableNames)
        state.externalNames.Add(name);
}

// Patches every fix-up; false at the first whose label the stage lacks.
bool ResolveJumpFixups(AsmState& state) {
    for (std::size_t i = 0; i < state.fixups.size(); ++i) {
        const AsmJumpFixup& fixup = state.fixups[i];
        const AsmLabel* target = nullptr;
        for (const auto& label : state.labels) {
            if (label.name == fixup.name && label.stage == fixup.stage) {
                target = &label;
                break;
            }
        }
        if (!target) {
            // The text positions run parallel to the fix-ups, so the same index gives the place to
            // report.
            state.Fail(state.fixupTextPositions[i]);
            return false;
        }
        // The distance counts from the end of the four-byte field. A field at 40 and a label at
        // 100 give 100 - 40 - 4 = 56; a label at 0 gives -44, stored as 0xFFFFFFD4. Low bytes are
        // written first.
        auto distance = static_cast<std::uint32_t>(
            static_cast<std::int64_t>(target->offset) - fixup.offset - 4);
        std::uint8_t* code = state.image->GetStageCode(fixup.stage);
        for (int b = 0; b < 4; ++b)
            code[fixup.offset + b] = static_cast<std::uint8_t>(distance >> (8 * b));
    }
    return true;
}

// Prints the text from the error position to its end, so the position must lie within the text.
void ReportError(const char* position, const char* last) {
    std::string line = "ASM Code Error near: ";
    line.append(position, static_cast<std::size_t>(last - position));
    line += "\r\n";
    OutputDebugStringA(line.c_str());
}

}  // namespace

// Returns -1 on success and otherwise the offset of the error in the text. An error at the first
// character gives 0, so callers must test for a negative result and not for zero.
int AssembleIntoAt(CAsmMem& image, const CString& text, int architecture, AsmActionObserver* observer) {
    image.Reset();
    image.SetArchitecture(static_cast<CAsmMem::Architecture>(architecture));

    // The text ends at its first zero, as a C string does.
    std::string buffer(text.GetString());
    // The state and the parse result point into this buffer, so it must stay unchanged until the
    // error has been reported.
    const char* first = buffer.data();
    const char* last = first + buffer.size();

    AsmState state;
    state.image = &image;
    state.textBegin = first;
    ResetOperands(state.ops);
    ResetAsmParseState(state);

    CAsmCompiler actions(state, observer);
    AsmParseResult result = ParseAsmText(first, last, actions);

    const char* errorAt = nullptr;
    // A parse that stopped early is reported first, then a failure noted by an action. Jumps are
    // resolved only when neither happened, because labels may follow the jumps that use them; a
    // missing label sets errorOffset before it is read below.
    if (!result.full)
        errorAt = result.stop;
    else if (state.failed || !ResolveJumpFixups(state))
        errorAt = first + state.errorOffset;

    if (errorAt) {
        ReportError(errorAt, last);
        // A failed text leaves a reset image with the error flag set, not the code gathered up to
        // the error.
        image.Reset();
        image.SetError(true);
        return static_cast<int>(errorAt - first);
    }
    // Names used but never declared become zero float variables.
    for (const auto& pending : state.pendingNames) {
        // Names declared later in the text are no longer in this list, as TakePendingReferences
        // took them out.
        CVar* var = image.AddVar(std::make_unique<CVarFloat>(ToCString(pending.name), 0.0f, 0.0f, 0.0f, 0.0f));
        for (const auto& reference : pending.references)
            var->AddRelocation(reference.offset, reference.addend, reference.stage);
    }
    return -1;
}

bool AssembleInto(CAsmMem& image, const CString& text, int architecture) {
    return AssembleIntoAt(image, text, architecture, nullptr) < 0;
}

// Returns an image even when the assembly fails, so the caller has to look at its error flag.
std::unique_ptr<CAsmMem> AssembleCode(const CString& text, int architecture) {
    auto image = std::make_unique<CAsmMem>();
    AssembleInto(*image, text, architecture);
    return image;
}

bool UsesAssemblerPeephole() {
    int enabled = g_peephole.load(std::memory_order_relaxed);
    if (enabled < 0) {
        const char* value = std::getenv("TESSARK_ASM_PEEPHOLE");
        // Only the exact value 0 turns the peephole off; an unset variable or any other text
        // leaves it on. The answer is stored, so later changes to the environment have no effect.
        enabled = value != nullptr && std::strcmp(value, "0") == 0 ? 0 : 1;
        g_peephole.store(enabled, std::memory_order_relaxed);
    }
    return enabled != 0;
}

// Overrides the environment for compilers created from now on; existing ones keep the value they
// read at construction.
void SetAssemblerPeephole(bool enabled) { g_peephole.store(enabled ? 1 : 0, std::memory_order_relaxed); }

// ---------------------------------------------------------------------------
// Statement by statement.

namespace {

// Serves as a quick sign that names were added since the last point. Declaring a name that was a
// constant overwrites its kind without adding an entry there, but the declared map grows by one,
// so the sum still changes.
std::size_t NameCount(const AsmState& state) {
    return state.variableNames.Size() + state.externalNames.Size() + state.declared.size() +
           state.declaredKinds.size();
}

// Both maps are sorted by name, so they can be walked side by side. Sizes are compared first
// because std::equal would otherwise run past the end of a shorter second map.
bool SameDeclarations(const std::map<std::string, AsmVariableSpec, std::less<>>& a,
                      const std::map<std::string, AsmVariableSpec, std::less<>>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.first == y.first && SameSpec(x.second, y.second);
           });
}

}  // namespace

// Holds everything that lasts between statements. The text is a view, so its owner must keep it
// alive for as long as the parse is used.
struct AsmStatementParse::Impl {
    Impl(std::string_view source, int architecture, AsmActionObserver* observer)
        : text(source), compiler(state, observer) {
        image.Reset();
        image.SetArchitecture(static_cast<CAsmMem::Architecture>(architecture));
        state.image = &image;
        state.textBegin = text.data();
        ResetOperands(state.ops);
        ResetAsmParseState(state);
    }

    std::string_view text;
    CAsmMem image;
    AsmState state;
    // Declared after the state, which it refers to, so that the state is constructed first and
    // destroyed last.
    CAsmCompiler compiler;
    // The names of the last point, and how many entries the state had then.
    std::shared_ptr<const AsmCarriedNames> names;
    std::size_t namesCount = 0;
};

AsmStatementParse::AsmStatementParse(std::string_view text, int architecture, AsmActionObserver* observer)
    : m_impl(std::make_unique<Impl>(text, architecture, observer)) {}

// Defined here because unique_ptr needs the complete Impl to destroy it.
AsmStatementParse::~AsmStatementParse() = default;

void AsmStatementParse::ParseHeader() {
    const char* first = m_impl->text.data();
    const char* end = ParseAsmHeader(first, first + m_impl->text.size(), m_impl->compiler);
    // Without a header end the statements start at the beginning of the text.
    m_position = end ? static_cast<std::size_t>(end - first) : 0;
}

// Continues at an offset as if the text before it had been parsed, as far as names, flags and
// stage go. The point must carry names: one taken with allowCopy false may have none and cannot be
// used here.
void AsmStatementParse::ResumeAt(std::size_t offset, const AsmResumePoint& point) {
    AsmState& state = m_impl->state;
    state.variableNames = point.names->variableNames;
    state.externalNames = point.names->externalNames;
    state.declared = point.names->declared;
    state.declaredKinds = point.names->declaredKinds;
    state.archFilter = point.archFilter;
    state.compat = point.compat;
    m_impl->image.SetStage(point.stage);
    // Keeping the point's own table lets the next TakePoint share it instead of copying. The count
    // must be taken after the tables above are in place.
    m_impl->names = point.names;
    m_impl->namesCount = NameCount(state);
    m_position = offset;
}

// Parses one statement and reports its labels, jumps and failure. The jumps are not patched here,
// as their labels may belong to other statements.
bool AsmStatementParse::ParseStatement(AsmStatementEffects& effects) {
    AsmState& state = m_impl->state;
    // Each statement's own first failure, labels and jumps: the whole text's
    // error is found from all of them.
    state.failed = false;
    state.labels.clear();
    state.fixups.clear();
    state.fixupTextPositions.clear();
    const char* first = m_impl->text.data();
    const char* end = ParseAsmStatement(first + m_position, first + m_impl->text.size(), m_impl->compiler);
    // The offset counts from the start of the whole text, not of the statement; -1 means no
    // failure.
    effects.failure = state.failed ? static_cast<std::int64_t>(state.errorOffset) : -1;
    effects.labels.clear();
    effects.jumps.clear();
    for (const AsmLabel& label : state.labels)
        effects.labels.push_back({label.name, label.stage, 0});
    for (std::size_t i = 0; i < state.fixups.size(); ++i) {
        const char* at = state.fixupTextPositions[i];
        effects.jumps.push_back({state.fixups[i].name, state.fixups[i].stage, at ? at - first : 0});
    }
    // The effects are already filled in at this point, even for a statement that does not parse.
    // The position then stays at its start.
    if (end == nullptr)
        return false;
    m_position = static_cast<std::size_t>(end - first);
    return true;
}

bool AsmStatementParse::AtEnd() const {
    const char* first = m_impl->text.data();
    return AsmOnlySkippableFrom(first + m_position, first + m_impl->text.size());
}

// Describes the state before the next statement. The names are copied only when entries were added
// since the last point, so a run of statements without declarations shares one table. When a copy
// is needed but not allowed, the point comes back without names, and SameStateAs answers false for
// it.
AsmResumePoint AsmStatementParse::TakePoint(bool allowCopy) {
    const AsmState& state = m_impl->state;
    AsmResumePoint point;
    point.archFilter = state.archFilter;
    point.compat = state.compat;
    point.stage = m_impl->image.GetStage();
    const std::size_t count = NameCount(state);
    if (m_impl->names == nullptr || count != m_impl->namesCount) {
        if (!allowCopy)
            return point;
        auto names = std::make_shared<AsmCarriedNames>();
        names->variableNames = state.variableNames;
        names->externalNames = state.externalNames;
        names->declared = state.declared;
        names->declaredKinds = state.declaredKinds;
        m_impl->names = std::move(names);
        m_impl->namesCount = count;
    }
    point.names = m_impl->names;
    return point;
}

bool AsmStatementParse::SameStateAs(const AsmResumePoint& point) const {
    const AsmState& state = m_impl->state;
    if (point.names == nullptr || point.archFilter != state.archFilter || point.compat != state.compat ||
        point.stage != m_impl->image.GetStage())
        return false;
    // The shared table alone is not enough: the state may have gained names since it was taken,
    // which the count reveals.
    if (point.names == m_impl->names && NameCount(state) == m_impl->namesCount)
        return true;
    const AsmCarriedNames& names = *point.names;
    // Sizes come before contents, so most differences in the number of names are found without
    // comparing the tables entry by entry.
    return names.variableNames.Size() == state.variableNames.Size() &&
           names.externalNames.Size() == state.externalNames.Size() &&
           names.declared.size() == state.declared.size() && names.declaredKinds.size() == state.declaredKinds.size() &&
           names.variableNames == state.variableNames && names.externalNames == state.externalNames &&
           names.declaredKinds == state.declaredKinds && SameDeclarations(names.declared, state.declared);
}
