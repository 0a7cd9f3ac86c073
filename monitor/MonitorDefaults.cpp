#include "monitor/MonitorDefaults.h"

#include <glib.h>
#include <plist/plist.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

namespace kestrune::monitor {

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

PlistPtr readPlist(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    // libplist writes its result only into an output pointer that is null on entry.
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), std::uint32_t(bytes.size()), &root);
    return PlistPtr(root);
}

}  // namespace

std::filesystem::path defaultsFile() {
    return std::filesystem::path(g_get_user_config_dir()) / "kestrune" / "org.kestrune.Noticewell.plist";
}

bool dontPrintSameNotification(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return true;
    const PlistPtr root = readPlist(file);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) {
        std::cerr << "Noticewell: " << file.string() << " is no readable property list; repeats stay hidden" << std::endl;
        return true;
    }
    plist_t value = plist_dict_get_item(root.get(), "dontPrintSameNotification");
    if (!value) return true;
    switch (plist_get_node_type(value)) {
        case PLIST_BOOLEAN: {
            std::uint8_t on = 1;
            plist_get_bool_val(value, &on);
            return on != 0;
        }
        case PLIST_UINT: {
            std::uint64_t number = 1;
            plist_get_uint_val(value, &number);
            return number != 0;
        }
        default:
            std::cerr << "Noticewell: dontPrintSameNotification in " << file.string()
                      << " is no boolean; repeats stay hidden" << std::endl;
            return true;
    }
}

}  // namespace kestrune::monitor
