/*
 * Sums source pins into output pins as a routing text directs, by writing SSE instructions into
 * the stream program. RefreshRoutes fetches the text and ParseRoutes turns it into two tables, one
 * by source and one by output, which drawing and the compile, init and relink passes then read.
 * R2L_AllocateOffsets has to run before R2L_Compile, because the sums are stored at the offsets it
 * records. A link change grows pins, settles the type, trims spares and parses last, so routes are
 * checked against the final pin counts. A pass can arrive through several outputs, and the
 * remembered pass ids keep its work from being done twice.
 */
#include "components/midi/InstModMatrix.h"

#include <algorithm>

#include "asm/image/DataMemoryOffsets.h"
#include "asm/templates/StreamCodeWriter.h"
#include "base/StreamLock.h"
#include "base/StringHelpers.h"
#include "catalogue/ConnectorTypes.h"
#include "components/generic/GrowingPins.h"
#include "components/generic/SymbolDrawing.h"
#include "components/generic/SymbolGeometry.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "engine/Synth.h"
#include "platform/crt/Parse.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/Pen.h"
#include "platform/mfc/Archive.h"
#include "stream/InstStreamBase.h"
#include "stream/PolyInitRecord.h"
#include "stream/SoundProcess.h"

namespace {

constexpr int kRoutingInput = 0;
// Draw ends its route lines at x + 6 with a literal of its own, so a new value here needs the same
// change there.
constexpr short kOutputX = 6;
// One 16-byte register holds four floats but only two doubles, so four double values need two
// registers' worth, 32 bytes.
constexpr int kFloatSlot = 16;
constexpr int kDoubleSlot = 32;
// The catalogue's pins: routing text, spare source; spare output.
constexpr int kMinimumInputs = 2;
constexpr int kMinimumOutputs = 1;

// movaps/movapd xmm0 from, addps/addpd into, and store to [rbp + displacement].
constexpr uint8_t kLoad = 0x28;
constexpr uint8_t kAdd = 0x58;
constexpr uint8_t kStore = 0x29;

// The ModRM byte 0x85 selects xmm0 and [rbp + disp32], and the displacement follows in
// little-endian order. The leading 0x66 turns the single-precision form into the double one, so
// the float case skips that byte and appends seven bytes instead of eight. The aligned moves and
// the packed add fault on an address that is not a multiple of 16, so the offsets passed in must
// keep that alignment relative to rbp.
bool AppendRbpOp(IStreamCodeWriter& code, uint8_t op, int32_t displacement, bool packedDouble) {
    const uint8_t bytes[] = {0x66,
                             0x0F,
                             op,
                             0x85,
                             static_cast<uint8_t>(displacement),
                             static_cast<uint8_t>(displacement >> 8),
                             static_cast<uint8_t>(displacement >> 16),
                             static_cast<uint8_t>(displacement >> 24)};
    return packedDouble ? code.Append(bytes, sizeof bytes) : code.Append(bytes + 1, sizeof bytes - 1);
}

}  // namespace

// The source and output types start as Template, meaning undecided, and are assigned together
// wherever they change, so they stay equal. Code that sets just one would break the type checks,
// some of which test only the output type and others only the source type.
CInstModMatrix::CInstModMatrix(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y),
      m_sourceType(ConnectorType::Template),
      m_outputType(ConnectorType::Template),
      m_savedType(ConnectorType::Template),
      m_sources(this, m_inputs, kRoutingInput + 1, 0),
      m_outputPins(this, m_outputs, 0, kOutputX) {}

CInstModMatrix::~CInstModMatrix() = default;

Gdiplus::RectF CInstModMatrix::GetBoundsRect(float zoom) {
    return GetPinRowsBoundsRect(*this, zoom);
}

