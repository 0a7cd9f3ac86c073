/*
 * Makes menu separators, each call returning a fresh shared item that is disabled.
 */
#include "platform/api/Menu.h"

namespace kestrune::platform {

std::shared_ptr<MenuItem> MenuItem::separatorItem() {
    auto item = std::make_shared<MenuItem>();
    item->separator_ = true;
    item->enabled = false;
    return item;
}

}  // namespace kestrune::platform
