// The script tessark-edit runs: one command a line, points in client pixels.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

struct EditCommand {
    enum class Kind {
        Move,
        Press,
        Release,
        Click,
        DoubleClick,
        Drag,
        Key,
        KeyDown,
        KeyUp,
        Mods,
        Wheel,
        Tick,
        Undo,
        Redo,
        UndoAll,
        RedoAll,
        Save,
        Screenshot,
        ExpectDone,
        ExpectUndone,
        Answer,
        AssertHint,
        WaitReadout,
        Place,
        Select,
        Offset,
        Painter,
        Action,
        Type,
        WaitToolbox,
        ToolboxList,
        Close,
        FocusPicture,
    };
    Kind kind = Kind::Move;
    int line = 0;
    // Numbers in the order the command takes them; buttons 1 left, 2 middle,
    // 3 right; Mods: the kInput modifier bits.
    std::vector<int> numbers;
    // A path, a keysym, the hint text, or the answers' words.
    std::string text;
    std::vector<std::string> words;
};

// A line that is not a command: its number and what is wrong.
class EditScriptError : public std::runtime_error {
public:
    EditScriptError(int line, const std::string& message)
        : std::runtime_error("line " + std::to_string(line) + ": " + message), m_line(line) {}
    int Line() const { return m_line; }

private:
    int m_line;
};

// Blank lines and lines starting with '#' are skipped.
std::vector<EditCommand> ParseEditScript(const std::string& text);
