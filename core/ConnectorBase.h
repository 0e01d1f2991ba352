// CConnectorBase: what input and output pins share.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/mfc/String.h"

namespace Gdiplus {
class Bitmap;
}  // namespace Gdiplus

class CInOutSymbol;
class CInst;
class CLink;
class CSoundProcess;

class CConnectorBase {
public:
    CConnectorBase(CInst* owner, int index, short x, short y);
    virtual ~CConnectorBase();
    CConnectorBase(const CConnectorBase&) = delete;
    CConnectorBase& operator=(const CConnectorBase&) = delete;

    virtual bool IsInput() const = 0;
    virtual bool IsOutput() const;
    // The pin's own name, else the label of the pin in the owner's catalogue entry.
    virtual CString GetName() const;
    virtual void SetName(const CString& name);
    virtual Gdiplus::PointF GetPosition() const;
    virtual Gdiplus::RectF GetRect() const;
    virtual bool IsOwnedBy(const CInst* component) const;
    virtual short GetOwnerIndex() const;
    virtual CInst* GetOwner() const;
    virtual void SetIndex(int index);
    virtual int GetIndex() const;
    virtual void Draw(Gdiplus::Graphics& graphics, float zoom, float x, float y, bool shadow);
    virtual void SetType(int type);
    virtual int GetType() const;
    virtual int GetPreviousType() const;
    virtual bool IsType(int type) const;
    virtual void SetTypeSymbol(CInOutSymbol* symbol);
    virtual CInOutSymbol* GetTypeSymbol() const;
    virtual void RemoveLink(CLink* link) = 0;
    virtual Gdiplus::ARGB GetColour(float level) const;
    virtual uint64_t GetTriggerCount() const;
    virtual CString GetValueText();
    virtual bool ReadScopeFloat(float* samples, float* minimum, float* maximum);
    virtual bool ReadScopeDouble(double* samples, double* minimum, double* maximum);
    virtual bool IsOfProcess(CSoundProcess* process) = 0;
    virtual void SendTrigger(uint32_t id);
    virtual int32_t GetInt(uint32_t id) = 0;
    virtual float GetFloat(uint32_t id) = 0;
    virtual bool GetBoolean(uint32_t id) = 0;
    virtual CString GetString(uint32_t id) = 0;
    virtual std::vector<int32_t>* GetIntArray(uint32_t id) = 0;
    virtual std::vector<float>* GetFloatArray(uint32_t id) = 0;
    virtual std::vector<CString>* GetStringArray(uint32_t id) = 0;
    virtual Gdiplus::ARGB* GetColor(uint32_t id, int extra) = 0;
    virtual Gdiplus::Bitmap* GetBitmap(uint32_t id, int extra) = 0;
    virtual int32_t GetOffset(uint32_t id) = 0;

    // The owner's NewTriggerId; 0 without an owner.
    uint32_t NewTriggerId();
    int GetLinkCount() const { return static_cast<int>(m_links.size()); }
    const std::vector<CLink*>& GetLinks() const { return m_links; }
    CLink* GetLink(int position) const;
    // Adds a link at the end; renumbers every link or sorts them by their
    // stored order, else gives the new one its position. Returns the position.
    int AddLink(CLink* link, bool renumber, bool sort);
    // Puts a link back at its stored order and renumbers.
    void InsertLinkAtOrder(CLink* link);

    CInOutSymbol* m_typeSymbol = nullptr;
    CInst* m_owner = nullptr;
    int32_t m_index = 0;
    // Attached links in the pin's link order; the links are owned by their module.
    std::vector<CLink*> m_links;
    CString m_name;
    short m_x = 0;
    short m_y = 0;
    int32_t m_previousType = 0;
    uint64_t m_triggerCount = 0;

protected:
    // The link's order byte on this side of it.
    virtual uint8_t& LinkOrder(CLink& link) = 0;
    // Puts the link's order byte on this side equal to each link's position.
    void RenumberLinks();
    // Deletes every link, last first; called by the derived destructors while
    // their RemoveLink still answers.
    void DestroyLinks();
    static CString FormatFloatText(float value);
};
