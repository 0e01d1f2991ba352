// The board's peripheral components: one per kind of module plugged into a
// claw of a board (InstTessgrip.h). CInstGripBase attaches to the claw whose
// address input 0 pulls, applies the claw rule, announces the module ("#X")
// and frames the module's records ("#C"); each member adds its device type,
// its claw rule, what its inputs send and how it reads its claw's data.
#pragma once

#include <array>

#include "components/hardware/BoardProtocol.h"
#include "core/Inst.h"

class CInstTessgrip;

// Holds the claw attachment for every module and leaves the differences to virtual methods. None
// of these is pure, so a new module that forgets one, GetDeviceType for instance, still compiles
// and silently takes the base's answer.
class CInstGripBase : public CInst {
public:
    CInstGripBase(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstGripBase() override;

    CString GetTitle() override;
    CString GetHelpText() override;
    void OnInit() override;
    bool TriggerOnLink(int pin) override;
    void OnInputLinksChanged(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;
    GuiItem* GetGuiItemAt(const Gdiplus::PointF& point) override;
    void OnGuiMouse(GuiMouseEvent* event) override;

    virtual void ShowHelpMessage();
    virtual bool AcceptsClaw(CInstTessgrip* board, int claw);
    virtual void AttachToClaw();
    virtual void OnDetached();
    virtual void ResendInputs();
    virtual void ResetValues();
    // The former board and claw come in as arguments, so an override can work from them and need
    // not rely on m_board and m_clawIndex, which describe the module's own attachment.
    virtual void OnBoardReleased(CInstTessgrip* previous, int previousClawIndex);
    virtual int GetDeviceType();
    virtual void OnClawData(uint32_t id);

    CString AddressHex();
    void Announce();
    bool SendToBoard(const CString& text);
    // "#C" with this module's claw and type and the given bytes.
    bool SendClawRecord(const CString& bytes);

    // The attached board, when it is still a live board component.
    CInstTessgrip* Board() const;
    // Asks Board() each time instead of testing m_board, because the stored pointer can outlast
    // the board component. The answer can therefore change between two calls without any call on
    // this module.
    bool IsAttached() const { return Board() != nullptr; }
    // Returns the stored number without checking the attachment. It starts at 0, so call
    // IsAttached first to know that the index means something.
    int GetClawIndex() const { return m_clawIndex; }
    bool IsRefused() const { return m_refused; }

protected:
    // Title and help string ids.
    UINT m_titleId = 0;
    UINT m_helpId = 0;
    UINT m_messageId = 19237;
    int32_t m_guiItem = -1;
    // Go through Board() to use this pointer. It is a plain pointer that does not keep the board
    // alive, and only Board() tells whether the board still exists.
    CInstTessgrip* m_board = nullptr;
    int m_clawIndex = 0;
    bool m_announced = false;
    bool m_refused = false;
    // The board number this attachment holds (0 for none).
    int m_heldNumber = 0;
};

// The modules of one pairing kind: claws 1 and 2, and 3 and 4, share a pair
// that takes two modules only when both are of kind true.
class CInstGripPaired : public CInstGripBase {
public:
    // The kind is fixed at construction, and each derived class passes its own. The pairing rule
    // then needs no further code in the sensor classes, none of which overrides AcceptsClaw again.
    CInstGripPaired(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y, bool kind);
    bool AcceptsClaw(CInstTessgrip* board, int claw) override;

private:
    // By the pair rule, a module of kind false can't share its pair at all: with one in claw 3,
    // claw 4 has to stay empty. Two modules of kind true may fill claws 3 and 4 together.
    bool m_kind;
};

class CInstGrip7SegLED : public CInstGripBase {
public:
    // Primitive ids and device types are separate numberings and follow different orders: this
    // class has id 1079 and type 0, while CInstGripDigitalIO has id 1075 and type 8. Don't derive
    // one from the other.
    static constexpr short kPrimitiveId = 1079;
    CInstGrip7SegLED(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    // The types run from 0 to 13 in the order of the classes here, with no value used twice. The
    // type goes into the module's records, so a new module needs a number of its own.
    int GetDeviceType() override { return 0; }
    void L2R_TriggerId(uint32_t id, int pin) override;
};

// Has a claw rule of its own, outside the pairing scheme, and is the one module here that
// overrides OnBoardReleased and ShowHelpMessage. Look at those together with m_clawTaken when
// changing how it attaches.
class CInstGripBuzzer : public CInstGripBase {
public:
    static constexpr short kPrimitiveId = 1080;
    CInstGripBuzzer(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    int GetDeviceType() override { return 1; }
    bool AcceptsClaw(CInstTessgrip* board, int claw) override;
    void ShowHelpMessage() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void ResendInputs() override;
    void ResetValues() override;
    void OnBoardReleased(CInstTessgrip* previous, int previousClawIndex) override;
    void OnClawData(uint32_t id) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    bool IsClawTaken() const { return m_clawTaken; }

private:
    bool m_sounding = false;
    bool m_clawTaken = false;
};

class CInstGripCapSense : public CInstGripPaired {
public:
    static constexpr short kPrimitiveId = 1077;
    CInstGripCapSense(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    int GetDeviceType() override { return 2; }
    void ResetValues() override;
    void OnClawData(uint32_t id) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;

private:
    // Two button states and one integer come from the same claw data but leave by different
    // getters, R2L_GetBoolean and R2L_GetInt. ResetValues has to cover both fields.
    std::array<bool, 2> m_buttons{};
    int32_t m_value = 0;
};

class CInstGrip8x8LED : public CInstGripBase {
public:
    static constexpr short kPrimitiveId = 1081;
    CInstGrip8x8LED(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    int GetDeviceType() override { return 3; }
    void L2R_TriggerId(uint32_t id, int pin) override;
    // Deliberately empty: it replaces the base's resend, so a call to ResendInputs sends nothing
    // for this module. Its inputs take effect through L2R_TriggerId.
    void ResendInputs() override {}
};

class CInstGripProximity : public CInstGripPaired {
public:
    static constexpr short kPrimitiveId = 1082;
    CInstGripProximity(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    int GetDeviceType() override { return 4; }
    void ResetValues() override { m_raw = 0; }
    void OnClawData(uint32_t id) override;
    float R2L_GetFloat(uint32_t id, int pin) override;

private:
    // Kept as the integer that was received, although the output is a float. Any scaling therefore
    // belongs on the reading side, and a reset to 0 is a raw 0, not a scaled one.
    int32_t m_raw = 0;
};

class CInstGripTempIR : public CInstGripPaired {
public:
    static constexpr short kPrimitiveId = 1076;
    CInstGripTempIR(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    int GetDeviceType() override { return 5; }
    // Assigning empty braces sets both floats to 0, the same state as after construction.
    void ResetValues() override { m_values = {}; }
    void OnClawData(uint32_t id) override;
    float R2L_GetFloat(uint32_t id, int pin) override;

private:
    std::array<float, 2> m_values{};
};

class CInstGripRelay : public CInstGripBase {
public:
    static constexpr short kPrimitiveId = 1078;
    CInstGripRelay(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    int GetDeviceType() override { return 6; }
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    // This class has no ResetValues of its own, and the field is private, so a reset through the
    // base leaves the mask as it was.
    int32_t m_mask = 0;
};

class CInstGripAccel : public CInstGripPaired {
public:
    static constexpr short kPrimitiveId = 1083;
    CInstGripAccel(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    int GetDeviceType() override { return 7; }
    void ResetValues() override { m_axes = {}; }
    void OnClawData(uint32_t id) override;
    float R2L_GetFloat(uint32_t id, int pin) override;

private:
    std::array<float, 3> m_axes{};
};

class CInstGripDigitalIO : public CInstGripBase {
public:
    static constexpr short kPrimitiveId = 1075;
    CInstGripDigitalIO(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    int GetDeviceType() override { return 8; }
    void L2R_TriggerId(uint32_t id, int pin) override;
    // Clears the three input states only. m_mask keeps its bits across a reset, so a later change
    // to one bit still starts from the earlier ones.
    void ResetValues() override { m_inputs3 = {}; }
    void OnClawData(uint32_t id) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;

private:
    int32_t m_mask = 0;
    std::array<bool, 3> m_inputs3{};
};

class CInstGripSpeakup : public CInstGripBase {
public:
    static constexpr short kPrimitiveId = 1084;
    CInstGripSpeakup(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    int GetDeviceType() override { return 9; }
    // Resets to -1 and not to 0, so that a received 0 stays distinct from having no value. The
    // initializer of m_value must stay the same number.
    void ResetValues() override { m_value = -1; }
    void OnClawData(uint32_t id) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;

private:
    int32_t m_value = -1;
};

class CInstGripGyro : public CInstGripPaired {
public:
    static constexpr short kPrimitiveId = 1086;
    CInstGripGyro(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    int GetDeviceType() override { return 10; }
    // The axes are integers here, unlike the floats of CInstGripAccel, so this module answers
    // through R2L_GetInt. A reader that asks for a float gets the base's answer.
    void ResetValues() override { m_axes = {}; }
    void OnClawData(uint32_t id) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;

private:
    std::array<int32_t, 3> m_axes{};
};

class CInstGripRFID : public CInstGripBase {
public:
    static constexpr short kPrimitiveId = 1087;
    CInstGripRFID(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    int GetDeviceType() override { return 11; }
    void ResetValues() override { m_tag.Empty(); }
    void OnClawData(uint32_t id) override;
    CString R2L_GetString(uint32_t id, int pin) override;

private:
    CString m_tag;
};

class CInstGripSegway : public CInstGripBase {
public:
    static constexpr short kPrimitiveId = 1088;
    CInstGripSegway(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    int GetDeviceType() override { return 12; }
    void L2R_TriggerId(uint32_t id, int pin) override;
    void ResendInputs() override;
    // Defined out of line because there is more than one field to consider: m_speed and m_mode sit
    // beside m_output, and ResendInputs is overridden here as well.
    void ResetValues() override;
    void OnClawData(uint32_t id) override;
    float R2L_GetFloat(uint32_t id, int pin) override;

private:
    float m_speed = 0.0f;
    int32_t m_mode = 0;
    float m_output = 0.0f;
};

class CInstGripLEDStrip : public CInstGripBase {
public:
    static constexpr short kPrimitiveId = 1089;
    CInstGripLEDStrip(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    int GetDeviceType() override { return 13; }
    void L2R_TriggerId(uint32_t id, int pin) override;
    // Empty for the same reason as in CInstGrip8x8LED: a resend must not go through the base's
    // version for this module.
    void ResendInputs() override {}
};
