// "Text"/"Regx": operation, pattern, subject [, fourth item], served by the matching primitives.
// Every operation has two names; a library error (an invalid pattern, a group the pattern lacks, a
// bad template, the time limit) replies missing value, already logged by the primitives.
#include <string_view>
#include <utility>

#include "Library/Log.h"
#include "Library/text/NumericText.h"
#include "Library/text/Regex.h"
#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

namespace {

// Takes the texts by value so that each can be moved into the list instead of copied.
Value textList(std::vector<std::string> texts) {
    List list;
    list.reserve(texts.size());
    for (std::string& text : texts) list.emplace_back(std::move(text));
    return Value(std::move(list));
}

// Only an absent text becomes missing value; a match that is empty stays an empty text, so a
// script can tell the two apart.
Value textOrMissing(std::optional<std::string> text) { return text ? Value(std::move(*text)) : Value::missingValue(); }

// A number truncated toward zero, or a text's leading integer; nothing for other kinds.
std::optional<int> groupNumber(const Value& item) {
    // The number test comes first, and a text is read as an integer only when the item is not a
    // number.
    if (const Number* number = item.number()) return number->asInt32();
    if (const std::string* text = item.text()) return leadingIntegerValue(*text);
    return std::nullopt;
}

// The subject as the script's side packed it (UTF-16, searched as it stands) or as a host text.
struct RegexSubject {
    // When units is set it is used and text may be null; otherwise text must point to a string.
    // The handler checks this before it builds the subject. Both members only borrow the
    // characters, so a subject must not outlive the request it came from.
    std::optional<std::u16string_view> units;
    const std::string* text;

    template <typename Primitive>
    auto with(Primitive primitive) const {
        // The primitive is compiled for both view types, so each matching function used through it
        // needs to accept UTF-16 and byte text and give results of a common type.
        return units ? primitive(*units) : primitive(std::string_view(*text));
    }
};

std::optional<Value> capture(const std::string& pattern, const RegexSubject& subject, const Value& which) {
    // A list of groups gives a list of replies in the same order. For the items 0, a nested list
    // and 2, groups becomes 0, -1, 2 and readable becomes true, false, true, so the second reply
    // is missing value and the others keep their places.
    if (const List* items = which.list()) {
        std::vector<int> groups;
        std::vector<bool> readable;
        for (const Value& item : *items) {
            const std::optional<int> group = groupNumber(item);
            groups.push_back(group.value_or(-1));
            readable.push_back(group.has_value());
        }
        // All groups are asked for in one call, so a failure loses the whole list and not just one
        // item.
        auto results = subject.with([&](auto text) { return stringsByMatching(text, pattern, groups); });
        if (!results) return std::nullopt;
        List replies;
        // The index is shared with readable, which holds one flag per requested group, so the
        // results must not outnumber the groups.
        for (std::size_t i = 0; i < results->size(); ++i)
            replies.push_back(readable[i] ? textOrMissing(std::move((*results)[i])) : Value::missingValue());
        return Value(std::move(replies));
    }
    // An empty text selects group 1, and it is tested before groupNumber would try to read an
    // integer from it. This is also the route for a script that leaves the fourth item out.
    const std::string* text = which.text();
    const std::optional<int> group = text && text->empty() ? std::optional<int>(1) : groupNumber(which);
    if (!group) return std::nullopt;
    return textOrMissing(subject.with([&](auto text) { return stringByMatching(text, pattern, *group); }));
}

using RegexOperation = std::optional<Value> (*)(const std::string& pattern, const RegexSubject& subject,
                                               const Value& fourth);

// Ten names: a scan of a small array finds one sooner than hashing it does.
RegexOperation findOperation(std::string_view name) {
    // Lambdas without captures convert to plain function pointers, and making them static
    // constexpr lets the constexpr table below hold them.
    static constexpr RegexOperation isMatched = [](const std::string& pattern, const RegexSubject& subject,
                                                   const Value&) {
        // The condition tests whether there is a result, not whether it is true: no match replies
        // false, while an error replies missing value.
        auto matched = subject.with([&](auto text) { return isMatchedByRegex(text, pattern); });
        return matched ? std::optional<Value>(Value::truth(*matched)) : std::nullopt;
    };
    static constexpr RegexOperation matchedList = [](const std::string& pattern, const RegexSubject& subject,
                                                     const Value&) {
        auto matches = subject.with([&](auto text) { return componentsMatchedByRegex(text, pattern); });
        return matches ? std::optional<Value>(textList(std::move(*matches))) : std::nullopt;
    };
    static constexpr RegexOperation split = [](const std::string& pattern, const RegexSubject& subject,
                                               const Value&) {
        auto pieces = subject.with([&](auto text) { return componentsSeparatedByRegex(text, pattern); });
        return pieces ? std::optional<Value>(textList(std::move(*pieces))) : std::nullopt;
    };
    static constexpr RegexOperation replace = [](const std::string& pattern, const RegexSubject& subject,
                                                 const Value& fourth) -> std::optional<Value> {
        // The fourth item must already be a text; a number is refused here and not converted.
        const std::string* replacement = fourth.text();
        if (!replacement) {
            log::write("Text/Regx replace: the template is not text");
            return std::nullopt;
        }
        auto replaced = subject.with(
            [&](auto text) { return stringByReplacingOccurrencesOfRegex(text, pattern, *replacement); });
        return replaced ? std::optional<Value>(Value(std::move(*replaced))) : std::nullopt;
    };
    // Both names of an operation point to the same function, and the comparison below is exact, so
    // case matters at this point.
    static constexpr std::pair<std::string_view, RegexOperation> operations[] = {
        {"ismatched", isMatched},     {"ismatchedbyregex", isMatched},
        {"matchedlist", matchedList}, {"componentsmatchedbyregex", matchedList},
        {"capture", capture},         {"stringbymatching", capture},
        {"split", split},             {"componentsseparatedbyregex", split},
        {"replace", replace},         {"stringbyreplacingoccurrencesofregex", replace},
    };
    for (const auto& [operationName, operation] : operations)
        if (operationName == name) return operation;
    return nullptr;
}

}  // namespace

void TarnwickAppDelegate::handleAppleEvent_regex(const CommandRequest& request, CommandReply& reply) {
    static const Value emptyText{""};
    const RegexOperation operation = findOperation(request.operation(0));
    const std::string* pattern = request.text(1);
    const std::optional<std::u16string_view> subjectUnits = request.textUnits(2);
    // Asked for only when there are no UTF-16 units, so at most one form of the subject is set.
    const std::string* subject = subjectUnits ? nullptr : request.text(2);
    // An unknown operation is answered before the operands are checked, and without a log line.
    if (!operation) {
        reply.setMissingValue();
        return;
    }
    if (!pattern || (!subjectUnits && !subject)) {
        log::write("Text/Regx: the pattern and the subject must be texts");
        reply.setMissingValue();
        return;
    }
    // Operations take the fourth item by reference, so an omitted one is replaced by the static
    // value, which outlives the call.
    const Value* fourth = request.item(3);
    std::optional<Value> result = operation(*pattern, RegexSubject{subjectUnits, subject}, fourth ? *fourth : emptyText);
    reply.set(result ? std::move(*result) : Value::missingValue());
}

}  // namespace kestrune
