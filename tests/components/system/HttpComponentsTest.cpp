// The HTTP GET and POST components against a local Python server on
// 127.0.0.1 (tests/support/http_peer.py); no test needs the internet.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/bench/ComponentBench.h"
#include "components/system/InstHttpGet.h"
#include "components/system/InstHttpPost.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/http/HttpDownload.h"
#include "support/HttpPeer.h"
#include "support/SocketPeer.h"
#include "support/TemporaryFolder.h"

using http_test::HttpPeer;
using socket_test::WaitFor;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Linux lists one numbered entry per thread of the process here, so the entries are summed after
// skipping "." and "..". The result is 0 if the folder cannot be opened.
size_t ThreadCount() {
    size_t count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks))
            count += entry->d_name[0] != '.';
        ::closedir(tasks);
    }
    return count;
}

// The loopback server is reached directly, whatever proxy the machine names.
void ClearProxies() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
}

// Members are destroyed in reverse order of declaration: the bench goes while the server object
// still exists, and the folder goes last because the server was given a path inside it. Keep that
// order when adding members.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearProxies();
        m_peer = std::make_unique<HttpPeer>(m_folder.Path("served.png").string());
    }

    // The served PNG as the oracle decodes it: ARGB words in row order.
    std::vector<uint32_t> OraclePixels(unsigned& width, unsigned& height) {
        std::string listing;
        // The script must exit with 0. Its listing starts with the width and height, followed by
        // four decimal numbers per pixel.
        EXPECT_EQ(CaptureCommand("/usr/bin/python3 " + SourcePath("tests/oracles/png_decode.py").string() + " " +
                                     m_folder.Path("served.png").string(),
                                 listing),
                  0);
        std::istringstream in(listing);
        in >> width >> height;
        std::vector<uint32_t> pixels;
        // The loop ends at the first group that lacks one of its four numbers. Red 255, green 0,
        // blue 0 and alpha 128 pack to 0x80FF0000, the layout of a 32bppARGB pixel.
        for (unsigned r, g, b, a; in >> r >> g >> b >> a;)
            pixels.push_back(a << 24 | r << 16 | g << 8 | b);
        return pixels;
    }

    // A failed ASSERT leaves only this helper, not the test that called it. The size checks come
    // before the pixel loop because both images are indexed with the oracle's width and height.
    void ExpectOraclePixels(Gdiplus::Bitmap* bitmap) {
        ASSERT_NE(bitmap, nullptr);
        unsigned width = 0, height = 0;
        const std::vector<uint32_t> expected = OraclePixels(width, height);
        ASSERT_EQ(bitmap->GetWidth(), width);
        ASSERT_EQ(bitmap->GetHeight(), height);
        Gdiplus::BitmapBits bits(*bitmap, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB);
        ASSERT_TRUE(bits.Ok());
        // The oracle's words are packed without padding, so in an image 4 pixels wide the pixel at
        // x 1, y 2 is word 9. The bitmap side goes through Row(y) instead, which keeps its row
        // stride out of the calculation.
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
                EXPECT_EQ(bits.Row(y)[x], expected[y * width + x]) << x << "," << y;
    }

    TemporaryFolder m_folder;
    std::unique_ptr<HttpPeer> m_peer;
    ComponentBench m_bench;
};

// Wires one GET component into a bench: input 0 is the URL, input 1 the trigger, and output 0 is
// recorded. The bench is held by reference and has to outlive this struct, which does not delete
// the component itself.
struct GetComponent {
    explicit GetComponent(ComponentBench& bench) : bench(bench) {
        component = bench.Create<CInstHttpGet>(CInstHttpGet::kPrimitiveId);
        url = bench.Feed(component, 0, ConnectorType::String);
        start = bench.Feed(component, 1, ConnectorType::Trigger);
        fired = bench.Watch(component, {0});
    }

    // The address is set before the trigger fires, so the run started by that trigger finds the
    // new one.
    void Start(const std::string& address) {
        url->stringValue = CString(std::string_view(address));
        start->Fire();
    }
    // Until the component is idle again.
    bool Finish(int timeoutMs = 20000) {
        // The bench has to advance while waiting: a finished transfer stays out of the component's
        // file until then, as ADownloadDoneBeforeTheFirstTickIsWhole shows. The result is false
        // when the component is still busy at the timeout.
        return WaitFor([&] { return !component->IsBusy(); }, timeoutMs, [&] { bench.Advance(10); });
    }
    // Each call pulls with a new trigger id, so two calls are two separate requests for the image.
    Gdiplus::Bitmap* Bitmap() { return component->R2L_GetBitmap(bench.NewTriggerId(), 0, 0); }

