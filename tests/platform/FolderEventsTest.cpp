// Folder watches against real folders: what one delivery lists, trees that grow and shrink,
// folders that appear later, links, and streams that go before they deliver.
#include "platform/api/FolderEvents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/api/RunLoop.h"

namespace kestrune::platform {
namespace {

namespace fs = std::filesystem;

// In seconds. The waits written as multiples follow it; the three turns of 0.02 seconds in the
// first test must together stay well below it for the changes to share one delivery.
constexpr double kLatency = 0.2;

class FolderEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The seed and the test's name keep the folders of different tests apart.
        root_ = fs::path(std::getenv("HOME")) / ("folders-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    std::unique_ptr<FolderEventStream> watch(std::vector<std::string> paths) {
        // The callback writes into the fixture, so a stream must be gone before it; as locals of
        // the test body they are.
        return std::make_unique<FolderEventStream>(loop_, std::move(paths), kLatency,
                                                   [this](const std::vector<std::string>& folders) { deliveries_.push_back(folders); });
    }
    // Turns the loop until a delivery came (or two seconds passed) and a little longer, so that a
    // second delivery would show.
    void awaitDelivery() {
        // An earlier delivery already meets this condition, so clear deliveries_ before a change
        // whose own delivery matters. The 0.3 seconds after it are longer than one latency.
        loop_.runUntil([this] { return !deliveries_.empty(); }, 2.0);
        loop_.runFor(kLatency * 1.5);
    }
    static void write(const fs::path& file, const std::string& text = "x") { std::ofstream(file) << text; }
    // Deliveries name a folder with a slash at its end.
    std::string folder(const fs::path& path) const { return path.string() + "/"; }

    RunLoop loop_;
    fs::path root_;
    std::vector<std::vector<std::string>> deliveries_;
};

TEST_F(FolderEventsTest, OneDeliveryListsEachChangedFolderOnceInTheOrderFirstSeen) {
    fs::create_directories(root_ / "sub" / "deeper");
    auto stream = watch({root_.string()});
    // The root, sub and deeper.
    EXPECT_EQ(stream->watchedFolderCount(), 3u);
    // A turn of the loop between changes, so that the watches of different folders report in
    // the order of the changes.
    const auto turn = [this] { loop_.runFor(0.02); };
    write(root_ / "sub" / "deeper" / "a");
    turn();
    write(root_ / "b");
    turn();
    // Repeated changes in deeper and in the root must not list either again or move it back in the
    // order.
    write(root_ / "sub" / "deeper" / "a", "again");
    fs::permissions(root_ / "b", fs::perms::owner_read, fs::perm_options::replace);
    turn();
    // The rename touches the root, already listed, and sub, which therefore comes third.
    fs::rename(root_ / "b", root_ / "sub" / "b");
    awaitDelivery();
    ASSERT_EQ(deliveries_.size(), 1u);
    EXPECT_EQ(deliveries_[0], (std::vector<std::string>{folder(root_ / "sub" / "deeper"), folder(root_),
                                                         folder(root_ / "sub")}));
}

TEST_F(FolderEventsTest, FoldersThatAppearAreWatchedAndThoseThatGoAreDropped) {
    auto stream = watch({root_.string()});
    // Both levels exist before the loop turns, so the count of three below shows that a new folder
    // is searched for others inside it.
    fs::create_directories(root_ / "new" / "inner");
    awaitDelivery();
    EXPECT_EQ(stream->watchedFolderCount(), 3u);
    deliveries_.clear();
    write(root_ / "new" / "inner" / "file");
    awaitDelivery();
    ASSERT_EQ(deliveries_.size(), 1u);
    EXPECT_EQ(deliveries_[0], (std::vector<std::string>{folder(root_ / "new" / "inner")}));

    fs::rename(root_ / "new", root_ / "renamed");
    awaitDelivery();
    deliveries_.clear();
    // The file must be reported under the new path, not the one the folder was first watched at.
    write(root_ / "renamed" / "inner" / "file2");
    awaitDelivery();
    ASSERT_EQ(deliveries_.size(), 1u);
    EXPECT_EQ(deliveries_[0], (std::vector<std::string>{folder(root_ / "renamed" / "inner")}));

    fs::remove_all(root_ / "renamed");
    awaitDelivery();
    EXPECT_EQ(stream->watchedFolderCount(), 1u);
}

TEST_F(FolderEventsTest, AFolderThatDoesNotExistYetIsWatchedForItsCreation) {
    const fs::path later = root_ / "not" / "yet";
    auto stream = watch({later.string()});
    // A path that is missing counts as no watched folder, even though its creation is noticed.
    EXPECT_EQ(stream->watchedFolderCount(), 0u);
    fs::create_directories(later);
    awaitDelivery();
    // Two levels appear here, so more than one delivery is accepted and the last has to name the
    // folder.
    ASSERT_FALSE(deliveries_.empty());
    EXPECT_EQ(deliveries_.back(), (std::vector<std::string>{folder(later)}));
    deliveries_.clear();
    write(later / "file");
    awaitDelivery();
    ASSERT_EQ(deliveries_.size(), 1u);
    EXPECT_EQ(deliveries_[0], (std::vector<std::string>{folder(later)}));
}

TEST_F(FolderEventsTest, LinksToFoldersAreNotFollowed) {
    const fs::path outside = root_ / "outside";
    const fs::path watched = root_ / "watched";
    fs::create_directories(outside);
    fs::create_directories(watched);
    fs::create_directory_symlink(outside, watched / "link");
    auto stream = watch({watched.string()});
    EXPECT_EQ(stream->watchedFolderCount(), 1u);
    write(outside / "file");
    // Three latencies, time enough for a delivery to show if the link were followed.
    loop_.runFor(kLatency * 3);
    EXPECT_TRUE(deliveries_.empty());
}

TEST_F(FolderEventsTest, ChangesNotYetDeliveredGoWithTheStream) {
    auto stream = watch({root_.string()});
    write(root_ / "file");
    // A quarter of the latency: the loop has turned, but the delivery is not due yet.
    loop_.runFor(kLatency / 4);
    stream.reset();
    loop_.runFor(kLatency * 2);
    EXPECT_TRUE(deliveries_.empty());
}

TEST_F(FolderEventsTest, PathsAreKeptAsGivenAndReportedWithoutDoubleSlashes) {
    // The slash given here must not join the one that ends a delivered folder to make two.
    auto stream = watch({root_.string() + "/"});
    EXPECT_EQ(stream->paths(), (std::vector<std::string>{root_.string() + "/"}));
    write(root_ / "file");
    awaitDelivery();
    ASSERT_EQ(deliveries_.size(), 1u);
    EXPECT_EQ(deliveries_[0], (std::vector<std::string>{folder(root_)}));
}

}  // namespace
}  // namespace kestrune::platform
