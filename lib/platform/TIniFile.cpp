/*
 * Keeps an INI file as a list of sections, each a list of lines, and rewrites it whole on every
 * change. Each public method takes the process-wide lock, loads and parses the file into that
 * list, then queries or edits it. Writes serialize the list and swap it in through a temporary
 * file renamed over the original. Lines that are not entries keep their exact text, so comments
 * and junk survive a round trip, while entries are rebuilt as trimmed key=value. Every lookup by
 * name takes the first match, case-insensitively.
 */
#include "platform/TIniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/Exception.h"
#include "platform/SysUtils.h"
#include "platform/TStringList.h"

namespace quorvex {

namespace {

// One line of the file: an entry, or anything else kept verbatim (comments, blanks, junk).
struct IniLine {
    // True for a key=value line, whose trimmed parts fill key and value; otherwise raw holds the
    // line as read, minus a trailing carriage return.
    bool entry = false;
    std::string key;
    std::string value;
    std::string raw;
};

struct IniSection {
    bool header = false; // false only for lines before the first section header
    std::string name;
    std::vector<IniLine> lines;
};

using IniDocument = std::vector<IniSection>;

// One lock shared by every TIniFile in the process, whatever its path. It is built on the first
// call.
std::mutex& FileMutex() {
    static std::mutex mutex;
    return mutex;
}

bool HasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

// Splits on '\n' and drops one '\r' before it, so both line endings parse. Element 0 is the
// headerless section for lines before the first header, and it exists even for empty text. A
// header name runs from after '[' to the last ']', or to the line's end if there is none: "[ Main
// ] ;x" gives "Main".
IniDocument Parse(const std::string& text) {
    IniDocument doc(1);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string trimmed = Trim(line);
        if (!trimmed.empty() && trimmed[0] == '[') {
            const std::size_t close = trimmed.rfind(']');
            IniSection section;
            section.header = true;
            section.name = Trim(
                trimmed.substr(1, close == std::string::npos || close == 0 ? std::string::npos : close - 1));
            doc.push_back(std::move(section));
            continue;
        }
        IniLine entry;
        const std::size_t eq = trimmed.find('=');
        // A line is an entry only if it is not a comment and has text before its first '='. So
        // "=x" stays raw, and so does "key" with no '='.
        if (!trimmed.empty() && trimmed[0] != ';' && trimmed[0] != '#' && eq != std::string::npos && eq > 0) {
            entry.entry = true;
            entry.key = Trim(trimmed.substr(0, eq));
            entry.value = Trim(trimmed.substr(eq + 1));
        } else {
            entry.raw = line;
        }
        doc.back().lines.push_back(std::move(entry));
    }
    return doc;
}

// Output always uses '\n' endings and no byte-order mark.
std::string Serialize(const IniDocument& doc) {
    std::string text;
    for (const IniSection& section : doc) {
        if (section.header)
            text += "[" + section.name + "]\n";
        for (const IniLine& line : section.lines) {
            text += line.entry ? line.key + "=" + line.value : line.raw;
            text += '\n';
        }
    }
    return text;
}

// Reads the whole file. A missing file is empty; other failures throw when forWrite (so a write
// cannot wipe a file it could not read) and read as empty otherwise.
IniDocument Load(const std::string& path, bool forWrite) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is an empty document even for a write, so the first WriteString creates
        // the file.
        if (errno == ENOENT || !forWrite)
            return IniDocument(1);
        throw Exception("Cannot read INI file \"" + path + "\". " + SysErrorMessage(errno));
    }
    std::string text;
    char buffer[65536];
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0)
            break;
        else if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    ::close(fd);
    if (error) {
        if (!forWrite)
            return IniDocument(1);
        throw Exception("Cannot read INI file \"" + path + "\". " + SysErrorMessage(error));
    }
    // Without this, a UTF-8 byte-order mark would become part of the first line's text or key.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    return Parse(text);
}

void Save(const std::string& path, const IniDocument& doc) {
    const std::string text = Serialize(doc);
    auto fail = [&](int error) {
        throw Exception("Cannot write INI file \"" + path + "\". " + SysErrorMessage(error));
    };
    // The temporary file sits beside the target, so rename replaces it in one step on the same
    // file system. Readers see the old file or the new one, never a partial one.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        fail(errno);
    struct stat info {};
    // Keeps the permission bits of the file being replaced, or 0644 for a new one, since mkstemp
    // creates its file with mode 0600.
    const mode_t mode = ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
    int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
    std::size_t done = 0;
    while (!error && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            error = errno;
    }
    // fsync before rename, so the new contents are on disk before the name points at them.
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    // Any failure from fchmod onward removes the temporary file and leaves the original untouched.
    if (error) {
        ::unlink(temp.c_str());
        fail(error);
    }
}

