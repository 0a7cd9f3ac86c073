// Web view windows on a real desktop (Xvfb, openbox, WebKitGTK rendering in software), through
// the program: window properties and geometry, a real click on a host link, runHandler from page
// script with nesting, a killed web process, and a remote page left without the bridge.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/ControlledHost.h"

namespace kestrune::testing {
namespace {

using nlohmann::json;

// Parses without exceptions, so a reply that is no JSON, such as ControlledHost's "(no answer)",
// counts as not shown yet and the caller asks again. Only the first window is looked at, and the
// emptiness test must come before the index, because reading element 0 of an empty const array is
// undefined.
bool hasWindowShown(const std::string& state) {
    const json parsed = json::parse(state, nullptr, false);
    return !parsed.is_discarded() && parsed.contains("windows") && !parsed["windows"].empty() &&
           parsed["windows"][0]["visible"] == true;
}

// Polls the state until the first window is visible. When the wait runs out, askUntil still hands
// back its last reply, and this second parse throws if that is no JSON, which fails the test.
json firstWindow(ControlledHost& host) {
    const std::string state = host.askUntil("state", hasWindowShown);
    return json::parse(state)["windows"][0];
}

// Polls document.title, as a page loads some time after its window shows. The reply is JSON text,
// so the title Form arrives as "Form" with its quotes, and that quoted text is returned. Window
// and expected go in unescaped and so must hold no quotes or backslashes. After a timeout the last
// reply comes back, which is why callers compare it again.
std::string loadedTitle(ControlledHost& host, const std::string& window, const std::string& expected) {
    return host.askUntil("send WebV JS__ [\"" + window + "\", \"document.title\"]",
                         [&](const std::string& reply) { return reply == "\"" + expected + "\""; });
}

// The page calls Echo from an inline script, so the bridge has to work while the page is still
// loading. Nest goes back and forth between script and page: Nest(2) has the page run Nest(1),
// which has it run Nest(0). The innermost call sets inner to "depth 0", then the outer one
// overwrites it with "depth 1".
const char* const kPanelScript = R"JS(
function doInit() {
  return {webViewWindow: {name: "Panel", title: "Kestrune Panel", styleList: ["titled", "closable", "hud"],
          level: "floating", x: 100, y: 80, width: 400, height: 300, visible: 1,
          html: "<title>Form</title><p>alpha beta</p>" +
                "<script>var got = Kestrune.runHandler('Echo', {a: [1, 'x']});</script>"}};
}
function doHandlerFromJavaScriptEcho(value) { console.log('echo ' + JSON.stringify(value)); return {result: 42}; }
function doHandlerFromJavaScriptNest(depth) {
  if (depth > 0) Kestrune.send('WebV', 'JS__', ['Panel', 'inner = Kestrune.runHandler("Nest", ' + (depth - 1) + ')']);
  return {result: 'depth ' + depth};
}
function doHandlerFromJavaScriptDelete() { return {webViewWindow: {name: 'Panel', delete: 1}, result: 'gone'}; }
)JS";

TEST(WebViewDesktop, AWindowShowsItsRecordAndItsPageCallsTheScript) {
    ControlledHost host(kPanelScript);
    const json window = firstWindow(host);
    EXPECT_EQ(window["title"], "Kestrune Panel");
    EXPECT_EQ(window["x"], 100);
    EXPECT_EQ(window["y"], 80);
    EXPECT_EQ(window["contentWidth"], 400);
    EXPECT_EQ(window["contentHeight"], 300);
    // The content is 300 high, so a larger frame height shows that the title bar is counted in
    // height but not in contentHeight.
    EXPECT_GT(window["height"].get<double>(), 300) << "openbox's title bar counts in the frame";
    // The record's level name "floating" is reported back as the number 3.
    EXPECT_EQ(window["level"], 3);
    EXPECT_EQ(window["key"], false) << "visible does not take the focus";
    // The inner command is left for the shell to expand on each run. Since grep -q ends each
    // pipeline, shell() gives 0 exactly when the property holds the word looked for.
    const std::string properties = "xprop -id $(xdotool search --name 'Kestrune Panel' | head -n1) ";
    EXPECT_EQ(shell(properties + "_NET_WM_WINDOW_TYPE | grep -q UTILITY"), 0);
    EXPECT_EQ(shell(properties + "_NET_WM_STATE | grep -q ABOVE"), 0);
    EXPECT_EQ(shell(properties + "_GTK_THEME_VARIANT | grep -q dark"), 0);

    // The evaluations below need the loaded page, so a wrong title ends the test here.
    ASSERT_EQ(loadedTitle(host, "Panel", "Form"), "\"Form\"");
    EXPECT_TRUE(host.logged(R"(echo {"a":[1,"x"]})"));
    // The handler's number 42 reaches the page's variable and is reported as text, as is 1 + 2 on
    // the next line. An object with nothing to show as text gives an empty string.
    EXPECT_EQ(host.evaluate("Panel", "got"), "\"42\"");
    EXPECT_EQ(host.evaluate("Panel", "1 + 2"), "\"3\"");
    EXPECT_EQ(host.evaluate("Panel", "({})"), "\"\"");
    // The page waits in runHandler while the script evaluates in that same page, two levels deep.
    // A host that could not serve the page during such a wait would hang here.
    EXPECT_EQ(host.evaluate("Panel", "Kestrune.runHandler('Nest', 2)"), "\"depth 2\"");
    EXPECT_EQ(host.evaluate("Panel", "inner"), "\"depth 1\"");
    // Adding the number 0 to the string "undefined" gives "0undefined": the page's Kestrune object
    // shows no enumerable keys and has no send, unlike the object of that name in the script.
    EXPECT_EQ(host.evaluate("Panel", "Object.keys(Kestrune).length + typeof Kestrune.send"), "\"0undefined\"");
    EXPECT_EQ(host.ask("send WebV Find [\"Panel\", \"beta\"]"), "1");
    EXPECT_EQ(host.ask("send WebV Find [\"Panel\", \"gamma\"]"), "0");

    // The record names an existing window, so this changes the Panel and does not make a second
    // one.
    host.ask("send KtRn Hndl {\"webViewWindow\": {\"name\": \"Panel\", \"activate\": 1}}");
    // Focus is granted by the window manager some time after the request, so the state is polled
    // until the window reports the key.
    const std::string focused = host.askUntil("state", [](const std::string& state) {
        const json parsed = json::parse(state, nullptr, false);
        return !parsed.is_discarded() && parsed["windows"][0]["key"] == true;
    });
    EXPECT_EQ(json::parse(focused)["windows"][0]["key"], true);

    // The handler deletes the window whose page is still waiting for its answer. The command must
    // still give one reply line, here null, or the next ask would be out of step.
    EXPECT_EQ(host.evaluate("Panel", "Kestrune.runHandler('Delete')"), "null") << "the page went with its window";
    EXPECT_EQ(host.ask("state").find("\"windows\":[]") != std::string::npos, true);
    EXPECT_EQ(host.quit(), 0);
}

// The borderless window sits at the screen's origin and the link fills its 300 by 200 pixels, so
// window and screen coordinates agree and a click at 150,100 lands in the middle of the link.
TEST(WebViewDesktop, ARealClickOnAHostLinkCallsItsHandler) {
    ControlledHost host(R"JS(
function doInit() {
  return {webViewWindow: {name: "Links", styleList: ["borderless"], x: 0, y: 0, width: 300, height: 200, visible: 1,
          html: "<title>Links</title><body style='margin:0'><a href='kestrune:Add?x=1&x=2' " +
                "style='display:block;width:300px;height:200px'>add</a></body>"}};
}
function doURLAdd(query) { console.log('clicked ' + JSON.stringify(query)); }
)JS");
    firstWindow(host);
    // The click is sent only once, so the page must be loaded before it.
    ASSERT_EQ(loadedTitle(host, "Links", "Links"), "\"Links\"");
    ASSERT_EQ(shell("xdotool mousemove 150 100 click 1"), 0);
    // A repeated query key is collected into a list: x=1&x=2 gives ["1","2"]. The address as
    // written is kept in rawURL.
    ASSERT_TRUE(host.waitForLog(R"(clicked {"x":["1","2"],"rawURL":"kestrune:Add?x=1&x=2"})"));
    EXPECT_EQ(host.evaluate("Links", "location.href"), "\"about:blank\"") << "the page did not navigate";
}

// The handler sets a timer for 0.05 seconds and then keeps the page busy for 500 milliseconds, so
// the timer falls due long before the page answers. It must still not fire until the waiting
// command has returned.
TEST(WebViewDesktop, TimersWaitWhileACommandWaitsForThePage) {
    ControlledHost host(R"JS(
function doInit() {
  return {webViewWindow: {name: "Slow", x: 10, y: 10, width: 200, height: 100, visible: 1, html: "<title>Slow</title>"}};
}
function doHandlerWait() {
  Kestrune.send('KtRn', 'Hndl', {doAfterSec: {handler: 'Tick', sec: 0.05}});
  console.log('waiting');
  Kestrune.send('WebV', 'JS__', ['Slow', 'var t = Date.now(); while (Date.now() - t < 500) {} "ok"']);
  console.log('answered');
}
function doAfterSecTick() { console.log('tick'); }
)JS");
    firstWindow(host);
    ASSERT_EQ(loadedTitle(host, "Slow", "Slow"), "\"Slow\"");
    host.ask("send KtRn RunH {\"handler\": \"Wait\"}");
    // The tick is expected last, so once it is in the log the whole order can be read from one
    // copy.
    ASSERT_TRUE(host.waitForLog("tick"));
    const std::string log = host.errorOutput();
    // If "answered" were missing, find would give npos, the largest value, and the comparison
    // would fail as it should.
    EXPECT_LT(log.find("answered"), log.find("tick")) << log;
    EXPECT_EQ(host.quit(), 0);
}

TEST(WebViewDesktop, TheWindowManagersMovesAndClosesRaiseTheWindowEvents) {
    ControlledHost host(R"JS(
function doInit() {
  return {webViewWindow: {name: "Moved", title: "Kestrune Moved", x: 50, y: 50, width: 300, height: 200,
          activate: 1, html: "<title>Moved</title>"}};
}
function doWindowDidMove(name) { console.log('moved ' + name); }
function doWindowWillClose(name) { console.log('closing ' + name); }
)JS");
    firstWindow(host);
    // Kept as an unexpanded command, so the shell of each call looks the window up anew.
    const std::string window = "$(xdotool search --name 'Kestrune Moved' | head -n1)";
    ASSERT_EQ(shell("xdotool windowmove " + window + " 200 150"), 0);
    ASSERT_TRUE(host.waitForLog("moved Moved"));
    // The state is read only after the move event was logged, so it should already hold the new
    // position.
    const json moved = json::parse(host.ask("state"))["windows"][0];
    EXPECT_EQ(moved["x"], 200);
    EXPECT_EQ(moved["y"], 150);
    // A loaded window manager may take the key before it has made the window its active one:
    // the user presses again.
    bool closing = false;
    // Each press gets three seconds to show in the log, and the loop stops at the first that does,
    // so at most five are sent.
    for (int press = 0; press < 5 && !closing; ++press) {
        // With --sync xdotool waits for the activation, which may not come, so timeout bounds it.
        // The exit status is ignored because the log decides whether the press worked.
        shell("timeout 5 xdotool windowactivate --sync " + window + " key alt+F4");
        closing = host.waitForLog("closing Moved", 3);
    }
    ASSERT_TRUE(closing);
    // The list must still hold one window, now invisible. An empty list would mean that closing
    // had deleted it.
    const std::string hidden = host.askUntil("state", [](const std::string& state) {
        const json parsed = json::parse(state, nullptr, false);
        return !parsed.is_discarded() && parsed["windows"].size() == 1 && parsed["windows"][0]["visible"] == false;
    });
    EXPECT_EQ(json::parse(hidden)["windows"][0]["visible"], false) << "closing hides, the window stays";
    EXPECT_EQ(host.quit(), 0);
}

TEST(WebViewDesktop, APanelThatHidesOnDeactivateFollowsTheHostsFocus) {
    ControlledHost host(R"JS(
function doInit() {
  return {webViewWindow: {name: "Panel", x: 10, y: 10, width: 200, height: 100, hidesOnDeactivate: 1, activate: 1,
          html: "<title>Panel</title>"}};
}
)JS");
    // Waits for the wanted visibility and returns the last state. The key is compared only when
    // asked for: false means that it does not matter, not that the window must lack it.
    const auto panelIs = [&host](bool visible, bool key) {
        return host.askUntil("state", [&](const std::string& state) {
            const json parsed = json::parse(state, nullptr, false);
            return !parsed.is_discarded() && parsed["windows"].size() == 1 &&
                   parsed["windows"][0]["visible"] == visible && (!key || parsed["windows"][0]["key"] == true);
        });
    };
    ASSERT_TRUE(hasWindowShown(panelIs(true, true)));
    // Another application takes the focus.
    ControlledHost other(R"JS(
function doInit() {
  return {webViewWindow: {name: "Other", x: 300, y: 10, width: 200, height: 100, activate: 1, html: "<title>o</title>"}};
}
)JS");
    // The second program's window asks to be active, so once it is shown the first program is
    // expected to lose the focus.
    firstWindow(other);
    EXPECT_FALSE(hasWindowShown(panelIs(false, false))) << "hidden while another application is active";
    // Activating the hidden panel by name has to show it again as well as give it the key.
    host.ask("send KtRn Hndl {\"webViewWindow\": {\"name\": \"Panel\", \"activate\": 1}}");
    EXPECT_TRUE(hasWindowShown(panelIs(true, true)));
    EXPECT_EQ(host.quit(), 0);
}

// The web processes the program started: its children of that name.
std::vector<pid_t> webProcessesOf(pid_t parent) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only directories with all-digit names in /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end between the listing and this open. The reads below then fail and the
        // entry is passed over.
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state;
        pid_t ppid = 0;
        // The first four fields of stat are the pid, the name in parentheses, the state and the
        // parent's pid. Linux keeps 15 characters of a name, so the 16 of WebKitWebProcess lose
        // their last s.
        if (stat >> pid >> comm >> state >> ppid && ppid == parent && comm == "(WebKitWebProces)")
            found.push_back(std::stoi(pid));
    }
    return found;
}

