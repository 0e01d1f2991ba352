/*
 * Collects the text functions of the stream components into one table and answers lookups by key.
 * BuildTable fills it through three helpers: Same for one text that suits both architectures, Both
 * for a function that takes the architecture, and Modes for a class with one text per mode suffix.
 * Rows hold callables, so a text is composed when somebody asks for it, not when the table is
 * built. SelectStreamTemplateText reads the table for the 32-bit architecture and otherwise
 * returns the text it was given. A key here must therefore match, character for character, the key
 * its component passes.
 */
#include "stream/StreamTemplateTable.h"

#include <algorithm>

#include "asm/image/AsmMem.h"
#include "base/StringHelpers.h"
#include "platform/win/Diagnostics.h"
#include "stream/HostComponents.h"
#include "stream/InstStreamAsio.h"
#include "stream/InstStreamDirectSound.h"
#include "stream/InstStreamEnvelope.h"
#include "stream/InstStreamMonoToPoly.h"
#include "stream/InstStreamPolyImpulse.h"
#include "stream/PolyReductions.h"
#include "stream/StreamConversion.h"
#include "stream/StreamDelays.h"
#include "stream/StreamFilters.h"
#include "stream/StreamMath.h"
#include "stream/StreamOscillators.h"
#include "stream/StreamPitchTransport.h"
#include "stream/StreamShaping.h"
#include "stream/StreamTransport.h"
#include "stream/StreamValueExchange.h"
#include "stream/StreamWaveMemory.h"