void CInstModMatrix::Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) {
    if (zoom == 0.0f)
        return;
    // Drawing now: no redraw is asked for.
    if (m_staleRoutes)
        RefreshRoutes(false);
    DrawPinRowsSymbol(*this, graphics, x, y, zoom, [&] {
        const Gdiplus::ARGB colour = GetOutputCount() > 0 ? m_outputs[0]->GetColour(0) : 0xc8404040;
        const Gdiplus::Pen pen(colour, 0.4f * zoom);
        // Rows are 2 units apart, and sources start one row lower than outputs because the routing
        // input comes before them. A route from source 1 to output 0 runs from y + 7 to y + 3.
        for (std::size_t s = 0; s < m_routesBySource.size(); ++s) {
            const float from = y + 5 + 2 * static_cast<float>(s);
            for (const int o : m_routesBySource[s])
                graphics.DrawLine(pen, x * zoom, from * zoom, (x + 6) * zoom,
                                  (y + 3 + 2 * static_cast<float>(o)) * zoom);
        }
    });
}

// Leaves out the routing input and the spare, so five inputs give three sources. Source s is
// therefore input pin s + 1, while output indexes equal their pin numbers.
int CInstModMatrix::GetSourceCount() const {
    return std::max(0, GetInputCount() - 2);
}

int CInstModMatrix::GetOutputRouteCount() const {
    return std::max(0, GetOutputCount() - 1);
}

bool CInstModMatrix::IsStreamType() const {
    return IsConnectorTypeOfKind(m_outputType, ConnectorTypeKind::AnyStream);
}

bool CInstModMatrix::IsDoubleType() const {
    return IsConnectorTypeOfKind(m_outputType, ConnectorTypeKind::DoubleStream);
}

int CInstModMatrix::GetOutputSlotSize() const {
    return IsDoubleType() ? kDoubleSlot : kFloatSlot;
}

// ---------------------------------------------------------------------------
// Routes.

void CInstModMatrix::ParseRoutes(const CString& text) {
    const int sources = GetSourceCount();
    const int outputs = GetOutputRouteCount();
    m_routesBySource.assign(static_cast<std::size_t>(sources), {});
    m_routesByOutput.assign(static_cast<std::size_t>(outputs), {});
    std::vector<CString> parts;
    SplitString(text, parts, ",", true, true);
    // The text "0,1,2,0" sends source 0 to output 1 and source 2 to output 0. A last number
    // without a partner is dropped, and so is a pair that names a pin outside the current counts.
    // Repeated pairs are kept, so "0,0,0,0" adds source 0 into output 0 twice.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        const int32_t source = CrtAtol(parts[i].GetString());
        const int32_t output = CrtAtol(parts[i + 1].GetString());
        if (source < 0 || output < 0 || source >= sources || output >= outputs)
            continue;
        m_routesBySource[static_cast<std::size_t>(source)].push_back(output);
        m_routesByOutput[static_cast<std::size_t>(output)].push_back(source);
    }
    m_staleRoutes = false;
}

// The text is fetched before the lock is taken, and the tables are swapped under it. Parsing
// happens even when the text is unchanged, because the pin counts may have changed and pairs
// dropped earlier can now be valid, or the reverse. The return value reports a changed text only,
// not changed tables.
bool CInstModMatrix::RefreshRoutes(bool redraw) {
    const CString text =
        GetInputCount() > kRoutingInput ? m_inputs[kRoutingInput]->GetString(NewTriggerId()) : CString();
    {
        StreamLockGuard streamLock;
        ParseRoutes(text);
        if (text == m_routingText)
            return false;
        m_routingText = text;
    }
    // The routes drawn in the symbol changed: shown, it is redrawn.
    CSynth* engine = GetSynth();
    if (redraw && engine != nullptr && m_parent != nullptr && engine->m_viewedModule == m_parent)
        engine->RedrawSchematic(this, false, nullptr, false, false);
    return true;
}

