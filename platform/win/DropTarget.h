// Dropping files from other programs onto a window, in the shape the system's
// windows expect: a drop target registered for a window hears a drag enter,
// move over it, leave and drop, and answers the drop effect each time. The
// data object is what the drag carries; here only a list of files.
#pragma once

#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/FileDrag.h"
#include "platform/win/Types.h"

class PlatformWindow;

// Clipboard formats a dragged data object can offer.
enum : unsigned {
    CF_TEXT = 1,
    CF_HDROP = 15,
};

using DROPEFFECT = DWORD;
enum : DROPEFFECT {
    DROPEFFECT_NONE = 0,
    DROPEFFECT_COPY = 1,
};

// What a drag carries: the file names arrive as Windows-1252 texts made at
// the file-system edge (FromNativePath).
class COleDataObject {
public:
    COleDataObject() = default;
    explicit COleDataObject(const FileDragInput& input);

    bool IsDataAvailable(unsigned format) const {
        return (format == CF_HDROP && m_hasFiles) || (format == CF_TEXT && m_hasText);
    }
    const std::vector<CString>& GetFileNames() const { return m_files; }
    // The dragged text's bytes, taken as the system code page's.
    const CString& GetText() const { return m_text; }

private:
    bool m_hasFiles = false;
    std::vector<CString> m_files;
    bool m_hasText = false;
    CString m_text;
};

class COleDropTarget {
public:
    COleDropTarget() = default;
    virtual ~COleDropTarget();
    COleDropTarget(const COleDropTarget&) = delete;
    COleDropTarget& operator=(const COleDropTarget&) = delete;

    // The window's file drags come here until Revoke (or this object ends).
    bool Register(PlatformWindow& window);
    void Revoke();

    // Key state: MK_ flags; points are client pixels of the window.
    virtual DROPEFFECT OnDragEnter(PlatformWindow* window, COleDataObject* data, DWORD keyState, POINT point);
    virtual DROPEFFECT OnDragOver(PlatformWindow* window, COleDataObject* data, DWORD keyState, POINT point);
    virtual void OnDragLeave(PlatformWindow* window);
    // True when the drop was used.
    virtual BOOL OnDrop(PlatformWindow* window, COleDataObject* data, DROPEFFECT effect, POINT point);

private:
    int OnFileDrag(const FileDragInput& input);

    PlatformWindow* m_window = nullptr;
    // The data of the drag under way, from its enter to its leave or drop.
    COleDataObject m_data;
    DROPEFFECT m_lastEffect = DROPEFFECT_NONE;
};
