// The defaults reader: the input as a defaults file (binary when it starts with bplist00, XML
// otherwise). What it reads, written and read again, is the same.
#include <cstdlib>
#include <fstream>

#include "Library/Log.h"
#include "Library/value/Description.h"
#include "fuzz/support/FuzzHost.h"
#include "platform/api/UserDefaults.h"
#include "platform/common/PlistFile.h"
#include "platform/common/PlistValue.h"

using namespace kestrune;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Most inputs are unreadable files, each logged; the log is not what is fuzzed.
    static const bool silenced = (log::setSink([](std::string_view) {}), true);
    (void)silenced;
    const fs::path file = fuzz::scratchFolder() / "defaults" / "org.kestrune.fuzz.plist";
    std::error_code ignored;
    fs::remove_all(file.parent_path(), ignored);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));

    std::string error;
    const platform::PlistPtr root = platform::readPlistFile(file, error);
    { platform::UserDefaults defaults(file); }  // reads it, or moves it aside
    if (!root) return 0;
    const Value value = platform::valueFromPlist(root.get());
    const platform::PlistPtr written = platform::plistFromValue(value);
    const fs::path again = file.parent_path() / "again.plist";
    if (!platform::writePlistFileAtomically(again, written.get(), error)) return 0;
    const platform::PlistPtr reread = platform::readPlistFile(again, error);
    // NaN is unequal to itself; its description is not.
    if (!reread) std::abort();
    const Value back = platform::valueFromPlist(reread.get());
    if (!(back == value || describe(back) == describe(value))) std::abort();
    return 0;
}
