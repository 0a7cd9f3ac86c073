/*
 * One process-wide sink, made on first use, receives each line; while it is empty, the line goes
 * to standard error.
 */
#include "Library/Log.h"

#include <cstdio>
#include <string>

namespace kestrune::log {

namespace {
Sink& sink() {
    static Sink s;
    return s;
}
}  // namespace

void setSink(Sink s) { sink() = std::move(s); }

void write(std::string_view line) {
    if (sink()) {
        sink()(line);
        return;
    }
    std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
}

}  // namespace kestrune::log
