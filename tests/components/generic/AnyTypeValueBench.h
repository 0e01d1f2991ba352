// What the tests of the any-type value components share: the connector types
// they use, sources that log the order of their pulls or answer drawing
// objects by marker pointers, and components wired to sources of chosen
// types.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/generic/GenericBench.h"

namespace anytype_test {

using namespace generic_test;

constexpr int B = ConnectorType::Boolean;
constexpr int C = ConnectorType::Colour;
constexpr int A = ConnectorType::Area;
constexpr int Tr = ConnectorType::Trigger;
constexpr int Pe = ConnectorType::Pen;
constexpr int Fo = ConnectorType::Font;
constexpr int SF = ConnectorType::StringFormat;
constexpr int Bm = ConnectorType::Bitmap;

template <typename T>
T* PlaceIn(ComponentBench& bench, T* component) {
    bench.Root().GetContents().AddInst(component);
    return component;
}

// A source that writes its name into a shared log on every value pull.
class LoggingSource : public BenchSource {
public:
    LoggingSource(CInstCustom* parent, int type, std::string name, std::vector<std::string>& log)
        : BenchSource(parent, type), m_name(std::move(name)), m_log(log) {}

    bool R2L_GetBoolean(uint32_t id, int pin) override { return Log(), BenchSource::R2L_GetBoolean(id, pin); }
    int32_t R2L_GetInt(uint32_t id, int pin) override { return Log(), BenchSource::R2L_GetInt(id, pin); }
    float R2L_GetFloat(uint32_t id, int pin) override { return Log(), BenchSource::R2L_GetFloat(id, pin); }
    CString R2L_GetString(uint32_t id, int pin) override { return Log(), BenchSource::R2L_GetString(id, pin); }
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override {
        return Log(), BenchSource::R2L_GetFloatArray(id, pin);
    }
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override {
        return Log(), BenchSource::R2L_GetIntArray(id, pin);
    }
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override {
        return Log(), BenchSource::R2L_GetStringArray(id, pin);
    }

private:
    void Log() { m_log.push_back(m_name); }

    std::string m_name;
    std::vector<std::string>& m_log;
};

// One output that answers pens, fonts, bitmaps and string formats with
// pointers that only mark which pull answered; nothing is ever drawn with
// them. Keeps the zoom and the extra argument of the last pull.
class DrawingObjectSource : public CInst {
public:
    DrawingObjectSource(CInstCustom* parent, int type) : CInst(0, nullptr, parent, 0, 0) {
        m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 0, 0));
        m_outputs.back()->SetType(type);
    }

    Gdiplus::Pen* R2L_GetPen(uint32_t, double zoom, int) override {
        lastZoom = zoom;
        return reinterpret_cast<Gdiplus::Pen*>(&m_markers[0]);
    }
    Gdiplus::Font* R2L_GetFont(uint32_t, double zoom, int) override {
        lastZoom = zoom;
        return reinterpret_cast<Gdiplus::Font*>(&m_markers[1]);
    }
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t, int, int extra) override {
        lastExtra = extra;
        return reinterpret_cast<Gdiplus::Bitmap*>(&m_markers[2]);
    }
    Gdiplus::StringFormat* R2L_GetStringFormat(uint32_t, int) override {
        return reinterpret_cast<Gdiplus::StringFormat*>(&m_markers[3]);
    }

    const void* Marker(int index) const { return &m_markers[index]; }

    double lastZoom = 0.0;
    int lastExtra = 0;

private:
    char m_markers[4] = {};
};

// A component with a quiet source on each listed input, the inputs then set
// to those types, as the user would.
struct Wired {
    CInst* component = nullptr;
    std::vector<BenchSource*> in;
};

inline Wired WireUp(ComponentBench& bench, CInst* component, std::initializer_list<int> types) {
    Wired wired{component, {}};
    int pin = 0;
    for (const int type : types)
        wired.in.push_back(bench.Feed(component, pin++, type));
    pin = 0;
    for (const int type : types) {
        if (component->IsInputTypeSettable(pin))
            component->SetInputType(pin, type);
        ++pin;
    }
    return wired;
}

// The primitive id that CInst::SaveBin writes first.
inline int SavedPrimitiveId(CInst* component) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        component->SaveBin(ar);
        ar.Close();
    }
    file.SeekToBegin();
    int16_t id = 0;
    file.Read(&id, sizeof id);
    return id;
}

inline std::vector<uint8_t> Int32s(std::initializer_list<int32_t> values) {
    std::vector<uint8_t> bytes;
    for (const int32_t value : values) {
        const auto bits = static_cast<uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(bits >> shift));
    }
    return bytes;
}

// The current type data of a component: its pin types and no fixed pins.
inline std::vector<uint8_t> TypeData(std::initializer_list<int32_t> inputs, std::initializer_list<int32_t> outputs) {
    std::vector<uint8_t> bytes = Int32s({static_cast<int32_t>(inputs.size())});
    for (const int32_t type : inputs) {
        const std::vector<uint8_t> entry = Int32s({type});
        bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
    const std::vector<uint8_t> count = Int32s({static_cast<int32_t>(outputs.size())});
    bytes.insert(bytes.end(), count.begin(), count.end());
    for (const int32_t type : outputs) {
        const std::vector<uint8_t> entry = Int32s({type});
        bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
    const std::vector<uint8_t> noneFixed = Int32s({0, 0});
    bytes.insert(bytes.end(), noneFixed.begin(), noneFixed.end());
    return bytes;
}

}  // namespace anytype_test
