/*
 * Checks loading images from paths, file addresses and web addresses, and shrinking an image's
 * display size to limits. The ImageLoading fixture lays out good and bad files under HOME and
 * collects log lines, so that a refusal can be checked by both its empty answer and its single
 * message. Web cases talk to LocalServer, which answers from its own thread on the loopback
 * interface. The PNG bytes from png() are shared by the files, the server and the comparisons, so
 * a loaded image can be checked byte for byte.
 */
#include "Library/image/ImageUtilities.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Library/Log.h"
#include "Library/image/ImageFromURL.h"
#include "support/ImageFixtures.h"

namespace kestrune {

// GoogleTest finds this by argument-dependent lookup in the namespace of ImageSize. Inside the
// unnamed namespace below it would not be found, and failures would not print the sizes in this
// form.
static void PrintTo(const ImageSize& size, std::ostream* out) { *out << size.width << " x " << size.height; }

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Width and height differ, so that a swap shows.
constexpr ImageSize pngSize{3, 2};

// A file that cannot be opened gives an empty string, not an error.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The PNG every test loads, written once.
const std::string& png() {
    // A function-local static is initialized once even when threads race for it, which matters
    // because the server thread calls png() too. HOME must be set, as getenv's result goes
    // straight into a path.
    static const std::string bytes = [] {
        const fs::path path = fs::path(std::getenv("HOME")) / "fixtures/dot.png";
        testing::writePNG(path, int(pngSize.width), int(pngSize.height));
        return contents(path);
    }();
    return bytes;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A bare root element is enough to state a size, so even a 9000 x 9000 picture takes only a few
// bytes on disk.
std::string svg(int width, int height) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(width) + "' height='" +
           std::to_string(height) + "'/>";
}

// A non-empty headers argument must end with its own line break, because the next header is
// appended directly. Without a Content-Length, the closing of the connection marks the end of the
// body.
std::string answer(const std::string& status, const std::string& headers, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\n\r\n" + body;
}

std::string withLength(const std::string& status, const std::string& body) {
    return answer(status, "Content-Length: " + std::to_string(body.size()) + "\r\n", body);
}

// Serves canned answers on 127.0.0.1 from a thread of its own, one connection at a time.
// "/silent" is accepted and never answered.
class LocalServer {
public:
    LocalServer() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Port 0 from the zeroed address asks the system for a free port; getsockname below reads
        // back the one chosen.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The socket is listening before the constructor returns, so a client may connect before
        // the thread reaches accept. On failure the test is marked failed but construction goes
        // on, which still gives the destructor a thread to join.
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 16) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "the local server does not listen: " << std::strerror(errno);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: join would wait forever if the accept were not woken first, and held_ and
    // the listening socket stay untouched until the thread that uses them has ended.
    ~LocalServer() {
        ::shutdown(listener_, SHUT_RDWR);  // wakes the accept
        thread_.join();
        for (int held : held_) close(held);
        close(listener_);
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    // Runs on the server thread. An empty optional tells serve() to hold the connection open
    // without a reply.
    static std::optional<std::string> answerFor(const std::string& path) {
        if (path == "/dot.png") return withLength("200 OK", png());
        // With no length announced, a client can apply its size cap only by counting the bytes
        // that arrive.
        if (path == "/unsized.png") return answer("200 OK", "", png());
        if (path == "/to-dot") return answer("302 Found", "Location: /dot.png\r\n", "");
        // A web address must not lead to a local file by way of a redirect; the test expects a
        // refusal.
        if (path == "/to-passwd") return answer("302 Found", "Location: file:///etc/passwd\r\n", "");
        if (path == "/silent") return std::nullopt;
        return withLength("404 Not Found", png());  // an image body must not hide the status
    }

    static std::string requestedPath(int client) {
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, std::size_t(got));
        }
        // For "GET /dot.png HTTP/1.1" the first space is at 3, so start is 4; the next space is at
        // 12, and 8 characters are taken. If the client sent nothing, find returns npos, adding 1
        // wraps to 0, and the path comes out empty, which is answered with 404.
        const std::size_t start = request.find(' ') + 1;
        return request.substr(start, request.find(' ', start) - start);
    }

    void serve() {
        for (;;) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                // An interrupted call is tried again; any other error, such as the one after the
                // destructor's shutdown, ends the thread.
                if (errno == EINTR) continue;
                return;
            }
            const std::optional<std::string> reply = answerFor(requestedPath(client));
            if (!reply) {
                // Closing here would show the client an end of stream at once, and its time limit
                // would go untested.
                held_.push_back(client);
                continue;
            }
            // The client may hang up early (the size cap): no SIGPIPE then.
            send(client, reply->data(), reply->size(), MSG_NOSIGNAL);
            close(client);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    // Filled by the server thread and read by the destructor after the join, so it needs no lock.
    std::vector<int> held_;
    std::thread thread_;
};

