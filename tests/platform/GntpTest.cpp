// GNTP 1.0: the requests the host sends, the answers it reads, and the client against a GNTP
// peer on the loopback address that answers as each test scripts it.
#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "Library/Log.h"
#include "platform/linux/notify/GntpGrowl.h"
#include "platform/linux/notify/GntpMessages.h"

namespace kestrune::platform::linuxdesktop {
namespace {

using namespace std::chrono_literals;

// Splits at CRLF pairs only: a lone LF stays inside its line, which is what lets a test see
// whether text could start a header. Whatever follows the last CRLF is left out, and a closing
// blank line shows as an empty last item.
std::vector<std::string> lines(const std::string& message) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = message.find("\r\n", start)) != std::string::npos; start = end + 2)
        out.push_back(message.substr(start, end - start));
    return out;
}

TEST(GntpMessages, RegisterNamesEveryNotificationEnabled) {
    const std::string message = gntp::registerRequest({"Mail Tray", {"Mail", "Chat"}, {"Mail", "Chat"}});
    EXPECT_EQ(message,
              "GNTP/1.0 REGISTER NONE\r\nApplication-Name: Mail Tray\r\nNotifications-Count: 2\r\n\r\n"
              "Notification-Name: Mail\r\nNotification-Enabled: True\r\n\r\n"
              "Notification-Name: Chat\r\nNotification-Enabled: True\r\n\r\n");
}

TEST(GntpMessages, NotifyCarriesTheIdAsItsContextAndNoTextCanAddAHeader) {
    GrowlNotification n;
    // Header lines end at CRLF, so a CRLF inside text is written as a lone LF: the title stays one
    // line for lines(), and the two pairs in the description become two LFs instead of the blank
    // line that would end the request.
    n.title = "Hello\r\nX-Injected: yes";
    n.description = "line one\nline two\r\n\r\nGNTP/1.0 REGISTER NONE";
    n.notificationName = "Message";
    n.sticky = true;
    n.identifier = "thread-9";
    // The 42 goes out as the notification's id and again as its callback context, by which a later
    // click finds its way back.
    const std::string message = gntp::notifyRequest("Tray", 42, n, std::nullopt);
    const std::vector<std::string> expected = {
        "GNTP/1.0 NOTIFY NONE",
        "Application-Name: Tray",
        "Notification-Name: Message",
        "Notification-ID: 42",
        "Notification-Title: Hello\nX-Injected: yes",
        "Notification-Text: line one\nline two\n\nGNTP/1.0 REGISTER NONE",
        "Notification-Sticky: True",
        "Notification-Priority: 0",
        "Notification-Coalescing-ID: thread-9",
        "Notification-Callback-Context: 42",
        "Notification-Callback-Context-Type: string",
        ""};
    EXPECT_EQ(lines(message), expected);
    EXPECT_TRUE(message.ends_with("string\r\n\r\n"));
}

TEST(GntpMessages, AnIconTravelsAsABinaryResourceNamedByItsMD5) {
    GrowlNotification n;
    n.notificationName = "Message";
    // The length is the 8 bytes of the PNG signature and the 6 of -bytes. The data itself holds a
    // CRLF, so a receiver has to go by the Length header.
    const std::string png("\x89PNG\r\n\x1a\n-bytes", 14);
    const std::string message = gntp::notifyRequest("Tray", 1, n, png);
    // md5 of the 14 bytes above
    gchar* md5 = g_compute_checksum_for_data(G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(png.data()), png.size());
    const std::string id(md5);
    g_free(md5);
    EXPECT_NE(message.find("Notification-Icon: x-growl-resource://" + id + "\r\n"), std::string::npos);
    EXPECT_EQ(message.find("Notification-Coalescing-ID"), std::string::npos);
    EXPECT_TRUE(message.ends_with("\r\n\r\nIdentifier: " + id + "\r\nLength: 14\r\n\r\n" + png + "\r\n\r\n"));
}

