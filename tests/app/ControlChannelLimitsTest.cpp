// The control channel's bounds: a line longer than the cap is read to its end and answered with
// one error line, and JSON nested deeper than 100 levels is refused before it is built.
#include <gtest/gtest.h>

#include <sstream>

#include "app/control/ControlChannel.h"
#include "support/HostFixture.h"

namespace kestrune::testing {
namespace {

TEST(ControlLineReading, LinesUpToTheCapArriveAndLongerOnesAreDiscardedWhole) {
    constexpr std::size_t cap = 100'000;  // beyond one read chunk, so lines cross chunks
    const std::string atCap(cap, 'a');
    const std::string chunkEdge(64 * 1024 - 1, 'b');
    std::istringstream in("short\n\n" + atCap + "\n" + std::string(cap + 1, 'x') + "\nafter\n" + chunkEdge + "\n" +
                          std::string(3 * cap, 'y') + "\nlast without newline");
    std::string line;
    const std::pair<ControlLineRead, std::string> expected[] = {
        {ControlLineRead::line, "short"},  {ControlLineRead::line, ""},
        {ControlLineRead::line, atCap},    {ControlLineRead::tooLong, ""},
        {ControlLineRead::line, "after"},  {ControlLineRead::line, chunkEdge},
        {ControlLineRead::tooLong, ""},    {ControlLineRead::line, "last without newline"},
        {ControlLineRead::end, ""},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(readControlLine(in, line, cap), expected[i].first);
        EXPECT_EQ(line, expected[i].second);
    }
}

class ControlChannelLimits : public HostFixture {
protected:
    std::pair<std::string, std::string> serve(const std::string& line) {
        std::ostringstream out, err;
        ControlChannel channel(host(), out, err);
        channel.handleLine(line);
        return {out.str(), err.str()};
    }
};

std::string nestedJson(int levels, bool objects) {
    std::string json = "1";
    for (int i = 0; i < levels; ++i) json = objects ? "{\"k\":" + json + "}" : "[" + json + "]";
    return json;
}

TEST_F(ControlChannelLimits, JsonAtTheLimitIsSentAndDeeperIsRefusedWithOneErrorLine) {
    startHost("function doInit() {}");
    struct Row {
        int levels;
        bool objects;
        bool sent;
    };
    // The parameter is [store, key, value], so the value has one level less than the parameter.
    const Row rows[] = {{99, false, true}, {100, false, false}, {99, true, true}, {100, true, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.levels) + (row.objects ? " objects" : " lists"));
        const std::string value = nestedJson(row.levels, row.objects);
        const auto [out, err] = serve("send Dict SetV [\"s\", \"k\", " + value + "]");
        if (row.sent) {
            EXPECT_EQ(err, "");
            EXPECT_EQ(serve("send Dict GetV [\"s\", \"k\"]").first, nestedJson(row.levels, row.objects) + "\n");
        } else {
            EXPECT_NE(err.find("nested deeper than 100 levels"), std::string::npos) << err;
        }
    }
    // Far deeper than any stack: refused while parsing, and the menu path too.
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    EXPECT_NE(serve("send Dict SetV " + deep).second.find("nested deeper than 100 levels"), std::string::npos);
    EXPECT_NE(serve("choose " + deep).second.find("choose: needs a JSON list"), std::string::npos);
}

// Found by fuzzing: a pasteboard text that is not UTF-8 has no JSON form.
TEST_F(ControlChannelLimits, TextThatIsNotUtf8LeavesTheStatePrintable) {
    startHost("function doInit() {}");
    serve("service-text \xF5\x80 not UTF-8");
    const auto [out, err] = serve("state");
    EXPECT_NE(out.find("\"\xEF\xBF\xBD\xEF\xBF\xBD not UTF-8\""), std::string::npos) << out << err;
    serve("service-text fine again");
    EXPECT_NE(serve("state").first.find("\"fine again\""), std::string::npos);
}

}  // namespace
}  // namespace kestrune::testing