class ImageLoading : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink captures this fixture, so TearDown has to replace it before the fixture is
        // destroyed.
        log::setSink([this](std::string_view line) { logLines.emplace_back(line); });
        writeFile(home / "images/dot.png", png());
        writeFile(home / "with space/dot.png", png());
        writeFile(home / "images/wide.svg", svg(20, 10));
        writeFile(home / "images/huge.svg", svg(9000, 9000));
        writeFile(home / "images/notes.png", "not an image\n");
        writeFile(home / "images/empty.png", "");
        // Opening a pipe for reading blocks until a writer comes, and none does.
        mkfifo((home / "images/pipe.png").c_str(), 0600);
    }
    void TearDown() override {
        log::setSink({});
        fs::remove_all(home / "images");
        fs::remove_all(home / "with space");
    }

    // The source must be the text the caller gave: "~" stays unexpanded, and a redirected fetch
    // keeps the address first asked for.
    void expectDot(const std::optional<Image>& image, const std::string& source) {
        ASSERT_TRUE(image) << source;
        EXPECT_EQ(image->source(), source);
        EXPECT_EQ(image->encoded(), png()) << source;
        EXPECT_EQ(image->pixelSize(), pngSize) << source;
        EXPECT_EQ(image->size(), pngSize) << source;
    }

    // Each failure answers nothing and says so in one line.
    void expectRefused(const std::optional<Image>& image, const std::string& loggedAs) {
        EXPECT_FALSE(image) << loggedAs;
        // Exactly one line also means that no earlier load left one behind. A failure here returns
        // before the clear below, so the next check would then count the old lines too.
        ASSERT_EQ(logLines.size(), 1u) << loggedAs;
        EXPECT_TRUE(logLines[0].starts_with("Image: cannot load " + loggedAs + ": ")) << logLines[0];
        logLines.clear();
    }

    const fs::path home = std::getenv("HOME");
    std::vector<std::string> logLines;
};

TEST_F(ImageLoading, LoadsAFileByPathOrAddress) {
    const std::string dot = (home / "images/dot.png").string();
    const std::string spaced = (home / "with space/dot.png").string();
    // The pointer type selects the overload of imageWithContentsOfURL that takes no limits.
    const struct {
        std::optional<Image> (*load)(const std::string&);
        std::string text;
    } cases[] = {
        {imageWithContentsOfFile, dot},
        {imageWithContentsOfFile, "~/images/dot.png"},
        {imageWithContentsOfURL, "file://" + home.string() + "/with%20space/dot.png"},
        {imageWithContentsOfURL, "file://localhost" + spaced},
        {imageWithPathOrURL, dot},
        {imageWithPathOrURL, "~/with space/dot.png"},
    };
    for (const auto& c : cases) expectDot(c.load(c.text), c.text);
    EXPECT_TRUE(logLines.empty());

    // Only the prefixes as written make an address: anything else is a path, "~name" included.
    const std::string upper = "FILE://" + home.string() + "/images/dot.png";
    expectRefused(imageWithPathOrURL(upper), upper);
    expectRefused(imageWithContentsOfFile("~root/dot.png"), "~root/dot.png");
}

TEST_F(ImageLoading, LearnsThePixelSizeOfOtherFormats) {
    const std::optional<Image> image = imageWithContentsOfFile("~/images/wide.svg");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelSize(), (ImageSize{20, 10}));
    EXPECT_EQ(image->size(), (ImageSize{20, 10}));
}

