// The bench for component tests: an engine in manual mode with its root
// module, source components whose values the test sets and whose pulls are
// counted, trigger recorders, links, the own-data round trip and the
// trigger-limit switch. Components are made from their primitive ids, as a
// schematic load makes them. docs/components.md shows how to use it.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/Inst.h"
#include "engine/MidiMessage.h"
#include "engine/Synth.h"
#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/mfc/String.h"
#include "platform/win/RunLoop.h"

// One output of a chosen connector type that answers the value the test set.
// Every value pull is counted, in total and per pull id. A source of an array,
// area, colour or memory answers none (null) until the test sets one. The
// memory block (and the blocks in the memory array) belong to the test.
class BenchSource : public CInst {
public:
    BenchSource(CInstCustom* parent, int type);

    bool boolValue = false;
    int32_t intValue = 0;
    float floatValue = 0.0f;
    CString stringValue;
    std::optional<Gdiplus::RectF> area;
    std::optional<Gdiplus::ARGB> colour;
    std::optional<std::vector<float>> floatArray;
    std::optional<std::vector<int32_t>> intArray;
    std::optional<std::vector<CString>> stringArray;
    MemBlock* mem = nullptr;
    std::optional<std::vector<MemBlock*>> memArray;

    int GetPullCount() const { return m_pulls; }
    int GetPullCount(uint32_t pullId) const;
    void ClearPulls();

    // Sends a trigger from the output: with a fresh id (returned), or with a given one.
    uint32_t Fire();
    void FireWith(uint32_t id);
    // MIDI from the output: at once, through every link (the id is returned);
    // or as a timed event of the output stamped with the engine's current
    // time, as host and device MIDI arrive.
    uint32_t SendMidiNow(const MidiMessage& message);
    void QueueMidi(const MidiMessage& message);

    bool R2L_GetBoolean(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    Gdiplus::RectF* R2L_GetArea(uint32_t id, int pin) override;
    Gdiplus::ARGB* R2L_GetColor(uint32_t id, int pin, int extra) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    MemBlock* R2L_GetMem(uint32_t id, int pin) override;
    std::vector<MemBlock*>* R2L_GetMemArray(uint32_t id, int pin) override;

private:
    void Count(uint32_t id);

    int m_pulls = 0;
    std::map<uint32_t, int> m_pullsById;
};

// Trigger inputs that keep every arrival, (id, pin), in order.
class TriggerRecorder : public CInst {
public:
    struct Arrival {
        uint32_t id;
        int pin;
        bool operator==(const Arrival&) const = default;
    };

    TriggerRecorder(CInstCustom* parent, int inputs);

    std::vector<Arrival> arrivals;
    // Runs after an arrival is kept: to read a value at that moment, or to
    // feed a trigger back.
    std::function<void(uint32_t id, int pin)> onArrival;

    std::vector<int> Pins() const;
    std::vector<uint32_t> Ids() const;
    int CountAt(int pin) const;
    void Clear() { arrivals.clear(); }

    void L2R_TriggerId(uint32_t id, int pin) override;
};

// MIDI inputs that keep every message that arrives, in order, with its id,
// pin and the engine clock at that moment.
class MidiRecorder : public CInst {
public:
    struct Arrival {
        uint32_t id;
        MidiMessage message;
        int pin;
        double time;
    };

    MidiRecorder(CInstCustom* parent, int inputs);

    std::vector<Arrival> arrivals;
    // Runs after an arrival is kept.
    std::function<void(const MidiMessage& message, int pin)> onArrival;

    // Each message as its bytes in upper-case hexadecimal ("90 3C 64", a
    // system-exclusive record as its buffer, "F0 43 F7"), followed by
    // " port N" when the port is not -1.
    std::vector<std::string> Texts() const;
    void Clear() { arrivals.clear(); }

    void L2R_Midi(uint32_t id, const MidiMessage& message, int pin) override;
};

// One message as MidiRecorder::Texts writes it.
std::string MidiText(const MidiMessage& message);

class ComponentBench {
public:
    // The manual clock starts at startMilliseconds (it reads as the low 32
    // bits, so a test can start just below the wrap).
    explicit ComponentBench(uint64_t startMilliseconds = 0);
    ~ComponentBench();
    ComponentBench(const ComponentBench&) = delete;
    ComponentBench& operator=(const ComponentBench&) = delete;

