#pragma once
// How the list, record and text commands read their operation and operands: an operand that the
// script left out is the empty text.

#include <cstddef>

#include "Library/events/Command.h"

namespace kestrune::collection_operands {

inline const Value& operandOrEmptyText(const CommandRequest& request, std::size_t index) {
    static const Value emptyText{""};
    const Value* operand = request.item(index);
    return operand ? *operand : emptyText;
}

}  // namespace kestrune::collection_operands
