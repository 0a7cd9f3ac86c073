// kestrune: runs a bundle's script as a tray application.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Host.h"
#include "app/commands/CommandDocumentation.h"
#include "app/control/ControlChannel.h"
#include "platform/api/Bundle.h"
#include "platform/api/Instance.h"
#include "app/control/SystemNotificationLines.h"
#include "app/control/WindowControl.h"
#include "platform/headless/Desktop.h"

namespace {

namespace fs = std::filesystem;
using kestrune::platform::Choice;

struct Arguments {
    std::optional<fs::path> bundle;
    Choice platform = Choice::Automatic;
    bool control = false;
    // URLs and files to open: the running copy opens them.
    std::vector<std::string> launchArguments;
    std::optional<kestrune::platform::ServiceOffer> service;
    // --service-selection or --service-clipboard: the offer is read from there first.
    std::optional<kestrune::platform::SelectionSource> serviceFrom;
};

void printHelp() {
    std::cout << "Usage: kestrune [--bundle DIR] [--headless] [--control] [URL|FILE...]\n"
                 "       kestrune [--bundle DIR] --service-text TEXT | --service-url URL |\n"
                 "                --service-files PATH... | --service-selection | --service-clipboard\n"
                 "Runs the script of an application bundle (DIR/Contents/Resources/Scripts/main.scpt)\n"
                 "as a tray application, one running copy per bundle on a desktop.\n\n"
                 "  --bundle DIR   the bundle to run; a kestrune executable inside DIR/Contents/\n"
                 "                 finds its bundle without it\n"
                 "  --headless     run on the simulated desktop (the default without a display)\n"
                 "  --control      read control lines on standard input on the Linux desktop too\n"
                 "                 (the headless desktop always reads them)\n"
                 "  URL|FILE...    open them with the application: a URL of a scheme the bundle\n"
                 "                 declares goes to doOpenURL, one call each; file: URIs and other\n"
                 "                 arguments are paths (relative to this folder), all in one doOpenFile\n"
                 "  --service-text TEXT, --service-url URL, --service-files PATH...\n"
                 "                 a service request; the script's replacement text is printed\n"
                 "  --service-selection, --service-clipboard\n"
                 "                 a service request offering what the primary selection or the\n"
                 "                 clipboard holds (for a desktop shortcut); the replacement is\n"
                 "                 printed and put on the clipboard, to paste\n"
                 "  --commands     list the commands a script can send, as Markdown\n"
                 "  --help         show this help\n"
                 "  --version      show the version\n\n"
                 "Backends: linux, the real desktop (GTK on X11, XWayland under Wayland; the tray item\n"
                 "over StatusNotifierItem), when DISPLAY or WAYLAND_DISPLAY is set and the display\n"
                 "opens, else headless (one log line says why). KESTRUNE_PLATFORM=linux|headless\n"
                 "chooses one; a linux backend chosen so that cannot open its display stops the\n"
                 "program with a message naming the display.\n\n"
                 "One instance: on a desktop the first launch of a bundle owns its bundle identifier on\n"
                 "the session bus; a later launch hands its request (none: reopen) to that copy, waits\n"
                 "at most 10 seconds for it and exits (non-zero when it was refused or not answered).\n"
                 "The headless desktop runs alone. SIGTERM, SIGINT and SIGHUP quit normally.\n\n"
                 "Notifications go to the desktop's notification server (org.freedesktop.Notifications)\n"
                 "or to a GNTP (Growl) server on 127.0.0.1, port 23053 or KESTRUNE_GNTP_PORT.\n\n"
                 "Hot keys are X11 key grabs, keys and clicks are posted through XTest; key codes are\n"
                 "key positions, read on the keymap and layout in use (README: Hot keys and synthesized\n"
                 "input). Under Wayland both reach X11 (XWayland) windows only.\n\n"
              << kestrune::ControlChannel::usage() << kestrune::systemNotificationLinesUsage()
              << kestrune::windowControlUsage()
              << "\nstate's \"windows\" lists the web view windows in creation order: name, visible, key,\n"
                 "the frame (x, y, width, height: global coordinates, title bar included), contentWidth,\n"
                 "contentHeight, title, styleMask, level, alpha, opaque, drawsBackground,\n"
                 "ignoresMouseEvents, url and the other fields a window record sets, camel-cased.\n\n"
                 "Web view windows: a record under webViewWindow (or webViewWindowList) names its window\n"
                 "and sets its style, level, frame, page (url, or html with baseURL), JavaScript and\n"
                 "visibility. Events: webViewNavigationAction, didFinishLoadForFrame, javaScriptResult,\n"
                 "fileURL, windowWillClose, windowDidMove, windowDidResize; links kestrune:NAME?QUERY and\n"
                 "ktrn:NAME?QUERY call doURL + NAME, rawktrn: doRawURL, findtext: searches the page.\n"
                 "Pages call Kestrune.runHandler(name, value), which runs doHandlerFromJavaScript + name\n"
                 "and returns the result of its record. Only the script's own pages get Kestrune: file:\n"
                 "pages, its HTML (no base address or a file: one) and http(s) pages of an origin a url\n"
                 "or baseURL of the window named; host links from other pages are refused. See README.\n\n"
                 "Capture: send LFCT sPDF with a path, or [path, media style, \"printBackgrounds\", window,\n"
                 "maximum width or \"{{x, y}, {w, h}}\", height-to-width ratio], writes a window's whole page\n"
                 "(or that area) as JPEG (.jpg, .jpeg), PNG, TIFF (.tif, .tiff) or else PDF; replies \"\"\n"
                 "or \"Error : ...\". The path must be absolute (~ expands); the default is\n"
                 "Leafcast.pdf on the desktop folder. On Linux a PDF holds the page as pixels and only the\n"
                 "screen media style renders. Headless pages render white; page-size sets their size.\n";
}

// An executable inside DIR/Contents/ (or DIR/Contents/MacOS/) belongs to the bundle DIR.
std::optional<fs::path> enclosingBundle() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    for (fs::path folder = executable.parent_path(); folder.has_relative_path(); folder = folder.parent_path())
        if (folder.filename() == "Contents") return folder.parent_path();
    return std::nullopt;
}

