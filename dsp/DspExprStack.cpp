// The expression stack, the register map, and the constants and temporaries that
// the code generators declare.

#include "dsp/DspTranslator.h"

#include "asm/assembler/AsmTextHelpers.h"
#include "platform/crt/Arithmetic.h"

#include <algorithm>
#include <cctype>
#include <cmath>

// Keeps the expression stack, the map of eight xmm registers and the list of declared names, and
// appends instruction text to m_code. A stack value is a constant, a variable or a register; when
// no register is free, allocation spills the oldest register value on the stack into a generated
// temporary, which is itself recorded as a declaration. Code that holds a copied stack item must
// therefore peek again after allocating. ResetExprStack empties the stack and frees the registers
// but leaves the declarations, so later expressions reuse the same temporaries. Type keywords are
// matched by substring, and unrecognised ones count as float.
DspValueType ValueTypeOfKeyword(const std::string& typeName) {
    std::string upper = typeName;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.find("DOUBLE") != std::string::npos)
        return DspDouble;
    if (upper.find("BOOL") != std::string::npos)
        return DspBool;
    if (upper.find("INT") != std::string::npos)
        return DspInt;
    return DspFloat;
}

std::string ValueTypeName(DspValueType type) {
    switch (type) {
        case DspDouble:
            return "double";
        case DspBool:
            return "bool";
        case DspInt:
            return "int";
        default:
            return "float";
    }
}

namespace {

// The four type names start with different letters (d, b, i, f), so the letter alone keeps
// generated names of different types apart.
char TypeLetter(DspValueType type) {
    return ValueTypeName(type)[0];
}

}  // namespace

void CDspTranslator::ResetExprStack() {
    m_stack.clear();
    m_heldTemps.clear();
    m_registerFree.fill(true);
}

DspStackItem& CDspTranslator::ItemAt(int depth) {
    if (depth < 0 || static_cast<std::size_t>(depth) >= m_stack.size())
        throw DspTranslateError("Expression stack underflow");
    // Depth counts down from the top: with three items, depth 0 is index 2 and depth 2 is index 0.
    return m_stack[m_stack.size() - 1 - static_cast<std::size_t>(depth)];
}

// Claims no register, so an xmm item pushed here must already own its registers, as one from
// AllocXmm does.
void CDspTranslator::PushItem(const DspStackItem& item) {
    m_stack.push_back(item);
}

// Returns a copy, which goes stale once a later allocation spills that slot to memory.
DspStackItem CDspTranslator::PeekItem(int depth) const {
    return const_cast<CDspTranslator*>(this)->ItemAt(depth);
}

void CDspTranslator::PopItem(int depth) {
    // ItemAt checks the depth first, so a bad depth throws before the erase computes its iterator.
    ReleaseXmm(ItemAt(depth));
    m_stack.erase(m_stack.end() - 1 - depth);
}

void CDspTranslator::ReplaceItem(int depth, const DspStackItem& item) {
    DspStackItem& slot = ItemAt(depth);
    // Releasing before claiming lets the new item keep a register of the old one; the opposite
    // order would mark that register free while it is in use.
    ReleaseXmm(slot);
    slot = item;
    ClaimXmm(item);
}

void CDspTranslator::ReleaseXmm(const DspStackItem& item) {
    if (item.kind != SI_XMM)
        return;
    for (int half = 0; half < (item.type == DspDouble ? 2 : 1); ++half) {
        if (item.registers[half] < 8)
            m_registerFree[item.registers[half]] = true;
    }
}

void CDspTranslator::ClaimXmm(const DspStackItem& item) {
    if (item.kind != SI_XMM)
        return;
    // Only a double owns two registers; AllocXmm stores the same number twice for the other types.
    for (int half = 0; half < (item.type == DspDouble ? 2 : 1); ++half) {
        if (item.registers[half] >= 8)
            throw DspTranslateError("Expression too complex");
        m_registerFree[item.registers[half]] = false;
    }
}

// The first free register, or the register of the oldest register value on the
// stack after storing that value into a stack temporary. A spilled double gives
// back its second register.
int CDspTranslator::AllocOneRegister() {
    for (int r = 0; r < 8; ++r) {
        if (m_registerFree[static_cast<std::size_t>(r)]) {
            m_registerFree[static_cast<std::size_t>(r)] = false;
            return r;
        }
    }
    auto spilled = std::find_if(m_stack.begin(), m_stack.end(), [](const DspStackItem& item) { return item.kind == SI_XMM; });
    if (spilled == m_stack.end())
        throw DspTranslateError("Expression too complex");
    // A copy is needed because the slot becomes a variable before the store is emitted, and the
    // store still has to name the old register.
    const DspStackItem held = *spilled;
    const std::size_t index = static_cast<std::size_t>(spilled - m_stack.begin());
    const std::string temp = MakeStackTemp(held.type);
    m_stack[index] = DspStackItem::Variable(held.type, temp);
    EmitOp("movaps", m_stack[index], held);
    if (held.type == DspDouble)
        m_registerFree[held.registers[1]] = true;
    // This register was never marked free, so it passes straight to the caller as claimed.
    return held.registers[0];
}