TEST_F(ImageLoading, RefusesWhatIsNoLoadableImage) {
    const std::string images = (home / "images").string();
    const struct {
        std::optional<Image> (*load)(const std::string&);
        std::string text;
    } cases[] = {
        {imageWithContentsOfFile, "~/images/notes.png"},
        {imageWithContentsOfFile, "~/images/empty.png"},
        {imageWithContentsOfFile, "~/images/missing.png"},
        {imageWithContentsOfFile, "~/images"},
        {imageWithContentsOfFile, "~/images/pipe.png"},  // reading would block
        {imageWithContentsOfFile, "~/images/huge.svg"},   // decoding would take 300 MB
        {imageWithPathOrURL, images + "/missing.png"},
        {imageWithContentsOfURL, "file://" + images + "/notes.png"},
        {imageWithContentsOfURL, "file://elsewhere" + images + "/dot.png"},
        {imageWithContentsOfURL, "file:images/dot.png"},
        {imageWithContentsOfURL, "ftp://127.0.0.1/dot.png"},
        {imageWithContentsOfURL, images + "/dot.png"},  // a path is no address
    };
    for (const auto& c : cases) expectRefused(c.load(c.text), c.text);
}

TEST_F(ImageLoading, FetchesWebAddressesWithinLimits) {
    const LocalServer server;
    const URLFetchLimits quick{1000ms, 300ms, 16 * 1024 * 1024};
    // The cap equals the body size and the load must succeed, so the limit is inclusive; small
    // lies one byte below and must be refused. Both are tried with and without an announced
    // length.
    const URLFetchLimits exact{1000ms, 2000ms, png().size()};
    const URLFetchLimits small{1000ms, 2000ms, png().size() - 1};
    const struct {
        std::string path;
        URLFetchLimits limits;
        bool loads;
    } cases[] = {
        {"/dot.png", quick, true},
        {"/to-dot", quick, true},
        {"/dot.png", exact, true},
        {"/unsized.png", exact, true},
        {"/missing", quick, false},
        {"/silent", quick, false},
        {"/to-passwd", quick, false},
        {"/dot.png", small, false},
        {"/unsized.png", small, false},
    };
    // The server parks the "/silent" connection and accepts the next one, so the rows after it
    // still get their answers.
    for (const auto& c : cases) {
        const std::string url = server.url(c.path);
        if (c.loads)
            expectDot(imageWithContentsOfURL(url, c.limits), url);
        else
            expectRefused(imageWithContentsOfURL(url, c.limits), url);
    }
    expectDot(imageWithPathOrURL(server.url("/dot.png")), server.url("/dot.png"));
}

TEST_F(ImageLoading, KeepsAPasswordOutOfTheLog) {
    const LocalServer server;
    const std::string url = "http://reader:hunter2@" + server.url("/missing").substr(7);
    EXPECT_FALSE(imageWithContentsOfURL(url));
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_EQ(logLines[0].find("hunter2"), std::string::npos) << logLines[0];
    // The name must stand directly before the host, so the colon goes along with the password.
    EXPECT_NE(logLines[0].find("reader@127.0.0.1"), std::string::npos) << logLines[0];
}

TEST(ImageSizeLimits, ScaleDownKeepingTheAspectRatio) {
    // A limit of 0 or less means no limit. For {16, 20}, 32 x 64 first becomes 16 x 32 by width;
    // 32 is still above 20, so both sides are scaled by 20 / 32, giving 10 x 20.
    const struct {
        double maxWidth, maxHeight;
        ImageSize expected;
    } cases[] = {
        {16, 0, {16, 32}},
        {16, 20, {10, 20}},  // the height limit applies to the width-limited size
        {0, 20, {10, 20}},
        {-1, -1, {32, 64}},
        {0, 0, {32, 64}},
        {100, 100, {32, 64}},  // never enlarged
        {32, 64, {32, 64}},
        {8, 100, {8, 16}},
    };
    for (const auto& c : cases) {
        Image image("test", std::make_shared<const std::string>(), {32, 64});
        setSizeWithMaxWidth(image, c.maxWidth, c.maxHeight);
        EXPECT_EQ(image.size(), c.expected) << c.maxWidth << " x " << c.maxHeight;
        // The limits change the display size; the pixel size stays that of the picture.
        EXPECT_EQ(image.pixelSize(), (ImageSize{32, 64}));
    }
}

TEST(ImageSizeLimits, StartFromTheDisplaySize) {
    Image image("test", std::make_shared<const std::string>(), {32, 64});
    image.setSize({16, 32});
    setSizeWithMaxWidth(image, 0, 20);
    EXPECT_EQ(image.size(), (ImageSize{10, 20}));
}

}  // namespace
}  // namespace kestrune
