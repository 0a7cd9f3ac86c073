/*
 * Turns a host value into readable text by appending to one output string. describe starts the
 * walk at the top level, a visitor picks the form for the kind held, and lists and dictionaries
 * call back into the same walk for their contents. A nested flag travels with that walk: it is
 * false just for the outermost value, which is why a lone text prints bare and the same text
 * inside a list prints in quotes. Numbers go through describeNumber, which callers can also use
 * directly.
 */
#include "Library/value/Description.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kestrune {

namespace {

void appendQuoted(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if ((unsigned char)c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// Declared ahead because the list and dictionary writers below and this function call one another.
void appendDescription(std::string& out, const Value& value, bool nested);

void appendList(std::string& out, const List& list) {
    out += '(';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ", ";
        appendDescription(out, list[i], true);
    }
    out += ')';
}

void appendDictionary(std::string& out, const Dictionary& dict) {
    out += '{';
    bool first = true;
    for (const DictionaryEntry& e : dict.entries()) {
        if (!first) out += "; ";
        first = false;
        appendDescription(out, e.key, true);
        out += " = ";
        appendDescription(out, e.value, true);
    }
    out += '}';
}

void appendDescription(std::string& out, const Value& value, bool nested) {
    struct Appender {
        std::string& out;
        bool nested;
        void operator()(Null) const { out += "null"; }
        // The void cast gives both branches of the conditional the same type.
        void operator()(const std::string& s) const { nested ? appendQuoted(out, s) : void(out += s); }
        void operator()(const Number& n) const { out += describeNumber(n); }
        void operator()(Code c) const {
            if (c.code == codes::missingValue)
                out += "missing value";
            else
                out += "'" + fourCCString(c.code) + "'";
        }
        void operator()(const List& l) const { appendList(out, l); }
        void operator()(const Dictionary& d) const { appendDictionary(out, d); }
    };
    std::visit(Appender{out, nested}, value.storage());
}

}  // namespace

std::string describeNumber(const Number& n) {
    // Decimals are handled first, so the integer and double readings below see just the other
    // number kinds.
    if (const Decimal* decimal = n.decimal()) return decimal->plainText();
    if (!n.isReal()) return std::to_string(n.asInt64());
    const double d = n.asDouble();
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    // 64 bytes leave room to spare: the longest shortest-form double, such as
    // -2.2250738585072014e-308, takes 24 characters, so the conversion has no overflow to handle.
    char buf[64];
    // A 32-bit real is described by its own shortest form, not its widened double's.
    auto result = n.kind() == NumberKind::Float32 ? std::to_chars(buf, buf + sizeof buf, float(d))
                                                  : std::to_chars(buf, buf + sizeof buf, d);
    // to_chars writes no terminating zero, so the end pointer sets the length.
    return std::string(buf, result.ptr);
}

std::string describe(const Value& value) {
    std::string out;
    appendDescription(out, value, false);
    return out;
}

}  // namespace kestrune