std::string absolute(const std::string& path) {
    std::error_code error;
    const fs::path made = fs::absolute(path, error);
    return error ? path : made.lexically_normal().string();
}

// Nothing when the program should exit with the given status.
std::optional<Arguments> parseArguments(int argc, char** argv, int& exitStatus) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            printHelp();
            exitStatus = 0;
            return std::nullopt;
        } else if (argument == "--version") {
            std::cout << "kestrune " << KESTRUNE_VERSION << "\n";
            exitStatus = 0;
            return std::nullopt;
        } else if (argument == "--commands") {
            std::cout << kestrune::commandTableMarkdown();
            exitStatus = 0;
            return std::nullopt;
        } else if (argument == "--headless") {
            arguments.platform = Choice::Headless;
        } else if (argument == "--control") {
            arguments.control = true;
        } else if (argument == "--bundle" && i + 1 < argc) {
            arguments.bundle = fs::path(argv[++i]);
        } else if ((argument == "--service-text" || argument == "--service-url") && i + 1 < argc) {
            arguments.service.emplace();
            (argument == "--service-text" ? arguments.service->text : arguments.service->url) = argv[++i];
        } else if (argument == "--service-files" && i + 1 < argc) {
            arguments.service.emplace();
            arguments.service->files.emplace();
            for (++i; i < argc; ++i) arguments.service->files->push_back(absolute(argv[i]));
        } else if (argument == "--service-selection" || argument == "--service-clipboard") {
            arguments.serviceFrom = argument == "--service-selection" ? kestrune::platform::SelectionSource::primary
                                                                      : kestrune::platform::SelectionSource::clipboard;
        } else if (!argument.starts_with("--")) {
            arguments.launchArguments.push_back(argument);
        } else {
            std::cerr << "kestrune: unknown argument '" << argument << "' (see --help)\n";
            exitStatus = 2;
            return std::nullopt;
        }
    }
    if (!arguments.bundle) arguments.bundle = enclosingBundle();
    if (!arguments.bundle) {
        std::cerr << "kestrune: no bundle given; use --bundle DIR (see --help)\n";
        exitStatus = 2;
        return std::nullopt;
    }
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    int exitStatus = 0;
    auto arguments = parseArguments(argc, argv, exitStatus);
    if (!arguments) return exitStatus;

    std::error_code error;
    const fs::path bundle = fs::absolute(*arguments->bundle, error).lexically_normal();
    if (!fs::is_directory(bundle, error)) {
        std::cerr << "kestrune: no bundle folder at " << bundle.string() << "\n";
        return 2;
    }
    const fs::path mainScript = bundle / "Contents/Resources/Scripts/main.scpt";
    if (!fs::exists(mainScript, error))
        std::cerr << "kestrune: no main script at " << mainScript.string() << "; running without one\n";

    const kestrune::platform::Bundle bundleInfo(bundle);
    std::unique_ptr<kestrune::platform::InstanceChannel> instance;
    if (!kestrune::platform::choosesHeadless(arguments->platform)) {
        if (arguments->serviceFrom) {
            arguments->service = kestrune::platform::readSelectionOffer(*arguments->serviceFrom);
            if (!arguments->service) {
                std::cerr << "kestrune: the selection offers nothing to serve\n";
                return 1;
            }
        }
        using Kind = kestrune::platform::InstanceRequest::Kind;
        const Kind kind = arguments->service                    ? Kind::service
                          : arguments->launchArguments.empty() ? Kind::reopen
                                                                : Kind::open;
        auto claim = kestrune::platform::claimInstance(bundleInfo.bundleIdentifier(), bundleInfo.urlSchemes(), kind,
                                                       arguments->launchArguments,
                                                       arguments->service.value_or(kestrune::platform::ServiceOffer{}));
        if (claim.role == kestrune::platform::InstanceClaim::Role::forwarded) {
            if (claim.replyText) std::cout << *claim.replyText << std::endl;
            if (!claim.message.empty()) std::cerr << "kestrune: " << claim.message << "\n";
            return claim.exitStatus;
        }
        instance = std::move(claim.channel);
        kestrune::platform::registerDesktopEntry(bundle);
    } else if (arguments->serviceFrom) {
        std::cerr << "kestrune: the headless desktop has no selection to serve\n";
        return 2;
    }

    std::unique_ptr<kestrune::Host> created;
    try {
        created = std::make_unique<kestrune::Host>(kestrune::HostOptions{bundle, arguments->platform});
    } catch (const kestrune::platform::BackendUnavailable& unavailable) {
        std::cerr << "kestrune: " << unavailable.what() << "\n";
        return 1;
    }
    kestrune::Host& host = *created;
    kestrune::ControlChannel channel(host, std::cout, std::cerr);
    std::unique_ptr<kestrune::ControlLineReading> reading;
    if (arguments->control || kestrune::platform::headless::headlessDesktop(host.platform()))
        reading = kestrune::startReadingControlLines(channel, host.platform().runLoop());
    // An automatic choice that fell back to headless runs sealed, as headless does.
    if (kestrune::platform::headless::headlessDesktop(host.platform())) instance.reset();
    host.launch();
    // This launch's own request first: it is what started the application.
    if (arguments->service || !arguments->launchArguments.empty()) {
        kestrune::platform::InstanceRequest own =
            kestrune::platform::openRequest(arguments->launchArguments, bundleInfo.urlSchemes());
        if (arguments->service) {
            own.kind = kestrune::platform::InstanceRequest::Kind::service;
            own.offer = *arguments->service;
        }
        const auto reply = host.delegate().serveInstanceRequest(own);
        if (reply.text) std::cout << *reply.text << std::endl;
    }
    if (instance)
        instance->serve([&host](const kestrune::platform::InstanceRequest& request) {
            return host.delegate().serveInstanceRequest(request);
        });
    host.runUntilTerminated();
    if (instance) instance->refuse();
    host.terminate();
    if (instance) instance->answerLateRequests();
    return 0;
}