    ComponentBench& bench;
    CInstHttpGet* component;
    BenchSource* url;
    BenchSource* start;
    TriggerRecorder* fired;
};

using HttpGetTest = HttpTest;

TEST_F(HttpGetTest, WholeDownloadsBecomeTheServedImage) {
    // The size of the file on disk is the reference for the four downloads below.
    const int64_t pngSize = static_cast<int64_t>(ReadFileBytes(m_folder.Path("served.png")).size());
    for (const char* path : {"/png", "/png?nolength", "/partial", "/redirect/3"}) {
        SCOPED_TRACE(path);
        GetComponent get(m_bench);
        get.Start(m_peer->Url(path));
        ASSERT_TRUE(get.Finish());
        EXPECT_EQ(get.fired->CountAt(0), 1);
        // Size and pixels are both checked: a decoder might still accept a file with extra bytes
        // at its end.
        EXPECT_EQ(get.component->GetFile().GetSize(), pngSize);
        ExpectOraclePixels(get.Bitmap());
        m_bench.Delete(get.component);
    }
    int requests = 0;
    for (const std::string& line : m_peer->Lines()) {
        // With a start position of 0, rfind tests for a prefix only, so other kinds of lines in
        // the server's log are not counted.
        if (line.rfind("request ", 0) != 0)
            continue;
        ++requests;
        EXPECT_TRUE(Contains(line, "referer=no")) << line;
    }
    // The first three paths cost one request each. The last costs four, three redirects and the
    // image itself, which makes 3 + 4 = 7.
    EXPECT_EQ(requests, 7) << "four downloads and three redirects";
}

TEST_F(HttpGetTest, FailuresFireNothingAndKeepTheBitmap) {
    GetComponent get(m_bench);
    get.Start(m_peer->Url("/png"));
    ASSERT_TRUE(get.Finish());
    // This pointer is compared after each failure below, so the component must keep the very same
    // bitmap object; an equal copy would not pass.
    Gdiplus::Bitmap* first = get.Bitmap();
    ASSERT_NE(first, nullptr);
    const std::string cases[] = {
        m_peer->Url("/404"),
        m_peer->Url("/500"),
        m_peer->Url("/truncated"),
        m_peer->Url("/redirect/11"),
        "file://" + m_folder.Path("served.png").string(),
        "ftp://127.0.0.1:" + std::to_string(m_peer->Port()) + "/png",
        "",
    };
    for (const std::string& url : cases) {
        SCOPED_TRACE(url);
        // Clearing the recorder drops the arrival from the good download and those of earlier
        // cases, so the count of 0 speaks for this URL alone.
        get.fired->Clear();
        get.Start(url);
        ASSERT_TRUE(get.Finish());
        EXPECT_EQ(get.fired->CountAt(0), 0);
        EXPECT_EQ(get.Bitmap(), first);
    }
    // Neither the file URL nor the redirect that went too far brought bytes.
    get.Start("file://" + m_folder.Path("served.png").string());
    // The loop above ended with the empty URL, so the file URL is run once more to make the size
    // below belong to it.
    ASSERT_TRUE(get.Finish());
    EXPECT_EQ(get.component->GetFile().GetSize(), 0);
}

TEST_F(HttpGetTest, BodiesOverTheCapAreNotWhole) {
    for (const char* path : {"/png", "/png?nolength"}) {
        SCOPED_TRACE(path);
        GetComponent get(m_bench);
        // The limit has to be in place before the download starts. Both forms of the address are
        // tried, so the cap must hold with and without an announced length.
        get.component->SetBodyLimit(40);
        get.Start(m_peer->Url(path));
        ASSERT_TRUE(get.Finish());
        EXPECT_EQ(get.fired->CountAt(0), 0);
        // The component is new in each round, so no earlier image can be returned here.
        EXPECT_EQ(get.Bitmap(), nullptr);
        // The file may hold fewer than 40 bytes, depending on when the transfer stops, but not
        // more.
        EXPECT_LE(get.component->GetFile().GetSize(), 40);
        m_bench.Delete(get.component);
    }
}

