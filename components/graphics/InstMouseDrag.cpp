/*
 * Turns mouse drags and file drops into values other components pull. A press starts a drag,
 * captured moves update it and the captured release ends it, with m_dragging as the state between
 * them. The accumulating drags compute each value from a base, a start position and a scale rather
 * than adding small steps, and clamp it to limits pulled on each move. Cursor hiding and the
 * clean-up of a drag cut short sit in the common base. The file drop keeps a hover state instead
 * and filters the offered files by extension.
 */
#include "components/graphics/InstMouseDrag.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "components/graphics/InstMouse.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"

namespace {

// Pixels at the right and bottom of the work area that count as its edge: with right at 1920, an x
// of 1916 is near and 1915 is not. At the left and top only the border itself counts.
constexpr int kEdgeMargin = 5;

void Fire(CInst& component, int output, uint32_t id) {
    if (output < component.GetOutputCount())
        component.m_outputs[output]->SendTrigger(id);
}

void FireFresh(CInst& component, int output) { Fire(component, output, component.NewTriggerId()); }

// Cuts towards zero; NaN, infinities and values outside the int32 range give 0, since casting them
// is undefined.
int32_t TruncatedCoordinate(float value) {
    if (!std::isfinite(value) || std::fabs(value) >= 2147483520.0f)
        return 0;
    return static_cast<int32_t>(value);
}

// The maximum first, then the minimum: the minimum wins when the limits
// cross, and a NaN value passes both unchanged.
float Clamp(float value, float minimum, float maximum) {
    // With minimum 5 and maximum 3, a value of 7 first becomes 3 and then 5.
    if (value > maximum)
        value = maximum;
    if (minimum > value)
        value = minimum;
    return value;
}

// An input the component lacks reads as 0. The fresh id makes a source that answers once per id,
// such as the text measurement, work out its value again during a drag.
float PullFloat(CInst& component, int input) {
    return input < component.GetInputCount() ? component.m_inputs[input]->GetFloat(component.NewTriggerId()) : 0.0f;
}

int PullInt(CInst& component, int input) {
    return input < component.GetInputCount() ? component.m_inputs[input]->GetInt(component.NewTriggerId()) : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The capturing drags' common part.

CInstMouseDragBase::CInstMouseDragBase(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y), IAboutToCloseListener(GetSynth()) {
    IAboutToCloseListener::Subscribe();
}

CInstMouseDragBase::~CInstMouseDragBase() {
    Abandon();
    IAboutToCloseListener::Unsubscribe();
}

// The drag is cut short before the base class takes the component out. Destruction after this runs
// both calls again: Abandon then finds its flags cleared, and Unsubscribe has to accept a listener
// already removed.
void CInstMouseDragBase::Unplug() {
    Abandon();
    IAboutToCloseListener::Unsubscribe();
    CInst::Unplug();
}

void CInstMouseDragBase::Replug() {
    CInst::Replug();
    IAboutToCloseListener::Subscribe();
}

void CInstMouseDragBase::OnAboutToClose() { Abandon(); }

// Mode 0 leaves the cursor visible, any other mode hides it, and mode 1 also brings it back to
// this start point. ShowCursor keeps a counter, so m_cursorHidden pairs each hide with exactly one
// show; an unpaired hide would leave the pointer invisible.
void CInstMouseDragBase::BeginCursor(int mode) {
    GetCursorPos(&m_startCursor);
    m_cursorMode = mode;
    if (mode != 0 && !m_cursorHidden) {
        ShowCursor(false);
        m_cursorHidden = true;
    }
}

// The mode is cleared last because it decides whether the pointer returns to where the drag began.
void CInstMouseDragBase::EndCursor() {
    if (m_cursorMode != 0) {
        if (m_cursorHidden) {
            ShowCursor(true);
            m_cursorHidden = false;
        }
        if (m_cursorMode == 1)
            SetCursorPos(m_startCursor.x, m_startCursor.y);
    }
    m_cursorMode = 0;
}

// A drag cut short: the cursor shows again where it is, and the engine no
// longer lists this component as the mouse's holder.
void CInstMouseDragBase::Abandon() {
    // Unlike EndCursor this does not move the pointer, and no output fires. The flags make a
    // second call do nothing.
    if (m_cursorHidden) {
        ShowCursor(true);
        m_cursorHidden = false;
    }
    m_cursorMode = 0;
    if (m_dragging != 0)
        if (CSynth* engine = GetSynth())
            engine->RemoveMouseUpWaiter(this);
    m_dragging = 0;
}

// ---------------------------------------------------------------------------
// Position drag.

void CInstMouseDrag::L2R_Mouse(uint32_t, GuiMouseEvent* event, int) {
    if (event == nullptr)
        return;
    // The position and m_dragging are set before the triggers, so a receiver that pulls x, y or
    // the dragging flag at once reads the new drag. Output 3 fires on press, move and release
    // alike.
    if (event->kind == GuiMouseEvent::kLeftDown && m_dragging == 0) {
        m_x = event->x;
        m_y = event->y;
        event->handled = true;
        TakeMouseCapture(*this);
        m_dragging = 1;
        for (int output = 0; output < 4; ++output)
            FireFresh(*this, output);
        BeginCursor(PullInt(*this, 1));
    } else if (event->kind == GuiMouseEvent::kMoveCaptured && m_dragging != 0) {
        m_x = event->x;
        m_y = event->y;
        event->handled = true;
        FireFresh(*this, 0);
        FireFresh(*this, 1);
        FireFresh(*this, 3);
    } else if (event->kind == GuiMouseEvent::kLeftUpCaptured) {
        // There is no test of m_dragging here, so a captured release also ends the capture when no
        // drag is under way.
        EndMouseCapture(*this);
        m_dragging = 0;
        FireFresh(*this, 2);
        FireFresh(*this, 3);
        EndCursor();
    }
}

float CInstMouseDrag::R2L_GetFloat(uint32_t, int pin) { return pin == 0 ? m_x : pin == 1 ? m_y
                                                                                         : 0.0f; }

int32_t CInstMouseDrag::R2L_GetInt(uint32_t id, int pin) { return pin < 2 ? TruncatedCoordinate(R2L_GetFloat(id, pin)) : 0; }

bool CInstMouseDrag::R2L_GetBoolean(uint32_t, int pin) { return pin == 2 && m_dragging != 0; }

// ---------------------------------------------------------------------------
// Absolute drag.

void CInstMouseDragAbs::L2R_Mouse(uint32_t, GuiMouseEvent* event, int) {
    if (event == nullptr)
        return;
    if (event->kind == GuiMouseEvent::kLeftDown && m_dragging == 0) {
        // This drag takes no capture of its own and does not start while the engine names a
        // component as the mouse's holder. The press stays unhandled and its position is not
        // stored; x and y change with the first captured move.
        CSynth* engine = GetSynth();
        if (engine == nullptr || engine->m_mouseCaptureInst == nullptr)
            m_dragging = 1;
    } else if (event->kind == GuiMouseEvent::kMoveCaptured && m_dragging != 0) {
        m_x = event->x;
        m_y = event->y;
        FireFresh(*this, 0);
        FireFresh(*this, 1);
        // The redraw request goes up through the mouse input after both triggers, when receivers
        // have had the new position.
        if (GetInputCount() > 0)
            m_inputs[0]->R2L_Redraw(NewTriggerId());
    } else if (event->kind == GuiMouseEvent::kLeftUpCaptured) {
        m_dragging = 0;
    }
}

float CInstMouseDragAbs::R2L_GetFloat(uint32_t, int pin) { return pin == 0 ? m_x : pin == 1 ? m_y
                                                                                            : 0.0f; }

int32_t CInstMouseDragAbs::R2L_GetInt(uint32_t id, int pin) {
    return pin < 2 ? TruncatedCoordinate(R2L_GetFloat(id, pin)) : 0;
}

// ---------------------------------------------------------------------------
// Accumulating drag on one axis. Inputs: 0 mouse, 1 minimum, 2 maximum,
// 3 scale, 4 set value, 5 cursor mode. Outputs: 0 value, 1 before a step,
// 2 after a change, 3 end, 4 dragging.

CInstMouseDragAcu::CInstMouseDragAcu(short id, CSynth* engine, CInstCustom* parent, short x, short y, int axis)
    : CInstMouseDragBase(id, engine, parent, x, y), m_axis(axis) {}

// Only the drag's own axis is tested, so a horizontal drag may run along the top of the screen
// without a jump.
bool CInstMouseDragAcu::NearEdge(const POINT& cursor) const {
    if (m_axis == 0)
        return cursor.x <= m_workArea.left || cursor.x > m_workArea.right - kEdgeMargin;
    return cursor.y <= m_workArea.top || cursor.y > m_workArea.bottom - kEdgeMargin;
}

void CInstMouseDragAcu::L2R_Mouse(uint32_t id, GuiMouseEvent* event, int) {
    if (event == nullptr)
        return;
    if (event->kind == GuiMouseEvent::kLeftDown && m_dragging == 0) {
        m_workArea = GetMonitorWorkArea();
        // The drag works from these: value = (position - start) * scale + base. With base 0.5,
        // start 100 and scale 0.01, a move to 120 gives 0.7. The work area is read once here and
        // serves the whole drag.
        m_base = m_value;
        m_scaleInUse = PullFloat(*this, 3);
        m_start = Coordinate(*event);
        event->handled = true;
        TakeMouseCapture(*this);
        m_dragging = 1;
        Fire(*this, 4, id);
        BeginCursor(PullInt(*this, 5));
    } else if (event->kind == GuiMouseEvent::kMoveCaptured && m_dragging != 0) {
        const float minimum = PullFloat(*this, 1);
        const float maximum = PullFloat(*this, 2);
        const float scale = PullFloat(*this, 3);
        if (!(scale == m_scaleInUse)) {
            m_base = m_value;
            m_scaleInUse = scale;
        }
        // Fires before m_value changes, so a receiver can still pull the old value.
        FireFresh(*this, 1);
        m_value = Clamp((Coordinate(*event) - m_start) * scale + m_base, minimum, maximum);
        POINT cursor;
        // In mode 1 the pointer jumps back to its start so the drag can go on past the screen
        // edge. The base takes over the value reached, since the travel then counts from m_start
        // again: a value of 0.8 at the edge becomes the base, and 10 pixels more at scale 0.01
        // give 0.9. Without it the value would fall back with the pointer.
        if (m_cursorMode == 1 && GetCursorPos(&cursor) && NearEdge(cursor)) {
            m_base = m_value;
            SetCursorPos(m_startCursor.x, m_startCursor.y);
        }
        FireFresh(*this, 0);
        FireFresh(*this, 2);
        event->handled = true;
    } else if (event->kind == GuiMouseEvent::kLeftUpCaptured && m_dragging != 0) {
        // The release computes no new value; it repeats the outputs of a step around the unchanged
        // one and then reports the end.
        EndMouseCapture(*this);
        FireFresh(*this, 1);
        FireFresh(*this, 0);
        FireFresh(*this, 2);
        FireFresh(*this, 3);
        event->handled = true;
        // Cleared before output 4 fires, so a pull of the dragging flag from that trigger reads
        // false.
        m_dragging = 0;
        Fire(*this, 4, id);
        EndCursor();
    }
}

void CInstMouseDragAcu::L2R_TriggerId(uint32_t id, int pin) {
    if (!IsNewTriggerId(id, m_lastTrigger) || pin != 4)
        return;
    // A value set from outside obeys the same limits as a dragged one. Only output 0 fires; the
    // step, change and end outputs belong to the drag.
    m_value = Clamp(m_inputs[4]->GetFloat(id), m_inputs[1]->GetFloat(id), m_inputs[2]->GetFloat(id));
    Fire(*this, 0, id);
}

float CInstMouseDragAcu::R2L_GetFloat(uint32_t, int pin) { return pin == 0 ? m_value : 0.0f; }

int32_t CInstMouseDragAcu::R2L_GetInt(uint32_t, int pin) { return pin == 0 ? TruncatedCoordinate(m_value) : 0; }

bool CInstMouseDragAcu::R2L_GetBoolean(uint32_t, int pin) { return pin == 4 && m_dragging != 0; }

// Only the value is kept. It is loaded as stored, with no clamping and no trigger.
void CInstMouseDragAcu::LoadBinData(CArchive& archive, short) { archive >> m_value; }

void CInstMouseDragAcu::SaveBinData(CArchive& archive) { archive << m_value; }

// ---------------------------------------------------------------------------
// Accumulating drag on both axes. Inputs: 0 mouse; 1-4 minimum, maximum,
// scale, set of x; 5-8 the same of y; 9 cursor mode. Outputs: 0 x, 1 y,
// 2 before a step, 3 after a change, 4 end, 5 dragging.

void CInstMouseDragAcuXY::L2R_Mouse(uint32_t id, GuiMouseEvent* event, int) {
    if (event == nullptr)
        return;
    const float position[2] = {event->x, event->y};
    if (event->kind == GuiMouseEvent::kLeftDown && m_dragging == 0) {
        m_workArea = GetMonitorWorkArea();
        for (int axis = 0; axis < 2; ++axis) {
            m_base[axis] = m_value[axis];
            // The inputs of y lie four above those of x, so the scale is input 3 for x and 7 for
            // y.
            m_scaleInUse[axis] = PullFloat(*this, 3 + 4 * axis);
            m_start[axis] = position[axis];
        }
        event->handled = true;
        TakeMouseCapture(*this);
        m_dragging = 1;
        Fire(*this, 5, id);
        BeginCursor(PullInt(*this, 9));
    } else if (event->kind == GuiMouseEvent::kMoveCaptured && m_dragging != 0) {
        float minimum[2], maximum[2], scale[2];
        minimum[0] = PullFloat(*this, 1);
        minimum[1] = PullFloat(*this, 5);
        maximum[0] = PullFloat(*this, 2);
        maximum[1] = PullFloat(*this, 6);
        scale[0] = PullFloat(*this, 3);
        scale[1] = PullFloat(*this, 7);
        for (int axis = 0; axis < 2; ++axis)
            if (!(scale[axis] == m_scaleInUse[axis])) {
                m_base[axis] = m_value[axis];
                m_scaleInUse[axis] = scale[axis];
            }
        // One trigger covers both axes: all limits are already pulled and neither value has
        // changed, so a receiver reads the old pair.
        FireFresh(*this, 2);
        for (int axis = 0; axis < 2; ++axis)
            m_value[axis] = Clamp((position[axis] - m_start[axis]) * scale[axis] + m_base[axis], minimum[axis],
                                  maximum[axis]);
        POINT cursor;
        // An edge on either axis rebases both, because SetCursorPos puts x and y back together. If
        // only the axis at the edge were rebased, the other would lose its travel since the press.
        if (m_cursorMode == 1 && GetCursorPos(&cursor) &&
            (cursor.x <= m_workArea.left || cursor.x > m_workArea.right - kEdgeMargin || cursor.y <= m_workArea.top ||
             cursor.y > m_workArea.bottom - kEdgeMargin)) {
            m_base[0] = m_value[0];
            m_base[1] = m_value[1];
            SetCursorPos(m_startCursor.x, m_startCursor.y);
        }
        FireFresh(*this, 0);
        FireFresh(*this, 1);
        FireFresh(*this, 3);
        event->handled = true;
    } else if (event->kind == GuiMouseEvent::kLeftUpCaptured && m_dragging != 0) {
        EndMouseCapture(*this);
        // The order of a step is kept: before, x, y, change, and then the end. The dragging output
        // follows separately, once its flag is down.
        for (int output : {2, 0, 1, 3, 4})
            FireFresh(*this, output);
        event->handled = true;
        m_dragging = 0;
        Fire(*this, 5, id);
        EndCursor();
    }
}

void CInstMouseDragAcuXY::L2R_TriggerId(uint32_t id, int pin) {
    // Pin 4 sets x and pin 8 sets y; other pins are dropped before their id is recorded.
    const int axis = pin == 4 ? 0 : pin == 8 ? 1
                                             : -1;
    // Each axis remembers its own last id, so one trigger wired to both set inputs sets both
    // values.
    if (axis < 0 || !IsNewTriggerId(id, m_lastTrigger[axis]))
        return;
    // For y this is 5, which makes 5 the minimum, 6 the maximum and 8 the value to set.
    const int first = 1 + 4 * axis;
    m_value[axis] = Clamp(m_inputs[first + 3]->GetFloat(id), m_inputs[first]->GetFloat(id),
                          m_inputs[first + 1]->GetFloat(id));
    Fire(*this, axis, id);
    Fire(*this, 3, id);
}

float CInstMouseDragAcuXY::R2L_GetFloat(uint32_t, int pin) { return pin == 0 || pin == 1 ? m_value[pin] : 0.0f; }

int32_t CInstMouseDragAcuXY::R2L_GetInt(uint32_t id, int pin) {
    return pin < 2 ? TruncatedCoordinate(R2L_GetFloat(id, pin)) : 0;
}

bool CInstMouseDragAcuXY::R2L_GetBoolean(uint32_t, int pin) { return pin == 5 && m_dragging != 0; }

// x comes before y, in the same order as SaveBinData writes them.
void CInstMouseDragAcuXY::LoadBinData(CArchive& archive, short) { archive >> m_value[0] >> m_value[1]; }

void CInstMouseDragAcuXY::SaveBinData(CArchive& archive) { archive << m_value[0] << m_value[1]; }

// ---------------------------------------------------------------------------
// File drop. Inputs: 0 view, 1 area, 2 filter, 3 limit. Outputs: 0 files,
// 1 x, 2 y, 3 hovering, 4 dropped.

std::vector<CString> ParseExtensionFilter(const CString& text) {
    // " *.WAV, mp3 " becomes "*.wav, mp3" and then the parts ".wav" and ".mp3". A blank text gives
    // no parts, which Accepted takes as no filter at all.
    std::string filter = text.Bytes();
    // The cast matters because isspace is undefined for negative char values, which bytes above
    // 127 can have.
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!filter.empty() && isSpace(static_cast<unsigned char>(filter.back())))
        filter.pop_back();
    filter.erase(filter.begin(), std::find_if_not(filter.begin(), filter.end(), [&](char c) {
                     return isSpace(static_cast<unsigned char>(c));
                 }));
    std::transform(filter.begin(), filter.end(), filter.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    std::vector<CString> parts;
    if (filter.empty())
        return parts;
    static constexpr std::string_view kDropped = " <>|\\/.*?\";,:\t";
    std::string part;
    const auto flush = [&] {
        std::string cleaned;
        for (char c : part)
            if (kDropped.find(c) == std::string_view::npos)
                cleaned += c;
        // One dot is put in front whether or not the text had it. An empty part, as in "wav,,mp3",
        // becomes a lone ".", which matches only a path that ends in a dot.
        parts.emplace_back(("." + cleaned).c_str());
        part.clear();
    };
    for (char c : filter) {
        if (c == ',' || c == '\r' || c == '\n')
            flush();
        else
            part += c;
    }
    // No separator follows the last part, so it is flushed here.
    flush();
    return parts;
}

std::vector<CString> CInstMouseDropFiles::Accepted(uint32_t id, const GuiMouseEvent& event) {
    std::vector<CString> accepted;
    if (event.files.empty())
        return accepted;
    const std::vector<CString> extensions = ParseExtensionFilter(m_inputs[2]->GetString(id));
    for (const std::string& path : event.files) {
        if (extensions.empty()) {
            accepted.emplace_back(path.c_str());
            continue;
        }
        // The last dot of the whole path counts, even one in a folder name. Such a piece holds a
        // path separator, which the filter parts never do, so it matches nothing.
        const size_t dot = path.rfind('.');
        std::string extension = dot == std::string::npos ? std::string() : path.substr(dot);
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        if (!extension.empty() && std::any_of(extensions.begin(), extensions.end(), [&](const CString& wanted) {
                return wanted.Bytes() == extension;
            }))
            accepted.emplace_back(path.c_str());
    }
    if (!accepted.empty()) {
        const int32_t limit = m_inputs[3]->GetInt(id);
        // A limit below 2, including 0 and negative numbers, keeps one file; a limit of 5 keeps
        // the first five in the order they were offered.
        const size_t kept = limit >= 2 ? static_cast<size_t>(limit) : 1;
        if (accepted.size() > kept)
            accepted.resize(kept);
    }
    return accepted;
}

void CInstMouseDropFiles::L2R_Mouse(uint32_t id, GuiMouseEvent* event, int) {
    // The range test relies on the file kinds being numbered in a row from kFileDragOver to
    // kFileDrop.
    if (event == nullptr || event->kind < GuiMouseEvent::kFileDragOver || event->kind > GuiMouseEvent::kFileDrop)
        return;
    bool inside = false;
    if (event->kind != GuiMouseEvent::kFileDragLeave) {
        const Gdiplus::RectF* area = m_inputs[1]->R2L_GetArea(id);
        inside = area != nullptr && IsInsideArea(*area, event->x, event->y);
    }
    // All triggers of one record share this id, unlike the fresh ones of the drags.
    const uint32_t triggerId = NewTriggerId();
    if (inside) {
        // The files are filtered on entry and again on the drop, not on each move of a hover. When
        // none is accepted the record counts as outside, which also ends a running hover.
        if (m_hovering == 0 || event->kind == GuiMouseEvent::kFileDrop) {
            std::vector<CString> accepted = Accepted(id, *event);
            if (accepted.empty()) {
                inside = false;
            } else {
                m_files = std::move(accepted);
                Fire(*this, 0, triggerId);
            }
        }
    }
    if (inside) {
        m_x = event->x;
        m_y = event->y;
        Fire(*this, 1, triggerId);
        Fire(*this, 2, triggerId);
        // By the time output 4 fires, the files and the position are already up to date. The hover
        // flag falls only after it.
        if (event->kind == GuiMouseEvent::kFileDrop) {
            Fire(*this, 4, triggerId);
            if (m_hovering != 0) {
                m_hovering = 0;
                Fire(*this, 3, triggerId);
            }
        } else if (m_hovering == 0) {
            m_hovering = 1;
            Fire(*this, 3, triggerId);
        }
        event->handled = true;
        return;
    }
    // Reached when the files leave the area or the window, or when none is accepted. The hover
    // ends with one trigger, m_files keeps its last list, and a record that ended no hover stays
    // unhandled.
    if (m_hovering != 0) {
        m_hovering = 0;
        Fire(*this, 3, triggerId);
        event->handled = true;
    }
}

float CInstMouseDropFiles::R2L_GetFloat(uint32_t, int pin) { return pin == 1 ? m_x : pin == 2 ? m_y
                                                                                              : 0.0f; }

bool CInstMouseDropFiles::R2L_GetBoolean(uint32_t, int pin) { return pin == 3 && m_hovering != 0; }

std::vector<CString>* CInstMouseDropFiles::R2L_GetStringArray(uint32_t, int pin) {
    // The caller gets the member itself, and the next accepted list replaces its contents.
    return pin == 0 ? &m_files : nullptr;
}
