// The LineFormat class through which a script's `parse` colours the code:
// per-line colour ranges written into a section table that the colouring
// poster owns. The poster closes the table before it returns, so a
// LineFormat a script kept, or one still in use by a stopped `parse`,
// writes nothing.
#pragma once

#include <memory>
#include <mutex>

#include "base/ColourRange.h"
#include "platform/ruby/RubyLibrary.h"

struct RubyParseSections {
    std::mutex mutex;
    bool open = true;
    // The Ruby thread began the call.
    bool started = false;
    // `parse` returned without raising.
    bool succeeded = false;
    LineColourTable lines;

    // The poster's end of the call: no writes after this; the lines go to it.
    LineColourTable Close();
};

// Ruby thread, once.
void SetupLineFormatClass();
// Ruby thread: a new LineFormat writing into `sections`.
RubyValue NewRubyLineFormat(std::shared_ptr<RubyParseSections> sections);
