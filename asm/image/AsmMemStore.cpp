/*
 * Stores a code image in an archive, loads it back and dumps it as text. Saving writes
 * architecture, pins, variables, stage buffers and relocations, and loading reads them in the same
 * order, with the caller's version number deciding which fields exist. References and relocations
 * can be checked only against stage sizes, so the checks follow the reading of the stages. A
 * failed load leaves no partly read pins, variables or code behind; a successful one ends by
 * writing this process's wave table addresses into the code.
 */
#include <cstring>
#include <limits>
#include <new>

#include "asm/image/AsmMem.h"
#include "asm/image/ImageArchive.h"
#include "asm/image/VarArray.h"
#include "asm/image/VarMemRef.h"
#include "asm/image/VarScalar.h"
#include "asm/wavetables/WaveTables.h"
#include "base/StringHelpers.h"
#include "catalogue/ConnectorTypes.h"

using namespace ImageArchive;

namespace {

// Older images store Poly pins with a retired type id.
constexpr std::int32_t kOldPolyType = 26;
// Pin counts and connector types are stored in one byte each and the variable count in a signed
// 16-bit number. A value above these limits would be cut off by the casts when writing.
constexpr int kMaxPins = 255;
constexpr int kMaxVars = std::numeric_limits<std::int16_t>::max();
constexpr int kMaxReferences = std::numeric_limits<std::int16_t>::max();
constexpr int kMaxConnectorType = 255;

// Images before version 143 name a wave table by number. An unknown number gives an empty name,
// not an error.
CString WaveTableNameFromCode(int code) {
    switch (code) {
        case 1:
            return CString("sine");
        case 2:
            return CString("sawtooth");
        case 3:
            return CString("triangle");
        default:
            return CString();
    }
}

// Creates an empty object of the right class for its LoadBin to fill. An unknown tag gives
// nullptr, which ReadImage must turn into an error, because the length of such a record is unknown
// and reading could not go on after it.
std::unique_ptr<CVar> CreateVarForTag(int tag) {
    switch (tag) {
        case VarTypeFloat:
            return std::make_unique<CVarFloat>(CString(), 0.0f, 0.0f, 0.0f, 0.0f);
        case VarTypeFloatArray:
            return std::make_unique<CVarFloatArray>(CString(), 0);
        case VarTypeInt:
            return std::make_unique<CVarInt>(CString("load"), 0, 0, 0, 0);
        case VarTypeDouble:
            return std::make_unique<CVarDouble>(CString(), 0.0, 0.0, 0.0, 0.0);
        case VarTypeDoubleArray:
            return std::make_unique<CVarDoubleArray>(CString("load"), 0);
        case VarTypeIntArray:
            return std::make_unique<CVarIntArray>(CString("load"), 0);
        case VarTypeMemRef:
            return std::make_unique<CVarMemRef>(CString("load"));
        case VarTypeMemArrayRef:
            return std::make_unique<CVarMemArrayRef>(CString("load"));
        default:
            return nullptr;
    }
}

void ReadPins(CArchive& archive, std::vector<AsmPinDecl>& pins) {
    const int count = ReadByte(archive);
    for (int i = 0; i < count; ++i) {
        AsmPinDecl pin;
        pin.connectorType = ReadByte(archive);
        pin.name = ReadString(archive);
        // Replaced while loading, so the rest of the program sees just the current id and a later
        // save writes that one.
        if (pin.connectorType == kOldPolyType)
            pin.connectorType = ConnectorType::Poly;
        pins.push_back(pin);
    }
}

void WritePins(CArchive& archive, const std::vector<AsmPinDecl>& pins) {
    WriteByte(archive, static_cast<std::uint8_t>(pins.size()));
    for (const auto& pin : pins) {
        WriteByte(archive, static_cast<std::uint8_t>(pin.connectorType));
        WriteString(archive, pin.name);
    }
}

// Compares the width with the space left after offset, so no sum can overflow; the test before it
// keeps the subtraction from wrapping. In a 10-byte buffer a 4-byte field fits at offset 6 but not
// at 7.
bool FieldFits(std::int32_t offset, std::size_t width, std::size_t bufferSize) {
    return offset >= 0 && static_cast<std::size_t>(offset) <= bufferSize &&
           width <= bufferSize - static_cast<std::size_t>(offset);
}

bool PinsFit(const std::vector<AsmPinDecl>& pins) {
    if (pins.size() > kMaxPins)
        return false;
    for (const auto& pin : pins) {
        if (pin.connectorType < 0 || pin.connectorType > kMaxConnectorType)
            return false;
    }
    return true;
}

// Prints ten bytes to a line, each line led by the decimal offset of its first byte: the third
// line starts with "020--".
void AppendStageDump(CString& text, int textStage, const std::uint8_t* bytes, std::int32_t size) {
    text += FormatText("\r\n----- stage%d -----", textStage);
    text += FormatText("\r\nsize=%d", size);
    for (std::int32_t n = 0; n < size; ++n) {
        if (n % 10 == 0)
            text += FormatText("\r\n%.3d--", n);
        text += FormatText("%.2X ", static_cast<unsigned>(bytes[n]));
    }
}

}  // namespace

