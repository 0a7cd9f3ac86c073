// "Play"/"Snd_" against a recording fake of the sound facility: the steps in their order, the
// registry entry, and what a finish does to it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/headless/HeadlessPlatform.h"
#include "support/HostFixture.h"

namespace kestrune::testing {
namespace {

// Logs each playback step and setting and keeps a small play state, so that commands depending on
// that state behave as with a real sound. Queries and setName are not logged, which leaves the
// delegate free to ask without changing the expected lists.
class RecordingSound : public platform::Sound {
public:
    // The log is held by reference and shared by the sounds of one facility, so it shows the order
    // across them and must outlive them.
    RecordingSound(std::vector<std::string>& calls, std::string source) : calls_(calls), source_(std::move(source)) {}

    void setName(const std::string& name) override { name_ = name; }
    const std::string& name() const override { return name_; }
    const std::string& source() const override { return source_; }
    void play() override { record("play"), state_ = playing; }
    // The call is logged even when it has no effect; the state changes only if the sound was
    // playing. resume mirrors this for a paused sound, so resuming a stopped one leaves it
    // stopped.
    void pause() override { record("pause"), state_ = state_ == playing ? paused : state_; }
    void resume() override { record("resume"), state_ = state_ == paused ? playing : state_; }
    // Stopping does not invoke the finish callback. The tests deliver a finish themselves and so
    // decide when it arrives.
    void stop() override { record("stop"), state_ = stopped; }
    bool isPlaying() const override { return state_ == playing; }
    bool isPaused() const override { return state_ == paused; }
    void setLoops(bool loops) override { record(loops ? "loops on" : "loops off"); }
    bool loops() const override { return false; }
    // to_string writes six decimals, so 0.5 is logged as "volume 0.500000".
    void setVolume(double volume) override { record("volume " + std::to_string(volume)); }
    double volume() const override { return 1; }
    void setCurrentTime(double seconds) override { record("time " + std::to_string(seconds)); }
    double currentTime() const override { return 0; }
    std::optional<double> duration() const override { return 1; }
    void setFinishCallback(std::function<void(Sound&)> callback) override { finish_ = std::move(callback); }

    // What the platform does when the sound stops playing.
    void finish() {
        // The state changes before the callback runs, so the receiver already sees a sound that is
        // not playing.
        state_ = stopped;
        if (finish_) finish_(*this);
    }

private:
    enum State { stopped, playing, paused };
    void record(const std::string& call) { calls_.push_back(call); }

    std::vector<std::string>& calls_;
    std::string source_;
    std::string name_;
    State state_ = stopped;
    std::function<void(Sound&)> finish_;
};

// Owns the call log and hands out recording sounds. It keeps no sound alive, so a test can tell
// when the delegate has let go of one.
class RecordingSounds : public platform::Sounds {
public:
    std::shared_ptr<platform::Sound> soundWithContentsOfFile(const std::string& path) override {
        return load("file " + path);
    }
    std::shared_ptr<platform::Sound> soundNamed(const std::string& name) override { return load("named " + name); }

    std::vector<std::string> calls;
    // Weak pointers in load order. Failed loads are not entered, so the indexes count only sounds
    // that were created.
    std::vector<std::weak_ptr<RecordingSound>> loaded;

private:
    std::shared_ptr<platform::Sound> load(const std::string& what) {
        calls.push_back(what);
        // The request is already logged at this point, so a failed load still shows that the
        // facility was asked. A name containing "missing" stands for a sound that cannot be
        // loaded.
        if (what.find("missing") != std::string::npos) return nullptr;
        auto sound = std::make_shared<RecordingSound>(calls, what);
        loaded.push_back(sound);
        return sound;
    }
};

class SoundCommandTest : public HostFixture {
protected:
    void SetUp() override {
        startHost("function doInit() { return {}; }");
        auto fake = std::make_unique<RecordingSounds>();
        // The pointer is taken before ownership moves to the platform, and is usable only as long
        // as the platform keeps the fake.
        sounds_ = fake.get();
        ASSERT_TRUE(platform::headless::useSounds(host().platform(), std::move(fake)));
    }

