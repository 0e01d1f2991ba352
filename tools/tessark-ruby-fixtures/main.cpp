// tessark-ruby-fixtures: builds the Ruby end-to-end schematics with our own
// graph code and writes their streams (plug-in header and root module, zipped).
//
//   tessark-ruby-fixtures --out <folder>
//
// ruby-sum.tks: two preset floats "A" and "B" (0 to 1, both 0 at start)
// feed a Ruby component whose `event` outputs their sum; the sum times a DSP
// constant 1 goes to a Stream output port. ruby-sum-looping.tks adds a second
// Ruby component, fed by "A", whose `event` loops for ever.
//
// ruby-frames.tks: the host's input, sent block by block as frames (1034) to a
// Ruby component that halves every sample and plays the frame back (1033) to
// the host's output.
//
// ruby-transpose.tks: the host's MIDI input to a Ruby component that moves
// notes 12 semitones up and passes every other message, to the host's MIDI
// output (and an unlinked audio output).
//
// ruby-ready.tks: a Ruby component whose `ready` writes $EXE_PATH to
// exe-path.txt in that folder and outputs 42, times a DSP constant 1, to a
// Stream output port; no input ever triggers it.
//
// ruby-pen.tks and ruby-pen-wide.tks: a Ruby component whose `ready` sets its
// Pen output to a red pen 0.5 (or 1.0) grid units wide; the pen draws a line
// on the front panel (30 x 20 units, zoom 8) from (4, 10) to (24, 10).
//
// ruby-symbols.tks: five Ruby components, each 20 x 14 units, for the
// symbol's drawing: an error on line 3 at (2, 4); a result text at (30, 4);
// a result and two watches, one named wider than 10 units, in a panel of 8
// at (58, 4); a seven-line result in a panel of 5 (a scrollbar) at (2, 24);
// a halted one at (30, 24). The others have panels of 6.
//
// ruby-bar.tks: a front panel that a Ruby component draws through its View,
// with a bar at the preset float "Level" (0.5); ruby-bar-quarter.tks packs
// the same panel with "Level" at 0.25.
//
// ruby-view.tks: a front panel (40 x 20 units, zoom 8) feeds the View input
// of a Ruby component that takes every left press on it. Each press sends
// its point to the preset floats "X" and "Y" (parameters 0 and 1); a press
// from 6 units down opens a drop list (id 7) of "One,Two,-----,Three,Four"
// at the point, and one from 12 units down an edit box (id 9) over
// (2, 14, 16, 3). The chosen index goes to "Drop index" (2), the item's
// place in that list to "Drop item" (3) and its text to the preset string
// "Drop text"; the edit box's changes and ends are counted in "Changes"
// (4) and "Finished" (5), and its text when it ends goes to "Edit text".
// Once "Y", "Drop item" or "Finished" took its value, the preset sends it
// back to the script, which writes "ack <input> <value>" to stderr; the
// host hears of the value on the same call, before its editor can close.
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/ModulePorts.h"
#include "core/StateData.h"
#include "core/IndexPath.h"
#include "editor/MultiLineEditor.h"
#include "editor/InstHandle.h"
#include "presets/InstPresetBase.h"
#include "package/PluginHeader.h"
#include "base/Preferences.h"
#include "drawing/SchematicImageList.h"
#include "engine/Synth.h"
#include "core/ZipStream.h"
#include "platform/mfc/File.h"
#include "platform/win/UserFile.h"
#include "ruby/InstRubyEdit.h"
#include "ruby/RubyComponentRecord.h"
#include "stream/code/InstStreamCode.h"
#include "tools/common/SchematicBuilder.h"
#include "tools/common/ToolMain.h"

