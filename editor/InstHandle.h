// CInstHandle: the editor's name for one component (or none). Every
// operation is safe on an empty handle and on pin indexes out of range.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/mfc/String.h"

class CConnectorBase;
class CInst;
class GuiItem;

// A rectangle of whole grid units.
struct GridRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const GridRect&) const = default;
};

class CInstHandle {
public:
    CInstHandle() = default;
    CInstHandle(CInst* component) : m_inst(component) {}

    bool operator==(const CInstHandle& other) const { return m_inst == other.m_inst; }
    bool IsEmpty() const { return m_inst == nullptr; }
    CInst* Get() const { return m_inst; }

    // Identity, hierarchy and kind.
    CInstHandle GetParent() const;
    int GetTypeId() const;
    bool IsModule() const;
    bool IsWireless() const;
    bool IsWirelessOutput() const;
    bool IsPlainWirelessOutput() const;
    bool IsScopedWirelessOutput() const;
    bool HasExternalCode() const;
    bool IsResizable() const;
    CString GetLabel() const;
    CInstHandle Duplicate() const;
    CInstHandle DuplicateInto(const CInstHandle& module) const;
    // Takes the component out of its module's contents and deletes it.
    void Delete();
    void CountContents(int& items, int& total) const;
    // Up the parents to a module without one that holds a property port:
    // that port's panel keeps its editor module. False when there is none.
    bool KeepEditorModule() const;

    // Pins: inputs first, then outputs.
    int GetInputCount() const;
    int GetOutputCount() const;
    int GetPinCount() const;
    bool IsInputIndex(int pin) const;
    bool IsOutputIndex(int pin) const;
    int GetPinType(int pin) const;
    int GetInputType(int input) const;
    int GetOutputType(int pin) const;
    bool IsPinLinked(int pin) const;
    bool IsInputLinked(int input) const;
    CString GetPinName(int pin) const;
    std::vector<int32_t> GetAllowedPinTypes(int pin) const;
    void SetPinType(int pin, int type) const;
    int GetPinAt(const Gdiplus::PointF& point, float zoom) const;
    CConnectorBase* GetPinObjectAt(const Gdiplus::PointF& point, float zoom) const;
    Gdiplus::PointF GetPinPosition(int pin, float zoom) const;
    Gdiplus::RectF GetPinRect(int pin, float zoom) const;
    Gdiplus::ARGB GetOutputColour(int pin, float amount) const;

    // Geometry.
    GridRect GetGridRect() const;
    Gdiplus::RectF GetScaledGridRect(float zoom) const;

    // Front-panel traffic; points are sheet pixels at the zoom. The item
    // under the point (null when none), and the senders, which answer
    // whether a component took the record.
    GuiItem* GetGuiItemAt(const Gdiplus::PointF& point, float zoom) const;
    bool SendGuiMouse(int kind, const Gdiplus::PointF& point, float zoom) const;
    // delta: 120 a notch.
    bool SendGuiWheel(int kind, int delta, const Gdiplus::PointF& point, float zoom) const;
    bool SendGuiFiles(int kind, const std::vector<std::string>& files, const Gdiplus::PointF& point,
                      float zoom) const;

    uint8_t m_flags = 0;

private:
    CConnectorBase* GetPin(int pin) const;

    CInst* m_inst = nullptr;
};