TEST(GntpMessages, ResponsesAreReadWholeOneAtATime) {
    const std::string ok = "GNTP/1.0 -OK NONE\r\nResponse-Action: NOTIFY\r\nNotification-ID: 3\r\n\r\n";
    const std::string callback =
        "GNTP/1.0 -CALLBACK NONE\r\nNotification-ID: 3\r\nNotification-Callback-Result: CLICKED\r\n"
        "Notification-Callback-Context: 3\r\nNotification-Callback-Context-Type: string\r\n\r\n";
    // Two answers can arrive in one read. Only the first is parsed, and consumed tells how many
    // bytes to drop before parsing again for the next.
    auto parsed = gntp::parseResponse(ok + callback);
    ASSERT_EQ(parsed.status, gntp::ParsedResponse::Status::complete);
    EXPECT_EQ(parsed.response.kind, gntp::Response::Kind::ok);
    EXPECT_EQ(parsed.consumed, ok.size());
    parsed = gntp::parseResponse(callback);
    EXPECT_EQ(parsed.response.kind, gntp::Response::Kind::callback);
    EXPECT_EQ(*parsed.response.header("Notification-Callback-Result"), "CLICKED");

    parsed = gntp::parseResponse("GNTP/1.0 -ERROR NONE\r\nError-Code: 401\r\nError-Description: Unknown\r\n\r\n");
    EXPECT_EQ(parsed.response.kind, gntp::Response::Kind::error);
    EXPECT_EQ(*parsed.response.header("Error-Code"), "401");

    // The 20 bytes are the first line, its CRLF and one letter of the next header. That is good so
    // far but lacks the closing blank line, so more has to be read.
    EXPECT_EQ(gntp::parseResponse(ok.substr(0, 20)).status, gntp::ParsedResponse::Status::incomplete);
    // A wrong first line is refused without waiting for the blank line, which a peer that speaks
    // something else might never send.
    EXPECT_EQ(gntp::parseResponse("HTTP/1.1 400 Bad Request\r\n").status, gntp::ParsedResponse::Status::malformed);
    EXPECT_EQ(gntp::parseResponse("GNTP/1.0 -WHAT NONE\r\n\r\n").status, gntp::ParsedResponse::Status::malformed);
    EXPECT_EQ(gntp::parseResponse("GNTP/1.0 -OK NONE\r\nno colon\r\n\r\n").status,
              gntp::ParsedResponse::Status::malformed);
    EXPECT_TRUE(gntp::isClickResult("CLICK"));
    EXPECT_FALSE(gntp::isClickResult("TIMEDOUT"));
}

// A GNTP server on the loopback address, on a thread of its own: each request gets what the
// script answers, and the connection then stays open until the peer goes.
class GntpPeer {
public:
    using Script = std::function<std::string(const std::string& request)>;

    // The address names no port, so bind takes a free one and getsockname reads back which. The
    // thread starts last, when the port is known and the socket listens, so a client can connect
    // as soon as the constructor is done.
    explicit GntpPeer(Script script) : script_(std::move(script)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        listen(listener_, 16);
        thread_ = std::thread([this] { serve(); });
    }
    // shutdown wakes a thread blocked in accept, whose failure ends serve(). The connections are
    // closed only after the join, because connections_ has no lock and belongs to the thread until
    // then.
    ~GntpPeer() {
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
        for (int connection : connections_) close(connection);
    }
    std::uint16_t port() const { return port_; }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Takes connections one after another, one request on each. Reading stops once a blank line
    // has come, which in a REGISTER or a request with an icon is the end of the first block, so a
    // recorded request may lack what follows.
    void serve() {
        while (!stopping_) {
            const int connection = accept(listener_, nullptr, nullptr);
            if (connection < 0) return;
            connections_.push_back(connection);
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t count = read(connection, buffer, sizeof buffer);
                if (count <= 0) break;
                request.append(buffer, std::size_t(count));
            }
            {
                std::lock_guard lock(mutex_);
                // Recorded before the answer is written, so once a client has its answer the
                // request is sure to be in requests().
                requests_.push_back(request);
            }
            const std::string answer = script_(request);
            // An empty answer means staying silent with the connection open. The (void)! drops
            // write's result without a compiler warning.
            if (!answer.empty()) (void)!write(connection, answer.data(), answer.size());
        }
    }

    // Runs on the peer's thread, so what it captures from a test must bear use from there.
    Script script_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_ = false;
    std::vector<int> connections_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

const std::string kOk = "GNTP/1.0 -OK NONE\r\nResponse-Action: REGISTER\r\n\r\n";

