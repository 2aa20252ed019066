#pragma once

#include <string>

#include "platform/TObject.h"

namespace quorvex {

class TStringList;

// Settings in an INI file ("[Section]" lines followed by "key=value" lines). Every call reads the
// file, so changes made by others are seen; every write replaces the file at once (through a
// temporary file renamed over it), keeping comment lines (';' or '#') and the order of entries.
// Section and key names compare ASCII case-insensitively; keys and values are trimmed of
// surrounding blanks. A missing or unreadable file reads as empty; a write that cannot read the
// existing file or replace it throws Exception. Calls may come from any thread; they are
// serialized within the process.
class TIniFile : public TObject {
public:
    explicit TIniFile(const std::string& path) : path_(path) {}

    const std::string& FileName() const { return path_; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    // Section names cannot contain ']' or line breaks or start/end with blanks; keys cannot be empty, contain
    // '=' or line breaks, or start with '[', ';' or '#'; values cannot contain line breaks. Throws Exception.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);

    // Decimal, or hexadecimal with a 0x or $ prefix; def when absent, unparsable or out of range.
    int ReadInteger(const std::string& section, const std::string& key, int def) const;
    void WriteInteger(const std::string& section, const std::string& key, int value);
    // Written as 1/0; reads true/false (any case) or an integer (non-zero = true), else def.
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    void WriteBool(const std::string& section, const std::string& key, bool value);
    // '.' is the decimal separator whatever the locale; written values read back exactly.
    double ReadFloat(const std::string& section, const std::string& key, double def) const;
    void WriteFloat(const std::string& section, const std::string& key, double value);

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    // Replace the contents of the list with the keys of section / the section names / the
    // "key=value" lines of section.
    void ReadSection(const std::string& section, TStringList& keys) const;
    void ReadSections(TStringList& sections) const;
    void ReadSectionValues(const std::string& section, TStringList& values) const;

    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& key);
    // Writes are already on disk when they return; nothing is pending.
    void UpdateFile() {}

private:
    std::string path_;
};

} // namespace quorvex
