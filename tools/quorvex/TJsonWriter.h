// A small streaming JSON writer for the command-line tool's reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvex::cli {

// Builds one JSON document in memory. Keys are written in the order given; strings are escaped (UTF-8
// passes through, control characters become \u escapes). Non-finite numbers are written as null.
class TJsonWriter {
public:
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    void Key(const std::string& name);
    void String(const std::string& value);
    void Number(std::int64_t value);
    void Number(double value);
    void Bool(bool value);
    void Null();

    const std::string& Text() const { return FText; }

private:
    void BeforeValue();
    void Indent();
    void WriteEscaped(const std::string& value);

    std::string FText;
    // Per open container: whether it already holds an item.
    std::vector<bool> FHasItems;
    bool FAfterKey = false;
};

} // namespace quorvex::cli
