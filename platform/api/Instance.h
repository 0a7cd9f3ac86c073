#pragma once
// One running copy per bundle. The first launch becomes the primary and serves what later
// launches, the desktop's launchers and service requests ask; a later launch hands its request
// to the primary and exits. Requests wait until the primary's launch has finished, and are
// refused once its shutdown has begun.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::platform {

// What a service request offers, in the order the host looks at it: file names, text, a URL.
struct ServiceOffer {
    std::optional<std::vector<std::string>> files;
    std::optional<std::string> text;
    std::optional<std::string> url;
    // The offer came from the desktop's selection or clipboard: the replacement goes to the
    // clipboard too, where the user pastes it.
    bool replaceClipboard = false;
};

struct InstanceRequest {
    enum class Kind { reopen, open, service, quit };
    Kind kind = Kind::reopen;
    // open: URLs of the bundle's declared schemes, unchanged and in order, then absolute paths.
    std::vector<std::string> urls;
    std::vector<std::string> paths;
    ServiceOffer offer;
};

// The primary's answer: the replacement text of a service request, if the script set one.
struct InstanceReply {
    std::optional<std::string> text;
};

class InstanceChannel {
public:
    virtual ~InstanceChannel();
    // Serves the requests that waited, in order, then each as it comes. Main thread.
    virtual void serve(std::function<InstanceReply(const InstanceRequest&)> handler) = 0;
    // Refuses every request from now on, those waiting too (the shutdown has begun).
    virtual void refuse() = 0;
    // Once the shutdown has run, while the run loop is still there: the requests that came in
    // meanwhile get their refusal, so the launches that made them can say so.
    virtual void answerLateRequests() = 0;
};

// The outcome of a launch's claim on its bundle's instance.
struct InstanceClaim {
    enum class Role { primary, forwarded, alone };
    Role role = Role::alone;
    std::unique_ptr<InstanceChannel> channel;  // primary only
    // forwarded: the exit status for this launch, the reply text for its standard output and a
    // message for its standard error.
    int exitStatus = 0;
    std::optional<std::string> replyText;
    std::string message;
};

// Claims the instance of the bundle on the session bus before anything else runs: the primary
// gets the channel, a later launch forwards the request and gets the primary's answer (at most
// 10 seconds' wait). Without a session bus the launch runs alone (logged).
// arguments are a launch's URLs and paths as given (relative to the working folder);
// declaredSchemes are the bundle's URL schemes.
InstanceClaim claimInstance(const std::string& bundleIdentifier, const std::vector<std::string>& declaredSchemes,
                            InstanceRequest::Kind kind, const std::vector<std::string>& arguments,
                            const ServiceOffer& offer);

// Writes the bundle's desktop entry ($XDG_DATA_HOME/applications/<application id>.desktop, when
// changed) and makes it the default for its URL schemes where no other program is; its document
// types are listed, never made the default. A foreign file of that name is left alone (logged).
void registerDesktopEntry(const std::filesystem::path& bundlePath);

enum class SelectionSource { primary, clipboard };

// What the desktop's primary selection or clipboard holds, as a service offer: a URI list as
// file names (all file: URIs) or a URL, else UTF-8 text. Read without blocking on a silent
// owner: at most 2 seconds and 16 MiB, past which nothing is offered (logged).
std::optional<ServiceOffer> readSelectionOffer(SelectionSource source);

// A launch's arguments as the primary serves them: a URL of a declared scheme is a URL, a file:
// URI is its path, anything else a path relative to the working folder.
InstanceRequest openRequest(const std::vector<std::string>& arguments, const std::vector<std::string>& declaredSchemes);

}  // namespace kestrune::platform
