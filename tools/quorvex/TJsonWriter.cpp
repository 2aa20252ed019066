/*
 * Appends JSON to FText as calls arrive. Each Begin pushes a flag onto FHasItems and each End pops
 * it. BeforeValue uses the flag to put a comma, then a newline indented two spaces per open
 * container, before every item after the first. Key sets FAfterKey so that the next value follows
 * ": " on the same line with no separator. Callers must balance Begin and End calls and follow
 * each Key with exactly one value.
 */
#include "TJsonWriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace quorvex::cli {

void TJsonWriter::Indent() {
    FText += '\n';
    FText.append(FHasItems.size() * 2, ' ');
}

// A value right after a key, or a top-level value with no open container, gets no separator.
void TJsonWriter::BeforeValue() {
    if (FAfterKey) {
        FAfterKey = false;
        return;
    }
    if (!FHasItems.empty()) {
        if (FHasItems.back()) {
            FText += ',';
        }
        FHasItems.back() = true;
        Indent();
    }
}

void TJsonWriter::BeginObject() {
    BeforeValue();
    FText += '{';
    FHasItems.push_back(false);
}

// An empty container closes as "{}" on one line. Otherwise the newline is indented after the pop,
// so the closing brace lines up with the parent's level.
void TJsonWriter::EndObject() {
    bool hadItems = FHasItems.back();
    FHasItems.pop_back();
    if (hadItems) {
        Indent();
    }
    FText += '}';
}

void TJsonWriter::BeginArray() {
    BeforeValue();
    FText += '[';
    FHasItems.push_back(false);
}

void TJsonWriter::EndArray() {
    // Reuses EndObject's closing logic, then overwrites the '}' it wrote with ']'.
    EndObject();
    FText.back() = ']';
}

void TJsonWriter::Key(const std::string& name) {
    BeforeValue();
    WriteEscaped(name);
    FText += ": ";
    FAfterKey = true;
}

void TJsonWriter::String(const std::string& value) {
    BeforeValue();
    WriteEscaped(value);
}

void TJsonWriter::WriteEscaped(const std::string& value) {
    FText += '"';
    for (char c : value) {
        switch (c) {
        case '"':
            FText += "\\\"";
            break;
        case '\\':
            FText += "\\\\";
            break;
        case '\n':
            FText += "\\n";
            break;
        case '\r':
            FText += "\\r";
            break;
        case '\t':
            FText += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                FText += escaped;
            } else {
                FText += c;
            }
        }
    }
    FText += '"';
}

void TJsonWriter::Number(std::int64_t value) {
    BeforeValue();
    FText += std::to_string(value);
}

void TJsonWriter::Number(double value) {
    BeforeValue();
    if (!std::isfinite(value)) {
        FText += "null";
        return;
    }
    char buffer[64];
    // to_chars writes the shortest text that round-trips: 0.1 gives "0.1", and 25.0 gives "25"
    // with no ".0".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    FText.append(buffer, result.ptr);
}

void TJsonWriter::Bool(bool value) {
    BeforeValue();
    FText += value ? "true" : "false";
}

void TJsonWriter::Null() {
    BeforeValue();
    FText += "null";
}

} // namespace quorvex::cli
