/*
 * Pairs each command specification with the delegate method that serves it, and lends out the rows
 * read-only.
 */
#pragma once

#include <span>

#include "Library/events/Command.h"

namespace kestrune {

class TarnwickAppDelegate;

struct CommandRow {
    CommandSpec command;
    void (TarnwickAppDelegate::*serve)(const CommandRequest& request, CommandReply& reply);
};

std::span<const CommandRow> commandTable();

}  // namespace kestrune
