/*
 * Turns typed assembler or DSP text into a code image and fits the component's pins, variables and
 * data slots to what the text declares. Text comes in through SetData or the in-place editor;
 * DeriveAsmText produces the assembler text, and Recompile assembles it and swaps the image in
 * under the stream lock. Output 0 carries text, so declared output j is pin j + 1 throughout. Pins
 * that are no longer declared are kept aside and reused, and linked ones stay in place. During a
 * layout pass the image receives the offsets at which its streams and variables live.
 */
#include "stream/code/InstStreamCode.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <string_view>

#include "asm/assembler/AsmCompiler.h"
#include "base/Preferences.h"
#include "base/StreamLock.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "dsp/DspStackItem.h"
#include "dsp/DspTranslator.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "platform/win/StringTable.h"
#include "stream/SoundProcess.h"
#include "stream/StreamWaveMemory.h"

namespace {

// The primitive id decides the language: this one sets mode 1, DSP code, and other ids get mode 0,
// plain assembler.
constexpr short kDspCodeId = 154;
constexpr UINT kAssemblerTitle = 20881;
constexpr UINT kDspTitle = 20882;
constexpr UINT kAssemblerHelp = 20883;
constexpr UINT kDspHelp = 20884;

bool IsStreamType(int type) {
    return IsConnectorTypeOfKind(type, ConnectorTypeKind::AnyStream);
}

bool IsGenericStreamType(int type) {
    return IsConnectorTypeOfKind(type, ConnectorTypeKind::GenericStream);
}

// Pins whose value reaches the code through a bound variable rather than a slot.
bool IsValueInputType(int type) {
    // Template is excluded because a pin brought back by OnInputLinksChanged has that type only
    // until the declarations give it a real one.
    return !IsStreamType(type) && type != ConnectorType::Template;
}

// The type a declared pin shows while the component carries the stream type.
int PinTypeFor(int declared, int streamType) {
    // A concretely declared pin keeps its type; only a generic one follows the component.
    return IsGenericStreamType(declared) ? NarrowGenericStreamType(declared, streamType) : declared;
}

// A function-local static is initialised on first use, and the atomic lets the translator be
// exchanged while another thread loads it.
std::atomic<CInstStreamCode::DspTranslateFunction>& TranslateFunction() {
    static std::atomic<CInstStreamCode::DspTranslateFunction> function{&TranslateDspCode};
    return function;
}

std::atomic<CInstStreamCode::AssembleFunction>& AssembleFunctionInUse() {
    static std::atomic<CInstStreamCode::AssembleFunction> function{&AssembleCode};
    return function;
}

// Inputs start at row 3 and outputs at row 1. Output 0 is the text output, so declared input 0 and
// declared output 0, which is pin 1, share row 3.
short InputRow(int index) {
    return static_cast<short>(2 * index + 3);
}

short OutputRow(int index) {
    return static_cast<short>(2 * index + 1);
}

}  // namespace