namespace {

// Short names for the two values that the text functions compare their argument with.
constexpr int k32 = CAsmMem::ArchitectureX86_32;
constexpr int k64 = CAsmMem::ArchitectureX86_64;

// A text with no address constant and no general register wider than 32
// bits: the rule of the two texts leaves it as it is.
template <typename Text>
void Same(std::vector<StreamTemplateRow>& rows, const std::string& key, Text text) {
    // The callable is stored twice, so text64 and text32 give equal results.
    rows.push_back({key, text, text});
}

// A text written for both architectures.
void Both(std::vector<StreamTemplateRow>& rows, const std::string& key, CString (*text)(int)) {
    // The architecture is passed explicitly in both columns, since a function pointer carries no
    // default argument. The parameter is a plain pointer, so a lambda without captures fits here
    // and one with captures does not.
    rows.push_back({key, [text] { return text(k64); }, [text] { return text(k32); }});
}

// Adds one row per mode, keyed by class name plus suffix, for example "CInstStreamRound" and
// ":floor" as "CInstStreamRound:floor". The lambda keeps the pointer to the suffix beyond this
// call, so the modes must be string literals or live as long as the table.
template <typename T>
void Modes(std::vector<StreamTemplateRow>& rows, const char* className, std::initializer_list<const char*> modes) {
    for (const char* mode : modes)
        Same(rows, std::string(className) + mode, [mode] { return T::GetTemplateText(mode); });
}

// The order of the rows matters in one case: if a key were added twice, the lookup would find the
// earlier row.
std::vector<StreamTemplateRow> BuildTable() {
    std::vector<StreamTemplateRow> rows;
    // The list itself ends with this function, but the lambdas keep pointers to its literals,
    // which last for the whole run.
    const auto binaryAndUnary = {":add", ":sub", ":mul", ":div", ":max", ":min", ":rcp", ":abs", ":inv", ":sqrt"};
    const auto predicates = {":lt", ":lte", ":gt", ":gte", ":eq"};
    Modes<CInstStreamMath>(rows, "CInstStreamMath", binaryAndUnary);
    Modes<CInstStreamMathDouble>(rows, "CInstStreamMathDouble", binaryAndUnary);
    Modes<CInstStreamCompare>(rows, "CInstStreamCompare", predicates);
    Modes<CInstStreamCompareDouble>(rows, "CInstStreamCompareDouble", predicates);

    Both(rows, "CInstStreamCos1", CInstStreamCos1::GetTemplateText);
    Both(rows, "CInstStreamCos1Double", CInstStreamCos1Double::GetTemplateText);
    Both(rows, "CInstStreamOscSine", CInstStreamOscSine::GetTemplateText);
    Both(rows, "CInstStreamOscSineDouble", CInstStreamOscSineDouble::GetTemplateText);
    Both(rows, "CInstStreamOscSaw", CInstStreamOscSaw::GetTemplateText);
    Both(rows, "CInstStreamOscSawDouble", CInstStreamOscSawDouble::GetTemplateText);
    Both(rows, "CInstStreamOscTriangle", CInstStreamOscTriangle::GetTemplateText);
    Both(rows, "CInstStreamOscTriangleDouble", CInstStreamOscTriangleDouble::GetTemplateText);

    // The ramp, rounding, selection and unpacking texts name just their own variables, streams and
    // SSE or x87 registers, so one text suits both architectures. The sine and tangent texts read
    // tables by address and need Both.
    Same(rows, "CInstStreamRamp", CInstStreamRamp::GetTemplateText);
    // The two suffixes cover what GetMode can return; a new mode there needs a row here, or the
    // 32-bit lookup fails for it.
    Modes<CInstStreamRound>(rows, "CInstStreamRound", {":nearest", ":floor"});
    Modes<CInstStreamRoundDouble>(rows, "CInstStreamRoundDouble", {":nearest", ":floor"});
    Same(rows, "CInstStreamSelect", CInstStreamSelect::GetTemplateText);
    Same(rows, "CInstStreamSelectDouble", CInstStreamSelectDouble::GetTemplateText);
    Both(rows, "CInstStreamSin1", CInstStreamSin1::GetTemplateText);
    Both(rows, "CInstStreamSin1Double", CInstStreamSin1Double::GetTemplateText);
    Both(rows, "CInstStreamTan1", CInstStreamTan1::GetTemplateText);
    Both(rows, "CInstStreamTan1Double", CInstStreamTan1Double::GetTemplateText);
    Same(rows, "CInstStreamUnpack", CInstStreamUnpack::GetTemplateText);
    Same(rows, "CInstStreamUnpackDouble", CInstStreamUnpackDouble::GetTemplateText);
    Same(rows, "CInstStreamToDouble", CInstStreamToDouble::GetTemplateText);

    Same(rows, "CInstStreamDoubleToStream", CInstStreamDoubleToStream::GetTemplateText);
    Same(rows, "CInstStreamPack", CInstStreamPack::GetTemplateText);
    Same(rows, "CInstStreamPackDouble", CInstStreamPackDouble::GetTemplateText);
    Both(rows, "CInstStreamFloatArrayRead", CInstStreamFloatArrayRead::GetTemplateText);

    Same(rows, "CInstStreamBiquad", CInstStreamBiquad::GetTemplateText);
    Same(rows, "CInstStreamBiquadDouble", CInstStreamBiquadDouble::GetTemplateText);
    Both(rows, "CInstStreamBiquadCoefs", CInstStreamBiquadCoefs::GetTemplateText);
    Both(rows, "CInstStreamBiquadCoefsDouble", CInstStreamBiquadCoefsDouble::GetTemplateText);
    Same(rows, "CInstStreamGlide", CInstStreamGlide::GetTemplateText);

    Same(rows, "CInstStreamDelaySample", CInstStreamDelaySample::GetTemplateText);
    Same(rows, "CInstStreamDelaySampleDouble", CInstStreamDelaySampleDouble::GetTemplateText);
    Both(rows, "CInstStreamCounter", CInstStreamCounter::GetTemplateText);
    Both(rows, "CInstStreamCounterDouble", CInstStreamCounterDouble::GetTemplateText);

    Both(rows, "CInstStreamBarStartPos", CInstStreamBarStartPos::GetTemplateText);
    Both(rows, "CInstStreamBarStartPosDouble", CInstStreamBarStartPosDouble::GetTemplateText);
    // The playing flag borrows the bar start text, which copies one float cell into four lanes.
    // The components patch in different addresses, and the key differs because each one registers
    // under its own class name.
    Both(rows, "CInstStreamIsPlaying", CInstStreamBarStartPos::GetTemplateText);
    // Three keys share the text that CInstStreamMidiValue passes for whichever class name it is
    // given.
    Both(rows, "CInstStreamMidiCC", CInstStreamMidiValue::GetTemplateText);
    Both(rows, "CInstStreamMidiAftertouch", CInstStreamMidiValue::GetTemplateText);
    Both(rows, "CInstStreamMidiPitchBend", CInstStreamMidiValue::GetTemplateText);

    // Both delays use the text function of CInstStreamDelay. The lambda fixes its first argument,
    // 16 or 32, which leaves the one-argument form that Both accepts.
    Both(rows, "CInstStreamDelay", [](int architecture) { return CInstStreamDelay::GetTemplateText(16, architecture); });
    Both(rows, "CInstStreamDelayDouble",
         [](int architecture) { return CInstStreamDelay::GetTemplateText(32, architecture); });
    Both(rows, "CInstStreamPitchToFreq", CInstStreamPitchToFreq::GetTemplateText);
    Both(rows, "CInstStreamPitchToFreqDouble", CInstStreamPitchToFreqDouble::GetTemplateText);
    Both(rows, "CInstStreamPPQPos", CInstStreamPPQPos::GetTemplateText);
    Both(rows, "CInstStreamPPQPosDouble", CInstStreamPPQPosDouble::GetTemplateText);
    Both(rows, "CInstStreamSamplePos", CInstStreamSamplePos::GetTemplateText);
    Both(rows, "CInstStreamSamplePosDouble", CInstStreamSamplePosDouble::GetTemplateText);
    Both(rows, "CInstStreamTempo", CInstStreamTempo::GetTemplateText);
    Both(rows, "CInstStreamTempoDouble", CInstStreamTempoDouble::GetTemplateText);
    Both(rows, "CInstStreamTimeSignature", CInstStreamTimeSignature::GetTemplateText);
    Both(rows, "CInstStreamTimeSignatureDouble", CInstStreamTimeSignatureDouble::GetTemplateText);

    Both(rows, "CInstStreamWaveRead", CInstStreamWaveRead::GetTemplateText);
    Both(rows, "CInstStreamWaveReadHop", CInstStreamWaveReadHop::GetTemplateText);
    Both(rows, "CInstStreamWaveArrayRead", CInstStreamWaveArrayRead::GetTemplateText);
    Both(rows, "CInstStreamWaveWriteMono", CInstStreamWaveWriteMono::GetTemplateText);
    Both(rows, "CInstStreamWaveWriteStereo", CInstStreamWaveWriteStereo::GetTemplateText);
    Both(rows, "CInstStreamTableRead", CInstStreamTableRead::GetTemplateText);

    // These texts are constants, and the lambdas wrap them because a row stores callables.
    rows.push_back({CInstStreamMonoToPoly::kMonoKey, [] { return CString(CInstStreamMonoToPoly::kMonoText); },
                    [] { return CString(CInstStreamMonoToPoly::kMonoText32); }});
    rows.push_back({CInstStreamMonoToPoly::kPolyKey, [] { return CString(CInstStreamMonoToPoly::kPolyText); },
                    [] { return CString(CInstStreamMonoToPoly::kPolyText32); }});
    // The id is captured by value, since the lambdas run long after the loop has ended. That
    // capture also rules out Both, so the rows are pushed directly.
    for (short id : {8, 1173, 1113, 1175, 1112, 1174, 1165, 1176, 1177}) {
        rows.push_back({GetPolyReductionKey(id), [id] { return GetPolyReductionText(id, k64); },
                        [id] { return GetPolyReductionText(id, k32); }});
    }
    Same(rows, "CInstStreamPolyImpulse", [] { return CString(CInstStreamPolyImpulse::kTemplateText); });
    Same(rows, "CInstStreamEnvelope", [] { return CString(CInstStreamEnvelope::kTemplateText); });

    Both(rows, "CInstStreamToFloat", CInstStreamToFloat::GetTemplateText);
    // The channel count is part of the key, so 4 gives "CInstStreamToFloatArray4". A count without
    // a row here has no 32-bit text.
    for (int channels : {1, 2, 4, 8}) {
        rows.push_back({FormatText("CInstStreamToFloatArray%d", channels).GetString(),
                        [channels] { return CInstStreamToFloatArray::GetTemplateText(channels, k64); },
                        [channels] { return CInstStreamToFloatArray::GetTemplateText(channels, k32); }});
    }
    Both(rows, "CInstStreamToRuby", CInstStreamToRuby::GetTemplateText);
    Both(rows, "CInstStreamRubyToMono", CInstStreamRubyToMono::GetTemplateText);

    Both(rows, "CInstStreamVstInput", CInstStreamVstInput::GetTemplateText);
    Both(rows, "CInstStreamFruityIn", CInstStreamFruityIn::GetTemplateText);
    Both(rows, "CInstStreamDirectSoundIn", CInstStreamDirectSoundIn::GetTemplateText);
    Both(rows, "CInstStreamAsioIn", CInstStreamAsioIn::GetTemplateText);

    // The media audio input exists in the 32-bit build only: no 64-bit text.
    rows.push_back({"CInstVlcAudioStreamIn", nullptr, [] {
                        // The counter picks one sample from each of two blocks of 8192 floats; the
                        // second starts 8192 * 4 = 32768 bytes after the first. Each sample is
                        // copied to the four lanes of its output, and the closing fstp leaves the
                        // x87 stack empty again. The mask wraps the counter: 8191 plus 1 is 8192,
                        // which becomes 0.
                        return CString(
                            "__const p_buffer;__const p_counter;mov eax,[p_counter];push ecx;fld [p_buffer+eax*4];"
                            "fst out0[0];fst out0[1];fst out0[2];fstp out0[3];fld [p_buffer+32768+eax*4];"
                            "fst out1[0];fst out1[1];fst out1[2];fstp out1[3];pop ecx;inc eax;and eax,8191;"
                            "mov [p_counter],eax;");
                    }});
    return rows;
}

}  // namespace

