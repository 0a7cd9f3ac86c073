// What reaches the running instance from outside: a reopen, URLs and files to open, a service
// request with its own pasteboard, a quit.
#include <filesystem>

#include "Library/Log.h"
#include "app/core/TarnwickAppDelegate.h"
#include "platform/api/Platform.h"
#include "platform/common/RequestPasteboard.h"

namespace kestrune {

namespace {

// Only reports; the dropping itself happens in correctPath, which applicationOpenFiles calls next.
void logMissingPaths(const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
        std::error_code error;
        if (!std::filesystem::exists(path, error)) log::write("Open: no file or folder at " + path + "; dropped");
    }
}

}  // namespace

// Only a service request can fill the reply's text; the other kinds return it empty.
platform::InstanceReply TarnwickAppDelegate::serveInstanceRequest(const platform::InstanceRequest& request) {
    using Kind = platform::InstanceRequest::Kind;
    platform::InstanceReply reply;
    switch (request.kind) {
        case Kind::reopen: applicationShouldHandleReopen(); break;
        case Kind::quit: quit(); break;
        case Kind::open:
            for (const auto& url : request.urls) {
                doAppleScriptWithFunction("doOpenURL", List{Value(url)});
                // A non-zero count makes runInitScript return without running the init script. The
                // file and service branches set it inside the methods they call.
                runServiceCount = 1;
            }
            if (!request.paths.empty()) {
                logMissingPaths(request.paths);
                applicationOpenFiles(request.paths);
            }
            break;
        case Kind::service: {
            // The request's offer gets a pasteboard of its own, so the shared one changes on the
            // line below only if there is a replacement and the request asked for it.
            platform::RequestPasteboard pasteboard(request.offer);
            doService(pasteboard);
            reply.text = pasteboard.replacement();
            if (reply.text && request.offer.replaceClipboard) putStringOnPasteboard(*reply.text);
            break;
        }
    }
    return reply;
}

}  // namespace kestrune