// Answers a NOTIFY with its -OK and its callback in one string, so the client may find both in one
// read. The 17 is the length of "Notification-ID: "; from a request with the id 42 the substring
// is 42, and it goes back as both the id and the context.
std::string callbackFor(const std::string& request, const std::string& result) {
    const auto at = request.find("Notification-ID: ");
    const std::string id = request.substr(at + 17, request.find("\r\n", at) - at - 17);
    return "GNTP/1.0 -OK NONE\r\nResponse-Action: NOTIFY\r\n\r\n"
           "GNTP/1.0 -CALLBACK NONE\r\nNotification-ID: " + id + "\r\nNotification-Callback-Result: " + result +
           "\r\nNotification-Callback-Context: " + id + "\r\nNotification-Callback-Context-Type: string\r\n\r\n";
}

class GntpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink holds the fixture's address, which is why TearDown takes it out before the
        // fixture goes.
        log::setSink([this](std::string_view line) {
            std::lock_guard lock(logMutex_);
            log_.emplace_back(line);
        });
    }
    void TearDown() override { log::setSink(nullptr); }

    GrowlDelegate delegate() {
        return {[this] {
                    ++registrations;
                    return GrowlRegistration{"Tray", {"Message"}, {"Message"}};
                },
                [this](const Value& context) { clicks.push_back(context); }};
    }
    static GrowlNotification notification(std::string title, std::string marker) {
        GrowlNotification n;
        n.title = std::move(title);
        n.notificationName = "Message";
        Dictionary record;
        record.set("marker", Value(std::move(marker)));
        n.clickContext = Value(record);
        return n;
    }
    // Waits by turning GLib's default main context, so that work queued there goes on in the
    // meantime. FALSE keeps a turn from blocking, so the limit is still looked at, and the short
    // sleep leaves time to the peer's thread. The result is false when the limit passes first.
    bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 3s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    bool logged(const std::string& fragment) {
        std::lock_guard lock(logMutex_);
        for (const auto& line : log_)
            if (line.find(fragment) != std::string::npos) return true;
        return false;
    }

    int registrations = 0;
    std::vector<Value> clicks;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

TEST_F(GntpClientTest, RegistersOnceThenAClickCallbackHandsBackTheRecord) {
    GntpPeer peer([](const std::string& request) {
        if (request.starts_with("GNTP/1.0 REGISTER")) return kOk;
        return callbackFor(request, request.find("Title: first") != std::string::npos ? "CLICKED" : "CLOSED");
    });
    GntpGrowl growl(peer.port());
    Handle delegateHandle = growl.setDelegate(delegate());
    growl.notify(notification("first", "one"));
    growl.notify(notification("second", "two"));
    // One REGISTER and two NOTIFY requests. The count alone would not do, since the peer records a
    // request before it answers; the empty list shows that both callbacks were dealt with.
    ASSERT_TRUE(spinUntil([&] { return peer.requests().size() == 3 && growl.notifications().empty(); }));
    EXPECT_EQ(registrations, 1);
    // The CLOSED callback ends the second notification without a click.
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(*clicks[0].dictionary()->find("marker")->text(), "one");
    EXPECT_TRUE(peer.requests()[0].starts_with("GNTP/1.0 REGISTER NONE\r\nApplication-Name: Tray\r\n"));
    EXPECT_EQ(growl.registration()->applicationName, "Tray");

    growl.notify(notification("third", "three"));
    ASSERT_TRUE(spinUntil([&] { return peer.requests().size() == 4 && growl.notifications().empty(); }));
    EXPECT_EQ(registrations, 1);
}

TEST_F(GntpClientTest, AServerThatForgotTheApplicationGetsTheRegistrationAndTheNotificationAgain) {
    std::atomic<int> notifies = 0;
    GntpPeer peer([&](const std::string& request) {
        if (request.starts_with("GNTP/1.0 REGISTER")) return kOk;
        // Only the first NOTIFY is refused: the exchange is REGISTER, NOTIFY, 401, REGISTER,
        // NOTIFY, click. The counter is atomic because the script runs on the peer's thread.
        if (notifies++ == 0)
            return std::string("GNTP/1.0 -ERROR NONE\r\nError-Code: 401\r\nError-Description: UNKNOWN_APPLICATION\r\n\r\n");
        return callbackFor(request, "CLICK");
    });
    GntpGrowl growl(peer.port());
    Handle delegateHandle = growl.setDelegate(delegate());
    growl.notify(notification("again", "a"));
    ASSERT_TRUE(spinUntil([&] { return clicks.size() == 1; }));
    EXPECT_EQ(registrations, 2);
    EXPECT_TRUE(logged("error 401 UNKNOWN_APPLICATION"));
}

