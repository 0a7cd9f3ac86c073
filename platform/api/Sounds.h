#pragma once
// Sound playback: sounds loaded from a file (by reference: the file is read again at each play)
// or found by name, played asynchronously on the run loop.
//
// A sound is stopped, playing (which includes getting ready to play) or paused. Stopping it, its
// end (when it does not loop) and a failure while it plays all return it to stopped, with the
// position back at the start, and call its finish callback on a later turn of the run loop,
// never inside the call that stopped it. Destroying a sound ends it silently.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrune::platform {

class Sound {
public:
    virtual ~Sound();

    // The name the host knows the sound by, for log lines and the sound server's stream title.
    virtual void setName(const std::string& name) = 0;
    virtual const std::string& name() const = 0;
    // The file it plays.
    virtual const std::string& source() const = 0;

    // From the position it stands at; a paused sound resumes, a playing one goes on.
    virtual void play() = 0;
    // Pause and resume act only on a playing, respectively paused, sound.
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isPaused() const = 0;

    virtual void setLoops(bool loops) = 0;
    virtual bool loops() const = 0;
    // Kept within 0 and 1.
    virtual void setVolume(double volume) = 0;
    virtual double volume() const = 0;
    // Seconds. On a stopped sound, where the next play starts. Negative is 0; beyond the end
    // ends a playing sound; not finite is ignored.
    virtual void setCurrentTime(double seconds) = 0;
    virtual double currentTime() const = 0;
    // Seconds, when the file tells.
    virtual std::optional<double> duration() const = 0;

    virtual void setFinishCallback(std::function<void(Sound&)> callback) = 0;
};

class Sounds {
public:
    virtual ~Sounds();

    // An absolute path to a regular file that holds audio the platform can decode; nothing
    // otherwise (logged, with the reason).
    virtual std::shared_ptr<Sound> soundWithContentsOfFile(const std::string& path) = 0;
    // A sound of the application's bundle or of the desktop's sound theme; nothing when the name
    // finds no file (logged).
    virtual std::shared_ptr<Sound> soundNamed(const std::string& name) = 0;
};

}  // namespace kestrune::platform
