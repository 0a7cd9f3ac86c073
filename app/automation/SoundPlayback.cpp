// "Play"/"Snd_": playing, pausing and stopping sounds kept in a registry under the script's text.
#include "Library/Log.h"
#include "Library/text/CaseMapping.h"
#include "Library/value/CollectionUtilities.h"
#include "app/core/SettingsValueReading.h"
#include "app/core/TarnwickAppDelegate.h"
#include "platform/api/Platform.h"

namespace kestrune {

namespace {

bool isOn(const Dictionary& request, std::string_view key) {
    const Value* value = request.find(std::string(key));
    if (!value) return false;
    return settings::readFlag(*value).value_or(false);
}

// Text beginning with "/" is a path; any other text, "~/x.wav" included, is a name.
std::shared_ptr<platform::Sound> loadSound(platform::Sounds& sounds, const std::string& text) {
    return text.front() == '/' ? sounds.soundWithContentsOfFile(text) : sounds.soundNamed(text);
}

// A "command" that is not text names no operation, as does unknown text.
void runPlaybackCommand(platform::Sound& sound, const Value* command) {
    if (!command) return sound.play();
    const std::string* text = command->text();
    if (!text) return;
    const std::string name = lowercased(*text);
    if (name == "play") sound.play();
    else if (name == "stop") sound.stop();
    else if (name == "pause") sound.pause();
    else if (name == "resume") sound.resume();
    else if (name == "pauseresume") sound.isPlaying() ? sound.pause() : sound.resume();
}

}  // namespace

void TarnwickAppDelegate::handleAppleEvent_playSound(const CommandRequest& request, CommandReply& reply) {
    const Dictionary* parameter = request.record();
    if (!parameter) return;
    const Dictionary soundRequest = lowercaseKeyDictionary(*parameter);
    const Value* soundValue = soundRequest.find("sound");
    const std::string* soundText = soundValue ? soundValue->text() : nullptr;
    if (!soundText || soundText->empty()) {
        reply.set(Value::boolean(false));
        return;
    }

    std::shared_ptr<platform::Sound> sound;
    if (auto entry = nameToSoundDicDic.find(*soundText); entry != nameToSoundDicDic.end()) sound = entry->second.sound;
    if (!sound) sound = loadSound(platform_.sounds(), *soundText);
    if (!sound) {
        reply.set(Value::boolean(false));
        return;
    }
    nameToSoundDicDic[*soundText] = SoundEntry{soundRequest, sound};
    sound->setName(*soundText);
    sound->setFinishCallback([this](platform::Sound& finished) { soundDidFinishPlaying(finished); });

    const Value* command = soundRequest.find("command");
    if (!command) sound->stop();
    if (const Value* loops = soundRequest.find("loops"))
        if (auto on = settings::readFlag(*loops)) sound->setLoops(*on);
    if (const Value* volume = soundRequest.find("volume"))
        if (auto level = settings::readSeconds(*volume)) sound->setVolume(*level);
    runPlaybackCommand(*sound, command);
    if (const Value* position = soundRequest.find("currenttime"))
        if (auto seconds = settings::readSeconds(*position)) sound->setCurrentTime(*seconds);
    if (isOn(soundRequest, "stop")) sound->stop();
    reply.set(Value::boolean(true));
}

// The finish comes on a later turn of the run loop: by then the entry may hold another sound,
// or this one may play again (a request without "command" stops and restarts it), and then the
// entry stays.
void TarnwickAppDelegate::soundDidFinishPlaying(platform::Sound& sound) {
    auto entry = nameToSoundDicDic.find(sound.name());
    if (entry == nameToSoundDicDic.end() || entry->second.sound.get() != &sound) return;
    if (sound.isPlaying() || sound.isPaused()) return;
    if (isOn(entry->second.request, "release")) nameToSoundDicDic.erase(entry);
}

}  // namespace kestrune
