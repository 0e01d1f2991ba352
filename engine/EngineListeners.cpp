/*
 * Passes each listener on to the matching list of the engine it was constructed with, or does
 * nothing when it has none. The engine pointer is fixed at construction and not owned here, so the
 * engine must still exist whenever one of these calls is made.
 */
#include "engine/EngineListeners.h"

#include "engine/Synth.h"

void IAfterLoadListener::Subscribe() {
    if (m_subscribedEngine != nullptr) m_subscribedEngine->AddAfterLoadListener(this);
}

// The stored engine is kept, so the listener can subscribe again afterwards.
void IAfterLoadListener::Unsubscribe() {
    if (m_subscribedEngine != nullptr) m_subscribedEngine->RemoveAfterLoadListener(this);
}

void IAudioDeviceListener::Subscribe() {
    if (m_subscribedEngine != nullptr) m_subscribedEngine->AddAudioDeviceListener(this);
}

void IAudioDeviceListener::Unsubscribe() {
    if (m_subscribedEngine != nullptr) m_subscribedEngine->RemoveAudioDeviceListener(this);
}

void ISampleRateListener::Subscribe() {
    if (m_subscribedEngine != nullptr) m_subscribedEngine->AddSampleRateListener(this);
}

void ISampleRateListener::Unsubscribe() {
    if (m_subscribedEngine != nullptr) m_subscribedEngine->RemoveSampleRateListener(this);
}

// A component that derives from several of these interfaces has one Subscribe per base and must
// qualify the call, as in IMidiInputListener::Subscribe(). Each base joins its own list and has to
// be taken off it separately.
void IMidiInputListener::Subscribe() {
    if (m_subscribedEngine != nullptr) m_subscribedEngine->AddMidiInputComponent(this);
}

void IMidiInputListener::Unsubscribe() {
    if (m_subscribedEngine != nullptr) m_subscribedEngine->RemoveMidiInputComponent(this);
}

void IMidiOutputListener::Subscribe() {
    if (m_subscribedEngine != nullptr) m_subscribedEngine->AddMidiOutputComponent(this);
}

void IMidiOutputListener::Unsubscribe() {
    if (m_subscribedEngine != nullptr) m_subscribedEngine->RemoveMidiOutputComponent(this);
}

PreCompileList::iterator IPreCompileListener::Subscribe() {
    // This iterator belongs to no list: callers must not dereference it, advance it or erase
    // through it.
    if (m_subscribedEngine == nullptr) return PreCompileList::iterator();
    return m_subscribedEngine->AddPreCompileListener(this);
}

// Removal goes by listener pointer, not by the iterator that Subscribe returned; a caller that
// kept that iterator must drop it, because erasing the node invalidates it.
void IPreCompileListener::Unsubscribe() {
    if (m_subscribedEngine != nullptr) m_subscribedEngine->RemovePreCompileListener(this);
}

void IStreamEndPoint::Subscribe() {
    if (m_subscribedEngine != nullptr) m_subscribedEngine->AddStreamEndPoint(this);
}

void IStreamEndPoint::Unsubscribe() {
    if (m_subscribedEngine != nullptr) m_subscribedEngine->RemoveStreamEndPoint(this);
}

void IPolyStreamStartPoint::Subscribe() {
    if (m_subscribedEngine != nullptr) m_subscribedEngine->AddPolyStartPoint(this);
}

void IPolyStreamStartPoint::Unsubscribe() {
    if (m_subscribedEngine != nullptr) m_subscribedEngine->RemovePolyStartPoint(this);
}

void IBufferedInput::Subscribe() {
    if (m_subscribedEngine != nullptr) m_subscribedEngine->AddBufferedInput(this);
}

void IBufferedInput::Unsubscribe() {
    if (m_subscribedEngine != nullptr) m_subscribedEngine->RemoveBufferedInput(this);
}

void IMainSoundProcessListener::Subscribe() {
    if (m_subscribedEngine != nullptr) m_subscribedEngine->AddMainSoundProcessListener(this);
}

void IMainSoundProcessListener::Unsubscribe() {
    if (m_subscribedEngine != nullptr) m_subscribedEngine->RemoveMainSoundProcessListener(this);
}