TEST_F(GntpClientTest, ARefusedConnectionDropsTheNotificationAndTheNextPostRegistersAgain) {
    std::uint16_t unusedPort;
    {
        // The peer is there just to be given a free port; once the block ends it no longer listens
        // and connections are refused.
        GntpPeer gone([](const std::string&) { return std::string(); });
        unusedPort = gone.port();
    }
    GntpGrowl growl(unusedPort);
    Handle delegateHandle = growl.setDelegate(delegate());
    growl.notify(notification("nobody home", "x"));
    ASSERT_TRUE(spinUntil([&] { return logged("\"nobody home\" is dropped"); }));
    EXPECT_TRUE(growl.notifications().empty());
    growl.notify(notification("still nobody", "y"));
    ASSERT_TRUE(spinUntil([&] { return logged("\"still nobody\" is dropped"); }));
    // The first registration never reached a server, so it does not count and the delegate is
    // asked again.
    EXPECT_EQ(registrations, 2);
}

TEST_F(GntpClientTest, ACallbackForAnotherContextDoesNotAct) {
    GntpPeer peer([](const std::string& request) {
        if (request.starts_with("GNTP/1.0 REGISTER")) return kOk;
        // The peer answers on the right connection but names 999, which is not the posted
        // notification's context. The answer is logged, nothing is clicked, and the notification
        // is given up.
        return std::string("GNTP/1.0 -OK NONE\r\n\r\nGNTP/1.0 -CALLBACK NONE\r\nNotification-Callback-Result: CLICKED\r\n"
                           "Notification-Callback-Context: 999\r\n\r\n");
    });
    GntpGrowl growl(peer.port());
    Handle delegateHandle = growl.setDelegate(delegate());
    growl.notify(notification("spoofed", "s"));
    ASSERT_TRUE(spinUntil([&] { return logged("an unexpected answer"); }));
    EXPECT_TRUE(clicks.empty());
    EXPECT_TRUE(growl.notifications().empty());
}

TEST_F(GntpClientTest, PastAHundredWaitingForCallbacksTheOldestIsClosed) {
    GntpPeer peer([](const std::string& request) {
        if (request.starts_with("GNTP/1.0 REGISTER")) return kOk;
        // An -OK without a callback leaves the notification waiting.
        return std::string("GNTP/1.0 -OK NONE\r\nResponse-Action: NOTIFY\r\n\r\n");
    });
    GntpGrowl growl(peer.port());
    Handle delegateHandle = growl.setDelegate(delegate());
    // Runs to the limit inclusive, which is one post too many, so n0 has to make room and n1
    // becomes the front of the list.
    for (int i = 0; i <= int(GntpGrowl::kMaxWaitingForCallbacks); ++i)
        growl.notify(notification("n" + std::to_string(i), "m"));
    ASSERT_TRUE(spinUntil([&] { return logged("the oldest, \"n0\", no longer does"); }));
    const auto waiting = growl.notifications();
    ASSERT_EQ(waiting.size(), GntpGrowl::kMaxWaitingForCallbacks);
    EXPECT_EQ(waiting.front().notification.title, "n1");
}

TEST_F(GntpClientTest, APeerThatIsSilentOrSpeaksSomethingElseIsGivenUp) {
    GntpPeer peer([](const std::string& request) {
        if (request.starts_with("GNTP/1.0 REGISTER")) return kOk;
        if (request.find("Title: babble") != std::string::npos) return std::string("HTTP/1.1 400 Bad Request\r\n\r\n");
        return std::string();
    });
    GntpGrowl growl(peer.port());
    Handle delegateHandle = growl.setDelegate(delegate());
    growl.notify(notification("babble", "b"));
    growl.notify(notification("silence", "s"));
    ASSERT_TRUE(spinUntil([&] { return logged("the answer is not GNTP; the notification \"babble\" is dropped"); }));
    // babble is gone and silence still waits, so one bad answer does not touch the other
    // notification.
    EXPECT_EQ(growl.notifications().size(), 1u);
    // The default limit of 3 seconds would end before the client's 5 are over.
    ASSERT_TRUE(spinUntil([&] { return growl.notifications().empty(); }, 7s));
    EXPECT_TRUE(logged("no answer within 5 seconds; the notification \"silence\" is dropped"));
}

}  // namespace
}  // namespace kestrune::platform::linuxdesktop
