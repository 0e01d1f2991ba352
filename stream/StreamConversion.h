// Double to float, four mono streams packed into the lanes of one, and a
// float array read as a 2048-entry table by a stream of indexes.
#pragma once

#include <cstdint>

#include "stream/InstStreamBase.h"
#include "stream/PrimitiveFrame.h"

class CInstStreamDoubleToStream : public CInstStreamBase {
public:
    CInstStreamDoubleToStream(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText();
};

class CInstStreamPack : public CInstStreamBase {
public:
    CInstStreamPack(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText();
};

class CInstStreamPackDouble : public CInstStreamBase {
public:
    CInstStreamPackDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText();
};

// Reloads its table from the array at input 0 on every trigger and after a load.
class CInstStreamFloatArrayRead : public CInstStreamBase {
public:
    static constexpr int kTableSize = 2048;

    CInstStreamFloatArrayRead(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
    const PrimitiveBlock& GetTable() const { return m_table; }

private:
    void LoadTable();

    PrimitiveBlock m_table;
};

void RegisterStreamConversionCreators();
