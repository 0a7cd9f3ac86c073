/*
 * Shows the delegate's sound registry as a JSON array: playback state is read live from each sound
 * object, while the stored request goes through a descriptor and its JSON text.
 */
#include "app/control/SoundJson.h"

#include "Library/value/Conversion.h"
#include "app/control/JsonValues.h"
#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

namespace {

nlohmann::ordered_json requestJson(const Dictionary& request) {
    const std::optional<Descriptor> descriptor = descriptorFromValue(Value(request));
    // A request that has no descriptor form shows as null, so its entry still appears with the
    // playback fields.
    if (!descriptor) return nullptr;
    return nlohmann::ordered_json::parse(jsonFromDescriptor(*descriptor));
}

}  // namespace

nlohmann::ordered_json soundsJson(const TarnwickAppDelegate& delegate) {
    nlohmann::ordered_json sounds = nlohmann::ordered_json::array();
    for (const auto& [name, entry] : delegate.nameToSoundDicDic) {
        // Relies on each registry entry holding a sound.
        const platform::Sound& sound = *entry.sound;
        const std::optional<double> duration = sound.duration();
        sounds.push_back({{"name", name},
                          {"source", sound.source()},
                          {"playing", sound.isPlaying()},
                          {"paused", sound.isPaused()},
                          {"position", sound.currentTime()},
                          {"duration", duration ? nlohmann::ordered_json(*duration) : nlohmann::ordered_json(nullptr)},
                          {"volume", sound.volume()},
                          {"loops", sound.loops()},
                          {"request", requestJson(entry.request)}});
    }
    return sounds;
}

}  // namespace kestrune
