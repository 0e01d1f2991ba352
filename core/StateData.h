#pragma once

// A component's editable state as undo and redo hand it back through SetData.
class CStateData {
public:
    virtual ~CStateData() = default;
    virtual CStateData* Clone() const = 0;
};
