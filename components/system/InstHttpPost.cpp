/*
 * Posts paired lists of names and values as a form over HTTP and keeps the outcome for its two
 * outputs. A trigger on the send pin pulls the inputs, builds the URL and the body, and runs the
 * transfer to its end within the same call. Both outputs fire afterwards, also when Send gave up
 * early, so a receiver learns of a failure by reading false from the success output.
 */
#include "components/system/InstHttpPost.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/http/FormEncoding.h"
#include "platform/http/HttpTransfer.h"

namespace {

enum HttpPostPin { kServerPin = 0,
                   kHttpPostPathPin = 1,
                   kNamesPin = 2,
                   kValuesPin = 3,
                   kSendPin = 4 };

enum HttpPostOutput { kSuccessOut = 0,
                      kResponseOut = 1 };

constexpr long kDefaultPort = 80;
constexpr long kPortLimit = 65535;

// Leading digits as atol reads them, saturated above the port range.
long ReadPort(std::string_view text) {
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        // Capping at each step keeps long digit strings from overflowing. "70000" becomes 7, 70,
        // 700, 7000 and then 65536, one above the limit, which MakeHttpPostUrl refuses. Text
        // without a leading digit gives 0.
        value = std::min(value * 10 + (c - '0'), kPortLimit + 1);
    }
    return value;
}

// Host names and IPv4 addresses only: anything else in the host text would
// change what the URL names.
bool IsPlainHost(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '-' ||
               c == '_';
    });
}

std::string FormBody(const std::vector<CString>* names, const std::vector<CString>* values) {
    std::string body;
    if (names == nullptr || values == nullptr)
        return body;
    // The shorter list decides: names a, b, c with values 1, 2 give "a=1&b=2". If either list is
    // null the body is empty, and the request is still sent.
    const size_t count = std::min(names->size(), values->size());
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            body += '&';
        AppendFormEncoded(body, (*names)[i].Bytes());
        body += '=';
        AppendFormEncoded(body, (*values)[i].Bytes());
    }
    return body;
}

}  // namespace

HttpPostTarget ParseHttpPostTarget(std::string_view server, std::string_view path) {
    HttpPostTarget target;
    if (server.substr(0, 7) == "http://")
        server.remove_prefix(7);
    // The path always gets a leading slash: server "host:8080" with path "form" becomes host
    // "host", port 8080 and path "/form".
    target.path = path.substr(0, 1) == "/" ? std::string(path) : "/" + std::string(path);
    const size_t colon = server.find(':');
    if (colon == std::string_view::npos) {
        target.host = std::string(server);
        return target;
    }
    target.host = std::string(server.substr(0, colon));
    target.port = ReadPort(server.substr(colon + 1));
    return target;
}

std::string MakeHttpPostUrl(const HttpPostTarget& target) {
    // The empty result tells Send to make no request. This is also where the 65536 that ReadPort
    // gives for a port out of range is caught.
    if (!IsPlainHost(target.host) || target.port < 0 || target.port > kPortLimit)
        return {};
    // Port 0 asks for the service's default, as the system's HTTP calls read it.
    const long port = target.port == 0 ? kDefaultPort : target.port;
    return "http://" + target.host + ":" + std::to_string(port) + EncodeRequestPath(target.path);
}

void HttpPostResponseText::Append(const char* bytes, size_t count) {
    while (count > 0) {
        const size_t taken = std::min(count, kPieceSize - m_piece.size());
        m_piece.append(bytes, taken);
        bytes += taken;
        count -= taken;
        if (m_piece.size() == kPieceSize) {
            // Each full piece is kept only up to its first zero byte, and the next piece starts
            // afresh. With a piece size of 4, the bytes a, b, zero, c, d, e, f, g would leave
            // "abdefg". Filling pieces to a fixed size makes the result independent of how the
            // network split the data.
            m_text.append(m_piece.c_str(), std::strlen(m_piece.c_str()));
            m_piece.clear();
        }
    }
}

std::string HttpPostResponseText::Finish() {
    // The last, partly filled piece is cut in the same way. The text is then moved out, so this is
    // called once, after the last Append.
    m_text.append(m_piece.c_str(), std::strlen(m_piece.c_str()));
    m_piece.clear();
    return std::move(m_text);
}

CInstHttpPost::CInstHttpPost(short, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(kPrimitiveId, synth, parent, x, y) {}

void CInstHttpPost::L2R_TriggerId(uint32_t, int pin) {
    if (pin != kSendPin)
        return;
    // One new id serves the input pulls and both outputs, in place of the id that arrived.
    const uint32_t id = NewTriggerId();
    Send(id);
    m_outputs[kSuccessOut]->SendTrigger(id);
    m_outputs[kResponseOut]->SendTrigger(id);
}

bool CInstHttpPost::R2L_GetBoolean(uint32_t, int pin) { return pin == kSuccessOut && m_success; }

CString CInstHttpPost::R2L_GetString(uint32_t, int pin) { return pin == kResponseOut ? m_response : CString(); }

bool CInstHttpPost::TriggerOnLink(int) { return false; }

void CInstHttpPost::Send(uint32_t id) {
    // The former result is cleared first, so that each early return below reads as a failure with
    // an empty response.
    m_success = false;
    m_response = CString();
    const CString server = m_inputs[kServerPin]->GetString(id);
    const CString path = m_inputs[kHttpPostPathPin]->GetString(id);
    const std::vector<CString>* names = m_inputs[kNamesPin]->GetStringArray(id);
    const std::vector<CString>* values = m_inputs[kValuesPin]->GetStringArray(id);
    if (server.IsEmpty() || path.IsEmpty())
        return;
    HttpRequest request;
    request.url = MakeHttpPostUrl(ParseHttpPostTarget(server.Bytes(), path.Bytes()));
    if (request.url.empty())
        return;
    request.userAgent = "Posting";
    request.post = true;
    request.body = FormBody(names, values);
    // libcurl would otherwise add these two; the request carries neither.
    request.headers = {"Content-Type: application/x-www-form-urlencoded", "Expect:", "Accept:"};
    request.bodyLimit = m_responseLimit;
    HttpPostResponseText text;
    HttpTransfer transfer;
    const HttpResponse response =
        transfer.Run(request, [&text](const char* bytes, size_t count) { text.Append(bytes, count); });
    m_response = CString(std::string_view(text.Finish()));
    // Only a complete response with a 2xx status counts: 204 succeeds, 302 and 404 do not. The
    // response text above is kept in either case, so the body of an error can still be read.
    m_success = response.complete && response.status >= 200 && response.status < 300;
}