namespace {

constexpr int InputPortId = 138;
constexpr int OutputPortId = 139;
constexpr int PresetFloatId = 189;
constexpr int StringBoxId = 88;
constexpr int MultiplyId = 20;
constexpr int DspCodeId = 154;
constexpr int StreamToFrameId = 1034;
constexpr int FrameToStreamId = 1033;
constexpr int FloatBoxId = 11;
constexpr int FloatToAreaId = 54;
constexpr int DrawLineId = 62;
constexpr int PresetStringId = 536;
constexpr int PresetValueInput = 1;
// A preset float's value, sent when it takes one.
constexpr int PresetValueOutput = 0;
constexpr int PresetNameInput = 2;
// The code component's output 0 is its text; its declarations follow.
constexpr int ConstantOutput = 1;

const char* const SumCode = "def event(p, v, t)\r\n  output 0, @ins[0] + @ins[1]\r\nend\r\n";
const char* const LoopingCode = "def event(p, v, t)\r\n  loop {}\r\nend\r\n";
const char* const HalveCode =
    "def event(p, f, t)\r\n  g = Frame.new(f.size)\r\n  f.size.times { |i| g[i] = f[i] * 0.5 }\r\n"
    "  output 0, g\r\nend\r\n";
const char* const TransposeCode =
    "def event(p, m, t)\r\n  m.data1 += 12 if m.status == 0x90 || m.status == 0x80\r\n  output 0, m\r\nend\r\n";
const char* const ConstantCode = "streamout out;\r\nout = 1;\r\n";
// A 16 x 16 PNG the script overwrites: left half green, right half blue. A
// new level asks for a redraw, as nothing else would show it.
const char* const BarCode =
    "def draw(v)\r\n  w = v.width\r\n  h = v.height\r\n"
    "  v.drawRectangle(LinearGradientBrush.new([0, 0, w, h], Color.new(0, 0, 96), Color.new(0, 96, 0), 90, false), "
    "[0, 0, w, h])\r\n"
    "  v.drawRoundRect(Pen.new(Color.new(255, 255, 0), 0.25), [1, 1, 12, 6], 2)\r\n"
    "  v.drawString('Tessark', Font.new('Arial', 2, 0), StringFormat.new, [2, 2], Color.new(255, 255, 255))\r\n"
    "  @bmp ||= begin\r\n"
    "    b = Bitmap._load('89504e470d0a1a0a0000000d49484452000000100000001008060000001ff3ff61000000194944'"
    "'4154789c63f8cfc0f09f12cc306ac0a801a3060c17030030c4fe101c27e4000000000049454e44ae426082')\r\n"
    "    d = b.lock\r\n    d.fromArray(([0, 255, 0, 255] * 8 + [255, 0, 0, 255] * 8) * 16)\r\n    b.unlock(d)\r\n"
    "    b\r\n  end\r\n"
    "  v.drawBitmap(@bmp, [4, 10], 128, 90)\r\n"
    "  bar = (@level || 0) * h\r\n"
    "  v.drawRectangle(Brush.new(Color.new(255, 0, 0)), [24, h - bar, 4, bar])\r\nend\r\n"
    "def event(p, v, t)\r\n  redraw if p == 'level'\r\nend\r\n";
const char* const PenCode = "def ready\r\n  output 0, Pen.new(Color.new(255, 0, 0), %s)\r\nend\r\n";
const char* const ReadyCode =
    "def ready\r\n  File.write(File.join($EXE_PATH, 'exe-path.txt'), $EXE_PATH)\r\n  output 0, 42\r\nend\r\n";
const char* const ViewCode =
    "def dropItems\r\n  'One,Two,-----,Three,Four'\r\nend\r\n"
    "def isInMousePoint(v, x, y)\r\n  true\r\nend\r\n"
    "def mouseLDown(v, x, y)\r\n  output 'x', x\r\n  output 'y', y\r\n"
    "  if y >= 12\r\n    createEdit 0, 9, [2, 14, 16, 3]\r\n"
    "  elsif y >= 6\r\n    createDropList 0, 7, [x, y], dropItems\r\n  end\r\nend\r\n"
    "def dropListFinished(id, index, text)\r\n  return unless id == 7\r\n"
    "  output 'dropIndex', index\r\n  output 'dropText', text\r\n"
    "  output 'dropItem', dropItems.split(',').index(text) || -1\r\nend\r\n"
    "def editChanged(id, text)\r\n  return unless id == 9\r\n"
    "  @changes = (@changes || 0) + 1\r\n  output 'changes', @changes\r\nend\r\n"
    "def editFinished(id, text)\r\n  return unless id == 9\r\n"
    "  @finished = (@finished || 0) + 1\r\n  output 'editText', text\r\n  output 'finished', @finished\r\nend\r\n"
    "def event(p, v)\r\n  $stderr.puts \"ack #{p.index} #{v}\"\r\nend\r\n";

// What every fixture shares beyond the builder: ports, Ruby components,
// constants and named presets.
class FixtureSchematic : public SchematicBuilder {
protected:
    // One program, and the zoom only where the fixture draws a panel.
    void WriteAs(CFile& target, const char* uniqueId, const char* name, int parameters, bool isSynth,
                 float zoom = 0.0f) {
        PluginHeader header;
        header.parameters = static_cast<int16_t>(parameters);
        header.uniqueId = uniqueId;
        header.isSynth = isSynth ? 1 : 0;
        if (zoom > 0.0f)
            header.zoom = zoom;
        header.effectName = name;
        // What an export writes from the preference: a synchronous post waits up
        // to the limit plus a second (0 would not wait at all).
        header.rubyTimeout = Preferences().m_rubyTimeout;
        WriteStream(target, header);
    }

