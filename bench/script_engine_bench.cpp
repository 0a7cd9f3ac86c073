// The script engine's hot paths, each measured per call from inside one JS loop:
//   floor      a bare JS-to-native call (C API function, no argument, returns undefined)
//   send       Kestrune.send of a trivial command with a three-item list, replying a small record
//   command    the same through the command conventions: the list read as host values, the
//              record replied as one
//   void send  Kestrune.send with no parameter and no reply (its fixed cost)
//   halves     the send round trip's parameter alone and its reply alone
//   changing   the send round trip with a reply that differs from the last on every call
//   handler    a host-to-JS handler call with two record arguments
// The run ends with the ratio send / floor.
#include <benchmark/benchmark.h>

#include <JavaScriptCore/JavaScript.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "Library/events/Command.h"
#include "engine/javascript/JavaScriptEngine.h"

namespace {

using namespace kestrune;

constexpr int callsPerLoop = 1000;

JSValueRef doNothing(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    return JSValueMakeUndefined(ctx);
}

void setPerCallCounter(benchmark::State& state, double callsPerIteration) {
    state.counters["per_call"] =
        benchmark::Counter(double(state.iterations()) * callsPerIteration, benchmark::Counter::kIsRate |
                                                                               benchmark::Counter::kInvert);
}

void BM_BareNativeCall(benchmark::State& state) {
    JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
    JSStringRef name = JSStringCreateWithUTF8CString("nothing");
    JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), name,
                        JSObjectMakeFunctionWithCallback(ctx, name, doNothing), kJSPropertyAttributeNone, nullptr);
    JSStringRelease(name);
    JSStringRef source = JSStringCreateWithUTF8CString(
        "(function (n) { for (let i = 0; i < n; ++i) nothing(); })");
    JSObjectRef loop = JSValueToObject(ctx, JSEvaluateScript(ctx, source, nullptr, nullptr, 1, nullptr), nullptr);
    JSStringRelease(source);
    JSValueRef count = JSValueMakeNumber(ctx, callsPerLoop);
    for (auto _ : state) JSObjectCallAsFunction(ctx, loop, nullptr, 1, &count, nullptr);
    setPerCallCounter(state, callsPerLoop);
    JSGlobalContextRelease(ctx);
}
BENCHMARK(BM_BareNativeCall);

// A script file in the temporary folder, removed when the benchmark ends.
struct BenchScript {
    explicit BenchScript(const std::string& source)
        : path((std::filesystem::temp_directory_path() / "kestrune-script-engine-bench.js").string()) {
        std::ofstream(path) << source;
    }
    ~BenchScript() { std::filesystem::remove(path); }
    std::string path;
};

void BM_SendRoundTrip(benchmark::State& state) {
    EventManager events;
    const Descriptor reply = Descriptor::userRecord({{"ok", Descriptor::int32(1)}, {"name", Descriptor::text("x")}});
    events.registerHandler(fourCC("Bnch"), fourCC("Triv"),
                           [&reply](const AppleEvent&, AppleEvent& out) { out.setDirectParameter(reply); });
    JavaScriptEngine engine(events, "Bench");
    BenchScript file("function doLoop(n) {\n"
                     "  for (let i = 0; i < n; ++i) Kestrune.send('Bnch', 'Triv', ['one', 'two', 'three']);\n"
                     "}\n");
    auto script = engine.load(file.path);
    const AppleEvent call = makeSubroutineCall("doloop", Descriptor::list({Descriptor::int32(callsPerLoop)}));
    for (auto _ : state) script->execute(call);
    setPerCallCounter(state, callsPerLoop);
}
BENCHMARK(BM_SendRoundTrip);

void BM_SendThroughCommand(benchmark::State& state) {
    EventManager events;
    const CommandSpec row{fourCC("Bnch"), fourCC("Cmnd"), "bench", ParameterShape::List, ItemCount::exactly(3)};
    events.registerCommand(row, [](const CommandRequest& request, CommandReply& reply) {
        Dictionary record;
        record.set(Value("ok"), Value(Number::int32(1)));
        record.set(Value("name"), Value(*request.text(0)));
        reply.set(Value(std::move(record)));
    });
    JavaScriptEngine engine(events, "Bench");
    BenchScript file("function doLoop(n) {\n"
                     "  for (let i = 0; i < n; ++i) Kestrune.send('Bnch', 'Cmnd', ['one', 'two', 'three']);\n"
                     "}\n");
    auto script = engine.load(file.path);
    const AppleEvent call = makeSubroutineCall("doloop", Descriptor::list({Descriptor::int32(callsPerLoop)}));
    for (auto _ : state) script->execute(call);
    setPerCallCounter(state, callsPerLoop);
}
BENCHMARK(BM_SendThroughCommand);

