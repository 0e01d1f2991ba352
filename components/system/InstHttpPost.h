// CInstHttpPost: sends form fields with a POST and answers the reply's text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Inst.h"

// Where a request goes: the server text without a lower-case "http://",
// split at its first colon into host and port (80 when there is none), and
// the path with a leading "/".
struct HttpPostTarget {
    std::string host;
    // 0 when the port text has no leading digits; the request then uses 80.
    long port = 80;
    std::string path;
};
HttpPostTarget ParseHttpPostTarget(std::string_view server, std::string_view path);
// The URL of the target over plain http; empty when the host or port cannot
// make one (the request then fails).
std::string MakeHttpPostUrl(const HttpPostTarget& target);

// The response text: the body in pieces of 255 bytes, each kept up to its
// first zero byte.
class HttpPostResponseText {
public:
    static constexpr size_t kPieceSize = 255;

    void Append(const char* bytes, size_t count);
    // Ends the last, shorter piece.
    std::string Finish();

private:
    std::string m_text;
    std::string m_piece;
};

class CInstHttpPost : public CInst {
public:
    static constexpr short kPrimitiveId = 605;
    static constexpr uint64_t kResponseLimit = uint64_t{16} << 20;

    CInstHttpPost(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    bool TriggerOnLink(int pin) override;

    // For tests: a smaller cap on the response.
    void SetResponseLimit(uint64_t limit) { m_responseLimit = limit; }

private:
    void Send(uint32_t id);

    bool m_success = false;
    CString m_response;
    uint64_t m_responseLimit = kResponseLimit;
};
