// The OWL device's .NET bridge ("owl.Bridge" of the assembly "theowl"),
// hosted through the Mono embedding interface of libmonosgen (bound at run
// time). The run time starts once per process and is never stopped; a failed
// call drops the bridge object and the next call creates a new one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class OwlBridge {
public:
    enum class Outcome { Ok,
                         CreateFailed,
                         Failed };

    OwlBridge() = default;
    ~OwlBridge();
    OwlBridge(const OwlBridge&) = delete;
    OwlBridge& operator=(const OwlBridge&) = delete;

    // Calls a method without arguments. An Int32 result gives its value (any
    // other result 0); a String result gives its text (any other the empty text).
    Outcome InvokeInt(const char* method, int32_t& value);
    Outcome InvokeText(const char* method, std::string& text);
    // Lets the bridge object go; the next call creates a new one.
    void Drop();
    bool HasBridge() const { return m_handle != 0; }

    // The assembly file: theowl.dll in the folder of the settings value
    // Devices\Libraries\OwlAssembly, else in the plug-in's folder.
    static std::string AssemblyPath();

private:
    Outcome Invoke(const char* method, void*& result);
    bool CreateBridge();

    uint32_t m_handle = 0;  // GC handle of the bridge object, pinned
    void* m_class = nullptr;
};

// Parses a query reply (a count, then id and value pairs, comma separated;
// carriage returns and line feeds separate too). At most the pairs present,
// and at most 65,536 of them. The selected value is the value of the id equal
// to the selector, or of the first pair when the selector is 0; else 0.
void ParseOwlReply(std::string_view reply, int32_t selector, std::vector<int32_t>& ids, std::vector<float>& values,
                   float& selected);
