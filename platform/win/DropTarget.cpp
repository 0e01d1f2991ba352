/*
 * Hands the drags of one window to the virtual OnDrag and OnDrop handlers, which by default refuse
 * everything. The data object made at the enter serves each move after it and is emptied at the
 * leave or drop. The effect last answered is kept too, since it decides whether a drop reaches
 * OnDrop at all.
 */
#include "platform/win/DropTarget.h"

#include "platform/win/FileSystem.h"
#include "platform/win/Window.h"
#include "platform/win/WindowInput.h"

COleDataObject::COleDataObject(const FileDragInput& input)
    : m_hasFiles(input.hasFiles), m_hasText(input.hasText && !input.hasFiles) {
    m_files.reserve(input.paths.size());
    for (const std::string& path : input.paths)
        m_files.push_back(FromNativePath(path));
    // Text counts only when the drag has no files, so a drag with both offers CF_HDROP alone.
    if (m_hasText)
        m_text = CString(std::string_view(input.text.c_str()));  // a C text: up to its first zero
}

COleDropTarget::~COleDropTarget() { Revoke(); }

// The handler captures this, so the destructor must revoke it. The window must outlive the
// registration, because Revoke calls into it.
bool COleDropTarget::Register(PlatformWindow& window) {
    Revoke();
    m_window = &window;
    window.SetFileDragHandler([this](const FileDragInput& input) { return OnFileDrag(input); });
    return true;
}

void COleDropTarget::Revoke() {
    if (m_window == nullptr)
        return;
    m_window->SetFileDragHandler(nullptr);
    m_window = nullptr;
    m_data = COleDataObject();
}

// Enter and Over return the effect as a number, Drop returns 1 or 0 for used or not, and Leave
// returns 0.
int COleDropTarget::OnFileDrag(const FileDragInput& input) {
    const POINT point{input.x, input.y};
    const DWORD keyState = MouseKeyFlags(input.modifiers);
    switch (input.kind) {
        case FileDragInput::Kind::Enter:
            m_data = COleDataObject(input);
            m_lastEffect = OnDragEnter(m_window, &m_data, keyState, point);
            return static_cast<int>(m_lastEffect);
        case FileDragInput::Kind::Over:
            m_lastEffect = OnDragOver(m_window, &m_data, keyState, point);
            return static_cast<int>(m_lastEffect);
        case FileDragInput::Kind::Leave:
            OnDragLeave(m_window);
            break;
        case FileDragInput::Kind::Drop: {
            // A drop the window refused at the last move is no drop: the drag just leaves.
            const bool used = m_lastEffect != DROPEFFECT_NONE && OnDrop(m_window, &m_data, m_lastEffect, point);
            if (m_lastEffect == DROPEFFECT_NONE)
                OnDragLeave(m_window);
            m_data = COleDataObject();
            m_lastEffect = DROPEFFECT_NONE;
            return used ? 1 : 0;
        }
    }
    m_data = COleDataObject();
    m_lastEffect = DROPEFFECT_NONE;
    return 0;
}

DROPEFFECT COleDropTarget::OnDragEnter(PlatformWindow*, COleDataObject*, DWORD, POINT) { return DROPEFFECT_NONE; }

DROPEFFECT COleDropTarget::OnDragOver(PlatformWindow*, COleDataObject*, DWORD, POINT) { return DROPEFFECT_NONE; }

void COleDropTarget::OnDragLeave(PlatformWindow*) {}

BOOL COleDropTarget::OnDrop(PlatformWindow*, COleDataObject*, DROPEFFECT, POINT) { return FALSE; }
