// Out-of-line destructors of the notification and workspace request facilities, and the posting
// count they share.
#include "platform/api/Growl.h"
#include "platform/api/UserNotificationCenter.h"
#include "platform/api/WorkspaceRequests.h"

namespace kestrune::platform {

UserNotificationCenter::~UserNotificationCenter() = default;
Growl::~Growl() = default;
WorkspaceRequests::~WorkspaceRequests() = default;

std::uint64_t nextNotificationPostingNumber() {
    static std::uint64_t last = 0;  // main thread only, as every channel is
    return ++last;
}

}  // namespace kestrune::platform