void CInstModMatrix::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != kRoutingInput || !RefreshRoutes())
        return;
    CSynth* engine = GetSynth();
    // Before R2L_AllocateOffsets has run, the outputs have no offsets to pass on, so there is
    // nothing to relink.
    if (engine == nullptr || !m_layoutDone || engine->m_rebuildSuspended != 0 || !IsStreamType())
        return;
    // Downstream code images are patched while no generation may copy them.
    StreamLockGuard streamLock;
    // Every output announces the offset change before the first one relinks, so relinking does not
    // start while some outputs are still unannounced.
    for (auto& output : m_outputs)
        output->L2R_OffsetChange(id, this);
    for (auto& output : m_outputs)
        output->L2R_ReLink(id);
}

// ---------------------------------------------------------------------------
// Pins.

// Pooled pins come back first (those that kept links from an undo before
// the rest); no pin is made beyond the last index a link can name.
void CInstModMatrix::GrowInputs(bool forced) {
    if (forced || m_sources.IsSpareLinked())
        m_sources.GrowOne(m_sourceType);
}

void CInstModMatrix::GrowOutputs(bool forced) {
    if (forced || m_outputPins.IsSpareLinked())
        m_outputPins.GrowOne(m_outputType);
}

CConnectorIn* CInstModMatrix::GetInputConnector(short pin) {
    return m_sources.GrowOneByOneTo(pin, m_sourceType);
}

CConnectorOut* CInstModMatrix::GetOutputConnector(short pin) {
    return m_outputPins.GrowOneByOneTo(pin, m_outputType);
}

// A concrete type that is not a stream type falls back to Stream, for sources and outputs alike.
// The loop starts at input 1 because the routing input carries text and keeps its own type.
void CInstModMatrix::ApplyTypes() {
    if (IsConcretePinType(m_outputType) && !IsConnectorTypeOfKind(m_outputType, ConnectorTypeKind::AnyStream)) {
        m_outputType = ConnectorType::Stream;
        m_sourceType = ConnectorType::Stream;
    }
    for (int i = 1; i < GetInputCount(); ++i)
        m_inputs[static_cast<std::size_t>(i)]->SetType(m_sourceType);
    for (auto& output : m_outputs)
        output->SetType(m_outputType);
}

// Down to the catalogue's pins: the spares go to the pools.
void CInstModMatrix::Shrink() {
    m_sources.Trim();
    m_outputPins.Trim();
    const bool bare = GetInputCount() == kMinimumInputs && GetOutputCount() == kMinimumOutputs &&
                      m_inputs[0]->GetLinkCount() == 0 && m_inputs[1]->GetLinkCount() == 0 &&
                      m_outputs[0]->GetLinkCount() == 0;
    // Returning to Template lets an empty matrix take on a different type at its next link.
    // Without this it would hold on to the old one, since the link handlers adopt a type only
    // while it is Template.
    if (bare)
        m_sourceType = m_outputType = ConnectorType::Template;
}

// Trimming changes the pin counts that ParseRoutes checks against, so the routes are refreshed
// last.
void CInstModMatrix::AfterLinkChange() {
    ApplyTypes();
    Shrink();
    RefreshRoutes();
}

void CInstModMatrix::OnInputLinksChanged(int pin) {
    GrowInputs(false);
    GrowOutputs(false);
    if (pin == kRoutingInput && m_inputs[kRoutingInput]->GetLinkCount() == 0) {
        m_routesBySource.clear();
        m_routesByOutput.clear();
        m_staleRoutes = true;
    }
    const int source = pin >= 0 && pin < GetInputCount() ? m_inputs[static_cast<std::size_t>(pin)]->GetSourceType()
                                                         : ConnectorType::Template;
    // The first source with a concrete type decides for the whole matrix. If the source is itself
    // undecided and there are at least two sources besides the spare, the type from the stored
    // data is used instead. Without loaded data that type is Template, and the assignment changes
    // nothing.
    if (pin != kRoutingInput && m_outputType == ConnectorType::Template) {
        if (IsConcretePinType(source))
            m_sourceType = m_outputType = source;
        else if (source == ConnectorType::Template && GetInputCount() > 3)
            m_sourceType = m_outputType = m_savedType;
    }
    AfterLinkChange();
}