// The fixed cost of Kestrune.send: no parameter, no reply; the rest of the round trip is conversion.
void BM_SendWithoutValues(benchmark::State& state) {
    EventManager events;
    events.registerHandler(fourCC("Bnch"), fourCC("Void"), [](const AppleEvent&, AppleEvent&) {});
    JavaScriptEngine engine(events, "Bench");
    BenchScript file("function doLoop(n) { for (let i = 0; i < n; ++i) Kestrune.send('Bnch', 'Void'); }\n");
    auto script = engine.load(file.path);
    const AppleEvent call = makeSubroutineCall("doloop", Descriptor::list({Descriptor::int32(callsPerLoop)}));
    for (auto _ : state) script->execute(call);
    setPerCallCounter(state, callsPerLoop);
}
BENCHMARK(BM_SendWithoutValues);

// The round trip's two halves apart: the three-item list with no reply, the record reply with no
// parameter.
void sendLoop(benchmark::State& state, const char (&eventID)[5], const char* sendArguments, Descriptor reply) {
    EventManager events;
    events.registerHandler(fourCC("Bnch"), fourCC(eventID), [reply = std::move(reply)](const AppleEvent&, AppleEvent& out) {
        if (reply.type() != types::null) out.setDirectParameter(reply);
    });
    JavaScriptEngine engine(events, "Bench");
    BenchScript file(std::string("function doLoop(n) {\n  for (let i = 0; i < n; ++i) Kestrune.send('Bnch', '") + eventID +
                     "'" + sendArguments + ");\n}\n");
    auto script = engine.load(file.path);
    const AppleEvent call = makeSubroutineCall("doloop", Descriptor::list({Descriptor::int32(callsPerLoop)}));
    for (auto _ : state) script->execute(call);
    setPerCallCounter(state, callsPerLoop);
}

void BM_SendParameterOnly(benchmark::State& state) {
    sendLoop(state, "Parm", ", ['one', 'two', 'three']", Descriptor::null());
}
BENCHMARK(BM_SendParameterOnly);

void BM_SendReplyOnly(benchmark::State& state) {
    sendLoop(state, "Repl", "",
             Descriptor::userRecord({{"ok", Descriptor::int32(1)}, {"name", Descriptor::text("x")}}));
}
BENCHMARK(BM_SendReplyOnly);

// The round trip with a reply that differs on every call, which the script's side cannot reuse.
void BM_SendRoundTripChangingReply(benchmark::State& state) {
    EventManager events;
    int calls = 0;
    events.registerHandler(fourCC("Bnch"), fourCC("Chng"), [&calls](const AppleEvent&, AppleEvent& out) {
        out.setDirectParameter(Descriptor::userRecord(
            {{"ok", Descriptor::int32(1)}, {"name", Descriptor::text(std::to_string(++calls % 10))}}));
    });
    JavaScriptEngine engine(events, "Bench");
    BenchScript file("function doLoop(n) {\n"
                     "  for (let i = 0; i < n; ++i) Kestrune.send('Bnch', 'Chng', ['one', 'two', 'three']);\n"
                     "}\n");
    auto script = engine.load(file.path);
    const AppleEvent call = makeSubroutineCall("doloop", Descriptor::list({Descriptor::int32(callsPerLoop)}));
    for (auto _ : state) script->execute(call);
    setPerCallCounter(state, callsPerLoop);
}
BENCHMARK(BM_SendRoundTripChangingReply);

void BM_HandlerCallWithTwoRecords(benchmark::State& state) {
    EventManager events;
    JavaScriptEngine engine(events, "Bench");
    BenchScript file("function doRecords(a, b) {}\n");
    auto script = engine.load(file.path);
    const Descriptor app = Descriptor::userRecord({{"name", Descriptor::text("Files")},
                                                   {"bundleid", Descriptor::text("org.example.Files")},
                                                   {"pid", Descriptor::int32(4242)}});
    const Descriptor screen = Descriptor::userRecord(
        {{"x", Descriptor::int32(0)}, {"y", Descriptor::int32(0)}, {"w", Descriptor::int32(1920)}});
    const AppleEvent call = makeSubroutineCall("dorecords", Descriptor::list({app, screen}));
    for (auto _ : state) script->execute(call);
    setPerCallCounter(state, 1);
}
BENCHMARK(BM_HandlerCallWithTwoRecords);

// Remembers each benchmark's time per call so the run can end with the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (auto it = run.counters.find("per_call"); it != run.counters.end())
                perCall[run.benchmark_name()] = it->second.value;
    }
    std::map<std::string, double> perCall;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto floor = reporter.perCall.find("BM_BareNativeCall");
    const auto send = reporter.perCall.find("BM_SendRoundTrip");
    const auto command = reporter.perCall.find("BM_SendThroughCommand");
    if (floor != reporter.perCall.end() && send != reporter.perCall.end() && floor->second > 0)
        std::printf("send round trip / bare native call: %.1f (%.0f ns / %.0f ns)\n", send->second / floor->second,
                    send->second * 1e9, floor->second * 1e9);
    if (floor != reporter.perCall.end() && command != reporter.perCall.end() && floor->second > 0)
        std::printf("send through a command / bare native call: %.1f (%.0f ns / %.0f ns)\n",
                    command->second / floor->second, command->second * 1e9, floor->second * 1e9);
    benchmark::Shutdown();
    return 0;
}
