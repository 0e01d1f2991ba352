/*
 * Colours assembler text by watching an assembly of it, so no second parser has to agree with the
 * grammar. parseAsmCode assembles into an image that is dropped afterwards and passes a
 * CAsmFormatter as the observer. OnAction sorts each action into a kind of construct and appends
 * its text range to the caller's list. An instruction can report the same operand again for each
 * form that is tried, so ranges may repeat or overlap.
 */
#include "asm/assembler/AsmFormatter.h"

#include "asm/assembler/AsmState.h"

void CAsmFormatter::AddColourRange(const char* first, const char* last, std::uint8_t red, std::uint8_t green,
                                   std::uint8_t blue) {
    const std::uint32_t colour = red + green * 256u + blue * 65536u;
    // The stored end is inclusive: a word that covers [4, 7) is kept as 4 to 6.
    m_ranges.Append(static_cast<std::int32_t>(first - m_textStart), static_cast<std::int32_t>(last - m_textStart - 1),
                    colour);
}

void CAsmFormatter::OnAction(AsmAction action, const char* first, const char* last, const AsmState& state) {
    // Offsets are counted from here, so this must be set before a range is added.
    m_textStart = state.textBegin;
    switch (action) {
        case AsmAction::SetCompat:
        case AsmAction::CompleteArchDirective:
        case AsmAction::ApplyStage:
        case AsmAction::DefineLabel:
        case AsmAction::CaptureLabelRef:
            MarkDirective(first, last);
            break;
        case AsmAction::CaptureMnemonic:
        case AsmAction::CaptureDeclKind:
        case AsmAction::MarkRandKeyword:
            MarkKeyword(first, last);
            break;
        case AsmAction::CaptureDeclName:
            MarkVariableName(first, last);
            break;
        case AsmAction::CaptureDeclCount:
        case AsmAction::CaptureInitAll:
        case AsmAction::CaptureInitLane0:
        case AsmAction::CaptureInitLane1:
        case AsmAction::CaptureInitLane2:
        case AsmAction::CaptureInitLane3:
        case AsmAction::CaptureRandLow:
        case AsmAction::CaptureRandHigh:
        case AsmAction::DeclareConst:
        case AsmAction::CaptureScale:
        case AsmAction::CaptureDisplacement:
        case AsmAction::CaptureExternName:
        case AsmAction::CaptureImmediate:
        case AsmAction::CaptureImmName:
            MarkValue(first, last);
            break;
        case AsmAction::CaptureReg1:
        case AsmAction::CaptureReg2:
        case AsmAction::CaptureBase:
        case AsmAction::CaptureIndex:
            MarkRegister(first, last);
            break;
        case AsmAction::CaptureStRegister:
            MarkStRegister(first, last);
            break;
        case AsmAction::CaptureVarName:
            // A declared name is a variable; any other name is left to the data memory.
            if (state.variableNames.Contains(std::string_view(first, static_cast<std::size_t>(last - first))))
                MarkVariableName(first, last);
            else
                MarkMemoryWord(first, last);
            break;
        case AsmAction::MarkByteDisplacement:
            MarkMemoryWord(first, last);
            break;
        case AsmAction::CompleteStatement:
            // This action fires after those of the statement's parts, so the range over the whole
            // statement comes later in the list than theirs.
            if (!SectionMatchesArch(state))
                MarkInactive(first, last);
            break;
        default:
            break;
    }
}

int parseAsmCode(CString text, ColourRangeList& ranges, int architecture) {
    CAsmMem image;
    CAsmFormatter formatter(ranges);
    return AssembleIntoAt(image, text, architecture, &formatter);
}
