/*
 * Wires the application together and drives its run: launch, then runUntilTerminated, then
 * terminate. Construction follows the member order in the header, since the engine and the
 * delegate are built from members initialised before them.
 */
#include "app/Host.h"

#include "Library/Log.h"
#include "engine/javascript/JavaScriptEngine.h"

namespace kestrune {

Host::Host(const HostOptions& options)
    : platform_(platform::createPlatform(options.bundlePath, options.platformChoice)),
      engine_(std::make_unique<JavaScriptEngine>(eventManager_, platform_->bundle().name())),
      delegate_(std::make_unique<TarnwickAppDelegate>(*platform_, *engine_, eventManager_, options.bundlePath)),
      terminationSignals_(platform_->runLoop().onTerminationSignal([this](const char* signalName) {
          log::write(std::string("Quitting on ") + signalName);
          delegate_->quit();
      })) {}

// The delegate holds platform registrations and the loaded script: it goes first.
Host::~Host() {
    // Released first, as the handler calls into the delegate.
    terminationSignals_.reset();
    delegate_.reset();
    engine_.reset();
}

void Host::launch() {
    delegate_->awakeFromNib();
    delegate_->applicationDidFinishLaunching();
}

// The run loop may return with no termination requested, so it is entered again.
void Host::runUntilTerminated() {
    while (!delegate_->isTerminationRequested()) platform_->runLoop().run();
}

void Host::terminate() { delegate_->applicationWillTerminate(); }

}  // namespace kestrune
