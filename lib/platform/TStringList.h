#pragma once

#include <string>
#include <vector>

#include "platform/TPersistent.h"

namespace quorvex {

class TStream;

// An ordered list of UTF-8 strings with name=value access and delimited-text conversion.
// Indexes outside 0..Count()-1 throw Exception "List index out of bounds (<index>)".
// Name and value lookups compare ASCII case-insensitively unless CaseSensitive() is set.
class TStringList : public TPersistent {
public:
    TStringList() = default;

    // Copies strings and settings from another TStringList.
    void Assign(const TPersistent& source) override;

    int Count() const { return static_cast<int>(items_.size()); }
    // Appends (or, when Sorted(), inserts in order) and returns the index.
    int Add(const std::string& s);
    void AddStrings(const TStringList& other);
    // index may equal Count(). Throws Exception on a sorted list.
    void Insert(int index, const std::string& s);
    void Delete(int index);
    void Clear() { items_.clear(); }

    const std::string& Strings(int index) const;
    const std::string& operator[](int index) const { return Strings(index); }
    // Throws Exception on a sorted list.
    void Set(int index, const std::string& s);
    // First index of s, or -1.
    int IndexOf(const std::string& s) const;

    // Each line followed by "\n".
    std::string Text() const;
    // Replaces the list with the lines of text, split at "\n", "\r\n" or "\r"; a final line break
    // does not add an empty line.
    void SetText(const std::string& text);

    // Part before the first '=' (empty when there is none) / after it (empty when there is none).
    std::string Names(int index) const;
    std::string ValueFromIndex(int index) const;
    // Value of the first line whose name matches, or empty.
    std::string Values(const std::string& name) const;
    // Replaces the value of the first matching line; an empty value deletes that line; an absent
    // name appends "name=value" (nothing when value is empty).
    void SetValues(const std::string& name, const std::string& value);
    int IndexOfName(const std::string& name) const;

    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool value);
    char Delimiter() const { return delimiter_; }
    void SetDelimiter(char value) { delimiter_ = value; }
    char QuoteChar() const { return quoteChar_; }
    void SetQuoteChar(char value) { quoteChar_ = value; }
    bool StrictDelimiter() const { return strictDelimiter_; }
    void SetStrictDelimiter(bool value) { strictDelimiter_ = value; }

    // Items joined by Delimiter(). An item is quoted (QuoteChar, inner quote chars doubled) when it
    // contains the quote char or the delimiter, or, when not strict, a character with code 1..32.
    // A list holding one empty string reads as two quote chars, so it survives a round trip.
    std::string DelimitedText() const;
    // Replaces the list with the items parsed from text (quoted items, doubled quote chars, and,
    // when not strict, characters 1..32 acting as separators and being trimmed).
    void SetDelimitedText(const std::string& text);
    // As DelimitedText/SetDelimitedText with ',' , '"' and non-strict parsing.
    std::string CommaText() const;
    void SetCommaText(const std::string& text);

    // When sorted, Add keeps the order and Insert/Set are refused. Turning it on sorts.
    bool Sorted() const { return sorted_; }
    void SetSorted(bool value);
    // Stable sort, ASCII case-insensitive unless CaseSensitive().
    void Sort();

    // UTF-8 text; a leading byte-order mark is skipped on load. Streams are read from their
    // position to the end.
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;
    void LoadFromFile(const std::string& path);
    void SaveToFile(const std::string& path) const;

private:
    void CheckIndex(int index, bool allowEnd = false) const;
    int Compare(const std::string& a, const std::string& b) const;

    std::vector<std::string> items_;
    bool caseSensitive_ = false;
    char delimiter_ = ',';
    char quoteChar_ = '"';
    bool strictDelimiter_ = false;
    bool sorted_ = false;
};

} // namespace quorvex