// Built on the first call. The vector is not changed afterwards, so references and row pointers
// into it stay valid while the program runs.
const std::vector<StreamTemplateRow>& GetStreamTemplateTable() {
    static const std::vector<StreamTemplateRow> rows = BuildTable();
    return rows;
}

// A linear search for the whole key, including case and mode suffix; a class name without its
// suffix does not match.
const StreamTemplateRow* FindStreamTemplateRow(const std::string& key) {
    for (const StreamTemplateRow& row : GetStreamTemplateTable()) {
        if (row.key == key)
            return &row;
    }
    return nullptr;
}

// The passed text is ignored for x86_32, even when the table has no row for the key.
std::optional<CString> SelectStreamTemplateText(const CString& key, const CString& passedText, int architecture) {
    // Returns before the lookup, so a 64-bit component works without a row and text64 is not
    // consulted here.
    if (architecture != k32)
        return passedText;
    const StreamTemplateRow* row = FindStreamTemplateRow(key.GetString());
    // Tests the callable as well as the row, because calling an empty std::function throws.
    if (row != nullptr && row->text32)
        return row->text32();
    // Never the 64-bit text instead: it would run wrong, or not at all.
    OutputDebugStringA(FormatText("error: template '%s' has no 32-bit text\n", key.GetString()).GetString());
    // An empty optional lets the caller tell a failed lookup from a text that happens to be empty.
    return std::nullopt;
}