    // A host input port of the given type.
    CInst* AddInput(int type, short x, short y) {
        auto* input = static_cast<CInstAllIn*>(Add(InputPortId, x, y));
        input->SetOutputType(0, type);
        return input;
    }

    // A host output port of the given type, fed by source's first output
    // when there is one.
    CInst* AddOutput(int type, const char* name, CInst* source, short x, short y) {
        auto* output = static_cast<CInstAllOut*>(Add(OutputPortId, x, y));
        output->SetInputType(0, type);
        output->m_text = name;
        if (source != nullptr)
            m_root->LinkInsts(source, output, 0, 0);
        return output;
    }

    // A Ruby component with its code and pins, as a schematic stores it.
    CInst* AddRuby(const char* code, std::vector<RubyPinRecord> inputs, std::vector<RubyPinRecord> outputs, short x,
                   short y) {
        RubyComponentRecord record;
        record.code = code;
        record.width = 30.0f;
        record.height = 12.0f;
        record.hasPins = true;
        record.inputs = std::move(inputs);
        record.outputs = std::move(outputs);
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            WriteRubyComponentRecord(ar, record, true);
            ar.Close();
        }
        file.SeekToBegin();
        CInst* component = Add(CInstRubyEdit::kPrimitiveId, x, y);
        CArchive ar(&file, CArchive::load);
        component->LoadBinData(ar, PluginSchematicVersion);
        return component;
    }

    // The source's Float output times a DSP constant 1, to a Stream output port.
    void AddTimesOneToOutput(CInst* source) {
        auto* constant = dynamic_cast<CInstStreamCode*>(Add(DspCodeId, 30, 50));
        if (constant == nullptr)
            throw std::runtime_error("component " + std::to_string(DspCodeId) + " is not the code component");
        CMultiLineStateData text;
        text.text = ConstantCode;
        constant->SetSize(24.0f, 12.0f);
        // Taking the text compiles it and makes its output pin.
        constant->SetData(&text);
        if (constant->GetOutputCount() <= ConstantOutput)
            throw std::runtime_error("the constant's code did not compile to its pin");

        CInst* product = Add(MultiplyId, 60, 2);
        m_root->LinkInsts(source, product, 0, 0);
        m_root->LinkInsts(constant, product, ConstantOutput, 1);
        AddOutput(ConnectorType::Stream, "Out", product, 80, 2);
    }

    // A preset float of the manager, at the value, named by a text box.
    CInst* AddPresetFloat(const char* name, short x, short y, float at = 0.0f) {
        auto* value = static_cast<CInstPresetBase*>(Add(PresetFloatId, x, y));
        m_root->LinkInsts(m_manager, value, 0, 0);
        value->SetParameter(0, at);
        CInst* box = Add(StringBoxId, x, static_cast<short>(y + 6));
        CEditBaseStateData text(name);
        box->SetData(&text);
        m_root->LinkInsts(box, value, 0, PresetNameInput);
        return value;
    }
};

class RubySumSchematic : public FixtureSchematic {
public:
    explicit RubySumSchematic(bool looping) : m_looping(looping) {
        m_manager = Add(PresetManagerTypeId, 2, 2);
        CInst* a = AddPresetFloat("A", 10, 2);
        CInst* b = AddPresetFloat("B", 10, 12);
        m_manager->OnOutputLinksChanged(0);

        CInst* sum = AddRuby(SumCode, {{ConnectorType::Float, "a"}, {ConnectorType::Float, "b"}},
                             {{ConnectorType::Float, "sum"}}, 30, 2);
        m_root->LinkInsts(a, sum, 0, 0);
        m_root->LinkInsts(b, sum, 0, 1);
        if (looping) {
            CInst* spinner = AddRuby(LoopingCode, {{ConnectorType::Float, "a"}}, {{ConnectorType::Float, "out"}}, 30, 30);
            m_root->LinkInsts(a, spinner, 0, 0);
        }

        AddTimesOneToOutput(sum);
    }

