#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "asm/image/AsmMem.h"
#include "asm/templates/StreamCodeWriter.h"
#include "core/Inst.h"

// The largest data memory a layout may produce; beyond it offsets would wrap.
constexpr std::int64_t kMaxStreamDataSize = (std::int64_t{1} << 31) - 16;

// 32 bytes for the double stream types, 16 for every other stream type, 0 otherwise.
int GetStreamSlotSize(int connectorType);

// Set when a layout pass ran past kMaxStreamDataSize since the last reset;
// the output that started the pass fails its build.
bool HasStreamLayoutOverflowed();
void ResetStreamLayoutOverflow();
// Advances the running offset by size in 64 bits; past the limit the offset
// stays and the overflow is noted.
void AdvanceStreamOffset(int& offset, std::int64_t size);

// The base of every stream component with machine code of its own: owns the
// code image, places its variables and output slots in the data memory of a
// sound process, copies its code into programs and relays every stream pass
// upstream through its inputs.
class CInstStreamBase : public CInst {
public:
    CInstStreamBase(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstStreamBase() override;

    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
    bool HasError() override { return m_error != 0; }
    void R2L_AllocateOffsets(uint32_t id, int& cursor, int pin) override;
    void R2L_Compile(uint32_t id, void* memory, int stage, IStreamCodeWriter& code, int pin) override;
    void R2L_InitSound(uint32_t id, PolyInitRecord* target, int pin) override;
    void R2L_InitData(uint32_t id, CSoundProcess* process, int pin) override;
    int32_t R2L_GetOffset(uint32_t id, int pin) override;
    void L2R_ReLink(uint32_t id, int pin) override;
    void L2R_OffsetChange(uint32_t id, CInst* component, int pin) override;
    void R2L_SetInOutType(uint32_t id, int type, int pin) override;
    bool L2R_StreamIsActive(uint32_t id, int pin) override;
    void L2R_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int pin) override;
    void R2L_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int pin) override;
    CSynth* GetSynth() override { return m_engine != nullptr ? m_engine : CInst::GetSynth(); }

    // Called at the end of the init-data pass once per lane; nothing here.
    virtual void InitChannelData(uint32_t id, CSoundProcess* process, int lane, int pin);
    // Overridable so that components naming their pins otherwise bind them.
    virtual bool IsOutputPinName(const CString& name);
    virtual bool IsInputPinName(const CString& name);

    // A clone of the template registered under key; false without an engine
    // or without such a template.
    bool TryCodeTemplate(const CString& key);
    // The template under key, assembled and registered from text when new; cloned.
    void SetCodeTemplate(const CString& key, const CString& text);
    void SetError(bool error);
    void ClearError() { SetError(false); }
    void SetInputPinType(int pin, int type);
    void SetOutputPinType(int pin, int type);

    // Code components hold user code: the register pass over span programs
    // keeps only translated code's own variables in registers.
    virtual StreamCodeOrigin GetCodeOrigin() const { return StreamCodeOrigin::Template; }

    CAsmMem* GetImage() const { return m_image.get(); }
    void SetImage(std::unique_ptr<CAsmMem> image) { m_image = std::move(image); }
    const std::vector<int32_t>& GetOutputOffsets() const { return m_outOffsets; }

protected:
    // The image variable of a pin: its own name, else "in%d"/"out%d".
    CVar* FindPinVar(bool input, int index) const;
    // Tells the writer what a code component's image appended from begin on.
    void NoteImageCode(IStreamCodeWriter& code, std::size_t begin);
    // Places every image variable that is not a pin's at the running offset.
    void PlaceImageVariables(int& cursor);

    CSynth* m_engine;
    std::unique_ptr<CAsmMem> m_image;
    int32_t m_activityPassId = -1;
    uint8_t m_activityAnswer = 0;
    int32_t m_layoutPassId = -1;
    int32_t m_initDataPassId = -1;
    int32_t m_initSoundPassId = -1;
    int32_t m_endPointPassId = -1;
    std::array<int32_t, 4> m_compilePassIds{-1, -1, -1, -1};
    std::vector<int32_t> m_outOffsets;
    int32_t m_relinkPassId = -1;
    int32_t m_offsetChangePassId = -1;
    uint8_t m_error = 0;
};
