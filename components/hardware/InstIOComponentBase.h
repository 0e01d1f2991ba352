// The two bases of components that talk to a device outside the process:
// event-driven ones, fed by worker threads or device callbacks through
// SyncEvent records, and polled ones, called every 10 ms by the shared
// ticker. Both take part in their module's unplug list while plugged in.
// Their OnUnplug and OnReplug do nothing: an unplugged polled component keeps
// ticking until it is destroyed; subclasses release their device in their
// own OnUnplug after calling the base's.
#pragma once

#include "components/generic/TickerInst.h"
#include "engine/SyncEvent.h"

class CInstIOComponentBase : public CSyncInst {
public:
    CInstIOComponentBase(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstIOComponentBase() override;

    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
};

class CInstIOComponentTickerBase : public CInstTicker10 {
public:
    CInstIOComponentTickerBase(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);

    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
};
