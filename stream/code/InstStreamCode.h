#pragma once
// The code component: DSP code (id 154, mode 1) or assembler code (every other
// id, mode 0) typed by the user, assembled into an image whose declarations
// become its pins.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dsp/colour/CodeParser.h"
#include "editor/MultiLineEditor.h"
#include "stream/InstStreamBase.h"

class CInstStreamCode : public CInstStreamBase, public IEmbeddedEditor, public ICodeParserOwner {
public:
    static constexpr int kMaxDeclaredPins = 255;

    CInstStreamCode(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstStreamCode() override;

    // CInst
    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void OnInit() override;
    void SetSize(float width, float height) override;
    void SetData(CStateData* state) override;
    void OnUnplug() override;
    void OnInputLinksChanged(int pin) override;
    void OnOutputLinksChanged(int pin) override;
    bool IsOutputStream(short pin) override;
    void R2L_AllocateOffsets(uint32_t id, int& cursor, int pin) override;
    int32_t R2L_GetOffset(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void L2R_SetStreamId(uint32_t id, int pin) override;
    void R2L_SetInOutType(uint32_t id, int type, int pin) override;
    void InitChannelData(uint32_t id, CSoundProcess* process, int lane, int pin) override;
    bool IsOutputPinName(const CString& name) override;
    bool IsInputPinName(const CString& name) override;
    StreamCodeOrigin GetCodeOrigin() const override {
        return m_mode == 1 ? StreamCodeOrigin::Translated : StreamCodeOrigin::HandWritten;
    }
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;
    Gdiplus::RectF GetBoundsRect(float zoom) override;
    GuiItem* GetGuiItemAt(const Gdiplus::PointF& point) override;
    void OnGuiMouse(GuiMouseEvent* event) override;

    // IEmbeddedEditor
    CMultiLineEditorParser* GetParser() override { return &m_parser; }
    float GetFontHeight() override;
    void OnTextChanged() override;
    void OnEditEnded(CMultiLineStateData& startState, CMultiLineStateData& presentState) override;

    // ICodeParserOwner
    using CInstStreamBase::SetError;
    int GetCodeMode() const override { return m_mode; }
    void SetError() override { CInstStreamBase::SetError(true); }
    void ClearError() override { CInstStreamBase::ClearError(); }

    // The DSP translation every code component uses; tests swap it to reach the
    // translator's internal errors. Returns the one it replaces.
    using DspTranslateFunction = std::string (*)(std::string_view);
    static DspTranslateFunction SetDspTranslateFunction(DspTranslateFunction function);
    // The assembler every code component uses; tests swap it to watch what a
    // compile holds. Returns the one it replaces.
    using AssembleFunction = std::unique_ptr<CAsmMem> (*)(const CString& text, int architecture);
    static AssembleFunction SetAssembleFunction(AssembleFunction function);

    // The live editor over the text area; a press at positive coordinates
    // (module grid units) places its caret.
    void OpenEditor(const Gdiplus::PointF& point);
    // The text area at a position and zoom in device pixels (the graphics'
    // translation added back), rounded: where the preview draws.
    Gdiplus::Rect GetTextRectPixels(Gdiplus::Graphics& graphics, float x, float y, float zoom) const;
    void RecompileIfEnabled(bool enabled);
    void Recompile();

    const CString& GetAsmText() const { return m_asmText; }
    const CMultiLineStateData& GetState() const { return m_state; }
    CMultiLineEditor& GetPreviewEditor() { return m_preview; }
    CMultiLineEditor& GetInPlaceEditor() { return m_inPlace; }
    bool IsImageFromFile() const { return m_imageFromFile != 0; }
    float GetTextWidth() const { return m_width; }
    float GetTextHeight() const { return m_height; }
    int GetStreamType() const { return m_streamType; }
    std::size_t GetSpareInputCount() const { return m_spareInputs.size(); }
    std::size_t GetSpareOutputCount() const { return m_spareOutputs.size(); }
    bool IsCompilePending() const { return m_compilePending; }
    // Compiles of edited text: one for the keys a GUI loop turn queued.
    std::uint64_t GetEditedCodeCompiles() const { return m_editedCodeCompiles; }

private:
    // Assembler text from the code text; in mode 1 sends output 0's trigger when
    // asked. False when the translator failed: the previous text stays.
    bool DeriveAsmText(bool trigger);
    static std::unique_ptr<CAsmMem> Assemble(const CString& text, int architecture);
    void TriggerTextOutput();
    void UpdatePinsFromImage(bool keep);
    short OutputColumn() const;
    void AddInputPin(int type, bool draw);
    void AddOutputPin(int type, bool draw);
    void RemoveLastOutputPin();
    void BindInputVariables(CAsmMem* image);
    void OnInputTrigger(uint32_t id, int pin);
    void SetStreamType(int type, uint32_t id);
    const AsmPinDecl* FindDeclaredInput(const CString& name) const;
    void ReportFailure(const CString& message);
    // The translation and compile of the text the live editor left.
    void CompileEditedCode();

    // Persistence helpers (InstStreamCodeFile.cpp).
    struct StoredCode;
    void LoadBinDataOld(CArchive& ar, short version);
    // Reads the stored line flags; true when they replace the component's map.
    static bool LoadLineFlags(CArchive& ar, short version, std::map<std::int32_t, std::int32_t>& flags);
    void ApplyStoredCode(StoredCode& stored);
    void AfterLoad(bool keptImage);
    // The image a save writes, for the save architecture; null for none.
    std::unique_ptr<CAsmMem> ImageToSave();

    // The compile lock: one assembly of this component at a time, and the
    // assembler text steady while one reads it. Never held while waiting for
    // another lock.
    std::mutex m_compileMutex;
    CString m_asmText;
    int32_t m_mode;
    CCodeParser m_parser;
    CMultiLineStateData m_state;
    uint8_t m_previewReady = 0;
    uint8_t m_imageFromFile = 0;
    float m_width = 20.0f;
    float m_height = 18.0f;
    CMultiLineEditor m_inPlace;
    CMultiLineEditor m_preview;
    std::list<std::unique_ptr<CConnectorIn>> m_spareInputs;
    std::list<std::unique_ptr<CConnectorOut>> m_spareOutputs;
    int32_t m_streamType;
    int32_t m_guiItemId = -1;
    // Private zeroed slots (offset, size) of declared stream inputs that read no source.
    std::vector<std::pair<int32_t, int32_t>> m_ownInputSlots;
    bool m_compilePending = false;
    std::uint64_t m_editedCodeCompiles = 0;
    // Expires with the component: a compile posted to the GUI loop checks it.
    std::shared_ptr<int> m_compileAlive = std::make_shared<int>(0);
};

// Registers the creator of ids 154 and 22; called with the other stream creators.
void RegisterStreamCodeCreators();

// The old-source rewrites applied when loading texts stored before the current rules.
CString UpgradeStreamCodeSource(const CString& text, int mode, short version);
