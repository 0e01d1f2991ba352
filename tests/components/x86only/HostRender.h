// The x86-only components as a host meets them: a schematic made here with
// the real classes, behind a plug-in header, packed onto plugrt32.so and
// rendered offline by the 32-bit tessark-host (through scripts/run32), whose
// render runs the plug-in's posted events and timers by render time between
// blocks. Only the 32-bit build has the real classes in its plug-in.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "core/ModulePorts.h"
#include "core/StateData.h"
#include "drawing/SchematicImageList.h"
#include "engine/Synth.h"
#include "package/AppendedArchive.h"
#include "package/PluginHeader.h"
#include "platform/arch/BuildArchitecture.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/FileSystem.h"

namespace hostrender {

inline std::string SourceDir() {
    const char* source = std::getenv("TESSARK_SOURCE_DIR");
    return source != nullptr ? source : ".";
}

inline std::string BinaryDir() {
    const char* binary = std::getenv("TESSARK_BINARY_DIR");
    return binary != nullptr ? binary : ".";
}

// A root module with mono output ports, and the components a test adds.
class Schematic {
public:
    explicit Schematic(int monoOutputs) {
        RegisterAllCreators();
        m_root = std::make_unique<CInstCustom>(0, &m_engine, m_engine.GetTopModule(), 10, 10);
        for (int i = 0; i < monoOutputs; ++i) {
            auto* port = static_cast<CInstAllOut*>(Add(139, 2, static_cast<short>(2 + 2 * i)));
            port->SetInputType(0, ConnectorType::Mono);
            m_outputs.push_back(port);
        }
    }

    CInst* Add(int id, short x, short y) {
        CInst* component = CreateInstById(static_cast<short>(id), &m_engine, m_root.get(), x, y);
        if (component == nullptr)
            throw std::runtime_error("no component for id " + std::to_string(id));
        m_root->GetContents().AddInst(component);
        return component;
    }
    // A value box (String 88, Int 29, Boolean 406) holding the text.
    CInst* AddBox(int id, const std::string& text, short x, short y) {
        CInst* box = Add(id, x, y);
        CEditBaseStateData state(CString(text.c_str()));
        box->SetData(&state);
        return box;
    }
    void Link(CInst* from, int output, CInst* to, int input) { m_root->LinkInsts(from, to, output, input); }
    CInst* Output(int index) const { return m_outputs.at(static_cast<size_t>(index)); }

    // The plug-in: the stream behind its header, appended to a copy of plugrt32.so.
    std::string Pack(const std::filesystem::path& out) {
        PluginHeader header;
        header.uniqueId = "TkHr";
        header.isSynth = 1;
        header.effectName = "HostRender";
        header.vendor = "Tessark";
        header.vendorVersion = 1000;
        SchematicImageList images;
        CMemFile stream;
        {
            CArchive archive(&stream, CArchive::store);
            header.Write(archive, images, *m_root);
        }
        stream.SeekToBegin();
        AppendedArchive archive(FromNativePath(BinaryDir() + "/plugrt32.so"));
        archive.AddStream(&stream, "mod.tks");
        EXPECT_EQ(archive.Write(FromNativePath(out.string())), AppendedArchive::Written) << archive.GetErrorText();
        return out.string();
    }

private:
    CSynth m_engine;
    std::unique_ptr<CInstCustom> m_root;
    std::vector<CInst*> m_outputs;
};

// The 32-bit host on the plug-in with the options; its exit code, and its
// output in `log`.
inline int RunHost(const std::string& options, const std::string& plugin, const std::filesystem::path& log) {
    const std::string command = "bash " + SourceDir() + "/scripts/run32 " + BinaryDir() +
                                "/tools/tessark-host/tessark-host " + options + " " + plugin + " >" + log.string() +
                                " 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The host run as RunHost does, with the fake vendor library given its
// values (TKFAKE_VALUES) and logging its calls to `calls`.
inline int RunHostOnFake(const std::string& options, const std::string& plugin, const std::string& fakeValues,
                         const std::filesystem::path& calls, const std::filesystem::path& log) {
    setenv("TKFAKE_VALUES", fakeValues.c_str(), 1);
    setenv("TKFAKE_CALL_LOG", calls.c_str(), 1);
    const int exitCode = RunHost(options, plugin, log);
    unsetenv("TKFAKE_VALUES");
    unsetenv("TKFAKE_CALL_LOG");
    return exitCode;
}

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadText(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace hostrender

// The real classes run only in the 32-bit plug-in; the 64-bit one carries
// placeholders.
#define SKIP_UNLESS_32_BIT_PLUGIN()                                                     \
    do {                                                                                \
        if (kBuildArchitecture != 1)                                                    \
            GTEST_SKIP() << "the 64-bit plug-in carries placeholders of these classes"; \
    } while (false)