DspStackItem CDspTranslator::AllocXmm(DspValueType type) {
    DspStackItem item;
    item.kind = SI_XMM;
    item.type = type;
    const int first = AllocOneRegister();
    // The first register is not on the stack yet, so this second call cannot spill it. If the
    // first call spilled a double from xmm0 and xmm1, it returned 0 and freed 1, which this call
    // then picks up when no other register is free.
    const int second = type == DspDouble ? AllocOneRegister() : first;
    item.registers[0] = static_cast<std::uint16_t>(first);
    item.registers[1] = static_cast<std::uint16_t>(second);
    return item;
}

int CDspTranslator::GetXmm(const DspStackItem& item, int index) {
    if (item.kind != SI_XMM)
        throw DspTranslateError("GetXmm called on non XMM");
    if (index == 0)
        return item.registers[0];
    // The index counts elements, and a register holds two doubles, so elements 0 and 2 start the
    // two registers of a double.
    if (index == 2 && item.type == DspDouble)
        return item.registers[1];
    throw DspTranslateError("GetXmm called with invalid index?");
}

std::string CDspTranslator::GetName(const DspStackItem& item, std::int64_t index) {
    switch (item.kind) {
        case SI_XMM:
            if (index != 0 && index != 2)
                throw DspTranslateError("GetXmm called with invalid index?");
            return "xmm" + std::to_string(GetXmm(item, static_cast<int>(index)));
        case SI_VAR:
            if (index < 0)
                throw DspTranslateError("GetName called with negative index for SI_VAR");
            return index == 0 ? item.name : item.name + DspIndexSuffix(index);
        default:
            throw DspTranslateError("GetName called for SI_CONST");
    }
}

double CDspTranslator::GetConstValue(const DspStackItem& item) {
    if (item.kind != SI_CONST)
        throw DspTranslateError("GetConstValue called for a non-constant item");
    return item.value;
}

void CDspTranslator::EmitOp(const std::string& mnemonic, const DspStackItem& dst, const DspStackItem& src,
                            const std::string& extra, std::int64_t dstIndex, std::int64_t srcIndex) {
    // A pair of doubles needs one instruction per register; the second line moves both indices on
    // by 2, giving the second xmm register or the variable's element 2.
    const int lines = dst.type == DspDouble && src.type == DspDouble ? 2 : 1;
    for (int line = 0; line < lines; ++line) {
        m_code += mnemonic + " " + GetName(dst, dstIndex + 2 * line) + "," + GetName(src, srcIndex + 2 * line);
        if (!extra.empty())
            m_code += "," + extra;
        m_code += ";\r\n";
    }
}

// ---- Declarations made by the generators ------------------------------------------

const DeclarationRecord* CDspTranslator::FindDeclaration(const std::string& name) const {
    for (const auto& record : m_declarations) {
        if (record->name == name)
            return record.get();
    }
    return nullptr;
}

bool CDspTranslator::HasUserDeclaration(const std::string& name) const {
    for (const auto& record : m_declarations) {
        // The scan continues past a generated record of the same name, which FindDeclaration would
        // return if it came first.
        if (record->name == name && !record->generated)
            return true;
    }
    return false;
}

// A generated name never takes over a name that the text declared itself.
std::string CDspTranslator::FreeGeneratedName(std::string candidate) const {
    while (HasUserDeclaration(candidate))
        candidate += "_";
    return candidate;
}

DeclarationRecord& CDspTranslator::AppendGeneratedRecord(const std::string& name, DspValueType type) {
    auto record = std::make_unique<DeclarationRecord>();
    record->name = name;
    record->typeName = ValueTypeName(type);
    record->valueType = type;
    record->generated = true;
    m_declarations.push_back(std::move(record));
    // The record lives on the heap behind its pointer, so the returned reference survives later
    // additions to the list, until ClearDeclarations.
    return *m_declarations.back();
}

std::string CDspTranslator::MakeNamedConstant(const std::string& valueText, DspValueType type) {
    const std::string initial = "=" + valueText;
    for (const auto& record : m_declarations) {
        // An existing constant is reused only when both the type and the exact text match, so 1 as
        // int and 1 as float get separate records.
        if (record->generated && record->constantFlag && record->valueType == type && record->initialText == initial)
            return record->name;
    }
    std::string rewritten = valueText;
    while (!rewritten.empty() && std::isspace(static_cast<unsigned char>(rewritten.back())))
        rewritten.pop_back();
    // For an empty text find_first_not_of returns npos, which the minimum turns into a harmless
    // erase of zero characters.
    rewritten.erase(0, std::min(rewritten.find_first_not_of(" \t\r\n\f\v"), rewritten.size()));
    // The text becomes an identifier: "-0.5" as float gives _f_M0P5, and "1e+10" gives _f_1E10
    // because the plus sign is dropped.
    std::string name = std::string("_") + TypeLetter(type) + "_";
    for (char c : rewritten) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (c == '.')
            name += 'P';
        else if (c == '-')
            name += 'M';
        else if (c != '+')
            name += c;
    }
    name = FreeGeneratedName(name);
    DeclarationRecord& record = AppendGeneratedRecord(name, type);
    record.constantFlag = 1;
    record.initialText = initial;
    return name;
}