void CInstModMatrix::OnOutputLinksChanged(int pin) {
    GrowInputs(false);
    GrowOutputs(false);
    // With no type yet, the matrix can also take it from what the far end of an output link
    // expects, so it may be wired from either side first.
    const int expected = pin >= 0 && pin < GetOutputCount()
                             ? m_outputs[static_cast<std::size_t>(pin)]->L2R_GetInputType(NewTriggerId())
                             : ConnectorType::Template;
    if (m_sourceType == ConnectorType::Template && IsConcretePinType(expected))
        m_sourceType = m_outputType = expected;
    AfterLinkChange();
}

// ---------------------------------------------------------------------------
// Stored data: source type, sources and outputs without the spares, routing text.

void CInstModMatrix::SaveBinData(CArchive& archive) {
    archive << static_cast<int32_t>(m_sourceType);
    archive << static_cast<int32_t>(GetSourceCount());
    archive << static_cast<int32_t>(GetOutputRouteCount());
    archive << m_routingText;
}

void CInstModMatrix::LoadBinData(CArchive& archive, short) {
    int32_t type = 0;
    int32_t sources = 0;
    int32_t outputs = 0;
    CString text;
    archive >> type >> sources >> outputs >> text;
    // Every field is checked before a pin is made.
    if (type < 0 || type >= kConnectorTypeCount)
        throw SchematicLoadError("modulation matrix: stored type is not a connector type");
    const int addedSources = CheckStoredPinCount(sources, GetInputCount());
    const int addedOutputs = CheckStoredPinCount(outputs, GetOutputCount());
    // Nothing in the object is changed until the checks above have passed, so a rejected record
    // leaves the type and text as they were.
    m_sourceType = m_outputType = m_savedType = type;
    for (int i = 0; i < addedSources; ++i)
        m_sources.AppendNew(ConnectorType::Template);
    for (int i = 0; i < addedOutputs; ++i)
        m_outputPins.AppendNew(m_outputType);
    // This types every source and output, the spares included, so the spares can be put back to
    // Template only afterwards. ParseRoutes comes last because pairs naming pins not yet added
    // would be dropped.
    ApplyTypes();
    m_sources.SetSpareTemplate();
    m_outputPins.SetSpareTemplate();
    // Storing the text here means that a later refresh which reads the same text reports no change
    // and starts no relinking.
    m_routingText = text;
    ParseRoutes(text);
}

// ---------------------------------------------------------------------------
// Stream passes.

void CInstModMatrix::R2L_SetInOutType(uint32_t id, int type, int) {
    if (!IsNewTriggerId(id, m_retypePassId))
        return;
    // A retype is accepted only within the float kinds or within the boolean kinds. A request that
    // crosses from one to the other, or involves some other kind, leaves the matrix and its
    // sources untouched.
    const bool floats = IsConnectorTypeOfKind(m_outputType, ConnectorTypeKind::FloatStream) &&
                        IsConnectorTypeOfKind(type, ConnectorTypeKind::FloatStream);
    const bool booleans = IsConnectorTypeOfKind(m_outputType, ConnectorTypeKind::BooleanStream) &&
                          IsConnectorTypeOfKind(type, ConnectorTypeKind::BooleanStream);
    if (!floats && !booleans)
        return;
    m_sourceType = m_outputType = type;
    for (int i = 1; i < GetInputCount(); ++i) {
        m_inputs[static_cast<std::size_t>(i)]->SetType(type);
        m_inputs[static_cast<std::size_t>(i)]->R2L_SetInOutType(id, type);
    }
    for (auto& output : m_outputs)
        output->SetType(type);
}

// The outputs, spare included, take their slots first, and the sources then lay out theirs from
// the advanced cursor. Two outputs plus the spare use three slots, each 16 bytes for float or 32
// for double.
void CInstModMatrix::R2L_AllocateOffsets(uint32_t id, int& cursor, int) {
    if (!IsStreamType() || !IsNewTriggerId(id, m_layoutPassId))
        return;
    m_outputOffsets.clear();
    for (int i = 0; i < GetOutputCount(); ++i) {
        m_outputOffsets.push_back(cursor);
        AdvanceStreamOffset(cursor, GetOutputSlotSize());
    }
    for (int i = 1; i < GetInputCount(); ++i)
        m_inputs[static_cast<std::size_t>(i)]->R2L_AllocateOffsets(id, cursor);
    m_layoutDone = true;
}