    void Write(CFile& target) override { WriteAs(target, m_looping ? "TkRl" : "TkRs", m_looping ? "Tessark Ruby Sum Looping" : "Tessark Ruby Sum", 2, false); }

private:
    bool m_looping;
};

// A value that only `ready` sets, to the host output.
class RubyReadySchematic : public FixtureSchematic {
public:
    RubyReadySchematic() { AddTimesOneToOutput(AddRuby(ReadyCode, {}, {{ConnectorType::Float, "v"}}, 30, 2)); }

    void Write(CFile& target) override { WriteAs(target, "TkRr", "Tessark Ruby Ready", 0, false); }
};

// Host input to frames, halved in Ruby, played back to the host output.
class RubyFramesSchematic : public FixtureSchematic {
public:
    RubyFramesSchematic() {
        CInst* input = AddInput(ConnectorType::Stream, 2, 2);
        CInst* toFrame = Add(StreamToFrameId, 20, 2);
        m_root->LinkInsts(input, toFrame, 0, 0);
        CInst* halve = AddRuby(HalveCode, {{ConnectorType::Value, "f"}}, {{ConnectorType::Value, "g"}}, 40, 2);
        m_root->LinkInsts(toFrame, halve, 0, 0);
        CInst* toStream = Add(FrameToStreamId, 60, 2);
        m_root->LinkInsts(halve, toStream, 0, 0);
        AddOutput(ConnectorType::Stream, "Out", toStream, 80, 2);
    }

    void Write(CFile& target) override { WriteAs(target, "TkRf", "Tessark Ruby Frames", 0, false); }
};

// Host MIDI in, notes transposed in Ruby, to host MIDI out.
class RubyTransposeSchematic : public FixtureSchematic {
public:
    RubyTransposeSchematic() {
        CInst* input = AddInput(ConnectorType::Midi, 2, 2);
        CInst* transpose =
            AddRuby(TransposeCode, {{ConnectorType::Midi, "in"}}, {{ConnectorType::Midi, "out"}}, 30, 2);
        m_root->LinkInsts(input, transpose, 0, 0);
        AddOutput(ConnectorType::Midi, "Midi Out", transpose, 60, 2);
        // The engine runs its timed events inside blocks only for a plug-in
        // with an audio output; without one, MIDI would wait for the timer.
        AddOutput(ConnectorType::Stream, "Out", nullptr, 60, 20);
    }

    void Write(CFile& target) override { WriteAs(target, "TkRt", "Tessark Ruby Transpose", 0, true); }
};

// A front panel whose one line takes its pen from a Ruby component.
class RubyPenSchematic : public FixtureSchematic {
public:
    static constexpr float PanelWidth = 30.0f;
    static constexpr float PanelHeight = 20.0f;

    explicit RubyPenSchematic(const char* width) : m_wide(std::string(width) != "0.5") {
        CInstModuleGui* panel = AddFrontPanel(PanelWidth, PanelHeight);
        char code[128];
        std::snprintf(code, sizeof code, PenCode, width);
        CInst* pen = AddRuby(code, {}, {{ConnectorType::Pen, "pen"}}, 2, 30);
        CInst* line = Add(DrawLineId, 40, 2);
        m_root->LinkInsts(panel, line, 0, 0);
        m_root->LinkInsts(Area(4.0f, 10.0f, 20.0f, 0.0f, 30, 10), line, 0, 1);
        m_root->LinkInsts(pen, line, 0, 2);
        // Plug-ins have an output; the panel is what is looked at.
        AddOutput(ConnectorType::Stream, "Out", nullptr, 60, 20);
    }

    void Write(CFile& target) override { WriteAs(target, m_wide ? "TkRw" : "TkRp", m_wide ? "Tessark Ruby Pen Wide" : "Tessark Ruby Pen", 0, false, 8.0f); }

private:
    CInst* Area(float left, float top, float width, float height, short x, short y) {
        CInst* area = Add(FloatToAreaId, x, y);
        const float values[] = {left, top, width, height};
        for (int i = 0; i < 4; ++i) {
            CInst* box = Add(FloatBoxId, static_cast<short>(x - 6), static_cast<short>(y + 3 * i));
            CEditBaseStateData text(std::to_string(values[i]).c_str());
            box->SetData(&text);
            m_root->LinkInsts(box, area, 0, i);
        }
        return area;
    }

    bool m_wide;
};

