// A media location played through libvlc into two mono streams at the
// engine's sample rate. libvlc's memory stream output hands 16-bit samples to
// the audio callback on libvlc's thread, which fills the receive ring; before
// each audio block the engine's audio thread moves one block into the code
// buffer that the generated stream code reads (32-bit build only).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "asm/image/AsmMem.h"
#include "components/x86only/media/AudioRing.h"
#include "engine/EngineListeners.h"
#include "engine/SyncEvent.h"

struct libvlc_instance_t;
struct libvlc_media_player_t;

class CInstVlcAudioStreamIn : public CSyncInst, public IBufferedInput {
public:
    static constexpr int32_t kCodeFrames = 8192;
    static constexpr int32_t kMinRingFrames = 11025;

    enum Input { kLocation,
                 kPlay,
                 kPause,
                 kStop,
                 kBufferSeconds };
    enum Output { kLeft,
                  kRight,
                  kState,
                  kPosition };

    CInstVlcAudioStreamIn(int16_t typeId, CSynth* engine, CInstCustom* parent, int16_t x, int16_t y);
    // Inline: the placeholder of the 64-bit plug-in has a destructor of the same name.
    ~CInstVlcAudioStreamIn() override { Close(); }

    CString GetTitle() override;
    CString GetHelpText() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void OnUnplug() override;
    void OnReplug() override;
    void OnInit() override;
    bool TriggerOnLink(int) override { return false; }
    void OnSyncEvent(SyncEvent* event) override;

    // The stream passes, each once per pass id. Without a code image (the
    // 64-bit build has no text for it) the outputs are silent offset 0.
    void R2L_AllocateOffsets(uint32_t id, int& cursor, int pin) override;
    void R2L_Compile(uint32_t id, void* memory, int stage, IStreamCodeWriter& code, int pin) override;
    void R2L_InitData(uint32_t id, CSoundProcess* process, int pin) override;
    int32_t R2L_GetOffset(uint32_t id, int pin) override;
    const CAsmMem* GetImage() const { return m_image.get(); }

    // Audio thread; never waits.
    void OnBlockStart(int32_t frames) override;
    int32_t MaxBlockFrames() const override { return kCodeFrames; }

    // The media options of a play: the stream output chain at the rate, with
    // the callback addresses as signed decimals widened to 64 bits.
    static std::vector<std::string> MediaOptions(int sampleRate, const void* prerender, const void* postrender,
                                                 const void* data);
    // The ring length for a sample rate and a buffer factor (0 when unlinked).
    static int32_t RingFramesFor(double sampleRate, bool factorLinked, float factor);

    // libvlc's memory stream output callbacks (any thread).
    static void PrerenderCallback(void* data, uint8_t** buffer, size_t size);
    static void PostrenderCallback(void* data, uint8_t* buffer, unsigned channels, unsigned rate, unsigned samples,
                                   unsigned bits, size_t size, int64_t pts);

    int32_t GetState() const { return m_state; }
    float GetPosition() const { return m_position; }
    bool IsOpen() const { return m_open; }
    AudioRing& Ring() { return m_ring; }
    const float* CodeBuffer() const { return m_codeBuffer.data(); }
    int32_t CodeCounter() const { return m_codeCounter; }

private:
    void Close();
    void Play(uint32_t id);
    void Stop();
    void TogglePause();
    void UpdateState();
    void UpdatePosition();
    void SendState();
    void Subscribe();
    void Unsubscribe();
    void LoadCodeTemplate();

    CSynth* m_engine;
    // Guards the ring's allocation against the audio thread, which only tries it.
    std::mutex m_ringLock;
    std::array<float, 2 * kCodeFrames> m_codeBuffer{};
    int32_t m_codeCounter = 0;
    std::unique_ptr<CAsmMem> m_image;
    int32_t m_layoutPassId = -1;
    int32_t m_initPassId = -1;
    std::array<int32_t, 4> m_compilePassIds{-1, -1, -1, -1};
    std::vector<int32_t> m_outputOffsets;
    AudioRing m_ring;

    libvlc_instance_t* m_instance = nullptr;
    libvlc_media_player_t* m_player = nullptr;
    int32_t m_state = 0;
    float m_position = 0.0f;
    bool m_open = false;
    bool m_subscribed = false;

    // libvlc's thread: the scratch buffer lent before each packet.
    std::vector<uint8_t> m_scratch;
    std::atomic<bool> m_firstAudio{true};
    std::atomic<bool> m_announceState{false};
};
