/*
 * Keeps device components in their module's list as they are plugged and unplugged. Both bases
 * unregister in Unplug and register in Replug, after the CInst step; the event-driven one also
 * does so in its destructor and constructor.
 */
#include "components/hardware/InstIOComponentBase.h"

CInstIOComponentBase::CInstIOComponentBase(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CSyncInst(primitiveId, engine, parent, x, y) {
    RegisterWithModule();
}

// A component deleted while plugged in must not stay in its module's list.
CInstIOComponentBase::~CInstIOComponentBase() { UnregisterFromModule(); }

// CInst::Unplug detaches the links and then runs OnUnplug.
void CInstIOComponentBase::Unplug() {
    CInst::Unplug();
    UnregisterFromModule();
}

void CInstIOComponentBase::Replug() {
    CInst::Replug();
    RegisterWithModule();
}

void CInstIOComponentBase::OnUnplug() {}

void CInstIOComponentBase::OnReplug() {}

CInstIOComponentTickerBase::CInstIOComponentTickerBase(short primitiveId, CSynth* engine, CInstCustom* parent,
                                                       short x, short y)
    : CInstTicker10(primitiveId, engine, parent, x, y) {}

void CInstIOComponentTickerBase::Unplug() {
    // Runs the subclass's OnUnplug, so the device is released while the component is still
    // registered.
    CInst::Unplug();
    UnregisterFromModule();
}

void CInstIOComponentTickerBase::Replug() {
    CInst::Replug();
    RegisterWithModule();
}

void CInstIOComponentTickerBase::OnUnplug() {}

void CInstIOComponentTickerBase::OnReplug() {}
