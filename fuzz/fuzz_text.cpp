// The string list's delimited and comma text, its Name=Value lines, and the INI reader: texts that come from
// files and settings written by other programs.
#include "FuzzSupport.h"

#include "platform/Exception.h"
#include "platform/TIniFile.h"
#include "platform/TStringList.h"

#include <fstream>
#include <unistd.h>

namespace {

using quorvex::TStringList;

// Copies the items in index order, so that two lists can be compared with vector equality.
std::vector<std::string> items(const TStringList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); i++) {
        out.push_back(list[i]);
    }
    return out;
}

// What a list writes as delimited text must read back as the same items.
void delimited_round_trip(const std::string& input, char delimiter, char quote, bool strict) {
    TStringList list;
    list.SetDelimiter(delimiter);
    list.SetQuoteChar(quote);
    list.SetStrictDelimiter(strict);
    // The delimiter, quote and strictness are set first, because they decide how this text is cut.
    list.SetDelimitedText(input);
    const std::vector<std::string> first = items(list);
    TStringList again;
    again.SetDelimiter(delimiter);
    again.SetQuoteChar(quote);
    again.SetStrictDelimiter(strict);
    // The second list uses the same settings, so the first list's DelimitedText must reproduce
    // exactly its items.
    again.SetDelimitedText(list.DelimitedText());
    if (items(again) != first) {
        qvfuzz::fail("delimited text does not round-trip");
    }
    // Names and ValueFromIndex run only to exercise them on parsed items; their results are
    // dropped.
    for (int i = 0; i < list.Count(); i++) {
        (void)list.Names(i);
        (void)list.ValueFromIndex(i);
    }
}

void ini(const std::string& input) {
    // The process id keeps parallel fuzzing processes on separate files; being static, the path is
    // built once per process.
    static const std::string path = "/tmp/qvfuzz-" + std::to_string(getpid()) + ".ini";
    // The file is truncated and rewritten with this input on every run before TIniFile opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << input;
    quorvex::TIniFile file(path);
    TStringList sections;
    file.ReadSections(sections);
    // At most 16 sections, and 16 keys in each, keep the time spent on one input bounded.
    for (int i = 0; i < sections.Count() && i < 16; i++) {
        TStringList values;
        file.ReadSectionValues(sections[i], values);
        TStringList keys;
        file.ReadSection(sections[i], keys);
        for (int k = 0; k < keys.Count() && k < 16; k++) {
            (void)file.ReadInteger(sections[i], keys[k], 0);
            (void)file.ReadFloat(sections[i], keys[k], 0.0);
            (void)file.ReadBool(sections[i], keys[k], false);
        }
    }
    // A value written into any file that could be read must read back unchanged.
    try {
        // When writing throws, the read-back check is skipped.
        file.WriteString("Fuzz", "Key", "a=b;c");
    } catch (const quorvex::Exception&) {
        return;
    }
    if (file.ReadString("Fuzz", "Key", "") != "a=b;c") {
        qvfuzz::fail("INI value written does not read back");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first three bytes are controls: delimiter, quote, and flags (bit 0 strict, bit 1 run the
    // INI reader). Shorter inputs are ignored.
    if (size < 3) {
        return 0;
    }
    const std::string input = qvfuzz::text(data + 3, size - 3);
    const char delimiter = static_cast<char>(data[0]);
    const char quote = static_cast<char>(data[1]);
    const bool strict = (data[2] & 1) != 0;
    // The chosen pair runs only when it is usable, for example '|' with '\''. The comma and
    // double-quote round trip always runs.
    if (delimiter != quote && delimiter != 0 && quote != 0) {
        delimited_round_trip(input, delimiter, quote, strict);
    }
    delimited_round_trip(input, ',', '"', false);

    TStringList lines;
    lines.SetText(input);
    (void)lines.Values("x");
    // Whatever lines the input held, setting x must make Values("x") give "1".
    lines.SetValues("x", "1");
    if (lines.Values("x") != "1") {
        qvfuzz::fail("Name=Value line written does not read back");
    }
    // The INI reader runs only when flag bit 1 is set, as for 0x02 or 0x03.
    if ((data[2] & 2) != 0) {
        ini(input);
    }
    return 0;
}
