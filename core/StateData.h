#pragma once

#include "platform/mfc/String.h"

// A component's editable state as undo and redo hand it back through SetData.
class CStateData {
public:
    virtual ~CStateData() = default;
    virtual CStateData* Clone() const = 0;
};

// The state of an edit box: its text.
class CEditBaseStateData : public CStateData {
public:
    CEditBaseStateData() = default;
    explicit CEditBaseStateData(const CString& editText) : text(editText) {}
    CStateData* Clone() const override { return new CEditBaseStateData(*this); }

    CString text;
};
