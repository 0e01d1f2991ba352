// Test doubles around the voice components: a Voices receiver that logs what
// arrives, and a poly end point that logs the lane calls and keeps its
// processes, so that voices-to-poly runs without generated code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/StreamLock.h"
#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "engine/MidiMessage.h"
#include "engine/StreamInterfaces.h"
#include "stream/SoundProcess.h"

namespace voicetest {

// Names voice ids v1, v2, ... in the order they first appear.
class VoiceNames {
public:
    std::string Name(int voice) {
        auto found = std::find(m_ids.begin(), m_ids.end(), voice);
        if (found == m_ids.end()) {
            m_ids.push_back(voice);
            found = m_ids.end() - 1;
        }
        return "v" + std::to_string(found - m_ids.begin() + 1);
    }
    // The id named v<number>; 0 when none is.
    int Id(int number) const { return number >= 1 && number <= static_cast<int>(m_ids.size()) ? m_ids[number - 1] : 0; }

private:
    std::vector<int> m_ids;
};

// Logs each voice message ("new v1 60 100", "attack", "update", "release")
// and each plain trigger ("dump"). Tags other than 0 are logged as " t<tag>",
// an owner other than the expected one as " foreign owner".
class VoiceRecorder : public CInst {
public:
    explicit VoiceRecorder(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        auto pin = std::make_unique<CConnectorIn>(this, 0, 0, 0);
        pin->SetType(ConnectorType::Voices);
        m_inputs.push_back(std::move(pin));
    }

    void L2R_VoiceNew(uint32_t, int voice, uint8_t note, uint8_t velocity, int32_t tag, CInst* owner, int) override {
        Log("new", voice, note, velocity, tag);
        if (owner != expectedOwner)
            log.back() += " foreign owner";
    }
    void L2R_VoiceAttack(uint32_t, int voice, uint8_t note, uint8_t velocity, int32_t tag, int) override {
        Log("attack", voice, note, velocity, tag);
    }
    void L2R_VoiceUpdate(uint32_t, int voice, uint8_t note, uint8_t velocity, int32_t tag, int) override {
        Log("update", voice, note, velocity, tag);
    }
    void L2R_VoiceRelease(uint32_t, int voice, uint8_t note, uint8_t velocity, int32_t tag, int) override {
        Log("release", voice, note, velocity, tag);
    }
    void L2R_TriggerId(uint32_t, int) override { log.push_back("dump"); }

    std::vector<std::string> log;
    VoiceNames names;
    CInst* expectedOwner = nullptr;

private:
    void Log(const char* what, int voice, uint8_t note, uint8_t velocity, int32_t tag) {
        std::string line = std::string(what) + " " + names.Name(voice) + " " + std::to_string(note) + " " +
                           std::to_string(velocity);
        if (tag != 0)
            line += " t" + std::to_string(tag);
        log.push_back(line);
    }
};

// A poly end point without code: it takes at most `capacity` processes and
// logs its lane calls ("start p1 l0", "init p1 l0", "initAll p1",
// "update p1 l2"), processes numbered in the order they were first seen.
class TestEndPoint : public CInst, public IPolyStreamEndPoint {
public:
    explicit TestEndPoint(CInstCustom* parent, int32_t size = 12528) : CInst(0, nullptr, parent, 0, 0), dataSize(size) {
        auto pin = std::make_unique<CConnectorIn>(this, 0, 0, 0);
        pin->SetType(ConnectorType::Poly);
        m_inputs.push_back(std::move(pin));
    }
    ~TestEndPoint() override {
        StreamLockGuard streamLock;
        for (CSoundProcess* process : processes)
            process->RemoveComponent(this);
    }

    void L2R_GetPolyStreamEndPoints(uint32_t, std::vector<IPolyStreamEndPoint*>& points, int) override {
        if (std::find(points.begin(), points.end(), this) == points.end())
            points.push_back(this);
    }
    bool IsActive() override { return true; }
    bool SetStartPoint(IPolyStreamStartPoint*) override { return true; }
    int32_t GetDataSize() override { return dataSize; }
    void StartVoiceLane(uint32_t, CSoundProcess* process, int lane) override { Log("start", process, lane); }
    void InitLane(uint32_t, CSoundProcess* process, int lane) override { Log("init", process, lane); }
    void InitAllLanes(uint32_t, CSoundProcess* process) override { Log("initAll", process, -1); }
    void UpdateVoiceLane(uint32_t, CSoundProcess* process, int lane) override { Log("update", process, lane); }
    bool CanAttachProcess() override { return processes.size() < capacity; }
    bool AttachProcess(CSoundProcess* process) override {
        if (processes.size() >= capacity || refusesAttach)
            return false;
        processes.push_back(process);
        process->AddComponent(this);
        return true;
    }
    void RegisterLaneEnvelopes(uint32_t) override {
        if (logging)
            log.push_back("restore");
    }
    void InitSound(uint32_t, bool reset) override {
        if (logging)
            log.push_back(reset ? "initSound reset" : "initSound");
    }
    void Compile(uint32_t, void*) override {
        if (logging)
            log.push_back("compile");
    }
    void OnProcessDetached(CSoundProcess* process) override { std::erase(processes, process); }
    void WriteValueOutputs(void* data) override {
        for (auto [offset, value] : values)
            std::fill_n(reinterpret_cast<float*>(static_cast<uint8_t*>(data) + offset), 4, value);
    }

    std::vector<CSoundProcess*> processes;
    std::size_t capacity = 1000;
    // Says it has room, then refuses the process all the same.
    bool refusesAttach = false;
    std::vector<std::string> log;
    bool logging = false;
    // Value slots that the template receives: offset and value.
    std::map<int32_t, float> values;
    int32_t dataSize;

private:
    void Log(const char* what, CSoundProcess* process, int lane) {
        if (!logging)
            return;
        auto found = std::find(m_seen.begin(), m_seen.end(), process);
        if (found == m_seen.end()) {
            m_seen.push_back(process);
            found = m_seen.end() - 1;
        }
        std::string line = std::string(what) + " p" + std::to_string(found - m_seen.begin() + 1);
        if (lane >= 0)
            line += " l" + std::to_string(lane);
        log.push_back(line);
    }

    std::vector<CSoundProcess*> m_seen;
};

// Plays one line of a voice script on a MIDI-to-voices component: "on N [v]"
// (velocity 100), "off N [v]" (release velocity 64), "cc C V", "alloff",
// "done vK" (voice K's process reports it finished). Answers false for any
// other verb, which the caller's script knows.
template <class Bench, class Voices>
bool PlayVoiceEvent(Bench& bench, Voices* voices, const VoiceRecorder& recorder, const std::string& event) {
    std::istringstream words(event);
    std::string verb;
    words >> verb;
    int a = 0, b = -1;
    if (verb == "done") {
        char v;
        words >> v >> a;
        voices->OnVoiceReleased(recorder.names.Id(a));
        return true;
    }
    words >> a >> b;
    auto midi = [&](uint8_t status, int data2) {
        voices->L2R_Midi(bench.NewTriggerId(),
                         MidiMessage(status, 1, static_cast<uint8_t>(a), static_cast<uint8_t>(data2)), 0);
    };
    if (verb == "on")
        midi(0x90, b < 0 ? 100 : b);
    else if (verb == "off")
        midi(0x80, b < 0 ? 64 : b);
    else if (verb == "cc")
        midi(0xB0, b);
    else if (verb == "alloff")
        voices->L2R_MidiAllNotesOff(bench.NewTriggerId(), 0);
    else
        return false;
    return true;
}

}  // namespace voicetest
