/*
 * Checks the command table against a started host: no class and ID pair occurs twice, and every
 * row is registered with the event manager. A pair outside the table is not dispatched, and class
 * codes are told apart by case. Each test starts its own host first, since registration is read
 * from it.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/commands/CommandTable.h"
#include "support/HostFixture.h"

namespace kestrune::testing {
namespace {

class CommandTableTest : public HostFixture {};

TEST_F(CommandTableTest, EveryPairIsUniqueAndRegisteredAtStartUp) {
    startHost("function doInit() { return {}; }");
    std::set<std::pair<FourCharCode, FourCharCode>> seen;
    for (const CommandRow& row : commandTable()) {
        // insert reports false for a pair already in the set, and the message then names the
        // repeated pair.
        EXPECT_TRUE(seen.insert({row.command.eventClass, row.command.eventID}).second)
            << fourCCString(row.command.eventClass) << "/" << fourCCString(row.command.eventID);
        EXPECT_TRUE(host().eventManager().isRegistered(row.command.eventClass, row.command.eventID));
    }
}

TEST_F(CommandTableTest, AnUnknownPairIsNotServed) {
    startHost("function doInit() { return {}; }");
    AppleEvent event{fourCC("Nope"), fourCC("Nope"), {}};
    AppleEvent reply;
    EXPECT_FALSE(host().eventManager().dispatch(event, reply));
}

TEST_F(CommandTableTest, BothClassSpellingsServeTheRunHandlerCommand) {
    startHost("function doInit() { return {}; } function doHandlerSpell(r) { console.log('spelled ' + r.handler); }");
    send("KtRn", "RunH", record({{"handler", text("Spell")}}));
    send("KTRN", "RunH", record({{"handler", text("Spell")}}));
    EXPECT_EQ(loggedCount("spelled Spell"), 2u);
    // A third spelling reaches no handler, so the count stays at 2.
    send("ktrn", "RunH", record({{"handler", text("Spell")}}));
    EXPECT_EQ(loggedCount("spelled Spell"), 2u);
}

}  // namespace
}  // namespace kestrune::testing
