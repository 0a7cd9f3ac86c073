/*
 * Turns a script value into a typed command record, or nothing when it cannot name a program.
 * Labels are matched in lower case on a copy, and only the command path is required. Other fields
 * are converted leniently or keep the struct's defaults, so a badly typed option does not stop the
 * command.
 */
#include "app/runner/CommandRecord.h"

#include <cmath>

#include "Library/text/NumericText.h"
#include "Library/value/CollectionUtilities.h"
#include "Library/value/Description.h"

namespace kestrune::runner {

namespace {

std::string textForm(const Value& value) { return value.text() ? *value.text() : describe(value); }

// A single value that is not a list is the one argument, as commands read lists.
std::vector<std::string> argumentsFrom(const Value& argvList) {
    // An empty list gives no arguments, while a lone text "-l" gives one.
    std::vector<std::string> arguments;
    if (const List* items = argvList.list()) {
        for (const Value& item : *items) arguments.push_back(textForm(item));
    } else {
        arguments.push_back(textForm(argvList));
    }
    return arguments;
}

// Zero, below zero, NaN and anything that holds no number mean one second.
float intervalFrom(const Value& interval) {
    double seconds = 0;
    if (const Number* number = interval.number())
        seconds = number->asDouble();
    else if (const std::string* text = interval.text())
        seconds = leadingRealValue(*text);
    // Tested after narrowing, since 1e-50 is above zero as a double but becomes 0 as a float, and
    // so means one second.
    const float asFloat = float(seconds);
    return asFloat > 0 && std::isfinite(asFloat) ? asFloat : 1.0f;
}

}  // namespace

std::optional<CommandRecord> readCommandRecord(const Value& commandRecord) {
    const Dictionary* given = commandRecord.dictionary();
    if (!given) return std::nullopt;
    const Dictionary fields = lowercaseKeyDictionary(*given);
    const Value* commandPath = fields.find("commandpath");
    if (!commandPath || !commandPath->text()) return std::nullopt;

    CommandRecord record;
    record.commandPath = *commandPath->text();
    if (const Value* argvList = fields.find("argvlist")) record.argvList = argumentsFrom(*argvList);
    if (const Value* directory = fields.find("currentdirectory"); directory && directory->text())
        record.currentDirectory = *directory->text();
    // A handler that is not text is described, whereas a directory or output type that is not text
    // is ignored.
    if (const Value* handler = fields.find("handler")) record.handler = textForm(*handler);
    // The label's presence alone selects interval mode: an interval of 0 still does, with one
    // second.
    if (const Value* interval = fields.find("interval")) record.interval = intervalFrom(*interval);
    if (const Value* outputType = fields.find("outputtype"); outputType && outputType->text())
        record.outputType = *outputType->text();
    return record;
}

}  // namespace kestrune::runner