    std::optional<Descriptor> play(Descriptor request) { return send("Play", "Snd_", std::move(request)); }
    // Empties the log as it returns it, so the next comparison sees only calls made since.
    std::vector<std::string> takeCalls() { return std::exchange(sounds_->calls, {}); }
    // The returned reference does not keep the sound alive. It may be used only while the registry
    // still holds the sound.
    RecordingSound& loaded(std::size_t i) { return *sounds_->loaded.at(i).lock(); }
    // Gives null for an unknown name, otherwise a pointer into the registry itself. The tests look
    // it up again for each check, as a finish may remove the entry.
    const TarnwickAppDelegate::SoundEntry* entry(const std::string& name) {
        auto found = delegate().nameToSoundDicDic.find(name);
        return found == delegate().nameToSoundDicDic.end() ? nullptr : &found->second;
    }

    RecordingSounds* sounds_ = nullptr;
};

// Host booleans reach the script as 16-bit 1 and 0.
const Descriptor kTrue = Descriptor::int16(1);
const Descriptor kFalse = Descriptor::int16(0);

TEST_F(SoundCommandTest, StepsRunInTheirOrder) {
    using Calls = std::vector<std::string>;
    struct Case {
        const char* what;
        Descriptor request;
        Calls calls;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The cases share one host, so each uses a sound name of its own. A repeated name would find
    // the sound already registered, and the load that opens every expected list would be absent.
    const Case cases[] = {
        {"a name alone stops, then plays", record({{"sound", text("Glass")}}), {"named Glass", "stop", "play"}},
        {"a path is loaded as a file", record({{"sound", text("/a b#%.wav")}}), {"file /a b#%.wav", "stop", "play"}},
        {"~/ is a name", record({{"sound", text("~/x.wav")}}), {"named ~/x.wav", "stop", "play"}},
        {"loops and volume before the command, time after it, stop last",
         record({{"STOP", integer(1)}, {"currenttime", real(2.5)}, {"sound", text("/s.wav")}, {"Command", text("PLAY")},
                 {"volume", real(0.5)}, {"loops", integer(1)}}),
         {"file /s.wav", "loops on", "volume 0.500000", "play", "time 2.500000", "stop"}},
        {"flags read as integers", record({{"sound", text("f")}, {"command", text("stop")}, {"loops", text("0")},
                                           {"stop", integer(0)}}),
         {"named f", "loops off", "stop"}},
        {"pause", record({{"sound", text("p")}, {"command", text("pause")}}), {"named p", "pause"}},
        {"resume", record({{"sound", text("r")}, {"command", text("Resume")}}), {"named r", "resume"}},
        {"pauseresume on a stopped sound resumes", record({{"sound", text("t")}, {"command", text("pauseresume")}}),
         {"named t", "resume"}},
        {"an unknown command changes no playback", record({{"sound", text("u")}, {"command", text("jump")},
                                                           {"volume", real(0.25)}}),
         {"named u", "volume 0.250000"}},
        {"a command that is not text names nothing", record({{"sound", text("n")}, {"command", integer(1)}}),
         {"named n"}},
        {"a volume that is no number is not applied", record({{"sound", text("v")}, {"command", text("x")},
                                                              {"volume", list({})}, {"currenttime", real(nan)}}),
         {"named v"}},
    };
    for (const Case& c : cases) {
        // The reply is true once a sound was found, even if the command is unknown or a setting is
        // skipped.
        EXPECT_EQ(play(c.request), kTrue) << c.what;
        EXPECT_EQ(takeCalls(), c.calls) << c.what;
    }
}

TEST_F(SoundCommandTest, TheEntryHoldsTheLatestRequestAndTheSameSound) {
    play(record({{"sound", text("Ping")}, {"Volume", real(0.5)}}));
    play(record({{"Sound", text("Ping")}, {"command", text("pause")}}));
    // "named Ping" occurs once: the second request works on the sound already loaded. It names a
    // command, so the default stop and play do not run again.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"named Ping", "stop", "volume 0.500000", "play", "pause"}));
    ASSERT_NE(entry("Ping"), nullptr);
    // The stored request is replaced, not merged: the volume of the first one is gone, and the
    // label "Sound" is kept in lower case.
    Dictionary latest;
    latest.set(Value("sound"), Value("Ping"));
    latest.set(Value("command"), Value("pause"));
    EXPECT_EQ(entry("Ping")->request, latest);
    EXPECT_EQ(entry("Ping")->sound->name(), "Ping");
    play(record({{"sound", text("Ping")}, {"command", text("pauseresume")}}));
    // The sound was paused by the second request, so pauseresume takes its resume branch here. The
    // table above covers the same command on a stopped sound.
    EXPECT_TRUE(entry("Ping")->sound->isPlaying());
    // The registry key is compared exactly: another spelling is another sound.
    play(record({{"sound", text("ping")}}));
    EXPECT_EQ(sounds_->loaded.size(), 2u);
}

TEST_F(SoundCommandTest, RequestsWithoutASoundReplyFalseAndStoreNothing) {
    for (const Descriptor& request : {record({{"sound", text("")}}), record({{"command", text("play")}}),
                                      record({{"sound", integer(3)}}), record({{"sound", text("missing")}}),
                                      record({{"sound", text("/missing.wav")}})})
        EXPECT_EQ(play(request), kFalse);
    EXPECT_TRUE(delegate().nameToSoundDicDic.empty());
    // Only the two names that cannot be loaded reach the facility. The empty, absent and numeric
    // ones are turned down before any load.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"named missing", "file /missing.wav"}));
    // Anything but a record gets no reply at all.
    EXPECT_EQ(play(list({text("Glass")})), std::nullopt);
    // An event without a parameter is treated like one that is not a record.
    EXPECT_EQ(send("Play", "Snd_"), std::nullopt);
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(SoundCommandTest, AFinishForgetsAReleasingSoundOnly) {
    play(record({{"sound", text("keep")}}));
    play(record({{"sound", text("drop")}, {"release", integer(1)}}));
    // Both sounds finish in the same way, so the release flag alone accounts for the different
    // outcome.
    loaded(0).finish();
    loaded(1).finish();
    EXPECT_NE(entry("keep"), nullptr);
    EXPECT_EQ(entry("drop"), nullptr);
    // The weak pointer expires only when the last owner is gone, so this also shows that nothing
    // besides the entry held the sound.
    EXPECT_TRUE(sounds_->loaded[1].expired()) << "removing the entry frees the sound";
    // The next request loads afresh.
    play(record({{"sound", text("drop")}, {"release", integer(1)}}));
    // "keep", the first "drop" and the second "drop" make three loads.
    EXPECT_EQ(sounds_->loaded.size(), 3u);
}

TEST_F(SoundCommandTest, AFinishForARestartedOrReplacedSoundKeepsTheEntry) {
    play(record({{"sound", text("again")}, {"release", integer(1)}}));
    // This reference is valid until the entry is removed further down and must not be used after
    // that.
    RecordingSound& first = loaded(0);
    // A request without "command" stops and plays again; the stop's finish arrives later, when
    // the sound plays once more.
    play(record({{"sound", text("again")}, {"release", integer(1)}}));
    first.play();  // playing again when the stale finish is delivered
    // The delegate is called directly because finish() would first mark the sound as stopped. Here
    // it has to be found playing, which is what keeps the entry.
    delegate().soundDidFinishPlaying(first);
    EXPECT_NE(entry("again"), nullptr);

    // Once it is forgotten and loaded anew, the old object's finish is not the entry's.
    first.finish();
    ASSERT_EQ(entry("again"), nullptr);
    // With "stop" the new sound is not playing and its release flag is set. The entry can
    // therefore survive the stale finish only because the finishing object is a different one.
    play(record({{"sound", text("again")}, {"release", integer(1)}, {"command", text("stop")}}));
    RecordingSound stale(sounds_->calls, "stale");
    // The same name leads the lookup to the entry, so the name alone must not be enough to remove
    // it.
    stale.setName("again");
    delegate().soundDidFinishPlaying(stale);
    EXPECT_NE(entry("again"), nullptr);
}

}  // namespace
}  // namespace kestrune::testing