std::string CDspTranslator::MakeMaskConstant(bool lane0, bool lane1, bool lane2, bool lane3) {
    const bool lanes[4] = {lane0, lane1, lane2, lane3};
    // Lanes true, false, true, false give the name _m_1010 and the text
    // ={0xffffffff,0,0xffffffff,0}.
    std::string name = "_m_";
    std::string initial = "={";
    for (int i = 0; i < 4; ++i) {
        name += lanes[i] ? '1' : '0';
        initial += std::string(i ? "," : "") + (lanes[i] ? "0xffffffff" : "0");
    }
    initial += "}";
    DeclarationRecord& record = AppendGeneratedRecord(FreeGeneratedName(name), DspFloat);
    record.constantFlag = 1;
    record.initialText = initial;
    return record.name;
}

std::string CDspTranslator::MakeStackTemp(DspValueType type) {
    // Takes the lowest number not in use: with __f_st1 on the stack, the next float temporary is
    // __f_st2. Once a temporary leaves the stack and is not held, its name and its declaration are
    // used again.
    for (int n = 1;; ++n) {
        std::string name = "__";
        name += TypeLetter(type);
        name += "_st";
        name += std::to_string(n);
        const std::string candidate = FreeGeneratedName(name);
        const bool held = std::any_of(m_stack.begin(), m_stack.end(),
                                      [&](const DspStackItem& item) { return item.kind == SI_VAR && item.name == candidate; }) ||
                          std::find(m_heldTemps.begin(), m_heldTemps.end(), candidate) != m_heldTemps.end();
        if (held)
            continue;
        if (!FindDeclaration(candidate))
            AppendGeneratedRecord(candidate, type);
        return candidate;
    }
}

// A stack temporary that stays reserved until the expression statement ends.
std::string CDspTranslator::MakeHeldStackTemp(DspValueType type) {
    std::string name = MakeStackTemp(type);
    // The list entry keeps the name taken even after its item is popped; ResetExprStack drops it.
    m_heldTemps.push_back(name);
    return name;
}

// Equal arguments give the same cell each time, for example _f_tmp for "tmp" as float, so a second
// user overwrites what the first left there.
std::string CDspTranslator::MakeNamedTemp(const std::string& givenName, DspValueType type) {
    std::string name = "_";
    name += TypeLetter(type);
    name += "_";
    name += givenName;
    const std::string candidate = FreeGeneratedName(name);
    if (!FindDeclaration(candidate))
        AppendGeneratedRecord(candidate, type);
    return candidate;
}

// The caller's type decides the text format, not the type stored in the item. Items that are not
// constants stay untouched, so this may be called without checking the kind first.
void CDspTranslator::ConstToNamedConstant(int depth, DspValueType type) {
    const DspStackItem item = PeekItem(depth);
    if (item.kind != SI_CONST)
        return;
    const double v = item.value;
    std::string text;
    switch (type) {
        case DspFloat:
            text = FormatFloatConstant(static_cast<float>(v));
            break;
        case DspDouble:
            text = FormatDoubleConstant(v);
            break;
        case DspBool:
            // NaN counts as true because a folded true is stored as a double with all bits set,
            // which is a NaN.
            text = (v != 0 || std::isnan(v)) ? "true" : "false";
            break;
        case DspInt:
            text = FormatIntConstant(DoubleToInt32(v));
            break;
        default:
            throw DspTranslateError("Unsupported Value Type");
    }
    ReplaceItem(depth, DspStackItem::Variable(type, MakeNamedConstant(text, type)));
}

// An unknown name is reported as float here and as size 0 by LookupArraySize, so neither result
// proves that the name is declared.
DspValueType CDspTranslator::LookupDeclType(const std::string& name) const {
    const DeclarationRecord* record = FindDeclaration(name);
    return record ? record->valueType : DspFloat;
}

std::int32_t CDspTranslator::LookupArraySize(const std::string& name) const {
    const DeclarationRecord* record = FindDeclaration(name);
    return record ? record->arraySize : 0;
}

void CDspTranslator::ClearDeclarations() {
    // This destroys the records, so pointers obtained from FindDeclaration must not be kept across
    // the call.
    m_declarations.clear();
}
