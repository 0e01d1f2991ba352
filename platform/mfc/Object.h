// Root of the class tree. Class names come from the compiler's run-time type
// information; there is no registry of serialisable classes.
#pragma once

#include <string>

class CArchive;

class CObject {
public:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
    virtual ~CObject() = default;

    // Readable name of the dynamic class, e.g. "CMemFile".
    std::string GetRuntimeClassName() const;

    template <typename T>
    bool IsKindOf() const {
        return dynamic_cast<const T*>(this) != nullptr;
    }

    // Classes that store themselves override this; the base stores nothing.
    virtual void Serialize(CArchive& archive);
};
