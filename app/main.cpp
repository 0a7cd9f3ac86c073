// kestrune: runs a bundle's script as a tray application.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/Host.h"
#include "app/commands/CommandDocumentation.h"
#include "app/control/ControlChannel.h"
#include "app/control/SystemNotificationLines.h"
#include "app/control/WindowControl.h"
#include "platform/headless/Desktop.h"

namespace {

namespace fs = std::filesystem;
using kestrune::platform::Choice;

// The defaults stand for an empty command line: automatic choice of the backend and no forced
// control input. The bundle stays empty until an option or the executable's own place supplies it.
struct Arguments {
    std::optional<fs::path> bundle;
    Choice platform = Choice::Automatic;
    bool control = false;
};

void printHelp() {
    // The usage of control lines is inserted from functions of the control headers; the option
    // list is fixed text and has to be kept in step with parseArguments by hand.
    std::cout << "Usage: kestrune [--bundle DIR] [--headless] [--control]\n"
                 "Runs the script of an application bundle (DIR/Contents/Resources/Scripts/main.scpt)\n"
                 "as a tray application.\n\n"
                 "  --bundle DIR   the bundle to run; a kestrune executable inside DIR/Contents/\n"
                 "                 finds its bundle without it\n"
                 "  --headless     run on the simulated desktop (the default without a display)\n"
                 "  --control      read control lines on standard input on the Linux desktop too\n"
                 "                 (the headless desktop always reads them)\n"
                 "  --commands     list the commands a script can send, as Markdown\n"
                 "  --help         show this help\n"
                 "  --version      show the version\n\n"
                 "Backends: linux, the real desktop (GTK on X11, XWayland under Wayland; the tray item\n"
                 "over StatusNotifierItem), when DISPLAY or WAYLAND_DISPLAY is set and the display\n"
                 "opens, else headless (one log line says why). KESTRUNE_PLATFORM=linux|headless\n"
                 "chooses one; a linux backend chosen so that cannot open its display stops the\n"
                 "program with a message naming the display.\n\n"
                 "Notifications go to the desktop's notification server (org.freedesktop.Notifications)\n"
                 "or to a GNTP (Growl) server on 127.0.0.1, port 23053 or KESTRUNE_GNTP_PORT.\n\n"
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
                 "or baseURL of the window named; host links from other pages are refused. See README.\n";
}

// An executable inside DIR/Contents/ (or DIR/Contents/MacOS/) belongs to the bundle DIR.
std::optional<fs::path> enclosingBundle() {
    // On Linux this link names the running executable, so neither the working folder nor argv[0]
    // matters. A link that cannot be read counts as no bundle found.
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    // Walks upward, and the innermost Contents wins: /opt/Demo/Contents/MacOS/kestrune passes
    // MacOS, stops at Contents and returns /opt/Demo. The root folder has no relative path, which
    // ends the loop; its parent is itself, so a test for an empty path would never stop.
    for (fs::path folder = executable.parent_path(); folder.has_relative_path(); folder = folder.parent_path())
        if (folder.filename() == "Contents") return folder.parent_path();
    return std::nullopt;
}

// Nothing when the program should exit with the given status.
std::optional<Arguments> parseArguments(int argc, char** argv, int& exitStatus) {
    // Arguments are taken left to right and the first one that ends the program decides: "--help
    // --bad" prints the help with status 0, "--bad --help" reports the unknown argument with
    // status 2. Each return of nothing sets exitStatus first, which main relies on.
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
            // The next argument is taken as the folder whatever it looks like, and the increment
            // keeps the loop from parsing it again. A repeated option replaces the earlier folder.
            // As the last argument, --bundle has no folder to take and ends in the error branch.
            arguments.bundle = fs::path(argv[++i]);
        } else {
            std::cerr << "kestrune: unknown argument '" << argument << "' (see --help)\n";
            exitStatus = 2;
            return std::nullopt;
        }
    }
    // An explicit folder wins; the executable's place is looked up only without one.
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
    // Makes the path independent of later changes of the working folder and resolves "." and ".."
    // by text alone: from /home/demo, "a/../App" becomes /home/demo/App. A failure gives an empty
    // path, which the folder test below rejects.
    const fs::path bundle = fs::absolute(*arguments->bundle, error).lexically_normal();
    if (!fs::is_directory(bundle, error)) {
        std::cerr << "kestrune: no bundle folder at " << bundle.string() << "\n";
        return 2;
    }
    const fs::path mainScript = bundle / "Contents/Resources/Scripts/main.scpt";
    // Only the folder is required: a missing script is reported and the start goes on.
    if (!fs::exists(mainScript, error))
        std::cerr << "kestrune: no main script at " << mainScript.string() << "; running without one\n";

    std::unique_ptr<kestrune::Host> created;
    try {
        // The pointer lets the construction sit inside the try block while the host lives until
        // main ends. Only an unavailable backend becomes status 1; other exceptions are not caught
        // here.
        created = std::make_unique<kestrune::Host>(kestrune::HostOptions{bundle, arguments->platform});
    } catch (const kestrune::platform::BackendUnavailable& unavailable) {
        std::cerr << "kestrune: " << unavailable.what() << "\n";
        return 1;
    }
    kestrune::Host& host = *created;
    // Declared after the host it is given, so it is destroyed before the host.
    kestrune::ControlChannel channel(host, std::cout, std::cerr);
    // Set up before launch, so the reader is in place when the loop starts running.
    if (arguments->control || kestrune::platform::headless::headlessDesktop(host.platform()))
        kestrune::startReadingControlLines(channel, host.platform().runLoop());
    host.launch();
    host.runUntilTerminated();
    host.terminate();
    return 0;
}