// Tells whether the counts, types and stages fit the narrow stored fields. The type limit of 255
// matches the single tag byte that loading reads.
bool CAsmMem::CanSaveBin() const {
    if (!PinsFit(m_inputs) || !PinsFit(m_outputs) || m_vars.size() > kMaxVars)
        return false;
    for (const auto& var : m_vars) {
        if (var->GetRelocationCount() > kMaxReferences || var->GetType() <= VarTypeNone || var->GetType() > 255)
            return false;
    }
    for (const auto& relocation : m_relocations) {
        if (relocation.stage < 0 || relocation.stage >= kStageCount)
            return false;
    }
    return true;
}

void CAsmMem::SaveBin(CArchive& archive) const {
    // Tested before the first byte goes out, so a refused image leaves nothing half written in the
    // archive.
    if (!CanSaveBin())
        throw AsmImageSaveError("code image exceeds the limits of its stored form");
    WriteByte(archive, static_cast<std::uint8_t>(m_architecture));
    WritePins(archive, m_inputs);
    WritePins(archive, m_outputs);
    WriteInt16(archive, static_cast<std::int16_t>(m_vars.size()));
    for (const auto& var : m_vars)
        var->SaveBin(archive);
    for (int stage = 0; stage < kStageCount; ++stage) {
        // A changed copy is written; the live buffer keeps its patched addresses and stays usable
        // after saving.
        const std::vector<std::uint8_t> stored = StoredStage(stage);
        WriteInt32(archive, static_cast<std::int32_t>(stored.size()));
        WriteBytes(archive, stored.data(), stored.size());
    }
    WriteInt32(archive, static_cast<std::int32_t>(m_relocations.size()));
    for (const auto& relocation : m_relocations) {
        WriteString(archive, relocation.name);
        WriteByte(archive, relocation.is64 ? 1 : 0);
        WriteByte(archive, static_cast<std::uint8_t>(relocation.stage));
        WriteInt32(archive, relocation.offset);
        WriteInt32(archive, relocation.addend);
    }
}

