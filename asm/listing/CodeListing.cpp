/*
 * Walks a block of machine code from its first byte, asks the decoder for one instruction at a
 * time and appends the text with its bytes in hex. The cursor position left by the decoder marks
 * both the end of the current instruction and the start of the next.
 */
#include "asm/listing/CodeListing.h"

#include "asm/listing/InstructionDecoder.h"
#include "platform/crt/HexText.h"

#include <string>

namespace {

constexpr std::size_t kTextColumn = 30;

void AppendLine(std::string& listing, const std::string& text, const std::uint8_t* code, std::int64_t first,
                std::int64_t end) {
    listing += text;
    // Longer text is not cut; its tab and bytes just start further right.
    if (text.size() < kTextColumn)
        listing.append(kTextColumn - text.size(), ' ');
    listing += "\t//";
    for (std::int64_t at = first; at < end; ++at) {
        listing += ' ';
        AppendHexByte(listing, code[at], HexCase::Lower);
    }
    listing += "\r\n";
}

}  // namespace

CString FormatCodeListing(const std::uint8_t* code, std::int32_t length, std::int32_t startOffset,
                          std::int32_t maxCount, int architecture) {
    std::string listing;
    if (code == nullptr || length <= 0)
        return CString();
    CodeCursor cursor{code, 0, std::int64_t{length} - 1, architecture};
    // Skipped instructions do not count: the limit grows past each.
    std::int64_t limit = maxCount;
    std::int64_t position = 0;
    for (std::int64_t counter = 0; counter < limit && position <= cursor.lastByte; ++counter) {
        cursor.position = position;
        const std::string text = DecodeInstruction(cursor);
        const bool failed = cursor.HasFailed();
        // With maxCount 2 and three instructions before startOffset, the limit grows to 5, so two
        // are still listed. A failure is shown even before startOffset.
        if (position < startOffset && !failed)
            ++limit;
        else if (!failed)
            AppendLine(listing, text, code, position, cursor.position);
        else
            listing += text + "\r\n";
        position = cursor.position;
    }
    // lastByte is inclusive, hence the + 1: position 7 with lastByte 9 leaves 3 bytes.
    if (position <= cursor.lastByte)
        listing += "// there are " + std::to_string(cursor.lastByte - position + 1) + " more machine codes\r\n";
    return CString(std::move(listing));
}
