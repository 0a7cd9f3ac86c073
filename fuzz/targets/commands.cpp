// Every command of the command table, its direct parameter made from the input: the first byte
// picks the row, the rest is JSON as the control channel reads it (or a text when it is none).
// Dispatched through the event manager of a headless host whose store starts empty each time.
#include "Library/value/Conversion.h"
#include "app/commands/CommandTable.h"
#include "app/runner/CommandRecord.h"
#include "fuzz/support/FuzzHost.h"

using namespace kestrune;

namespace {

bool runsAProgram(const CommandSpec& command) { return command.eventClass == fourCC("Cmd_") && command.eventID == fourCC("Run_"); }

bool takesASettingsRecord(const CommandSpec& command) { return command.eventID == fourCC("Hndl"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Host& host = fuzz::fuzzHost();
    const auto table = commandTable();
    const CommandSpec& command = table[data[0] % table.size()].command;
    Descriptor parameter = fuzz::descriptorFromInput(fuzz::asText(data + 1, size - 1));
    // Programs never start here: the record is read as the command reads it, up to the launch.
    if (runsAProgram(command)) {
        if (auto record = valueFromDescriptor(parameter)) runner::readCommandRecord(*record);
        return 0;
    }
    if (takesASettingsRecord(command)) {
        auto record = valueFromDescriptor(parameter);
        auto kept = record ? descriptorFromValue(fuzz::withoutHostEndingSettings(std::move(*record))) : std::nullopt;
        if (!kept) return 0;
        parameter = std::move(*kept);
    }
    host.delegate().scriptVarDic.clear();
    host.eventManager().send(command.eventClass, command.eventID, std::move(parameter));
    return 0;
}