    CSynth& Engine() { return *m_engine; }
    CInstCustom& Root() { return *m_engine->GetRootModule(); }

    // A component made by the creation table from its primitive id, placed in
    // the root module; null without a creator for the id.
    CInst* Create(int primitiveId);
    template <typename T>
    T* Create(int primitiveId) {
        return dynamic_cast<T*>(Create(primitiveId));
    }
    // As a schematic load makes it: a component that asks for OnInit after the
    // load is queued; RunPendingInits runs the queue, as the end of a load does.
    CInst* CreateAsLoaded(int primitiveId);
    template <typename T>
    T* CreateAsLoaded(int primitiveId) {
        return dynamic_cast<T*>(CreateAsLoaded(primitiveId));
    }
    void RunPendingInits();
    // Takes the component out of the root module and deletes it with the
    // links of its pins, as deleting it from a schematic does.
    void Delete(CInst* component);

    BenchSource* AddSource(int type);
    // A source linked (quietly) to an input of the target.
    BenchSource* Feed(CInst* target, int input, int type);
    TriggerRecorder* AddRecorder(int inputs);
    // A recorder whose input i is linked (quietly) to output outputs[i] of the component.
    TriggerRecorder* Watch(CInst* component, std::initializer_list<int> outputs);
    // A MIDI recorder whose input 0 is linked (quietly) to the output.
    MidiRecorder* WatchMidi(CInst* component, int output = 0);
    // Moves the manual clock on: the engine's timer fires the timed events
    // that fall due and its GUI timer drains the GUI queue.
    void Advance(uint64_t milliseconds) { m_manual.Advance(milliseconds); }
    // The manual clock, whose local time GetLocalTime answers once set.
    ManualClock& Clock() { return m_manual.Clock(); }

    // Join links as a schematic load does: no pin hears of it. Link and Unlink
    // do what the editor does: both pins are told, so an input that triggers
    // on a new link does, and OnInputLinksChanged runs.
    CLink* Join(CInst* source, int output, CInst* target, int input);
    CLink* Link(CInst* source, int output, CInst* target, int input);
    void Unlink(CLink* link);

    // Own data: SaveBinData into a memory file, and LoadBinData of such bytes
    // into a new component of the given id at a format version, as a schematic
    // load reads it (see CreateAsLoaded). A load that throws leaves no
    // component behind; bytesLeft receives what it did not read.
    std::vector<uint8_t> SaveData(CInst* component);
    CInst* LoadData(int primitiveId, std::span<const uint8_t> bytes, short version,
                    uint64_t* bytesLeft = nullptr);
    template <typename T>
    T* LoadData(int primitiveId, std::span<const uint8_t> bytes, short version, uint64_t* bytesLeft = nullptr) {
        return dynamic_cast<T*>(LoadData(primitiveId, bytes, version, bytesLeft));
    }
    // SaveData, then LoadData into a new component of the same id.
    template <typename T>
    T* RoundTrip(T* component, short version) {
        const std::vector<uint8_t> bytes = SaveData(component);
        return dynamic_cast<T*>(LoadData(component->GetPrimitiveId(), bytes, version));
    }

    // The "Trigger Limit" setting: 1 keeps an incoming id where a component
    // changed its state (NextTriggerId), anything else gives a fresh one.
    void SetTriggerLimitMode(int mode);
    void KeepTriggerIds() { SetTriggerLimitMode(1); }
    void RenewTriggerIds() { SetTriggerLimitMode(1000); }
    uint32_t NewTriggerId();

    // Pulls through an output pin with a fresh id, converted as the pin converts.
    bool PullBoolean(CInst* component, int output);
    int32_t PullInt(CInst* component, int output);
    float PullFloat(CInst* component, int output);
    CString PullString(CInst* component, int output);
    // The list the component answers (null for none), valid until it changes it.
    std::vector<float>* PullFloatArray(CInst* component, int output);
    std::vector<int32_t>* PullIntArray(CInst* component, int output);
    std::vector<CString>* PullStringArray(CInst* component, int output);
    MemBlock* PullMem(CInst* component, int output);
    std::vector<MemBlock*>* PullMemArray(CInst* component, int output);
    // Every output of a value type, each by its own type; every byte of the
    // memory blocks answered is read, so a freed block shows under ASan.
    void PullEveryOutput(CInst* component);

private:
    template <typename T>
    T* Place(T* component);

    ManualMode m_manual;
    std::unique_ptr<CSynth> m_engine;
};
