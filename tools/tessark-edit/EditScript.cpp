/*
 * Turns the text of an edit script into a list of commands, one for each line that is neither
 * blank nor a '#' remark. A table gives each command word its kind and the form of its arguments;
 * the line parser checks the words against that form and then fills the command's numbers, text or
 * words. The counts checked here let the session index those lists without looking at their size.
 * A bad line throws EditScriptError with its number and no list is returned, so a script is taken
 * whole or not at all.
 */
#include "tools/tessark-edit/EditScript.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "platform/win/WindowInput.h"

namespace {

using Kind = EditCommand::Kind;

// How a command reads its arguments after the name.
enum class Form { Nothing,
                  // Exactly as many numbers as the row's count; too few and too many both fail.
                  Numbers,
                  Button,
                  // The text after the name with its inner blanks, so a path or a hint needs no
                  // quotes.
                  Rest,
                  Words,
                  // Any number of modifier words, also none: a bare "mods" clears them all.
                  Modifiers };

struct CommandForm {
    const char* name;
    Kind kind;
    Form form;
    int count;  // numbers expected (Numbers)
};

// Names match exactly, case included. A new row also needs a case in the session's PerformInput or
// Perform, whose default branches would otherwise let the command pass without doing anything.
constexpr CommandForm kCommands[] = {
    {"move", Kind::Move, Form::Numbers, 2},
    {"press", Kind::Press, Form::Button, 0},
    {"release", Kind::Release, Form::Button, 0},
    {"click", Kind::Click, Form::Button, 0},
    {"dblclick", Kind::DoubleClick, Form::Button, 0},
    {"drag", Kind::Drag, Form::Numbers, 5},
    {"key", Kind::Key, Form::Rest, 0},
    {"keydown", Kind::KeyDown, Form::Rest, 0},
    {"keyup", Kind::KeyUp, Form::Rest, 0},
    {"mods", Kind::Mods, Form::Modifiers, 0},
    {"wheel", Kind::Wheel, Form::Numbers, 1},
    {"tick", Kind::Tick, Form::Numbers, 1},
    {"undo", Kind::Undo, Form::Nothing, 0},
    {"redo", Kind::Redo, Form::Nothing, 0},
    {"undo-all", Kind::UndoAll, Form::Nothing, 0},
    {"redo-all", Kind::RedoAll, Form::Nothing, 0},
    {"save", Kind::Save, Form::Rest, 0},
    {"screenshot", Kind::Screenshot, Form::Rest, 0},
    {"expect-done", Kind::ExpectDone, Form::Numbers, 1},
    {"expect-undone", Kind::ExpectUndone, Form::Numbers, 1},
    {"answer", Kind::Answer, Form::Words, 0},
    {"assert-hint", Kind::AssertHint, Form::Rest, 0},
    {"wait-readout", Kind::WaitReadout, Form::Nothing, 0},
    {"place", Kind::Place, Form::Numbers, 3},
    {"select", Kind::Select, Form::Numbers, 2},
    {"offset", Kind::Offset, Form::Numbers, 2},
    {"painter", Kind::Painter, Form::Nothing, 0},
    {"action", Kind::Action, Form::Numbers, 1},
    {"type", Kind::Type, Form::Rest, 0},
    {"wait-toolbox", Kind::WaitToolbox, Form::Nothing, 0},
    {"toolbox-list", Kind::ToolboxList, Form::Nothing, 0},
    {"close", Kind::Close, Form::Nothing, 0},
    {"focus-picture", Kind::FocusPicture, Form::Rest, 0},
};

// The whole word has to be a number: "-5" gives -5, while "12x" stops at the x and throws.
int ParseNumber(const std::string& word, int line) {
    // strtol sets errno on overflow but never clears it, so an ERANGE left from earlier would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end != '\0' || errno == ERANGE || value < -1000000000L || value > 1000000000L)
        throw EditScriptError(line, "not a number: " + word);
    // The limit of 1000000000 either way fits a 32-bit int, so the cast loses nothing.
    return static_cast<int>(value);
}

int ParseButton(const std::string& word, int line) {
    if (word == "1" || word == "left")
        return 1;
    if (word == "2" || word == "middle")
        return 2;
    if (word == "3" || word == "right")
        return 3;
    throw EditScriptError(line, "not a button (left, middle, right or 1 to 3): " + word);
}

unsigned ParseModifier(const std::string& word, int line) {
    if (word == "shift")
        return kInputShift;
    if (word == "ctrl")
        return kInputControl;
    if (word == "alt")
        return kInputAlt;
    throw EditScriptError(line, "not a modifier (shift, ctrl, alt): " + word);
}

// The '\r' in the set lets a script with CRLF line ends parse like one with LF, because getline
// cuts at '\n' only.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Expects rest already trimmed: the Rest form stores it unchanged and takes an empty one for a
// missing argument.
EditCommand ParseLine(const std::string& name, const std::string& rest, int line) {
    for (const CommandForm& entry : kCommands) {
        if (name != entry.name)
            continue;
        EditCommand command;
        command.kind = entry.kind;
        command.line = line;
        std::istringstream words(rest);
        std::vector<std::string> list;
        for (std::string word; words >> word;)
            list.push_back(word);
        switch (entry.form) {
            case Form::Nothing:
                if (!list.empty())
                    throw EditScriptError(line, name + " takes nothing");
                break;
            case Form::Numbers:
                if (static_cast<int>(list.size()) != entry.count)
                    throw EditScriptError(line, name + " takes " + std::to_string(entry.count) + " numbers");
                for (const std::string& word : list)
                    command.numbers.push_back(ParseNumber(word, line));
                break;
            case Form::Button:
                if (list.size() != 1)
                    throw EditScriptError(line, name + " takes one button");
                command.numbers.push_back(ParseButton(list[0], line));
                break;
            case Form::Rest:
                if (rest.empty())
                    throw EditScriptError(line, name + " needs an argument");
                command.text = rest;
                break;
            case Form::Words:
                if (list.empty())
                    throw EditScriptError(line, name + " needs an argument");
                command.words = list;
                break;
            case Form::Modifiers: {
                unsigned modifiers = 0;
                for (const std::string& word : list)
                    modifiers |= ParseModifier(word, line);
                command.numbers.push_back(static_cast<int>(modifiers));
                break;
            }
        }
        // The fifth number is the step count, by which the session divides.
        if (entry.kind == Kind::Drag && command.numbers[4] < 1)
            throw EditScriptError(line, "drag takes at least 1 step");
        // The session casts the time to unsigned, where -1 would become a wait of weeks.
        if (entry.kind == Kind::Tick && command.numbers[0] < 0)
            throw EditScriptError(line, "tick takes milliseconds, 0 or more");
        return command;
    }
    throw EditScriptError(line, "unknown command: " + name);
}

}  // namespace

std::vector<EditCommand> ParseEditScript(const std::string& text) {
    std::vector<EditCommand> commands;
    std::istringstream lines(text);
    int number = 0;
    for (std::string raw; std::getline(lines, raw);) {
        // Skipped lines count too, so the number in an error is the one an editor shows.
        ++number;
        const std::string line = Trim(raw);
        // Only a '#' at the start makes a remark, though it may be indented; later in a line it
        // belongs to the argument.
        if (line.empty() || line[0] == '#')
            continue;
        const size_t space = line.find_first_of(" \t");
        const std::string name = line.substr(0, space);
        // "move 10 20" splits into "move" and "10 20". Without a blank, substr has taken the whole
        // line as the name.
        const std::string rest = space == std::string::npos ? "" : Trim(line.substr(space));
        commands.push_back(ParseLine(name, rest, number));
    }
    return commands;
}
