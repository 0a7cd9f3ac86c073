// The capture command: a web view's page, whole or an area of it, written as PDF, PNG, JPEG or
// TIFF. Every failure replies a text beginning with "Error : " and is logged as well.
#include <memory>

#include "Library/Log.h"
#include "app/core/TarnwickAppDelegate.h"
#include "app/webview/CaptureFile.h"
#include "app/webview/CaptureSettings.h"
#include "platform/api/Platform.h"

namespace kestrune {

namespace {

constexpr double kSnapshotWait = 10;  // seconds

// The named window; without a name the key window, else the first one made.
TarnwickAppDelegate::WebViewWindow* webViewToCapture(TarnwickAppDelegate& host, const std::optional<std::string>& name) {
    if (name) return host.webViewWindowNamed(*name);
    for (auto& entry : host.nameToWindowDic)
        if (entry.window->isKey()) return &entry;
    return host.nameToWindowDic.empty() ? nullptr : &host.nameToWindowDic.front();
}

// The media style and the background setting stay on the web view after the capture.
void applyCaptureLook(platform::WebWindow& window, const webview::CaptureSettings& settings) {
    platform::WebWindowAppearance look = window.appearance();
    if (!settings.mediaStyle.empty()) look.mediaStyle = settings.mediaStyle;
    look.printsBackgrounds = settings.backgrounds;
    if (look != window.appearance()) window.setAppearance(look);
}

}  // namespace

platform::SnapshotResult TarnwickAppDelegate::snapshotOfWebView(WebViewWindow& entry, bool backgrounds) {
    // Shared with the callback, which may come after the wait gave up.
    auto answer = std::make_shared<std::optional<platform::SnapshotResult>>();
    const std::string name = entry.name;
    entry.window->snapshotDocument(backgrounds,
                                   [answer](platform::SnapshotResult result) { *answer = std::move(result); });
    const auto answered = [&] { return answer->has_value() || !webViewWindowNamed(name); };
    if (!answered() && !platform_.runLoop().runUntilHoldingTimers(answered, kSnapshotWait))
        return {std::nullopt, "the page of " + name + " gave no rendering within 10 seconds"};
    if (!answer->has_value()) return {std::nullopt, "the window " + name + " was deleted during the capture"};
    return std::move(**answer);
}

std::string TarnwickAppDelegate::savePdf(const Value* parameter) {
    const webview::CaptureSettings settings = webview::captureSettingsFromParameter(parameter);
    WebViewWindow* entry = webViewToCapture(*this, settings.windowName);
    if (!entry) return "Error : WebView not found";
    applyCaptureLook(*entry->window, settings);
    const webview::PathChoice path = webview::captureOutputPath(settings);
    if (!path.path) return path.error;

    const platform::SnapshotResult rendering = snapshotOfWebView(*entry, settings.backgrounds);
    if (!rendering.snapshot) return "Error : cannot capture the page: " + rendering.error;
    const webview::AreaChoice area =
        webview::captureArea(settings, rendering.snapshot->width, rendering.snapshot->height);
    if (!area.area) return area.error;
    const webview::EncodedCapture file =
        webview::encodeCapture(*rendering.snapshot, *area.area, webview::captureFormatForPath(*path.path));
    if (!file.error.empty()) return "Error : cannot encode " + *path.path + ": " + file.error;
    if (const std::string failure = webview::writeFileAtomically(*path.path, file.bytes); !failure.empty())
        return "Error : cannot write " + *path.path + ": " + failure;
    return {};
}

void TarnwickAppDelegate::handleAppleEvent_savePdf(const CommandRequest& request, CommandReply& reply) {
    const std::string result = savePdf(request.value());
    if (!result.empty()) log::write("LFCT sPDF: " + result);
    reply.set(Value(result));
}

}  // namespace kestrune