CInstStreamCode::CInstStreamCode(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(primitiveId, engine, parent, x, y),
      m_mode(primitiveId == kDspCodeId ? 1 : 0),
      m_parser(this),
      m_inPlace(this),
      m_preview(this),
      m_streamType(ConnectorType::Stream) {
    QueueInitAfterLoad();
}

// Both editor views were given a pointer to this component, so they are told before it goes.
CInstStreamCode::~CInstStreamCode() {
    m_inPlace.OwnerGone();
    m_preview.OwnerGone();
}

// ---------------------------------------------------------------------------
// Titles and output 0.

CString CInstStreamCode::GetTitle() {
    if (m_mode == 0)
        return LoadResourceString(kAssemblerTitle);
    return m_mode == 1 ? LoadResourceString(kDspTitle) : CString();
}

CString CInstStreamCode::GetHelpText() {
    if (m_mode == 0)
        return LoadResourceString(kAssemblerHelp);
    return m_mode == 1 ? LoadResourceString(kDspHelp) : CString();
}

CString CInstStreamCode::R2L_GetString(uint32_t, int) {
    if (!m_image)
        return CString();
    // The output shows what lies one step below the typed text: the translated assembler in DSP
    // mode, the image's dump in assembler mode.
    return m_mode == 1 ? m_asmText : m_image->DumpText();
}

void CInstStreamCode::TriggerTextOutput() {
    if (GetSynth() == nullptr || m_outputs.empty())
        return;
    m_outputs[0]->SendTrigger(NewTriggerId());
}

// ---------------------------------------------------------------------------
// Text and compiling.

CInstStreamCode::DspTranslateFunction CInstStreamCode::SetDspTranslateFunction(DspTranslateFunction function) {
    // Returns the function that was in use, so a caller can put it back. Null selects the built-in
    // translator.
    return TranslateFunction().exchange(function != nullptr ? function : &TranslateDspCode);
}

CInstStreamCode::AssembleFunction CInstStreamCode::SetAssembleFunction(AssembleFunction function) {
    return AssembleFunctionInUse().exchange(function != nullptr ? function : &AssembleCode);
}

std::unique_ptr<CAsmMem> CInstStreamCode::Assemble(const CString& text, int architecture) {
    return AssembleFunctionInUse().load()(text, architecture);
}

bool CInstStreamCode::DeriveAsmText(bool trigger) {
    // Assembler text needs no translation. This branch sends no trigger even when asked to, since
    // its output text comes from the image, which is not yet rebuilt.
    if (m_mode != 1) {
        std::lock_guard compileLock(m_compileMutex);
        m_asmText = m_state.text;
        return true;
    }
    std::string translated;
    try {
        translated = TranslateFunction().load()(std::string_view(m_state.text.GetString(), m_state.text.GetLength()));
    } catch (const DspTranslateError& error) {
        SetError();
        ReportFailure(CString("DSP code not translated: ") + CString(error.what()) + CString("\r\n"));
        return false;
    }
    {
        // Only the assignment is locked; the translation ran outside, so a compile on another
        // thread is not held up by it.
        std::lock_guard compileLock(m_compileMutex);
        m_asmText = CString(std::move(translated));
    }
    // Sent after the lock's scope has closed, so whatever reacts to the trigger does not run
    // inside the compile mutex.
    if (trigger)
        TriggerTextOutput();
    return true;
}

// The assembler is re-entrant and a long text takes long: it runs outside the
// stream lock, which the audio thread takes for every block. Only the swap of
// the image, the pins and the bindings happens under the lock.
void CInstStreamCode::Recompile() {
    if (GetSynth() == nullptr)
        return;
    std::unique_ptr<CAsmMem> image;
    {
        // Held for the whole assembly, because the text is passed by reference and must not be
        // replaced meanwhile. It also makes concurrent compiles take turns.
        std::lock_guard compileLock(m_compileMutex);
        image = Assemble(m_asmText, CAsmMem::kBuildArchitecture);
    }
    // An empty image stands in for none, so the steps below can work on it without null tests.
    if (!image)
        image = std::make_unique<CAsmMem>();
    // Pin counts are stored in one byte each: a larger text counts as failed.
    const bool tooManyPins = image->GetInputs().size() > static_cast<std::size_t>(kMaxDeclaredPins) ||
                             image->GetOutputs().size() > static_cast<std::size_t>(kMaxDeclaredPins);
    // The empty replacement drops the oversized declarations and carries the error mark. The pins
    // are not updated in this case, so the existing links survive.
    if (tooManyPins) {
        image = std::make_unique<CAsmMem>();
        image->SetError(true);
    }
    image->SetUserCode(true);
    {
        StreamLockGuard streamLock;
        // After the swap the local pointer owns the old image, which is released at the end of
        // this block.
        m_image.swap(image);
        if (!tooManyPins)
            UpdatePinsFromImage(false);
        // Has to follow the pin update: variables are matched by pin name, and the names are set
        // there.
        BindInputVariables(m_image.get());
        // The variables of the image replaced may still be known to the
        // running processes: it goes under the lock, as it always did.
        image.reset();
    }
    // Reported after the lock is released, so the audio thread does not wait for the message.
    if (tooManyPins) {
        SetError();
        ReportFailure(CString("Code not compiled: more than 255 inputs or outputs are declared\r\n"));
    }
}

void CInstStreamCode::RecompileIfEnabled(bool enabled) {
    if (enabled && GetSynth() != nullptr)
        Recompile();
}

void CInstStreamCode::ReportFailure(const CString& message) {
    OutputDebugStringA(message.GetString());
}

void CInstStreamCode::OnInit() {
    if (m_image) {
        const auto& declared = m_image->GetInputs();
        // Pins and declarations can differ in number, for instance when a linked pin has outlived
        // its declaration, so only the common part is walked.
        const int count = std::min(GetInputCount(), static_cast<int>(declared.size()));
        for (int i = 0; i < count; ++i) {
            if (IsConnectorTypeOfKind(declared[i].connectorType, ConnectorTypeKind::MonoOrPoly))
                L2R_SetStreamId(NewTriggerId(), i);
        }
    }
    // An image that came with the file is used as it is, without assembling the text again.
    if (m_imageFromFile != 0)
        return;
    Recompile();
    TriggerTextOutput();
}

// ---------------------------------------------------------------------------
// Editing.

void CInstStreamCode::SetData(CStateData* state) {
    // State of another kind is ignored and leaves text, views and code untouched.
    auto* code = dynamic_cast<CMultiLineStateData*>(state);
    if (code == nullptr)
        return;
    // This compile covers an edit still waiting for its own.
    m_compilePending = false;
    m_state.CopyFrom(*code);
    m_inPlace.LoadState(m_state);
    m_inPlace.Recolour();
    m_preview.LoadState(m_state);
    m_preview.Recolour();
    m_previewReady = 1;
    // A failed translation skips the compile below, so the previous image stays in use while the
    // views already show the new text.
    const bool translated = DeriveAsmText(true);
    if (GetSynth() == nullptr)
        return;
    if (translated)
        Recompile();
    // In assembler mode the output text is the image's dump, so it is only new once the compile
    // has run.
    TriggerTextOutput();
}

// A component deleted mid-edit: its editor closes and records nothing. The
// text it kept is compiled as every keystroke's was.
void CInstStreamCode::OnUnplug() {
    // This also clears the pending flag, so a task still waiting in the run loop finds nothing to
    // do.
    if (m_compilePending)
        CompileEditedCode();
    m_inPlace.CloseQuietly();
    CInstStreamBase::OnUnplug();
}

void CInstStreamCode::OnTextChanged() {
    // The editor's text must reach m_state first, because DeriveAsmText reads it from there and
    // not from the editor.
    m_inPlace.SaveState(m_state);
    m_inPlace.Recolour();
    // On the GUI thread the compile waits for the keys already queued: edits
    // made meanwhile share it, and it compiles the newest text.
    RunLoop* loop = FindGuiRunLoop();
    // Without a GUI loop, or on another thread, there is no key queue to wait for and the compile
    // runs at once.
    if (loop == nullptr || !loop->IsGuiThread()) {
        CompileEditedCode();
        return;
    }
    // One queued task serves a whole burst: five quick keystrokes post once, and the task compiles
    // the text as the fifth left it.
    if (m_compilePending)
        return;
    m_compilePending = true;
    // The task may run after the component is destroyed. The weak pointer then tells it so, and it
    // is tested first because reading m_compilePending would already touch the dead object.
    const std::weak_ptr<int> alive = m_compileAlive;
    // If the loop does not take the task, the compile runs here, so the edit is not left waiting.
    if (!loop->Post([this, alive] {
            if (!alive.expired() && m_compilePending)
                CompileEditedCode();
        }))
        CompileEditedCode();
}

void CInstStreamCode::CompileEditedCode() {
    // Cleared before the work starts, so an edit arriving during it can queue a compile of its
    // own.
    m_compilePending = false;
    ++m_editedCodeCompiles;
    // Read once, so the recompile and the engine rebuild below follow the same setting even if it
    // changes in between. With it off, the text is still translated and sent to the output.
    const bool compileAsYouType = GetPreferences().m_compileAsYouType;
    const bool translated = DeriveAsmText(true);
    if (translated)
        RecompileIfEnabled(compileAsYouType);
    // The colouring parse judges only the syntax; a failed translation stays shown.
    if (!translated)
        SetError();
    CSynth* engine = GetSynth();
    if (engine == nullptr)
        return;
    TriggerTextOutput();
    if (compileAsYouType)
        engine->Rebuild(true, false, true);
}

// The schematic window's change action compiles the edit: the edit itself
// compiles nothing. Without a window to record it, a waiting compile runs now.
void CInstStreamCode::OnEditEnded(CMultiLineStateData& startState, CMultiLineStateData& presentState) {
    m_preview.LoadState(presentState);
    m_previewReady = 0;
    m_inPlace.Window().Show(false);
    // The window handle is passed along here, so the view is hidden before this call and destroyed
    // only at the end.
    if (CSynth* engine = GetSynth())
        CSchematicWnd::SendCodeChange(engine->m_schematicWindow, m_inPlace.Handle(), this, true, startState,
                                      presentState);
    // When the change action has gone through SetData the flag is already cleared and this does
    // nothing.
    if (m_compilePending)
        CompileEditedCode();
    m_inPlace.DestroyView();
}

float CInstStreamCode::GetFontHeight() {
    return 2.0f * (m_parent != nullptr ? m_parent->m_zoom : 1.0f);
}

// ---------------------------------------------------------------------------
// Pins.

// Pin positions are shorts; a huge width must not wrap them.
short CInstStreamCode::OutputColumn() const {
    // A width of 40000 is held to 32000, which gives column 32002 and stays below the short's
    // limit of 32767.
    return static_cast<short>(static_cast<int>(std::min(m_width, 32000.0f)) + 2);
}

void CInstStreamCode::SetSize(float width, float height) {
    // Inputs start one row lower than outputs, hence the extra one. Three outputs and four inputs
    // need 2 * max(3, 5) = 10.
    const float rows = 2.0f * static_cast<float>(std::max(GetOutputCount(), GetInputCount() + 1));
    m_width = std::max(1.0f, width - 4.0f);
    m_height = std::max(rows, height - 2.0f);
    // Taken after m_width is set, because the column is derived from it. Inputs stay at x = 0 and
    // need no move.
    const short x = OutputColumn();
    for (int i = 0; i < GetOutputCount(); ++i) {
        m_outputs[i]->SetIndex(i);
        m_outputs[i]->m_x = x;
    }
}

void CInstStreamCode::AddInputPin(int type, bool) {
    const int index = GetInputCount();
    std::unique_ptr<CConnectorIn> pin;
    // A spare is preferred to a new pin. Removal pushes to the front and this takes from the
    // front, so pins return in their old order: taking off 4 and then 3 leaves 3, 4, and adding
    // brings back 3 first.
    if (!m_spareInputs.empty()) {
        pin = std::move(m_spareInputs.front());
        m_spareInputs.pop_front();
    } else {
        pin = std::make_unique<CConnectorIn>(this, index, 0, InputRow(index));
    }
    // A spare still has the type and position of its former use, so all of them are set again for
    // both kinds of pin.
    pin->SetType(type);
    pin->SetIndex(index);
    pin->m_x = 0;
    pin->m_y = InputRow(index);
    m_inputs.push_back(std::move(pin));
}

void CInstStreamCode::AddOutputPin(int type, bool) {
    const int index = GetOutputCount();
    std::unique_ptr<CConnectorOut> pin;
    if (!m_spareOutputs.empty()) {
        pin = std::move(m_spareOutputs.front());
        m_spareOutputs.pop_front();
    } else {
        pin = std::make_unique<CConnectorOut>(this, index, 0, OutputRow(index));
    }
    pin->SetType(type);
    pin->SetIndex(index);
    pin->m_x = OutputColumn();
    pin->m_y = OutputRow(index);
    m_outputs.push_back(std::move(pin));
}

void CInstStreamCode::RemoveLastOutputPin() {
    // A linked pin stays even if the text no longer declares it, so a half-typed edit does not cut
    // the user's connection.
    if (m_outputs.empty() || m_outputs.back()->GetLinkCount() > 0)
        return;
    m_spareOutputs.push_front(std::move(m_outputs.back()));
    m_outputs.pop_back();
}

void CInstStreamCode::UpdatePinsFromImage(bool keep) {
    if (!m_image)
        return;
    bool resized = false;
    const auto& outputs = m_image->GetOutputs();
    const int declaredOutputs = static_cast<int>(outputs.size());
    // The text output is not declared by the code and is left out of the count.
    const int shownOutputs = GetOutputCount() - 1;
    if (shownOutputs < declaredOutputs) {
        for (int j = shownOutputs; j < declaredOutputs; ++j)
            AddOutputPin(outputs[j].connectorType, true);
        // The flag also covers removals that a link prevented, which is harmless because it only
        // leads to a height check.
        resized = true;
    } else if (declaredOutputs < shownOutputs && !keep) {
        // Removal works from the end, so a linked last pin also holds the undeclared ones before
        // it: each further call meets the same pin.
        for (int k = 0; k < shownOutputs - declaredOutputs; ++k)
            RemoveLastOutputPin();
        resized = true;
    }
    for (int j = 0; j < declaredOutputs && j + 1 < GetOutputCount(); ++j) {
        CConnectorOut& pin = *m_outputs[j + 1];
        pin.SetType(outputs[j].connectorType);
        pin.SetIndex(j + 1);
        pin.SetName(outputs[j].name);
    }

    const auto& inputs = m_image->GetInputs();
    const int declaredInputs = static_cast<int>(inputs.size());
    const int shownInputs = GetInputCount();
    if (shownInputs < declaredInputs) {
        for (int i = shownInputs; i < declaredInputs; ++i)
            AddInputPin(inputs[i].connectorType, true);
        resized = true;
    } else if (declaredInputs < shownInputs && !keep) {
        for (int k = 0; k < shownInputs - declaredInputs; ++k) {
            // Stops at the first linked pin, because taking out one before it would renumber the
            // pin that carries the link.
            if (m_inputs.empty() || m_inputs.back()->GetLinkCount() > 0)
                break;
            m_spareInputs.push_front(std::move(m_inputs.back()));
            m_inputs.pop_back();
        }
        resized = true;
    }
    // Surviving pins are rewritten as well, since an edit can rename or retype a pin without
    // changing the count. The name is what ties a value input to its variable.
    for (int i = 0; i < declaredInputs && i < GetInputCount(); ++i) {
        CConnectorIn& pin = *m_inputs[i];
        pin.SetType(inputs[i].connectorType);
        pin.SetIndex(i);
        pin.SetName(inputs[i].name);
        pin.R2L_SetInOutType(NewTriggerId(), inputs[i].connectorType);
    }

    // The loops above set the types as declared; this narrows the generic ones to the stream type
    // the component already carries.
    SetStreamType(m_streamType, NewTriggerId());
    if (resized) {
        const float rows = 2.0f * static_cast<float>(std::max(GetOutputCount(), GetInputCount() + 1));
        // Only ever raises the height here, so a box the user made taller keeps its size.
        m_height = std::max(m_height, rows);
    }
}

void CInstStreamCode::OnInputLinksChanged(int pin) {
    const int shown = GetInputCount();
    if (pin >= shown) {
        // Pin numbers past the shown ones count into the spares. With two inputs shown, pin 3 is
        // spare 1.
        const std::size_t spare = static_cast<std::size_t>(pin - shown);
        if (spare < m_spareInputs.size()) {
            auto it = std::next(m_spareInputs.begin(), static_cast<std::ptrdiff_t>(spare));
            if ((*it)->GetLinkCount() > 0) {
                // The spares before the linked one come back too, so that it returns to its own
                // number. In the example two are added and pin 3 is the last input again.
                for (std::size_t k = 0; k <= spare; ++k)
                    AddInputPin(ConnectorType::Template, true);
            }
        }
    }
    UpdatePinsFromImage(false);
}

void CInstStreamCode::OnOutputLinksChanged(int pin) {
    // Pin 0 is the text output, whose links have no bearing on stream types.
    if (pin <= 0)
        return;
    if (IsOutputStream(static_cast<short>(pin))) {
        const uint32_t id = NewTriggerId();
        // The type falls back to the generic stream before the new id goes out, so that the
        // connected parts can settle it afresh.
        SetStreamType(ConnectorType::Stream, id);
        const auto& outputs = m_image->GetOutputs();
        for (std::size_t j = 0; j < outputs.size() && j + 1 < m_outputs.size(); ++j) {
            if (IsGenericStreamType(outputs[j].connectorType))
                m_outputs[j + 1]->L2R_SetStreamId(id);
        }
    }
    UpdatePinsFromImage(false);
}

// ---------------------------------------------------------------------------
// Values of non-stream inputs.

void CInstStreamCode::BindInputVariables(CAsmMem* image) {
    if (image == nullptr)
        return;
    for (auto& pin : m_inputs) {
        // Stream inputs are skipped because their data is reached through an offset set during
        // layout, not through a connector.
        if (!IsValueInputType(pin->GetType()))
            continue;
        const CString name = pin->GetName();
        for (const auto& var : image->GetVars()) {
            if (var->GetName() == name)
                var->SetConnector(pin.get());
        }
    }
}

// The variable's refresh takes the stream lock itself. A memory reference
// reaches every voice of a poly section that runs this code.
void CInstStreamCode::OnInputTrigger(uint32_t id, int pin) {
    if (!m_image || pin < 0 || pin >= GetInputCount())
        return;
    CConnectorIn& input = *m_inputs[pin];
    if (!IsValueInputType(input.GetType()))
        return;
    const CString name = input.GetName();
    for (const auto& var : m_image->GetVars()) {
        if (var->GetName() != name)
            continue;
        // Memory references take the longer way because each voice's process holds its own copy of
        // the block.
        if (var->GetType() == VarTypeMemRef || var->GetType() == VarTypeMemArrayRef)
            RefreshMemoryVariable(*this, *var, id);
        else
            var->UpdateFromConnector(id);
    }
}

void CInstStreamCode::L2R_TriggerId(uint32_t id, int pin) {
    OnInputTrigger(id, pin);
}

// ---------------------------------------------------------------------------
// Stream typing.

bool CInstStreamCode::IsOutputStream(short pin) {
    if (!m_image || pin < 1)
        return false;
    const auto& outputs = m_image->GetOutputs();
    // Pin 1 is declared output 0. A pin kept alive by its link after its declaration went has no
    // entry and counts as no stream.
    if (static_cast<std::size_t>(pin - 1) >= outputs.size())
        return false;
    return IsGenericStreamType(outputs[static_cast<std::size_t>(pin - 1)].connectorType);
}

void CInstStreamCode::SetStreamType(int type, uint32_t id) {
    // Stored even without an image, so the next image's pins are narrowed to it.
    m_streamType = type;
    if (!m_image)
        return;
    const auto& outputs = m_image->GetOutputs();
    // Narrowing starts from the declared type and not from the pin's present one, so a pin that
    // was narrowed before can still change to another type.
    for (std::size_t j = 0; j < outputs.size(); ++j)
        SetOutputPinType(static_cast<int>(j + 1), PinTypeFor(outputs[j].connectorType, type));
    const auto& inputs = m_image->GetInputs();
    for (std::size_t j = 0; j < inputs.size() && j < m_inputs.size(); ++j) {
        const int declared = inputs[j].connectorType;
        const int narrowed = PinTypeFor(declared, type);
        SetInputPinType(static_cast<int>(j), narrowed);
        // Only generic inputs pass the type upstream, under the same id, so a pass that comes
        // round a loop is recognised where it has already been.
        if (IsGenericStreamType(declared))
            m_inputs[j]->R2L_SetInOutType(id, narrowed);
    }
}

void CInstStreamCode::R2L_SetInOutType(uint32_t id, int type, int pin) {
    // A pass that reaches this component a second time, through another output or a loop, ends
    // here.
    if (!IsNewTriggerId(id, m_lastPassId))
        return;
    if (IsOutputStream(static_cast<short>(pin)))
        SetStreamType(type, id);
}

void CInstStreamCode::L2R_SetStreamId(uint32_t id, int pin) {
    if (m_image && pin >= 0 && pin < GetInputCount()) {
        const auto& inputs = m_image->GetInputs();
        if (static_cast<std::size_t>(pin) < inputs.size() &&
            IsConnectorTypeOfKind(inputs[static_cast<std::size_t>(pin)].connectorType, ConnectorTypeKind::MonoOrPoly)) {
            if (IsNewTriggerId(id, m_lastPassId)) {
                CConnectorIn& input = *m_inputs[pin];
                // The type goes back upstream under a new id, as the present one has just been
                // used up for this component. The return below keeps mono-or-poly inputs from the
                // base class's handling.
                input.R2L_SetInOutType(NewTriggerId(), input.GetType());
            }
            return;
        }
    }
    OnInputTrigger(id, pin);
    CInstStreamBase::L2R_SetStreamId(id, pin);
}

// ---------------------------------------------------------------------------
// Layout.

const AsmPinDecl* CInstStreamCode::FindDeclaredInput(const CString& name) const {
    if (!m_image)
        return nullptr;
    for (const AsmPinDecl& declared : m_image->GetInputs()) {
        if (declared.name == name)
            return &declared;
    }
    return nullptr;
}

bool CInstStreamCode::IsInputPinName(const CString& name) {
    const AsmPinDecl* declared = FindDeclaredInput(name);
    // A value input has a declaration too but no stream slot, so it does not count as a pin name
    // here.
    return declared != nullptr && IsStreamType(declared->connectorType);
}

bool CInstStreamCode::IsOutputPinName(const CString& name) {
    if (!m_image)
        return false;
    const auto& outputs = m_image->GetOutputs();
    return std::any_of(outputs.begin(), outputs.end(), [&](const AsmPinDecl& declared) { return declared.name == name; });
}

int32_t CInstStreamCode::R2L_GetOffset(uint32_t, int pin) {
    if (pin >= 1 && pin <= static_cast<int>(m_outOffsets.size()))
        return m_outOffsets[static_cast<std::size_t>(pin - 1)];
    // The text output and pins without a declaration get offset 0.
    return 0;
}

void CInstStreamCode::R2L_AllocateOffsets(uint32_t id, int& cursor, int) {
    // Layout keeps an id of its own, apart from the typing passes. A component reached through
    // several outputs is laid out once, or its slots would be reserved twice.
    if (!IsNewTriggerId(id, m_layoutPassId))
        return;
    m_outOffsets.clear();
    m_ownInputSlots.clear();
    if (!m_image) {
        // Without code the inputs are still followed, so the components feeding them get their
        // slots.
        for (auto& input : m_inputs)
            input->R2L_AllocateOffsets(id, cursor);
        return;
    }
    // The output slots are reserved before the inputs are followed. In a feedback loop a component
    // further up may ask for this one's offset during that walk, and it is then already known.
    for (const AsmPinDecl& declared : m_image->GetOutputs()) {
        m_image->SetVarOffset(declared.name, cursor);
        m_outOffsets.push_back(cursor);
        AdvanceStreamOffset(cursor, GetStreamSlotSize(declared.connectorType));
    }
    for (auto& input : m_inputs)
        input->R2L_AllocateOffsets(id, cursor);
    PlaceImageVariables(cursor);
    const auto& inputs = m_image->GetInputs();
    for (std::size_t i = 0; i < inputs.size() && i < m_inputs.size(); ++i) {
        if (!IsInputPinName(inputs[i].name))
            continue;
        // Read only now, since the offset exists once the input's source has been laid out by the
        // loop above.
        int32_t offset = m_inputs[i]->GetOffset(id);
        // Offset 0 is the process's shared zero slot, which code may write to.
        if (offset == 0) {
            const int size = GetStreamSlotSize(inputs[i].connectorType);
            offset = cursor;
            AdvanceStreamOffset(cursor, size);
            // Remembered so that InitChannelData can zero the slot: no source writes to it, and it
            // has to read as silence.
            m_ownInputSlots.emplace_back(offset, size);
        }
        m_image->SetVarOffset(inputs[i].name, offset);
    }
}

void CInstStreamCode::InitChannelData(uint32_t, CSoundProcess* process, int lane, int) {
    // Slots span the lanes, so clearing them once, on lane 0, covers the whole process.
    if (process == nullptr || lane != 0)
        return;
    for (const auto& [offset, size] : m_ownInputSlots) {
        // The slot must lie fully inside this process's data, and offset 0 is left alone because
        // it is shared.
        if (offset > 0 && static_cast<std::size_t>(offset) + static_cast<std::size_t>(size) <= process->GetDataSize())
            std::memset(process->GetDataMemory() + offset, 0, static_cast<std::size_t>(size));
    }
}

// ---------------------------------------------------------------------------

void RegisterStreamCodeCreators() {
    RegisterCreator("CInstStreamCode", CreateInstOfClass<CInstStreamCode>);
}