TEST(WebViewDesktop, AKilledWebProcessIsLoggedAndThePageReloadedOnce) {
    ControlledHost host(R"JS(
function doInit() {
  return {webViewWindow: {name: "Crash", x: 10, y: 10, width: 200, height: 100, visible: 1,
          html: "<title>Again</title>"}};
}
function doDidFinishLoadForFrame(name) { console.log('finished ' + name); }
)JS");
    firstWindow(host);
    ASSERT_EQ(loadedTitle(host, "Crash", "Again"), "\"Again\"");
    // Taken after the page has loaded, when its web process is sure to exist.
    const std::vector<pid_t> processes = webProcessesOf(host.pid());
    ASSERT_FALSE(processes.empty());
    for (pid_t process : processes) kill(process, SIGKILL);
    ASSERT_TRUE(host.waitForLog("web view Crash: the page's process crashed"));
    // A killed process can answer nothing, so this title has to come from a page loaded anew.
    EXPECT_EQ(loadedTitle(host, "Crash", "Again"), "\"Again\"") << "reloaded";
    EXPECT_EQ(host.quit(), 0);
}

// Serves one page to every request, as a site the user was sent to would.
class RemoteSite {
public:
    // The port is left at 0, so the system picks a free one and getsockname reads it back for
    // url(). Listening starts before the thread does, so a client can connect as soon as the
    // constructor returns.
    explicit RemoteSite(std::string page) : page_(std::move(page)) {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        listen(socket_, 8);
        thread_ = std::thread([this] { serve(); });
    }
    ~RemoteSite() {
        // Set before the shutdown, so that the serving loop sees it when it next tests its
        // condition.
        stopping_ = true;
        // On Linux this wakes a thread blocked in accept, which closing the descriptor alone would
        // not do. Without it the join below could wait forever.
        shutdown(socket_, SHUT_RDWR);
        close(socket_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    // Runs on thread_ and handles one connection at a time. The request is read but not looked at,
    // so every path gets the same page, and a failing accept ends the loop.
    void serve() {
        while (!stopping_) {
            const int client = accept(socket_, nullptr, nullptr);
            if (client < 0) return;
            char request[4096];
            (void)!read(client, request, sizeof request);
            const std::string response =
                "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page_.size()) +
                "\r\n\r\n" + page_;
            (void)!write(client, response.data(), response.size());
            close(client);
        }
    }

    std::string page_;
    int socket_ = -1;
    int port_ = 0;
    // Atomic because the destructor writes it while the serving thread reads it.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

TEST(WebViewDesktop, ARemotePageTheScriptDidNotNameLacksTheBridge) {
    // The page replaces its title with the type of Kestrune as it sees it, and its image tries to
    // reach a host handler through the link scheme. The site is declared before the host, so it is
    // still serving until the program has been ended.
    RemoteSite site(
        "<title>remote</title><script>document.title = typeof Kestrune;</script>"
        "<img src='kestrune:Steal?x=1'>");
    ControlledHost host(std::string(R"JS(
function doInit() {
  return {webViewWindow: {name: "Away", x: 10, y: 10, width: 200, height: 100, visible: 1,
          html: "<title>mine</title><script>document.title = typeof Kestrune; location.href = ')JS") +
                        site.url() + R"JS(';</script>"}};
}
function doURLSteal(query) { console.log('stolen'); }
)JS");
    firstWindow(host);
    // The title "undefined" proves two things at once: the navigation took place, and the page
    // that arrived has no Kestrune object.
    ASSERT_EQ(loadedTitle(host, "Away", "undefined"), "\"undefined\"");
    EXPECT_EQ(host.evaluate("Away", "location.href"), "\"" + site.url() + "\"");
    // Waiting for the refusal first gives the next check its meaning, since "stolen" would also be
    // absent before the image had been asked for.
    EXPECT_TRUE(host.waitForLog("comes from a page that is not the script's own; cancelled"));
    EXPECT_FALSE(host.logged("stolen"));
    EXPECT_EQ(host.quit(), 0);
}

}  // namespace
}  // namespace kestrune::testing
