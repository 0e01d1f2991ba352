// Per-sample cost of a small poly section with 4, 16 and 64 voices: a start
// point plays the voices on all four lanes of its processes, an assembler
// code component (a ramp squared) is the section, the sum end point folds it
// into the host output; rendered through CSynth::Process in blocks of 512.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/StreamLock.h"
#include "bench/HostRender.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "engine/EngineListeners.h"
#include "engine/Synth.h"
#include "stream/InstStreamBase.h"
#include "stream/SoundProcess.h"
#include "stream/code/InstStreamCode.h"

namespace {

// Compiles its end points at every rebuild and plays `voices` voices.
class BenchStartPoint : public CInstStreamBase, public IPolyStreamStartPoint {
public:
    BenchStartPoint(CSynth* engine, CInstCustom* parent)
        : CInstStreamBase(0, engine, parent, 0, 0), IPolyStreamStartPoint(engine) {
        auto pin = std::make_unique<CConnectorOut>(this, 0, 0, 0);
        pin->SetType(ConnectorType::Poly);
        m_outputs.push_back(std::move(pin));
        Subscribe();
    }
    ~BenchStartPoint() override {
        Unsubscribe();
        DeleteSoundProcesses();
    }
    // The end points are gathered afresh from whatever output 0 is linked to, so Play can use them
    // only after a rebuild has run. The pointers are borrowed; the components belong to their
    // module.
    void OnStreamProgramBuilt(uint32_t passId) override {
        m_endPoints.clear();
        m_outputs[0]->L2R_GetPolyStreamEndPoints(passId, m_endPoints);
        // An end point that refuses this start point is dropped here, so it is neither compiled
        // nor given a process.
        std::erase_if(m_endPoints, [this](IPolyStreamEndPoint* endPoint) { return !endPoint->SetStartPoint(this); });
        for (IPolyStreamEndPoint* endPoint : m_endPoints)
            endPoint->CompileAndInit(passId, nullptr);
    }
    // Runs under the stream lock, and the list is cleared at the end because its pointers are dead
    // once the processes have deleted themselves.
    void DeleteSoundProcesses() override {
        StreamLockGuard streamLock;
        for (CSoundProcess* process : m_processes)
            process->DetachAndDelete(this);
        m_processes.clear();
    }
    void Play(int voices) {
        StreamLockGuard streamLock;
        // 12528 is the floor; the largest end point raises it, since one process is attached to
        // all of them. An end point asking for 20000 makes every process 20000.
        int32_t size = 12528;
        for (IPolyStreamEndPoint* endPoint : m_endPoints)
            size = std::max(size, endPoint->GetDataSize());
        for (int voice = 0; voice < voices; ++voice) {
            // Four voices share a process, one to a lane. Voices 0 to 3 fill the first, voice 4 is
            // lane 0 again and opens the second, so 16 voices take 4 processes and 64 take 16.
            const short lane = static_cast<short>(voice % 4);
            if (lane == 0) {
                m_processes.push_back(new CSoundProcess(GetSynth(), size));
                m_processes.back()->AddComponent(this);
                for (IPolyStreamEndPoint* endPoint : m_endPoints)
                    endPoint->AttachProcess(m_processes.back());
            }
            // Lanes 1 to 3 join the process that lane 0 has just added, which is already attached
            // to every end point.
            CSoundProcess* process = m_processes.back();
            process->StartChannelVoice(lane, static_cast<short>(48 + voice), 100, 0, 0.0f, 0.0f);
            for (IPolyStreamEndPoint* endPoint : m_endPoints) {
                endPoint->StartVoiceLane(NewTriggerId(), process, lane);
                endPoint->InitLane(NewTriggerId(), process, lane);
            }
        }
    }

private:
    std::vector<IPolyStreamEndPoint*> m_endPoints;
    std::vector<CSoundProcess*> m_processes;
};

void RenderVoices(benchmark::State& state) {
    HostEngine host;
    CSynth& engine = host.engine;
    CInstCustom* top = engine.GetTopModule();
    auto* start = new BenchStartPoint(&engine, top);
    top->GetContents().AddInst(start);
    auto* code = dynamic_cast<CInstStreamCode*>(CreateInstById(22, &engine, top, 50, 10));
    top->GetContents().AddInst(code);
    CMultiLineStateData text;
    // Each sample adds 0.001 to ph and outputs its square: the third sample gives about 0.003 *
    // 0.003 = 0.000009. The movaps and mulps work on four floats at once, so one pass serves all
    // four lanes.
    text.text =
        "streamin in;streamout out;float ph=0;float step=0.001;movaps xmm0,ph;addps xmm0,step;movaps ph,xmm0;"
        "mulps xmm0,xmm0;movaps out,xmm0;";
    // The text goes in before the links are made, because the stream pins come from it; the code's
    // streamout is output 1.
    code->SetData(&text);
    CInst* endPoint = CreateInstById(8, &engine, top, 50, 10);
    top->GetContents().AddInst(endPoint);
    top->LinkInsts(start, code, 0, 0);
    top->LinkInsts(code, endPoint, 1, 0);
    top->LinkInsts(endPoint, engine.GetActiveOutput(), 0, 0);
    engine.RegenerateStreams(false);
    // Play follows RegenerateStreams, which fills the end point list; with an empty list the
    // voices would reach no section.
    start->Play(static_cast<int>(state.range(0)));

    RenderHostBlocks(state, engine, 0.0f);
}

}  // namespace

BENCHMARK(RenderVoices)->Arg(4)->Arg(16)->Arg(64);
