/*
 * Loads an SFZ instrument file on a trigger and turns its regions into parallel arrays. Load pulls
 * the file name, ReadText fetches the text, the parser makes a list of regions, and BuildArrays
 * spreads their fields over m_samples, m_ints and m_floats. Element n of each array belongs to
 * region n. The bus getters hand out pointers to these arrays by opcode name, and the outputs are
 * triggered once they are filled or, after a failure, empty.
 */
#include "components/midi/InstSFZ.h"

#include <string>
#include <unistd.h>

#include "base/ParsePath.h"
#include "base/StringHelpers.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/audio/WavLoopPoints.h"
#include "platform/mfc/Archive.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/FileSystem.h"
#include "platform/win/UserFile.h"

namespace {

enum SFZPin : int {
    kFileNamePin = 0,
    kLoadPin = 1,
};

constexpr int32_t kStoredMark = 1897;
// Records up to this version carry no mark; trying to read one there would consume data that
// follows.
constexpr short kStoredMarkVersion = 110;

// Pairs an opcode name with its index in m_ints. The field is given explicitly, so the order of
// the table below is free; the float names rely on their position instead.
struct BusInt {
    const char* name;
    SfzIntField field;
};

constexpr BusInt kBusInts[] = {
    {"lochan", kSfzLochan},
    {"hichan", kSfzHichan},
    {"lokey", kSfzLokey},
    {"hikey", kSfzHikey},
    {"lovel", kSfzLovel},
    {"hivel", kSfzHivel},
    {"pitch_keycenter", kSfzPitchKeycenter},
    {"pitch_keytrack", kSfzPitchKeytrack},
    {"loopmode", kSfzLoopMode},
    {"loopcount", kSfzLoopCount},
    {"loopstart", kSfzLoopStart},
    {"loopend", kSfzLoopEnd},
    {"transpose", kSfzTranspose},
    {"tune", kSfzTune},
};

// "effect2" is kept in the record but offered on no array.
constexpr int kBusFloatCount = kSfzFloatFieldCount - 1;

bool ReadLoop(const CString& path, WavLoop& loop) {
    return ReadWavLoopFile(ToNativePath(path), loop);
}

}  // namespace

CInstSFZ::CInstSFZ(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {}

void CInstSFZ::LoadBinData(CArchive& ar, short version) {
    if (version > kStoredMarkVersion) {
        int32_t mark = 0;
        ArchiveReadInt32(ar, mark);
    }
}

void CInstSFZ::SaveBinData(CArchive& ar) {
    ArchiveWriteInt32(ar, kStoredMark);
}

int32_t CInstSFZ::R2L_GetInt(uint32_t, int) {
    return m_status;
}

std::vector<int32_t>* CInstSFZ::R2L_BusGetIntArray(CString member, uint32_t, int) {
    for (const BusInt& entry : kBusInts) {
        // The pointer refers to a member that the next Load clears and refills, so receivers see
        // new contents through it. An unknown name gives null.
        if (member == entry.name)
            return &m_ints[entry.field];
    }
    return nullptr;
}

std::vector<float>* CInstSFZ::R2L_BusGetFloatArray(CString member, uint32_t, int) {
    for (int i = 0; i < kBusFloatCount; ++i) {
        if (member == kSfzFloatNames[i])
            return &m_floats[static_cast<size_t>(i)];
    }
    return nullptr;
}

std::vector<CString>* CInstSFZ::R2L_BusGetStringArray(CString member, uint32_t, int) {
    return member == "sample" ? &m_samples : nullptr;
}

void CInstSFZ::L2R_TriggerId(uint32_t id, int pin) {
    // A new file name alone loads nothing; it is pulled when the load pin is triggered.
    if (pin == kLoadPin)
        Load(id);
}

// The file name is used as given, not resolved against any folder.
void CInstSFZ::Load(uint32_t id) {
    m_fileName = m_inputs[kFileNamePin]->GetString(id);
    m_folder = CParsePath(m_fileName).GetFolder();
    m_status = kLoaded;
    // Cleared before the file is opened, so a failed load leaves empty arrays and not the previous
    // instrument's regions.
    m_samples.clear();
    for (auto& list : m_ints)
        list.clear();
    for (auto& list : m_floats)
        list.clear();
    CString text;
    if (!ReadText(text)) {
        m_status = kNotOpened;
    } else {
        std::vector<SfzRegion> regions;
        SfzParser parser(m_folder, ReadLoop);
        if (parser.Parse(TokenizeSfz(text), regions))
            BuildArrays(regions);
        else
            m_status = kParseFailed;
    }
    // Fired after failures too, so that receivers can fetch the status and the emptied arrays.
    for (const auto& output : m_outputs)
        output->SendTrigger(NewTriggerId());
}

// Only a regular file is read (a pipe would hang the thread), and only up
// to kMaxTextBytes.
bool CInstSFZ::ReadText(CString& text) {
    const std::string path = ToNativePath(m_fileName);
    uint64_t size = 0;
    int fd = -1;
    try {
        fd = OpenUserFileForReading(path, size);
    } catch (const UserFileError&) {
        return false;
    }
    // Checked before memory is allocated. The limit is 16 << 20 = 16,777,216 bytes; a file of
    // exactly that size is still read.
    if (size > kMaxTextBytes) {
        ::close(fd);
        OutputDebugStringA(FormatText("CInstSFZ: %s is larger than %d bytes and was not read\n",
                                      static_cast<const char*>(m_fileName), static_cast<int>(kMaxTextBytes)));
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes.size()) {
        // read may deliver fewer bytes than asked for, so the loop goes on from where it stopped.
        // A file that became shorter gives 0 and ends it, and the buffer is then cut to what
        // arrived.
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    bytes.resize(done);
    text = SfzTextFromBytes(bytes);
    return true;
}

// Appends, so the arrays must be empty on entry. With three regions, m_ints[kSfzLokey][2] is the
// lokey of the third.
void CInstSFZ::BuildArrays(const std::vector<SfzRegion>& regions) {
    for (const SfzRegion& region : regions) {
        m_samples.push_back(region.sample);
        for (size_t i = 0; i < m_ints.size(); ++i)
            m_ints[i].push_back(region.ints[i]);
        for (size_t i = 0; i < m_floats.size(); ++i)
            m_floats[i].push_back(region.floats[i]);
    }
}
