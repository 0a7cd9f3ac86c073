// Run inside a display, e.g. tests/desktop/desktop-session.sh ./build/bench/hotkey_bench
//
// A hot key pressed (XTest from a second connection) until the first statement of its handler
// runs in a host on the desktop backend, beside the same press reaching a bare xcb client that
// grabs a key on the same server. And "Post" "KeyE" sent by a script through Kestrune.send,
// beside bare XTest press and release pairs with one round trip. Each reports the median of its
// iterations as "median_us"; the ratios are of the means.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Library/Log.h"
#include "app/Host.h"
#include "app/core/TarnwickAppDelegate.h"
#include "bench/support/BenchHost.h"
#include "bench/support/RatioReporter.h"
#include "platform/api/Platform.h"

namespace {

using namespace kestrune;
using Clock = std::chrono::steady_clock;

const char* const kScript = R"JS(
function doInit() { return {hotKeyList: [{name: "bench", keycode: 40, modifierKeyList: ["control", "option"]}]}; }
function doHotKeybench() { Kestrune.send("Debu", "gLog", "hot key bench"); }
function post() { Kestrune.send("Post", "KeyE", {keycode: 103}); }
)JS";

// The keycode of a keysym on the server's core keymap.
xcb_keycode_t keycodeOf(xcb_connection_t* c, xcb_keysym_t wanted) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&free)> map(
        xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1), nullptr),
        &free);
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    for (int key = setup->min_keycode; key <= setup->max_keycode; ++key)
        for (int i = 0; i < map->keysyms_per_keycode; ++i)
            if (syms[(key - setup->min_keycode) * map->keysyms_per_keycode + i] == wanted) return xcb_keycode_t(key);
    return 0;
}

// The user's keyboard: XTest on a connection of its own.
class Keyboard {
public:
    Keyboard() : c_(xcb_connect(nullptr, nullptr)) {
        control_ = keycodeOf(c_, XKB_KEY_Control_L);
        alt_ = keycodeOf(c_, XKB_KEY_Alt_L);
    }
    ~Keyboard() { xcb_disconnect(c_); }
    xcb_connection_t* connection() const { return c_; }

    void press(std::initializer_list<xcb_keycode_t> keys) {
        for (xcb_keycode_t key : keys) fake(XCB_KEY_PRESS, key);
        for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) fake(XCB_KEY_RELEASE, *key);
        xcb_flush(c_);
    }
    void roundTrip() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    xcb_keycode_t control() const { return control_; }
    xcb_keycode_t alt() const { return alt_; }

private:
    void fake(std::uint8_t type, xcb_keycode_t key) {
        xcb_test_fake_input(c_, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    xcb_connection_t* c_;
    xcb_keycode_t control_ = 0, alt_ = 0;
};

class HostOnDesktop {
public:
    HostOnDesktop() : bench_(kScript, platform::Choice::Linux) {
        // The handler's first statement logs: counted here, not printed.
        log::setSink([this](std::string_view line) {
            if (line.find("hot key bench") != std::string_view::npos) ++hits_;
        });
    }
    bool awaitHit(int before) {
        const auto end = Clock::now() + std::chrono::seconds(2);
        while (hits_ == before && Clock::now() < end) g_main_context_iteration(nullptr, FALSE);
        return hits_ != before;
    }
    int hits() const { return hits_; }
    TarnwickAppDelegate& delegate() { return bench_.delegate(); }

private:
    bench::BenchHost bench_;
    int hits_ = 0;
};

HostOnDesktop& host() {
    static HostOnDesktop instance;
    return instance;
}
Keyboard& keyboard() {
    static Keyboard instance;
    return instance;
}

void reportMedian(benchmark::State& state, std::vector<double>& micros) {
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) state.counters["median_us"] = micros[micros.size() / 2];
}

template <class Step>
void timed(benchmark::State& state, Step step) {
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        step();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    reportMedian(state, micros);
}

void BM_HotKeyPressToHandler(benchmark::State& state) {
    HostOnDesktop& h = host();
    Keyboard& k = keyboard();
    // Not an F key: with Control and Alt those switch virtual terminals.
    const xcb_keycode_t key = keycodeOf(k.connection(), XKB_KEY_k);
    timed(state, [&] {
        const int before = h.hits();
        k.press({k.control(), k.alt(), key});
        if (!h.awaitHit(before)) state.SkipWithError("the hot key did not reach its handler");
    });
}
BENCHMARK(BM_HotKeyPressToHandler)->UseRealTime();

void BM_BareXcbGrabPress(benchmark::State& state) {
    Keyboard& k = keyboard();
    xcb_connection_t* grabber = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(grabber)).data->root;
    const xcb_keycode_t bareKey = keycodeOf(grabber, XKB_KEY_j);
    free(xcb_request_check(grabber, xcb_grab_key_checked(grabber, 0, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, bareKey,
                                                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    timed(state, [&] {
        k.press({k.control(), k.alt(), bareKey});
        for (;;) {
            xcb_generic_event_t* event = xcb_wait_for_event(grabber);
            const bool pressed = event && (event->response_type & 0x7F) == XCB_KEY_PRESS;
            free(event);
            if (pressed || !event) break;
        }
    });
    xcb_disconnect(grabber);
}
BENCHMARK(BM_BareXcbGrabPress)->UseRealTime();

void BM_KeyEThroughKestruneSend(benchmark::State& state) {
    HostOnDesktop& h = host();
    timed(state, [&] { h.delegate().doAppleScriptWithFunction("post", {}); });
}
BENCHMARK(BM_KeyEThroughKestruneSend)->UseRealTime();

void BM_BareXTestPairAndRoundTrip(benchmark::State& state) {
    Keyboard& k = keyboard();
    const xcb_keycode_t f11 = keycodeOf(k.connection(), XKB_KEY_F11);
    timed(state, [&] {
        k.press({f11});
        k.roundTrip();
    });
}
BENCHMARK(BM_BareXTestPairAndRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return kestrune::bench::runWithRatios(argc, argv,
                                          {{"BM_HotKeyPressToHandler/real_time", "BM_BareXcbGrabPress/real_time"},
                                           {"BM_KeyEThroughKestruneSend/real_time", "BM_BareXTestPairAndRoundTrip/real_time"}});
}
