#pragma once
// The translator's value types and the entries of its expression stack.

#include <cstdint>
#include <stdexcept>
#include <string>

enum DspValueType : std::int32_t { DspFloat = 0,
                                   DspDouble = 1,
                                   DspBool = 2,
                                   DspInt = 3 };

enum DspStackItemKind : std::int32_t { SI_XMM = 0,
                                       SI_VAR = 1,
                                       SI_CONST = 2 };

struct DspStackItem {
    DspStackItemKind kind = SI_CONST;
    DspValueType type = DspFloat;
    std::string name;                 // SI_VAR: the variable
    double value = 0;                 // SI_CONST: the constant
    std::uint16_t registers[2] = {};  // SI_XMM: first and second register (doubles use both)

    static DspStackItem Constant(double v) {
        DspStackItem item;
        item.kind = SI_CONST;
        item.type = DspDouble;
        item.value = v;
        return item;
    }
    static DspStackItem Variable(DspValueType t, std::string n) {
        DspStackItem item;
        item.kind = SI_VAR;
        item.type = t;
        item.name = std::move(n);
        return item;
    }
};

// An internal error of the translator; it abandons the translation.
class DspTranslateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DeclarationRecord {
    std::string name;
    std::string typeName;
    DspValueType valueType = DspFloat;
    std::int32_t constantFlag = 0;
    std::string initialText;
    std::int32_t arraySize = 0;
    bool generated = false;  // made by a code generator, not declared by the text
};

// "[n]", the element suffix of an operand text.
inline std::string DspIndexSuffix(long long index) {
    std::string suffix = "[";
    suffix += std::to_string(index);
    suffix += "]";
    return suffix;
}

DspValueType ValueTypeOfKeyword(const std::string& typeName);
std::string ValueTypeName(DspValueType type);
