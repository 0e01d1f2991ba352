/*
 * Lets a script fill a colour table held in native memory. Each Ruby object wraps a heap-allocated
 * shared_ptr to the table, so the table lives as long as either side still refers to it. A script
 * is expected to call newLine, then addSection, then endLine; the last two act on the newest line
 * and do nothing while there is none. Arguments are converted through the interpreter first; only
 * then is the table's mutex taken and `open` checked, which Close clears under the same mutex.
 */
#include "ruby/RubyLineFormat.h"

#include <utility>

#include "ruby/RubyHost.h"
#include "ruby/RubyValues.h"

namespace {

RubyValue g_lineFormatClass = 0;

using SectionsHandle = std::shared_ptr<RubyParseSections>;

// Deletes only the handle, which drops one reference; the table survives while another shared_ptr
// holds it.
void FreeLineFormat(void* data) { delete static_cast<SectionsHandle*>(data); }

const RubyDataType kLineFormatType = {
    "LineFormat", {nullptr, FreeLineFormat, nullptr, nullptr, {nullptr}}, nullptr, nullptr, 0};

// `LineFormat.new` in a script ends up here with an empty handle: SectionsOf then gives null and
// the methods return nil without effect.
RubyValue AllocateLineFormat(RubyValue klass) {
    return Ruby().rb_data_typed_object_wrap(klass, new SectionsHandle(), &kLineFormatType);
}

// Raises TypeError for objects of another class, before any lock is taken.
RubyParseSections* SectionsOf(RubyValue self) {
    return static_cast<SectionsHandle*>(Ruby().rb_check_typeddata(self, &kLineFormatType))->get();
}

RubyValue SizeBody(RubyValue array) { return Ruby().rb_funcallv(array, Ruby().rb_intern("size"), 0, nullptr); }
RubyValue EntryBody(RubyValue data) {
    const auto* call = reinterpret_cast<const std::pair<RubyValue, long>*>(data);
    return Ruby().rb_ary_entry(call->first, call->second);
}

// An Array's size, -1 for anything else; never raises.
long ArraySize(RubyValue value) {
    if (RubyIsFixnum(value) || (value & kRubyImmediateMask) != 0 || value == kRubyNil || !RubyIsArray(value)) {
        return -1;
    }
    // `size` is called by name, so a script's redefinition could raise or return a non-Integer;
    // both end as -1.
    int failed = 0;
    const RubyValue size = RubyProtect(Ruby(), SizeBody, value, &failed);
    if (failed != 0 || !RubyIsFixnum(size)) {
        Ruby().rb_set_errinfo(kRubyNil);
        return -1;
    }
    return static_cast<long>(RubyFixnumValue(size));
}

int32_t ColourPart(RubyValue array, long index) {
    // The protected body receives a single value, so array and index travel as the address of this
    // pair, which outlives the call.
    std::pair<RubyValue, long> call{array, index};
    int failed = 0;
    const RubyValue entry = RubyProtect(Ruby(), EntryBody, reinterpret_cast<RubyValue>(&call), &failed);
    if (failed != 0) {
        Ruby().rb_set_errinfo(kRubyNil);
        return 0;
    }
    return RubyToInt(entry);
}

RubyValue LineFormatNewLine(RubyValue self) {
    RubyParseSections* sections = SectionsOf(self);
    if (sections != nullptr) {
        std::lock_guard lock(sections->mutex);
        if (sections->open) {
            sections->lines.emplace_back();
        }
    }
    return kRubyNil;
}

RubyValue LineFormatAddSection(RubyValue self, RubyValue start, RubyValue end, RubyValue colour) {
    RubyParseSections* sections = SectionsOf(self);
    const int32_t first = RubyToInt(start);
    const int32_t last = RubyToInt(end);
    if (sections == nullptr || last < first || ArraySize(colour) < 3) {
        return kRubyNil;
    }
    const auto red = static_cast<uint32_t>(ColourPart(colour, 0));
    const auto green = static_cast<uint32_t>(ColourPart(colour, 1));
    const auto blue = static_cast<uint32_t>(ColourPart(colour, 2));
    // Red sits in the lowest byte: [255, 128, 0] becomes 0x0080FF. The masks keep eight bits, so
    // 256 counts as 0 and -1 as 255.
    const uint32_t rgb = (red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16;
    // Locked only after the colour is read, so Close never waits for those interpreter calls.
    std::lock_guard lock(sections->mutex);
    if (sections->open && !sections->lines.empty()) {
        sections->lines.back().Append(first, last, rgb);
    }
    return kRubyNil;
}

RubyValue LineFormatEndLine(RubyValue self, RubyValue length) {
    RubyParseSections* sections = SectionsOf(self);
    const int32_t count = RubyToInt(length);
    if (sections != nullptr) {
        std::lock_guard lock(sections->mutex);
        if (sections->open && !sections->lines.empty()) {
            sections->lines.back().FillGaps(count);
        }
    }
    return kRubyNil;
}

RubyValue LineFormatClear(RubyValue self) {
    RubyParseSections* sections = SectionsOf(self);
    if (sections != nullptr) {
        std::lock_guard lock(sections->mutex);
        if (sections->open) {
            sections->lines.clear();
        }
    }
    return kRubyNil;
}

}  // namespace

LineColourTable RubyParseSections::Close() {
    std::lock_guard lock(mutex);
    open = false;
    return std::move(lines);
}

void SetupLineFormatClass() {
    const RubyLibrary& ruby = Ruby();
    g_lineFormatClass = ruby.rb_define_class("LineFormat", *ruby.rb_cObject);
    const RubyValue k = g_lineFormatClass;
    ruby.rb_define_alloc_func(k, AllocateLineFormat);
    ruby.rb_define_method(k, "newLine", AnyArgs(LineFormatNewLine), 0);
    ruby.rb_define_method(k, "addSection", AnyArgs(LineFormatAddSection), 3);
    ruby.rb_define_method(k, "endLine", AnyArgs(LineFormatEndLine), 1);
    ruby.rb_define_method(k, "clear", AnyArgs(LineFormatClear), 0);
}

// Needs SetupLineFormatClass to have run, as the class value is 0 before that.
RubyValue NewRubyLineFormat(std::shared_ptr<RubyParseSections> sections) {
    return Ruby().rb_data_typed_object_wrap(g_lineFormatClass, new SectionsHandle(std::move(sections)),
                                            &kLineFormatType);
}