// Gives 0 for a pin without a recorded offset, which includes every pin before the first layout
// pass.
int32_t CInstModMatrix::R2L_GetOffset(uint32_t, int pin) {
    return pin >= 0 && static_cast<std::size_t>(pin) < m_outputOffsets.size()
               ? m_outputOffsets[static_cast<std::size_t>(pin)]
               : 0;
}

void CInstModMatrix::R2L_Compile(uint32_t id, void* memory, int stage, IStreamCodeWriter& code, int) {
    // The stage range is tested before the stage is used as an index into the four pass ids. Each
    // stage has its own id, so all four can be written under one pass id, each of them once.
    if (!IsStreamType() || stage < 0 || stage > 3 ||
        !IsNewTriggerId(id, m_compilePassIds[static_cast<std::size_t>(stage)]))
        return;
    const int sources = std::min<int>(GetSourceCount(), static_cast<int>(m_routesBySource.size()));
    // Routed sources write their code first, so their values are in memory when the sums below
    // load them. A source without routes gets no code at all.
    for (int s = 0; s < sources; ++s) {
        if (!m_routesBySource[static_cast<std::size_t>(s)].empty())
            m_inputs[static_cast<std::size_t>(s + 1)]->R2L_Compile(id, memory, stage, code);
    }
    // A double value is two 16-byte halves, each summed as packed doubles.
    const bool doubles = IsDoubleType();
    const int halves = doubles ? 2 : 1;
    const int outputs = std::min<int>(GetOutputRouteCount(), static_cast<int>(m_routesByOutput.size()));
    for (int o = 0; o < outputs; ++o) {
        const std::vector<int>& routes = m_routesByOutput[static_cast<std::size_t>(o)];
        if (routes.empty() || static_cast<std::size_t>(o) >= m_outputOffsets.size())
            continue;
        // With the routing text "0,0,2,0", output 0 loads input 1, adds input 3 and stores the
        // sum. For doubles the sequence is repeated 16 bytes further on for the second half.
        for (int half = 0; half < halves; ++half) {
            const int32_t step = 16 * half;
            AppendRbpOp(code, kLoad, m_inputs[static_cast<std::size_t>(routes[0] + 1)]->GetOffset(id) + step, doubles);
            for (std::size_t r = 1; r < routes.size(); ++r)
                AppendRbpOp(code, kAdd, m_inputs[static_cast<std::size_t>(routes[r] + 1)]->GetOffset(id) + step,
                            doubles);
            AppendRbpOp(code, kStore, m_outputOffsets[static_cast<std::size_t>(o)] + step, doubles);
        }
    }
    if (stage != 1)
        return;
    // Outputs without routes are zeroed in stage 1 only, since no other code written here touches
    // their slots. One load serves them all because a store leaves xmm0 intact. This has to follow
    // the sums, which use the same register.
    bool zeroLoaded = false;
    for (int o = 0; o < outputs; ++o) {
        if (!m_routesByOutput[static_cast<std::size_t>(o)].empty() ||
            static_cast<std::size_t>(o) >= m_outputOffsets.size())
            continue;
        if (!zeroLoaded)
            AppendRbpOp(code, kLoad, DataMemoryOffset::kZeroBlock, doubles);
        zeroLoaded = true;
        for (int half = 0; half < halves; ++half)
            AppendRbpOp(code, kStore, m_outputOffsets[static_cast<std::size_t>(o)] + 16 * half, doubles);
    }
}

