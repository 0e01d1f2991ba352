// Schematics the benchmarks render and load, built with our own graph code
// and written as the plug-in reads them: the plug-in header with the root
// module, zipped.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "core/InstCustom.h"
#include "engine/Synth.h"

// A component the build does not have yet; the rig reports its rows as n/a.
class MissingComponent : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BenchSchematic {
public:
    BenchSchematic();
    ~BenchSchematic();

    // Host input -> host output and nothing else.
    void BuildPassThrough();
    // One DSP code component holding the text, its first output feeding the
    // host output. With a cutoff, a preset float (the plug-in's parameter 0)
    // feeds the code's first input.
    void BuildCode(const std::string& text, bool cutoff);
    // count value components in modules of a thousand: groups of ten, each a
    // chain of five whose last fans out to the other five.
    void BuildValues(int count);

    void Write(const std::string& path);

private:
    CInst* Add(int id, int x, int y);

    CSynth m_engine;
    std::unique_ptr<CInstCustom> m_root;
    CInst* m_manager = nullptr;
    int m_parameters = 0;
};
