// "Text"/"Path": operation, path [, operand]: the platform's path-text operations.
#include <optional>
#include <string_view>
#include <unordered_map>

#include "Library/Log.h"
#include "Library/text/PathUtilities.h"
#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

namespace {

using PathOperation = std::string (*)(std::string_view);

// Holds the operations that need only the path and return text. The table is built on the first
// call and shared afterwards; its string_view keys point at literals, which live as long as the
// program. Keys are lower case and matched exactly, so the operation has to arrive in lower case.
const std::unordered_map<std::string_view, PathOperation>& pathOperations() {
    static const std::unordered_map<std::string_view, PathOperation> operations = {
        {"stringbyexpandingtildeinpath", stringByExpandingTildeInPath},
        {"lastpathcomponent", lastPathComponent},
        {"pathextension", pathExtension},
        {"stringbydeletinglastpathcomponent", stringByDeletingLastPathComponent},
        {"stringbydeletingpathextension", stringByDeletingPathExtension},
        {"stringbyabbreviatingwithtildeinpath", stringByAbbreviatingWithTildeInPath},
        {"stringbyresolvingsymlinksinpath", stringByResolvingSymlinksInPath},
        {"stringbystandardizingpath", stringByStandardizingPath},
    };
    return operations;
}

// The path joined with each item; nothing unless the operand is a list of texts.
std::optional<Value> appendedPaths(const std::string& path, const Value& operand) {
    const List* items = operand.list();
    if (!items) {
        log::write("Text/Path stringsbyappendingpaths: the operand is not a list");
        return std::nullopt;
    }
    List paths;
    // Every item is joined to the original path, not to the previous result: two items give two
    // separate paths in the same order, and an empty list gives an empty list. One item that is
    // not text drops the whole result, including paths already built.
    for (const Value& item : *items) {
        const std::string* component = item.text();
        if (!component) {
            log::write("Text/Path stringsbyappendingpaths: an item is not text");
            return std::nullopt;
        }
        paths.emplace_back(stringByAppendingPathComponent(path, *component));
    }
    return Value(std::move(paths));
}

// The returned pointer refers into the operand, so it is valid only while the operand lives. Null
// means the refusal is already logged and the caller only has to return nothing.
const std::string* textOperand(const Value& operand, std::string_view operation) {
    const std::string* text = operand.text();
    if (!text) log::write("Text/Path " + std::string(operation) + ": the operand is not text");
    return text;
}

// The table is tried first; the operations after it return a truth value or need the operand. An
// unknown operation falls through to the end and gives nothing, without a log line.
std::optional<Value> textPath(const std::string& operation, const std::string& path, const Value& operand) {
    const auto& operations = pathOperations();
    if (auto found = operations.find(operation); found != operations.end()) return Value(found->second(path));
    if (operation == "isabsolutepath") return Value::truth(isAbsolutePath(path));
    if (operation == "stringsbyappendingpaths") return appendedPaths(path, operand);
    if (operation == "stringbyappendingpathcomponent") {
        const std::string* component = textOperand(operand, operation);
        if (!component) return std::nullopt;
        return Value(stringByAppendingPathComponent(path, *component));
    }
    if (operation == "stringbyappendingpathextension") {
        const std::string* extension = textOperand(operand, operation);
        if (!extension) return std::nullopt;
        auto extended = stringByAppendingPathExtension(path, *extension);
        // The extension call can itself yield nothing, and that is passed on as missing value.
        return extended ? std::optional<Value>(Value(std::move(*extended))) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

void TarnwickAppDelegate::handleAppleEvent_textPath(const CommandRequest& request, CommandReply& reply) {
    // Stands in for an absent operand, so textPath can take a reference in all cases. Operations
    // that append a component or extension then work with empty text, while
    // stringsbyappendingpaths refuses it as not being a list.
    static const Value emptyText{""};
    const std::string* path = request.text(1);
    if (!path) {
        log::write("Text/Path: the path is not text");
        reply.setMissingValue();
        return;
    }
    const Value* operand = request.item(2);
    const std::optional<Value> result = textPath(request.operation(0), *path, operand ? *operand : emptyText);
    reply.set(result ? *result : Value::missingValue());
}

}  // namespace kestrune