class RubySymbolsSchematic : public FixtureSchematic {
public:
    RubySymbolsSchematic() {
        AddSymbol("def a\r\nend\r\nraise 'broken'\r\n", 6.0f, false, 2, 4);
        AddSymbol("def a\r\nend\r\n'forty two'\r\n", 6.0f, false, 30, 4);
        AddSymbol("def a\r\nend\r\nwatch 'a rather long watch name', 1\r\nwatch 'b', 2\r\n'done'\r\n", 8.0f,
                  false, 58, 4);
        AddSymbol("def a\r\nend\r\n\"one\\ntwo\\nthree\\nfour\\nfive\\nsix\\nseven\"\r\n", 5.0f, false, 2, 24);
        AddSymbol("def a\r\nend\r\n1\r\n", 6.0f, true, 30, 24);
        AddOutput(ConnectorType::Stream, "Out", nullptr, 90, 4);
    }

    void Write(CFile& target) override { WriteAs(target, "TkRy", "Tessark Ruby Symbols", 0, false); }

private:
    void AddSymbol(const char* code, float panel, bool halted, short x, short y) {
        RubyComponentRecord record;
        record.code = code;
        record.width = 20.0f;
        record.height = 14.0f;
        record.hasPanel = true;
        record.panelHeight = panel;
        record.panelAltHeight = 0.5f;
        record.hasHalted = true;
        record.halted = halted;
        record.hasPins = true;
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            WriteRubyComponentRecord(ar, record, true);
            ar.Close();
        }
        file.SeekToBegin();
        CInst* component = Add(CInstRubyEdit::kPrimitiveId, x, y);
        CArchive ar(&file, CArchive::load);
        component->LoadBinData(ar, PluginSchematicVersion);
    }
};

// A front panel drawn wholly by a Ruby component's View (30 x 20 units): a
// vertical gradient, a round rectangle outlined with a 0.25 pen, "Tessark",
// a 16 x 16 bitmap the script wrote with fromArray (turned 90 degrees, alpha
// 128), and a red bar 4 units wide at x 24 whose height is the preset float
// "Level" times the view's height, standing on the bottom edge.
class RubyBarSchematic : public FixtureSchematic {
public:
    static constexpr float PanelWidth = 30.0f;
    static constexpr float PanelHeight = 20.0f;

    explicit RubyBarSchematic(float level) {
        CInstModuleGui* panel = AddFrontPanel(PanelWidth, PanelHeight);
        m_manager = Add(PresetManagerTypeId, 2, 40);
        CInst* value = AddPresetFloat("Level", 10, 40, level);
        m_manager->OnOutputLinksChanged(0);
        CInst* bar = AddRuby(BarCode, {{ConnectorType::View, "view"}, {ConnectorType::Float, "level"}}, {}, 30, 40);
        m_root->LinkInsts(panel, bar, 0, 0);
        m_root->LinkInsts(value, bar, 0, 1);
        AddOutput(ConnectorType::Stream, "Out", nullptr, 60, 20);
    }

    void Write(CFile& target) override { WriteAs(target, "TkRb", "Tessark Ruby Bar", 1, false, 8.0f); }
};

// A front panel whose mouse presses a Ruby component takes, with what its
// script receives sent to presets.
class RubyViewSchematic : public FixtureSchematic {
public:
    static constexpr float PanelWidth = 40.0f;
    static constexpr float PanelHeight = 20.0f;

    RubyViewSchematic() {
        CInstModuleGui* panel = AddFrontPanel(PanelWidth, PanelHeight);
        using namespace ConnectorType;
        const std::vector<RubyPinRecord> outputs = {
            {Float, "x"}, {Float, "y"}, {Float, "dropIndex"}, {Float, "dropItem"}, {Float, "changes"}, {Float, "finished"}, {String, "dropText"}, {String, "editText"}};
        // The last value of each gesture comes back once its preset took it.
        const std::vector<RubyPinRecord> inputs = {
            {View, "view"}, {Float, "ackY"}, {Float, "ackDrop"}, {Float, "ackEdit"}};
        const std::map<int, int> acknowledged = {{1, 1}, {3, 2}, {5, 3}};
        CInst* script = AddRuby(ViewCode, inputs, outputs, 10, 30);
        Link(panel, script, 0, 0);
        m_manager = Add(PresetManagerTypeId, 2, 60);
        const char* const names[] = {"X", "Y", "Drop index", "Drop item", "Changes", "Finished", "Drop text",
                                     "Edit text"};
        for (int i = 0; i < static_cast<int>(outputs.size()); ++i) {
            const bool text = outputs[static_cast<size_t>(i)].type == String;
            CInst* preset = Add(text ? PresetStringId : PresetFloatId, 60, static_cast<short>(2 + 8 * i));
            Link(m_manager, preset, 0, 0);
            CInst* name = Add(StringBoxId, 54, static_cast<short>(4 + 8 * i));
            CEditBaseStateData state(names[i]);
            name->SetData(&state);
            Link(name, preset, 0, PresetNameInput);
            Link(script, preset, i, PresetValueInput);
            if (const auto ack = acknowledged.find(i); ack != acknowledged.end())
                Link(preset, script, PresetValueOutput, ack->second);
        }
        m_manager->OnOutputLinksChanged(0);
        AddOutput(ConnectorType::Stream, "Out", nullptr, 90, 20);
    }

