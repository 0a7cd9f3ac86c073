// The body the desktop's notification server gets: subtitle and informative text, escaped for a
// server that reads markup.
#include <gtest/gtest.h>

#include "platform/linux/notify/FreedesktopNotificationCenter.h"

namespace kestrune::platform::linuxdesktop {
namespace {

TEST(NotificationBody, SubtitleAndInformativeTextJoinWithOneLineBreak) {
    struct Case {
        std::optional<std::string> subtitle, informative;
        std::string body;
    };
    const Case cases[] = {
        {"S", "I", "S\nI"}, {std::nullopt, "I", "I"}, {"S", std::nullopt, "S"},
        {"", "I", "I"},     {"S", "", "S"},           {std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        UserNotification n;
        n.subtitle = c.subtitle;
        n.informativeText = c.informative;
        EXPECT_EQ(notificationBody(n), c.body);
    }
}

TEST(NotificationBody, MarkupEscapesOnlyWhatStartsMarkup) {
    EXPECT_EQ(escapedForBodyMarkup("a & <b>c</b> \"q\" 'x'"), "a &amp; &lt;b&gt;c&lt;/b&gt; \"q\" 'x'");
    EXPECT_EQ(escapedForBodyMarkup("&amp;"), "&amp;amp;");
}

}  // namespace
}  // namespace kestrune::platform::linuxdesktop