IniSection* FindSection(IniDocument& doc, const std::string& name) {
    for (IniSection& section : doc) {
        if (section.header && SameText(section.name, name))
            return &section;
    }
    return nullptr;
}

const IniSection* FindSection(const IniDocument& doc, const std::string& name) {
    // The const_cast only shares the search code; nothing is modified through it.
    return FindSection(const_cast<IniDocument&>(doc), name);
}

IniLine* FindKey(IniSection* section, const std::string& key) {
    if (!section)
        return nullptr;
    for (IniLine& line : section->lines) {
        if (line.entry && SameText(line.key, key))
            return &line;
    }
    return nullptr;
}

const IniLine* FindKey(const IniDocument& doc, const std::string& section, const std::string& key) {
    return FindKey(const_cast<IniSection*>(FindSection(doc, section)), key);
}

// Accepts an optional sign, then decimal digits or hex after "0x", "0X" or "$", and nothing else
// once trimmed. from_chars takes no sign or prefix itself, so both are stripped first. The
// magnitude may reach -INT_MIN for negatives but only INT_MAX otherwise: with a 32-bit int,
// "-2147483648" fits and "2147483648" fails.
bool ParseInteger(const std::string& text, int& out) {
    const std::string s = Trim(text);
    std::size_t p = 0;
    bool negative = false;
    if (p < s.size() && (s[p] == '-' || s[p] == '+'))
        negative = s[p++] == '-';
    int base = 10;
    if (s.compare(p, 2, "0x") == 0 || s.compare(p, 2, "0X") == 0) {
        base = 16;
        p += 2;
    } else if (p < s.size() && s[p] == '$') {
        base = 16;
        p += 1;
    }
    // A bare sign or prefix, such as "-" or "0x", has no digits and fails here.
    if (p >= s.size())
        return false;
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(s.data() + p, s.data() + s.size(), magnitude, base);
    if (ec != std::errc() || end != s.data() + s.size())
        return false;
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT_MIN) : INT_MAX;
    if (magnitude > static_cast<std::uint64_t>(limit))
        return false;
    const auto value = static_cast<std::int64_t>(magnitude);
    out = static_cast<int>(negative ? -value : value);
    return true;
}

// Rejects names that Parse would read back differently: a ']' or a line break in a section name,
// or a key that would parse as a header, a comment or a non-entry, or would lose blanks to
// trimming.
void CheckNames(const std::string& section, const std::string& key) {
    if (section.find(']') != std::string::npos || HasLineBreak(section) || Trim(section) != section) {
        throw Exception("Invalid INI section name \"" + section + "\"");
    }
    if (key.empty() || key.find('=') != std::string::npos || HasLineBreak(key) || key[0] == '[' ||
        key[0] == ';' || key[0] == '#' || Trim(key) != key) {
        throw Exception("Invalid INI key name \"" + key + "\"");
    }
}

} // namespace

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
    std::lock_guard lock(FileMutex());
    // Loading for reading does not throw on I/O failure: an unreadable file yields def.
    const IniDocument doc = Load(path_, false);
    const IniLine* line = FindKey(doc, section, key);
    return line ? line->value : def;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    // Names and value are checked before the lock or any file access, so a bad argument leaves the
    // file alone.
    CheckNames(section, key);
    if (HasLineBreak(value))
        throw Exception("INI values cannot contain line breaks (key \"" + key + "\")");
    std::lock_guard lock(FileMutex());
    // With forWrite, Load throws if the existing file cannot be read, rather than letting Save
    // write an empty document over it.
    IniDocument doc = Load(path_, true);
    IniSection* target = FindSection(doc, section);
    // A new section is appended at the end of the file.
    if (!target) {
        IniSection added;
        added.header = true;
        added.name = section;
        doc.push_back(std::move(added));
        target = &doc.back();
    }
    if (IniLine* line = FindKey(target, key)) {
        // Only the value changes. The key keeps its spelling in the file, which may differ in case
        // from key.
        line->value = Trim(value);
    } else {
        // After the last non-blank line, so blank separators stay before the next header.
        auto& lines = target->lines;
        // Walks back over trailing blank raw lines. With lines "a=1", "", "" the entry lands at
        // index 1, before the blanks. A comment line stops the walk.
        auto at = lines.end();
        while (at != lines.begin() && !std::prev(at)->entry && Trim(std::prev(at)->raw).empty())
            --at;
        IniLine entry;
        entry.entry = true;
        entry.key = key;
        entry.value = Trim(value);
        lines.insert(at, std::move(entry));
    }
    Save(path_, doc);
}

