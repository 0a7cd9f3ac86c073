// "Text"/"Regx" "ismatched" with one pattern over many short texts, four ways in one run: from a
// script through Kestrune.send (the whole road a script pays for), through the event manager alone
// (command conventions, conversions and the cached matcher, no script engine) with the parameter as
// descriptors and as the packed units a script's side sends, and raw ICU uregex_find on the same
// texts, pre-converted to UTF-16, as the floor. The ratios print at the end.
#include <benchmark/benchmark.h>
#include <unicode/uregex.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "Library/value/Conversion.h"
#include "app/Host.h"
#include "bench/support/BenchHost.h"
#include "bench/support/RatioReporter.h"

namespace {

constexpr int kTexts = 1000;
constexpr const char* kPattern = "\\d{3}-\\d{4}";

// The same texts on both sides: every third one holds a match.
std::string textNumber(int i) {
    return i % 3 == 0 ? "call 555-" + std::to_string(1000 + i % 9000) + " now" : "no number in item " + std::to_string(i);
}

const char* const kScript = R"JS(
var texts = [];
for (var i = 0; i < 1000; i++)
    texts.push(i % 3 == 0 ? "call 555-" + (1000 + i % 9000) + " now" : "no number in item " + i);
function doInit() { return {}; }
function doMatchAll(pattern) {
    var matched = 0;
    for (var i = 0; i < texts.length; i++) matched += Kestrune.send("Text", "Regx", ["ismatched", pattern, texts[i]]);
    return {};
}
)JS";


kestrune::bench::BenchHost& benchHost() {
    static kestrune::bench::BenchHost instance(kScript);
    return instance;
}

void perCall(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kTexts);
    state.counters["per_call"] = benchmark::Counter(
        double(kTexts), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_IsMatchedThroughSend(benchmark::State& state) {
    kestrune::TarnwickAppDelegate& delegate = benchHost().host().delegate();
    const kestrune::List argv{kestrune::Value(kPattern)};
    delegate.doAppleScriptWithFunction("doMatchAll", argv);  // loads the script
    const kestrune::AppleEvent call =
        kestrune::makeSubroutineCall("domatchall", kestrune::descriptorFromValue(kestrune::Value(argv)));
    for (auto _ : state) benchmark::DoNotOptimize(delegate.script.mainScript->execute(call));
    perCall(state);
}
BENCHMARK(BM_IsMatchedThroughSend)->Unit(benchmark::kMicrosecond);

// The events are made once, so that what is timed is the command's own road, not the copying of
// a parameter that a sender would have built anyway.
void BM_IsMatchedThroughEventManager(benchmark::State& state) {
    kestrune::EventManager& manager = benchHost().host().eventManager();
    std::vector<kestrune::AppleEvent> events;
    for (int i = 0; i < kTexts; ++i) {
        kestrune::AppleEvent event{kestrune::fourCC("Text"), kestrune::fourCC("Regx"), {}};
        event.setDirectParameter(kestrune::Descriptor::list({kestrune::Descriptor::text("ismatched"),
                                                             kestrune::Descriptor::text(kPattern),
                                                             kestrune::Descriptor::text(textNumber(i))}));
        events.push_back(std::move(event));
    }
    for (auto _ : state)
        for (const kestrune::AppleEvent& event : events) {
            kestrune::AppleEvent reply;
            manager.dispatch(event, reply);
            benchmark::DoNotOptimize(reply);
        }
    perCall(state);
}
BENCHMARK(BM_IsMatchedThroughEventManager)->Unit(benchmark::kMicrosecond);

// The packed parameter a script's side would send, read by the command straight from its units.
std::u16string packedText(const std::string& text) {
    std::u16string units{u's', char16_t(text.size() >> 16), char16_t(text.size() & 0xFFFF)};
    units.append(text.begin(), text.end());  // the texts are ASCII
    return units;
}

void BM_IsMatchedPackedThroughEventManager(benchmark::State& state) {
    kestrune::EventManager& manager = benchHost().host().eventManager();
    std::vector<std::u16string> parameters;
    for (int i = 0; i < kTexts; ++i)
        parameters.push_back(std::u16string{u'l', 0, 3} + packedText("ismatched") + packedText(kPattern) +
                             packedText(textNumber(i)));
    for (auto _ : state)
        for (const std::u16string& parameter : parameters) {
            kestrune::CommandReply reply;
            manager.dispatchPacked(kestrune::fourCC("Text"), kestrune::fourCC("Regx"), parameter, reply);
            benchmark::DoNotOptimize(reply);
        }
    perCall(state);
}
BENCHMARK(BM_IsMatchedPackedThroughEventManager)->Unit(benchmark::kMicrosecond);

void BM_RawIcuFind(benchmark::State& state) {
    std::vector<std::u16string> texts;
    for (int i = 0; i < kTexts; ++i) {
        const std::string text = textNumber(i);
        std::u16string wide(text.size(), u'\0');
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0;
        u_strFromUTF8(wide.data(), int32_t(wide.size()), &length, text.data(), int32_t(text.size()), &status);
        wide.resize(std::size_t(length));
        texts.push_back(std::move(wide));
    }
    UErrorCode status = U_ZERO_ERROR;
    URegularExpression* regex = uregex_openC(kPattern, 0, nullptr, &status);
    for (auto _ : state) {
        int matched = 0;
        for (const std::u16string& text : texts) {
            uregex_setText(regex, text.data(), int32_t(text.size()), &status);
            matched += uregex_find(regex, 0, &status);
        }
        benchmark::DoNotOptimize(matched);
    }
    uregex_close(regex);
    perCall(state);
}
BENCHMARK(BM_RawIcuFind)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return kestrune::bench::runWithRatios(argc, argv,
                                          {{"BM_IsMatchedThroughSend", "BM_RawIcuFind"},
                                           {"BM_IsMatchedThroughEventManager", "BM_RawIcuFind"},
                                           {"BM_IsMatchedPackedThroughEventManager", "BM_RawIcuFind"}});
}