// Sources without routes register no release addresses.
void CInstModMatrix::R2L_InitData(uint32_t id, CSoundProcess* process, int) {
    m_soundProcess = process;
    if (!IsStreamType() || !IsNewTriggerId(id, m_initDataPassId))
        return;
    for (int s = 0; s < GetSourceCount(); ++s) {
        const bool routed =
            static_cast<std::size_t>(s) < m_routesBySource.size() && !m_routesBySource[static_cast<std::size_t>(s)].empty();
        if (routed || process == nullptr) {
            m_inputs[static_cast<std::size_t>(s + 1)]->R2L_InitData(id, process);
            continue;
        }
        // The old value is put back rather than true, because the flag may already be off when
        // this matrix itself hangs on an unrouted source of another one.
        const bool collecting = process->m_collectReleaseAddresses;
        process->m_collectReleaseAddresses = false;
        m_inputs[static_cast<std::size_t>(s + 1)]->R2L_InitData(id, process);
        process->m_collectReleaseAddresses = collecting;
    }
}

// A source not routed to the asking output takes no part in the flagged
// pass and collects nothing in the other.
void CInstModMatrix::R2L_InitSound(uint32_t id, PolyInitRecord* target, int pin) {
    if (!IsStreamType())
        return;
    // There is no pass id check here, since the answer depends on which output asks. With the
    // route "0,1", source 0 counts as routed when pin 1 asks and as unrouted when pin 0 does.
    for (int s = 0; s < GetSourceCount(); ++s) {
        const bool routed = static_cast<std::size_t>(s) < m_routesBySource.size() &&
                            std::find(m_routesBySource[static_cast<std::size_t>(s)].begin(),
                                      m_routesBySource[static_cast<std::size_t>(s)].end(),
                                      pin) != m_routesBySource[static_cast<std::size_t>(s)].end();
        CConnectorIn& input = *m_inputs[static_cast<std::size_t>(s + 1)];
        if (routed || target == nullptr) {
            input.R2L_InitSound(id, target);
            continue;
        }
        if (target->reset != 0)
            continue;
        const uint8_t collecting = target->collecting;
        target->collecting = 0;
        input.R2L_InitSound(id, target);
        target->collecting = collecting;
    }
}

// The search spreads both downstream and upstream, and R2L_GetPolyStreamEndPoints enters here too.
// The shared pass id stops it when it comes back to this matrix from either side.
void CInstModMatrix::L2R_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int) {
    if (!IsStreamType() || !IsNewTriggerId(id, m_endPointPassId))
        return;
    for (auto& output : m_outputs)
        output->L2R_GetPolyStreamEndPoints(id, points);
    for (int i = 1; i < GetInputCount(); ++i)
        m_inputs[static_cast<std::size_t>(i)]->R2L_GetPolyStreamEndPoints(id, points);
}

void CInstModMatrix::R2L_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int pin) {
    L2R_GetPolyStreamEndPoints(id, points, pin);
}

void CInstModMatrix::L2R_ReLink(uint32_t id, int) {
    if (!IsNewTriggerId(id, m_relinkPassId))
        return;
    // Outputs without routes are skipped, because no source feeds through to what is linked behind
    // them.
    const int outputs = std::min<int>(GetOutputRouteCount(), static_cast<int>(m_routesByOutput.size()));
    for (int o = 0; o < outputs; ++o) {
        if (m_routesByOutput[static_cast<std::size_t>(o)].empty())
            continue;
        m_outputs[static_cast<std::size_t>(o)]->L2R_OffsetChange(id, this);
        m_outputs[static_cast<std::size_t>(o)]->L2R_ReLink(id);
    }
}

bool CInstModMatrix::L2R_StreamIsActive(uint32_t id, int) {
    // A repeated question within the same pass gets the remembered answer. The flag is cleared
    // before the outputs are asked, so a question that loops back meanwhile sees only what has
    // been found so far.
    if (!IsNewTriggerId(id, m_activePassId))
        return m_active;
    m_active = false;
    for (auto& output : m_outputs)
        m_active = output->L2R_StreamIsActive(id) || m_active;
    return m_active;
}