    void Write(CFile& target) override { WriteAs(target, "TkRv", "Tessark Ruby View", kFloatPresets, false, 8.0f); }

private:
    static constexpr int kFloatPresets = 6;

    // Every link is needed: one the graph refuses fails the build.
    void Link(CInst* source, CInst* target, int output, int input) {
        const int before = target->m_inputs[static_cast<size_t>(input)]->GetLinkCount();
        m_root->LinkInsts(source, target, output, input);
        if (target->m_inputs[static_cast<size_t>(input)]->GetLinkCount() == before)
            throw std::runtime_error("a link to input " + std::to_string(input) + " was refused");
    }
};

const ToolDescription Tool{"tessark-ruby-fixtures",
                           "usage: tessark-ruby-fixtures --out FOLDER\n"
                           "  writes ruby-sum.tks (preset floats A and B summed by a Ruby component, times a DSP\n"
                           "  constant 1, to a Stream output) and ruby-sum-looping.tks (the same with a second Ruby\n"
                           "  component, fed by A, that loops for ever) and ruby-frames.tks (the input sent as frames\n"
                           "  to a Ruby component that halves them and plays them back to the output) and\n"
                           "  ruby-transpose.tks (MIDI in to a Ruby component that moves notes an octave up, to MIDI out)\n"
                           "  and ruby-ready.tks (42 from a Ruby component's ready, which also writes $EXE_PATH to\n"
                           "  exe-path.txt there, times a DSP constant 1, to a Stream output)\n"
                           "  and ruby-pen.tks and ruby-pen-wide.tks (a front-panel line drawn with a red pen 0.5 or 1.0\n"
                           "  units wide that a Ruby component's ready makes) and ruby-symbols.tks (five Ruby\n"
                           "  components showing an error, a result, watches, a scrolled panel and a halted one) and\n"
                           "  ruby-bar.tks (a front panel a Ruby View draws, with a bar at the preset float Level, 0.5) and\n"
                           "  ruby-bar-quarter.tks (the same with Level at 0.25) and\n"
                           "  ruby-view.tks (a front panel whose presses a Ruby component takes: their points, a drop\n"
                           "  list and an edit box, sent to presets)\n"};

}  // namespace

int main(int argc, char** argv) {
    return RunTool(Tool, argc, argv, [](const std::vector<std::string>& arguments) {
        OutValue(arguments, 0);
        RegisterAllCreators();
        // The schematic is only built here: its scripts run in the plug-in.
        GetPreferences().m_rubyInterpreterOn = false;
        WriteSchematicFile(arguments[1] + "/ruby-sum.tks", RubySumSchematic(false));
        WriteSchematicFile(arguments[1] + "/ruby-sum-looping.tks", RubySumSchematic(true));
        WriteSchematicFile(arguments[1] + "/ruby-frames.tks", RubyFramesSchematic());
        WriteSchematicFile(arguments[1] + "/ruby-ready.tks", RubyReadySchematic());
        WriteSchematicFile(arguments[1] + "/ruby-transpose.tks", RubyTransposeSchematic());
        WriteSchematicFile(arguments[1] + "/ruby-pen.tks", RubyPenSchematic("0.5"));
        WriteSchematicFile(arguments[1] + "/ruby-pen-wide.tks", RubyPenSchematic("1.0"));
        WriteSchematicFile(arguments[1] + "/ruby-symbols.tks", RubySymbolsSchematic());
        WriteSchematicFile(arguments[1] + "/ruby-bar.tks", RubyBarSchematic(0.5f));
        WriteSchematicFile(arguments[1] + "/ruby-bar-quarter.tks", RubyBarSchematic(0.25f));
        WriteSchematicFile(arguments[1] + "/ruby-view.tks", RubyViewSchematic());
        return 0;
    });
}