TEST_F(HttpGetTest, TriggersDuringADownloadAreIgnoredAndANewOneEmptiesTheFile) {
    GetComponent get(m_bench);
    get.Start(m_peer->Url("/png"));
    // The bench has not advanced since the first trigger, so the component is still busy. The
    // counter staying at 1 and the single arrival later show that this address did not replace the
    // first.
    get.Start(m_peer->Url("/404"));
    EXPECT_EQ(get.component->GetDownloadCounter(), 1u);
    ASSERT_TRUE(get.Finish());
    EXPECT_EQ(get.fired->CountAt(0), 1);
    // Establishes that the file holds bytes, without which the check for 0 after the next trigger
    // would prove nothing.
    EXPECT_GT(get.component->GetFile().GetSize(), 0);
    get.Start(m_peer->Url("/slow"));
    EXPECT_EQ(get.component->GetDownloadCounter(), 2u);
    // The bench has not advanced since the trigger, so the file must be emptied at the start of a
    // download rather than when the first new bytes come in.
    EXPECT_EQ(get.component->GetFile().GetSize(), 0);
}

TEST_F(HttpGetTest, ADownloadDoneBeforeTheFirstTickIsWhole) {
    GetComponent get(m_bench);
    get.Start(m_peer->Url("/png"));
    // The download counter doubles as the id of the latest download.
    HttpDownload* download = get.component->FindDownload(get.component->GetDownloadCounter());
    ASSERT_NE(download, nullptr);
    // No callback is passed to this wait, so the bench's time stands still while the transfer
    // completes on its own.
    ASSERT_TRUE(WaitFor([&] { return download->IsFinished(); }));
    // Finished, but the monitor has not moved a byte yet.
    EXPECT_EQ(get.component->GetFile().GetSize(), 0);
    // A single message period must be enough to move the whole body, fire the output and make the
    // component idle.
    m_bench.Advance(HttpDownloadManager::kMessagePeriodMs);
    EXPECT_FALSE(get.component->IsBusy());
    EXPECT_EQ(get.fired->CountAt(0), 1);
    ExpectOraclePixels(get.Bitmap());
}

TEST_F(HttpGetTest, DestructionCancelsTheTransferAndDeletesTheFile) {
    // Threads that libraries and sanitizers start on first use are counted too.
    GetComponent warmUp(m_bench);
    warmUp.Start(m_peer->Url("/png"));
    ASSERT_TRUE(warmUp.Finish());
    // Taken only after the warm-up download is complete, so threads kept from first use are in the
    // baseline and do not look like a leak.
    const size_t threadsBefore = ThreadCount();
    GetComponent get(m_bench);
    get.Start(m_peer->Url("/slow"));
    // The path is copied into a string because it is checked again after the component is gone.
    const std::string path = get.component->GetFile().GetPath();
    ASSERT_TRUE(std::filesystem::exists(path));
    // The monitor moves the dripping bytes into the file.
    ASSERT_TRUE(WaitFor([&] { return get.component->GetFile().GetSize() > 0; }, 20000,
                        [&] { m_bench.Advance(CDownloadMonitor::kPeriodMs); }));
    // Guards the point of the test: the transfer must still be running when the component is
    // deleted.
    EXPECT_TRUE(get.component->IsBusy());
    m_bench.Delete(get.component);
    EXPECT_FALSE(std::filesystem::exists(path));
    // There is no wait before this count, so the transfer's thread must have ended by the time
    // Delete returns.
    EXPECT_EQ(ThreadCount(), threadsBefore);
    // The far end confirms it too: the server logs that the slow connection was closed.
    EXPECT_TRUE(m_peer->WaitForLine("slow closed"));
}

TEST_F(HttpGetTest, TheTemporaryFileIsPrivate) {
    GetComponent get(m_bench);
    // No download has been started, so the file must exist as soon as the component does.
    const std::filesystem::path path = get.component->GetFile().GetPath();
    EXPECT_EQ(path.filename().string().substr(0, 1), "t");
    // The whole permission mask is compared, so one extra bit for group or others fails the test.
    // The expected mode is 0600.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(HttpTls, AnUnverifiedCertificateIsRefused) {
    ClearProxies();
    TemporaryFolder folder;
    const std::string key = folder.Path("key.pem").string();
    const std::string certificate = folder.Path("cert.pem").string();
    // Makes a self-signed certificate that names the server's own address; nothing here adds it to
    // a trust store. With -nodes the key has no passphrase, so the server can load it unattended.
    // Both files must exist before the server starts.
    ASSERT_EQ(RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " + key +
                         " -out " + certificate + " 2>/dev/null"),
              0);
    HttpPeer peer(folder.Path("served.png").string(), certificate, key);
    ComponentBench bench;
    GetComponent get(bench);
    get.Start(peer.Url("/png", "https"));
    ASSERT_TRUE(get.Finish());
    EXPECT_EQ(get.fired->CountAt(0), 0);
    EXPECT_EQ(get.Bitmap(), nullptr);
}

