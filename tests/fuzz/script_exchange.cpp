// Random script values into script-to-mono and script-to-frame: nested
// arrays, texts, frames, integers of any size and host blocks of any size,
// with blocks rendered between them. Every frame sent must hold 1 to 4096
// samples; nothing may read or write outside the rings.
//
// Each step is an operation byte (its value modulo 6) followed by its
// arguments: 0 a value into script-to-mono, 1 a value into script-to-frame,
// 2 a host block start of a 16-bit size (x 4 when the next byte is odd),
// 3 a block of 1 to 64 samples, 4 a new input sample,
// 5 the queued events delivered.
// A value is a kind byte (modulo 8: nil, false, true, integer, float, text,
// array, frame) and its data; arrays nest at most four deep.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/TimedEventScheduler.h"
#include "engine/TimedEventValue.h"
#include "platform/win/Diagnostics.h"
#include "stream/StreamValueExchange.h"
#include "tests/stream/PrimitiveRig.h"

namespace {

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    template <typename T>
    T Read() {
        T value{};
        uint8_t raw[sizeof(T)] = {};
        for (uint8_t& byte : raw)
            byte = Byte();
        std::memcpy(&value, raw, sizeof(T));
        return value;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

ScriptValue ReadValue(Bytes& bytes, int depth) {
    switch (bytes.Byte() % 8) {
        case 1:
            return ScriptValue::FromBool(false);
        case 2:
            return ScriptValue::FromBool(true);
        case 3:
            return ScriptValue::FromInteger(bytes.Read<int64_t>());
        case 4:
            return ScriptValue::FromFloat(bytes.Read<double>());
        case 5: {
            const int length = bytes.Byte() % 24;
            std::string text;
            for (int i = 0; i < length; ++i)
                text += static_cast<char>(bytes.Byte());
            return ScriptValue::FromText(CString(text.c_str()));
        }
        case 6: {
            ScriptValue::Array items;
            const int count = depth < 4 ? bytes.Read<uint16_t>() % 10000 : 0;
            for (int i = 0; i < count && !bytes.Empty(); ++i)
                items.push_back(ReadValue(bytes, depth + 1));
            // Long arrays without the bytes for them: repeat what came.
            for (int i = static_cast<int>(items.size()); i < count && !items.empty(); ++i)
                items.push_back(ScriptValue::FromFloat(static_cast<double>(i)));
            return ScriptValue::FromArray(std::move(items));
        }
        case 7: {
            std::vector<float> samples(bytes.Read<uint16_t>() % 10000);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<float>(i);
            return ScriptValue::FromFrame(ScriptFrame(std::move(samples)));
        }
        default:
            return ScriptValue();
    }
}

// Checks every frame that script-to-frame sends.
class FrameCheck : public CInst {
public:
    explicit FrameCheck(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        auto pin = std::make_unique<CConnectorIn>(this, 0, 0, 0);
        pin->SetType(ConnectorType::Value);
        m_inputs.push_back(std::move(pin));
    }
    void T_Event(CTimedEventBase* event, int32_t) override {
        const ScriptValue& value = static_cast<CTimedEventValue*>(event)->m_value;
        if (!value.Is(ScriptValue::Kind::Frame))
            __builtin_trap();
        const int32_t count = value.AsFrame().GetCount();
        if (count < 1 || count > CInstStreamToRuby::kRingSize)
            __builtin_trap();
    }
};

// Script-to-frame through the primitive rig; script-to-mono beside it in the
// same engine, playing into the host output too.
struct Exchange {
    Exchange() : toFrame(1036) {
        streamtest::Rig& rig = toFrame.GetRig();
        rig.Link(toFrame.Primitive(), 0, rig.Add(new FrameCheck(rig.Top())), 0);
        toMono = dynamic_cast<CInstStreamRubyToMono*>(rig.Create(1033));
        monoSource = rig.Add(new streamtest::ValueFeeder(rig.Top(), ConnectorType::Value));
        rig.Link(monoSource, 0, toMono, 0);
        rig.Link(toMono, 0, rig.HostOutput(), 0);
        toFrame.Rebuild();
    }

    static void Deliver(CInst* source, ScriptValue value) {
        CTimedEventValue event(nullptr, 0.0, std::move(value));
        event.m_targetPin = source->m_outputs[0].get();
        event.Execute();
    }

    static void Fire(streamtest::PrimitiveRig& rig) {
        while (CTimedEventBase* event = rig.Engine().GetScheduler()->PopDue(1e300)) {
            event->Execute();
            ReleaseTimedEvent(event, false);
        }
    }

    static void Render(streamtest::PrimitiveRig& rig, int frames) {
        std::vector<float> in(static_cast<size_t>(frames)), out(static_cast<size_t>(frames));
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {out.data(), out.data()};
        rig.Engine().Process(inputs, outputs, 0, frames, true);
    }

    void Step(Bytes& bytes) {
        switch (bytes.Byte() % 6) {
            case 0:
                Deliver(monoSource, ReadValue(bytes, 0));
                break;
            case 1:
                Deliver(&toFrame.Value(1), ReadValue(bytes, 0));
                break;
            case 2: {
                int32_t frames = bytes.Read<uint16_t>();
                if (bytes.Byte() & 1)
                    frames *= 4;
                toMono->OnBlockStart(frames);
                break;
            }
            case 3: {
                // Script-to-mono plays one ring entry per sample.
                const int frames = bytes.Byte() % 64 + 1;
                const int32_t read = toMono->GetReadPosition();
                Render(toFrame, frames);
                if (toMono->GetReadPosition() != (read + frames) % CInstStreamRubyToMono::kRingSize)
                    __builtin_trap();
                break;
            }
            case 4: {
                const float sample = bytes.Read<float>();
                toFrame.SetLanes<float>(0, {sample, sample, sample, sample});
                toFrame.Step();
                break;
            }
            default:
                Fire(toFrame);
                break;
        }
    }

    streamtest::PrimitiveRig toFrame;
    CInstStreamRubyToMono* toMono = nullptr;
    CInst* monoSource = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DiagnosticsCapture quiet;
    Exchange exchange;
    Bytes bytes(data, size);
    while (!bytes.Empty())
        exchange.Step(bytes);
    Exchange::Fire(exchange.toFrame);
    return 0;
}