// A relocation's field holds an address of this process once patched: it is
// stored as if that address were 0, as emission writes it for a name without
// one, so that the same image is stored as the same bytes. Loading patches it
// again, as it does the addresses that older files hold.
std::vector<std::uint8_t> CAsmMem::StoredStage(int stage) const {
    // Just the fields of relocations are rewritten in this copy. Fields that refer to variables
    // are stored as they stand, with the offset last patched in.
    std::vector<std::uint8_t> stored = m_buffers[stage];
    for (const auto& relocation : m_relocations) {
        const std::size_t width = relocation.is64 ? 8 : 4;
        if (relocation.stage != stage || !FieldFits(relocation.offset, width, stored.size()))
            continue;
        // Sign extension lets one value serve both widths: addend -4 gives FC FF FF FF in a 32-bit
        // field and FC followed by seven FF in a 64-bit one.
        const auto value = static_cast<std::uint64_t>(static_cast<std::int64_t>(relocation.addend));
        for (std::size_t i = 0; i < width; ++i)
            stored[static_cast<std::size_t>(relocation.offset) + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return stored;
}

void CAsmMem::LoadBin(CArchive& archive, std::int16_t version) {
    Reset();
    try {
        ReadImage(archive, version);
    } catch (const std::bad_alloc&) {
        // Lack of memory is passed on as it is, so that it is not reported as a damaged image.
        Reset();
        throw;
    } catch (const AsmImageLoadError&) {
        Reset();
        throw;
    } catch (...) {
        // Archive errors (end of data) and anything else a damaged image
        // causes: the caller sees one typed error and an empty image.
        Reset();
        throw AsmImageLoadError("damaged stored code image");
    }
    // Runs after a complete read, since it needs both the relocation list and the buffers it
    // writes to.
    PatchWaveTables();
}

void CAsmMem::ReadImage(CArchive& archive, std::int16_t version) {
    // Older versions hold no architecture byte; the image then keeps the build's architecture,
    // which Reset has set.
    if (version >= 154)
        m_architecture = static_cast<Architecture>(ReadByte(archive));
    ReadPins(archive, m_inputs);
    ReadPins(archive, m_outputs);
    // Each variable takes at least its tag byte, so a count above the bytes left must be wrong and
    // is refused before the loop starts.
    const std::int16_t varCount = ReadInt16(archive);
    if (varCount < 0 || static_cast<std::size_t>(varCount) > BytesLeft(archive))
        throw AsmImageLoadError("variable count out of range in stored code image");
    for (std::int16_t i = 0; i < varCount; ++i) {
        // The tag is consumed here because it selects the class; the variable's LoadBin reads on
        // from the byte after it.
        std::unique_ptr<CVar> var = CreateVarForTag(ReadByte(archive));
        if (!var)
            throw AsmImageLoadError("Missing Loader for VarType");
        var->LoadBin(archive, version);
        m_vars.push_back(std::move(var));
    }
    // Stages must come before relocations, both in the stored order and because each relocation is
    // checked against the size of its buffer.
    ReadStages(archive, version);
    ReadRelocations(archive, version);
    // Checked once the whole image is read: the archive then stands after it,
    // and a reader may go on without the image.
    CheckLoadedReferences();
}

void CAsmMem::ReadStages(CArchive& archive, std::int16_t version) {
    for (int stage = 0; stage < kStageCount; ++stage) {
        // Versions below 37 store three stages. Buffer 0 then stays empty, as Reset left it.
        if (stage == 0 && version < 37)
            continue;
        const std::int32_t size = ReadInt32(archive);
        if (size < 0)
            throw AsmImageLoadError("negative stage size in stored code image");
        // Compared with the remaining data before resize, so a damaged size cannot ask for a huge
        // allocation.
        if (static_cast<std::size_t>(size) > BytesLeft(archive))
            throw AsmImageLoadError("stage size beyond the stored data");
        auto& buffer = m_buffers[stage];
        buffer.resize(static_cast<std::size_t>(size));
        ReadBytes(archive, buffer.data(), buffer.size());
    }
}

// Variables are read before the stages, so their references can be checked no earlier than this.
// The width is 4 because EmitSymbolRef emits a 32-bit field for each reference.
void CAsmMem::CheckLoadedReferences() const {
    for (const auto& var : m_vars) {
        for (const auto& reference : var->GetReferences()) {
            if (reference.stage >= kStageCount ||
                !FieldFits(reference.offset, 4, m_buffers[reference.stage].size()))
                throw AsmImageCheckError("variable reference outside its stage in stored code image");
        }
    }
}

// Reads three layouts. Below version 141 there are byte-counted lists of table numbers with 16-bit
// offsets; 141 and 142 have a 32-bit count and full offsets but still table numbers; from 143 on
// each record has a name and a width flag. A record outside its stage is dropped and remembered,
// and finish throws at the end.
void CAsmMem::ReadRelocations(CArchive& archive, std::int16_t version) {
    bool outside = false;
    auto append = [this, &outside](AsmRelocation relocation) {
        if (relocation.stage < 0 || relocation.stage >= kStageCount ||
            !FieldFits(relocation.offset, relocation.is64 ? 8 : 4, m_buffers[relocation.stage].size()))
            outside = true;
        else
            m_relocations.push_back(std::move(relocation));
    };
    // Every record is read before a bad one counts, so that the archive
    // stands after the image.
    auto finish = [&outside] {
        if (outside)
            throw AsmImageCheckError("relocation outside its stage in stored code image");
    };
    if (version < 141) {
        const int firstCount = ReadByte(archive);
        for (int i = 0; i < firstCount; ++i) {
            const int code = ReadByte(archive);
            const std::int16_t offset = ReadInt16(archive);
            // One byte packs table and stage. Code 52 means table 52 % 50 = 2, "sawtooth", in
            // stage 52 / 50 + 1 = 2. Codes from 150 up give stage 4 or more, which append rejects.
            append({WaveTableNameFromCode(code % 50), false, code / 50 + 1, offset, 0});
        }
        // Stage 0 has a list of its own, since the packed codes above start at stage 1. Here the
        // whole byte is the table number.
        if (version >= 92) {
            const int secondCount = ReadByte(archive);
            for (int i = 0; i < secondCount; ++i) {
                const int code = ReadByte(archive);
                const std::int16_t offset = ReadInt16(archive);
                append({WaveTableNameFromCode(code), false, 0, offset, 0});
            }
        }
        finish();
        return;
    }
    // In versions 141 and 142 a record is two single bytes and two 32-bit numbers, so 95 bytes
    // left allow at most 9 records.
    const std::int32_t count = ReadInt32(archive);
    // A relocation record takes at least ten bytes.
    if (count < 0 || static_cast<std::size_t>(count) > BytesLeft(archive) / 10)
        throw AsmImageLoadError("relocation count out of range in stored code image");
    for (std::int32_t i = 0; i < count; ++i) {
        AsmRelocation relocation;
        if (version <= 142) {
            relocation.name = WaveTableNameFromCode(ReadByte(archive));
            relocation.is64 = false;
        } else {
            relocation.name = ReadString(archive);
            relocation.is64 = ReadByte(archive) != 0;
        }
        relocation.stage = ReadByte(archive);
        relocation.offset = ReadInt32(archive);
        relocation.addend = ReadInt32(archive);
        append(std::move(relocation));
    }
    finish();
}

// SetExternalAddress patches all relocations of a name at once. A name that occurs twice is
// patched twice with the same result, because the value comes from address and addend alone.
void CAsmMem::PatchWaveTables() {
    // Copies of the names: patching never changes the list, but keeps the
    // loop independent of it.
    const std::size_t count = m_relocations.size();
    for (std::size_t i = 0; i < count; ++i) {
        const CString name = m_relocations[i].name;
        // Names without a wave table keep the bytes that were loaded, until SetExternalAddress is
        // called for them.
        if (void* address = GetWaveTableAddress(name))
            SetExternalAddress(name, address);
    }
}

// Lists pins, variables and then the four stages as hexadecimal bytes, with CR LF line ends.
CString CAsmMem::DumpText() const {
    CString text("----- inputs -----\r\n");
    for (const auto& pin : m_inputs)
        text += FormatText("type=%d name=%s\r\n", pin.connectorType, pin.name.GetString());
    text += "----- outputs -----\r\n";
    for (const auto& pin : m_outputs)
        text += FormatText("type=%d name=%s\r\n", pin.connectorType, pin.name.GetString());
    text += "----- vars -----\r\n";
    for (const auto& var : m_vars)
        text += var->GetText();
    // The dump numbers the middle stages the other way round: its stage 1 shows buffer 2 and its
    // stage 2 shows buffer 1.
    static constexpr int kBufferOfTextStage[kStageCount] = {0, 2, 1, 3};
    for (int textStage = 0; textStage < kStageCount; ++textStage) {
        const int buffer = kBufferOfTextStage[textStage];
        AppendStageDump(text, textStage, GetStageCode(buffer), GetStageSize(buffer));
    }
    return text;
}