// The table fixes the rule: the status must be 200 or 206, and a known length must equal the size.
// A length of 0 means unknown, and then only reading to the end counts, so 99 bytes pass with
// readToEnd and fail without it. When the length matches, as in the 206 row, readToEnd may be
// false.
TEST(HttpDownloadWhole, StatusLengthAndSize) {
    constexpr int64_t kFourGiB = int64_t{1} << 32;
    struct Case {
        long status;
        int64_t contentLength;
        int64_t size;
        bool readToEnd;
        bool whole;
    } cases[] = {
        {200, 100, 100, true, true},
        {206, 100, 100, false, true},
        {200, 100, 99, true, false},
        {200, 0, 99, true, true},
        {200, 0, 99, false, false},
        {404, 100, 100, true, false},
        {201, 0, 5, true, false},
        // Lengths that agree only in their low 32 bits are not equal.
        {200, kFourGiB + 10, 10, true, false},
        {200, kFourGiB + 10, kFourGiB + 10, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsDownloadWhole(c.status, c.contentLength, c.size, c.readToEnd), c.whole)
            << c.status << " " << c.contentLength << " " << c.size << " " << c.readToEnd;
}

// Wires one POST component: inputs 0 to 3 carry server, path, field names and field values, and
// input 4 sends. Outputs 0 and 1 are both recorded.
struct PostComponent {
    explicit PostComponent(ComponentBench& bench) : bench(bench) {
        component = bench.Create<CInstHttpPost>(CInstHttpPost::kPrimitiveId);
        server = bench.Feed(component, 0, ConnectorType::String);
        path = bench.Feed(component, 1, ConnectorType::String);
        names = bench.Feed(component, 2, ConnectorType::StringArray);
        values = bench.Feed(component, 3, ConnectorType::StringArray);
        send = bench.Feed(component, 4, ConnectorType::Trigger);
        fired = bench.Watch(component, {0, 1});
    }

    void Send(const std::string& serverText, const std::string& pathText, std::vector<CString> fieldNames = {},
              std::vector<CString> fieldValues = {}) {
        server->stringValue = CString(std::string_view(serverText));
        path->stringValue = CString(std::string_view(pathText));
        names->stringArray = std::move(fieldNames);
        values->stringArray = std::move(fieldValues);
        // Cleared just before the trigger, so the recorded arrivals belong to this request. The
        // tests read the results straight after Send without advancing the bench.
        fired->Clear();
        send->Fire();
    }
    bool Success() { return bench.PullBoolean(component, 0); }
    std::string Response() { return bench.PullString(component, 1).Bytes(); }

    ComponentBench& bench;
    CInstHttpPost* component;
    BenchSource *server, *path, *names, *values, *send;
    TriggerRecorder* fired;
};

using HttpPostTest = HttpTest;

TEST_F(HttpPostTest, ThePathAndTheFieldsReachTheServer) {
    PostComponent post(m_bench);
    // The path has no leading slash and gains one. Three names meet two values, so the pairs stop
    // at the shorter list and "c" is not sent.
    post.Send("http://127.0.0.1:" + std::to_string(m_peer->Port()), "submit", {"a", "b", "c"}, {"1", "2"});
    EXPECT_TRUE(post.Success());
    const std::string response = post.Response();
    EXPECT_TRUE(Contains(response, "path: /submit\n")) << response;
    EXPECT_TRUE(Contains(response, "body: a=1&b=2\n")) << response;
    EXPECT_TRUE(Contains(response, R"(form: {"a": ["1"], "b": ["2"]})")) << response;
    EXPECT_TRUE(Contains(response, "header: User-Agent: Posting\n")) << response;
    EXPECT_TRUE(Contains(response, "header: Content-Type: application/x-www-form-urlencoded\n")) << response;
    // Both outputs, in order, with one id.
    ASSERT_EQ(post.fired->Pins(), (std::vector<int>{0, 1}));
    EXPECT_EQ(post.fired->arrivals[0].id, post.fired->arrivals[1].id);
}

TEST_F(HttpPostTest, NamesAndValuesArriveAsTheyWere) {
    PostComponent post(m_bench);
    // The server text has no scheme here and the path already has its slash. The characters &, =,
    // + and % would split or change the field if they were sent unescaped.
    post.Send("127.0.0.1:" + std::to_string(m_peer->Port()), "/echo", {"v", "k y"}, {"x&y=z+%", "\xC3\xA9 2"});
    EXPECT_TRUE(post.Success());
    EXPECT_TRUE(Contains(post.Response(), R"(form: {"k y": ["\u00e9 2"], "v": ["x&y=z+%"]})"))
        << post.Response();
}

TEST_F(HttpPostTest, FailuresReportFalse) {
    const std::string port = std::to_string(m_peer->Port());
    struct Case {
        std::string server;
        std::string path;
        const char* response;
    } cases[] = {
        {"127.0.0.1:" + port, "", ""},
        {"", "echo", ""},
        // The upper-case prefix stays part of the host name.
        {"HTTP://127.0.0.1:" + port, "echo", ""},
        {"127.0.0.1:" + port, "500", "server failed"},
        {"127.0.0.1/x:" + port, "echo", ""},
        {"127.0.0.1:99999", "echo", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server + " " + c.path);
        PostComponent post(m_bench);
        post.Send(c.server, c.path, {"a"}, {"1"});
        EXPECT_FALSE(post.Success());
        // Only the reply with status 500 has text: the body is still handed on although success is
        // false.
        EXPECT_EQ(post.Response(), c.response);
        // A failure fires both outputs in the same order as a success, so a schematic waiting on
        // either one goes on.
        EXPECT_EQ(post.fired->Pins(), (std::vector<int>{0, 1}));
        m_bench.Delete(post.component);
    }
}

TEST_F(HttpPostTest, AZeroByteEndsItsPiece) {
    PostComponent post(m_bench);
    post.Send("127.0.0.1:" + std::to_string(m_peer->Port()), "zero");
    EXPECT_TRUE(post.Success());
    // A zero byte drops the rest of its own piece and not the rest of the response, which is why
    // text from a later piece follows the ten letters.
    EXPECT_EQ(post.Response(), std::string(10, 'A') + std::string(20, 'C'));
}

TEST_F(HttpPostTest, AResponseOverTheCapFails) {
    PostComponent post(m_bench);
    post.component->SetResponseLimit(30);
    post.Send("127.0.0.1:" + std::to_string(m_peer->Port()), "echo");
    EXPECT_FALSE(post.Success());
    // The first 30 bytes are kept even though the request counts as failed.
    EXPECT_EQ(post.Response().size(), 30u);
}

TEST(HttpPostTarget, HostPortAndPath) {
    struct Case {
        const char* server;
        const char* path;
        const char* host;
        long port;
        const char* requestPath;
        const char* url;
    } cases[] = {
        {"http://example.org:8080", "submit", "example.org", 8080, "/submit", "http://example.org:8080/submit"},
        {"HTTP://example.org:8080", "a", "HTTP", 0, "/a", "http://HTTP:80/a"},
        {"example.org", "/x y#z", "example.org", 80, "/x y#z", "http://example.org:80/x%20y%23z"},
        {"host:80x", "p", "host", 80, "/p", "http://host:80/p"},
        {"host:", "p", "host", 0, "/p", "http://host:80/p"},
        {"host:70000", "p", "host", 65536, "/p", ""},
        {"a@b:1", "p", "a@b", 1, "/p", ""},
        {"http://", "p", "", 80, "/p", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " " + c.path);
        const HttpPostTarget target = ParseHttpPostTarget(c.server, c.path);
        EXPECT_EQ(target.host, c.host);
        EXPECT_EQ(target.port, c.port);
        EXPECT_EQ(target.path, c.requestPath);
        EXPECT_EQ(MakeHttpPostUrl(target), c.url);
    }
}

TEST(HttpPostResponse, PiecesOf255BytesEndAtTheirFirstZero) {
    HttpPostResponseText text;
    std::string body = "ab";
    body += '\0';
    // The first piece is 2 + 1 + 252 = 255 bytes and ends at its zero, leaving "ab". The second
    // starts at "cd" and stops at the next zero, so the "e" is lost.
    body += std::string(252, 'x') + "cd" + std::string(3, '\0') + "e";
    // Delivered in odd pieces, as the network hands them over.
    text.Append(body.data(), 7);
    // These 254 bytes cross the border: 248 complete the first piece and 6 begin the second.
    // Pieces are therefore counted over the whole body and not per call.
    text.Append(body.data() + 7, body.size() - 7);
    EXPECT_EQ(text.Finish(), "abcd");
}

}  // namespace