// ReadString takes the lock, so the typed readers must not also take it: std::mutex is not
// recursive.
int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
    int value = 0;
    return ParseInteger(ReadString(section, key, std::string()), value) ? value : def;
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    WriteString(section, key, std::to_string(value));
}

// An absent key reads as "", and any text that is neither true/false nor an integer, such as
// "yes", gives def.
bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    const std::string text = Trim(ReadString(section, key, std::string()));
    if (SameText(text, "true"))
        return true;
    if (SameText(text, "false"))
        return false;
    int value = 0;
    return ParseInteger(text, value) ? value != 0 : def;
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

double TIniFile::ReadFloat(const std::string& section, const std::string& key, double def) const {
    const std::string text = Trim(ReadString(section, key, std::string()));
    const char* first = text.data();
    // from_chars rejects a leading '+', so it is skipped. A lone "+" then parses nothing and gives
    // def.
    if (!text.empty() && text[0] == '+')
        ++first;
    double value = 0;
    const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
    return (text.empty() || ec != std::errc() || end != text.data() + text.size()) ? def : value;
}

void TIniFile::WriteFloat(const std::string& section, const std::string& key, double value) {
    // to_chars with no format writes the shortest text that reads back as the same double. On
    // failure an empty value is written.
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    WriteString(section, key, std::string(buffer, ec == std::errc() ? end : buffer));
}

bool TIniFile::SectionExists(const std::string& section) const {
    std::lock_guard lock(FileMutex());
    // Only header sections count, so the lines before the first header never form a section, even
    // one with an empty name.
    return FindSection(Load(path_, false), section) != nullptr;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    std::lock_guard lock(FileMutex());
    return FindKey(Load(path_, false), section, key) != nullptr;
}

void TIniFile::ReadSection(const std::string& section, TStringList& keys) const {
    keys.Clear();
    std::lock_guard lock(FileMutex());
    const IniDocument doc = Load(path_, false);
    if (const IniSection* found = FindSection(doc, section)) {
        for (const IniLine& line : found->lines) {
            if (line.entry)
                keys.Add(line.key);
        }
    }
}

void TIniFile::ReadSections(TStringList& sections) const {
    sections.Clear();
    std::lock_guard lock(FileMutex());
    const IniDocument doc = Load(path_, false);
    for (const IniSection& section : doc) {
        // A name repeated in the file is listed once, at its first header, because FindSection
        // returns the first match.
        if (section.header && FindSection(doc, section.name) == &section)
            sections.Add(section.name);
    }
}

void TIniFile::ReadSectionValues(const std::string& section, TStringList& values) const {
    values.Clear();
    std::lock_guard lock(FileMutex());
    const IniDocument doc = Load(path_, false);
    // Only the first section of that name is read, as for every lookup.
    if (const IniSection* found = FindSection(doc, section)) {
        for (const IniLine& line : found->lines) {
            if (line.entry)
                values.Add(line.key + "=" + line.value);
        }
    }
}

void TIniFile::EraseSection(const std::string& section) {
    std::lock_guard lock(FileMutex());
    IniDocument doc = Load(path_, true);
    const auto before = doc.size();
    // Removes every header section of that name, not just the first, along with all its lines.
    doc.erase(std::remove_if(doc.begin(), doc.end(),
                             [&](const IniSection& s) { return s.header && SameText(s.name, section); }),
              doc.end());
    // The file is rewritten only when something was removed.
    if (doc.size() != before)
        Save(path_, doc);
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    std::lock_guard lock(FileMutex());
    IniDocument doc = Load(path_, true);
    IniSection* found = FindSection(doc, section);
    // A missing section or key leaves the file unwritten.
    if (!found)
        return;
    auto& lines = found->lines;
    const auto it = std::find_if(lines.begin(), lines.end(),
                                 [&](const IniLine& l) { return l.entry && SameText(l.key, key); });
    if (it == lines.end())
        return;
    // Only the first matching entry of the first matching section is removed.
    lines.erase(it);
    Save(path_, doc);
}

} // namespace quorvex
