/*
 * A vector of strings plus flags, where every comparison goes through Compare, so case sensitivity
 * governs sorting, lookup and name matching alike. Add is the insertion path that honours Sorted,
 * and SetText, the delimited setters and AddStrings all feed it, so their results stay ordered
 * when sorting is on. Name=value access splits a line at its first '='. Load and save go through
 * Text and SetText.
 */
#include "platform/TStringList.h"

#include <algorithm>

#include "platform/Exception.h"
#include "platform/SysUtils.h"
#include "platform/TFileStream.h"

namespace quorvex {

namespace {

// NUL is not blank, so an embedded zero byte stays part of an item.
bool IsBlank(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

// Only ASCII letters fold; bytes of multi-byte UTF-8 sequences pass through unchanged.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

// Another source type goes to the TPersistent fallback. Order and settings both come from other,
// so the copied items stay ordered whenever they were ordered in other.
void TStringList::Assign(const TPersistent& source) {
    const auto* other = dynamic_cast<const TStringList*>(&source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    if (other == this)
        return;
    items_ = other->items_;
    caseSensitive_ = other->caseSensitive_;
    delimiter_ = other->delimiter_;
    quoteChar_ = other->quoteChar_;
    strictDelimiter_ = other->strictDelimiter_;
    sorted_ = other->sorted_;
}

void TStringList::CheckIndex(int index, bool allowEnd) const {
    // allowEnd admits Count() as an insert position: with 3 items the limit is 2, or 3 for Insert.
    const int limit = allowEnd ? Count() : Count() - 1;
    if (index < 0 || index > limit)
        throw Exception::Fmt("List index out of bounds (%d)", index);
}

int TStringList::Compare(const std::string& a, const std::string& b) const {
    if (caseSensitive_)
        return a.compare(b);
    // Lowered bytes are compared as unsigned values, and on a common prefix the shorter string
    // sorts first, so "ab" < "AbC".
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
        const auto cb = static_cast<unsigned char>(LowerAscii(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int TStringList::Add(const std::string& s) {
    if (!sorted_) {
        items_.push_back(s);
        return Count() - 1;
    }
    // upper_bound puts s after items equal to it, so equal strings keep insertion order; adding
    // "b" to a, b, c returns 2.
    const auto it =
        std::upper_bound(items_.begin(), items_.end(), s,
                         [this](const std::string& a, const std::string& b) { return Compare(a, b) < 0; });
    const auto index = static_cast<int>(it - items_.begin());
    items_.insert(it, s);
    return index;
}

void TStringList::AddStrings(const TStringList& other) {
    const std::vector<std::string> copy = other.items_; // other may be this list
    for (const std::string& s : copy)
        Add(s);
}

void TStringList::Insert(int index, const std::string& s) {
    if (sorted_)
        throw Exception("Operation not allowed on sorted list");
    CheckIndex(index, true);
    items_.insert(items_.begin() + index, s);
}

void TStringList::Delete(int index) {
    CheckIndex(index);
    items_.erase(items_.begin() + index);
}

const std::string& TStringList::Strings(int index) const {
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)];
}

void TStringList::Set(int index, const std::string& s) {
    if (sorted_)
        throw Exception("Operation not allowed on sorted list");
    CheckIndex(index);
    items_[static_cast<std::size_t>(index)] = s;
}

int TStringList::IndexOf(const std::string& s) const {
    for (int i = 0; i < Count(); ++i) {
        if (Compare(items_[static_cast<std::size_t>(i)], s) == 0)
            return i;
    }
    return -1;
}

std::string TStringList::Text() const {
    std::string result;
    for (const std::string& s : items_) {
        result += s;
        result += '\n';
    }
    return result;
}

// Lines are split before the old items are cleared, then each goes through Add: "a\r\nb\rc\n"
// gives a, b, c and "\n\n" gives two empty lines.
void TStringList::SetText(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            lines.push_back(text.substr(start, i - start));
            // "\r" directly followed by "\n" is one break, so "\r\n" yields no extra empty line.
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    items_.clear();
    for (const std::string& line : lines)
        Add(line);
}

std::string TStringList::Names(int index) const {
    const std::string& s = Strings(index);
    const std::size_t eq = s.find('=');
    return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

std::string TStringList::ValueFromIndex(int index) const {
    const std::string& s = Strings(index);
    const std::size_t eq = s.find('=');
    return eq == std::string::npos ? std::string() : s.substr(eq + 1);
}

int TStringList::IndexOfName(const std::string& name) const {
    for (int i = 0; i < Count(); ++i) {
        const std::string& s = items_[static_cast<std::size_t>(i)];
        // Lines without '=' never match; a line starting with '=' matches the empty name.
        const std::size_t eq = s.find('=');
        if (eq != std::string::npos && Compare(s.substr(0, eq), name) == 0)
            return i;
    }
    return -1;
}

std::string TStringList::Values(const std::string& name) const {
    const int index = IndexOfName(name);
    return index < 0 ? std::string() : ValueFromIndex(index);
}

// When sorted, a new value may move the line, so it is deleted and re-added; an unsorted list
// keeps it in place.
void TStringList::SetValues(const std::string& name, const std::string& value) {
    const int index = IndexOfName(name);
    if (value.empty()) {
        if (index >= 0)
            Delete(index);
    } else if (index < 0) {
        Add(name + "=" + value);
    } else if (sorted_) {
        Delete(index);
        Add(name + "=" + value);
    } else {
        items_[static_cast<std::size_t>(index)] = name + "=" + value;
    }
}

void TStringList::SetCaseSensitive(bool value) {
    if (value == caseSensitive_)
        return;
    caseSensitive_ = value;
    // Resorted because the order depends on case sensitivity.
    if (sorted_)
        Sort();
}

std::string TStringList::DelimitedText() const {
    // Plain output would be empty text, which parses back to no items at all.
    if (items_.size() == 1 && items_[0].empty())
        return std::string(2, quoteChar_);
    std::string result;
    bool first = true;
    for (const std::string& s : items_) {
        if (!first)
            result += delimiter_;
        first = false;
        // An empty item between two delimiters that non-strict parsing skips as blanks would vanish: it
        // is written as two quote chars instead.
        const bool vanishes = s.empty() && !strictDelimiter_ && IsBlank(delimiter_);
        // Non-strict parsing splits and trims at blanks, so an item holding one must be quoted.
        // With ',' and '"', a b becomes "a b", and say"hi becomes "say""hi".
        const bool quote = vanishes || std::any_of(s.begin(), s.end(), [this](char c) {
                               return c == quoteChar_ || c == delimiter_ || (!strictDelimiter_ && IsBlank(c));
                           });
        if (!quote) {
            result += s;
            continue;
        }
        result += quoteChar_;
        for (const char c : s) {
            if (c == quoteChar_)
                result += quoteChar_;
            result += c;
        }
        result += quoteChar_;
    }
    return result;
}

void TStringList::SetDelimitedText(const std::string& text) {
    items_.clear();
    const bool strict = strictDelimiter_;
    const std::size_t n = text.size();
    std::size_t p = 0;
    auto skipBlanks = [&] {
        if (!strict) {
            // A quote char that counts as blank still opens a quoted item.
            while (p < n && IsBlank(text[p]) && text[p] != quoteChar_)
                ++p;
        }
    };
    skipBlanks();
    while (p < n) {
        std::string item;
        // A quoted item runs to the next lone quote char, and a doubled one stands for one quote
        // char; a quote that is never closed takes the rest of the text.
        if (text[p] == quoteChar_) {
            ++p;
            while (p < n) {
                if (text[p] == quoteChar_) {
                    if (p + 1 < n && text[p + 1] == quoteChar_) {
                        item += quoteChar_;
                        p += 2;
                    } else {
                        ++p;
                        break;
                    }
                } else {
                    item += text[p++];
                }
            }
        } else {
            // An unquoted item ends at the delimiter or, when not strict, at the first blank.
            const std::size_t start = p;
            while (p < n && text[p] != delimiter_ && (strict || !IsBlank(text[p])))
                ++p;
            item = text.substr(start, p - start);
        }
        Add(item);
        skipBlanks();
        // One delimiter is consumed per item, so "a,,b" gives a, empty, b. A delimiter as the last
        // character adds the trailing empty item, which the loop would never reach.
        if (p < n && text[p] == delimiter_) {
            if (p + 1 == n)
                Add(std::string());
            ++p;
            skipBlanks();
        }
    }
}

std::string TStringList::CommaText() const {
    // A fresh list has the default ',', '"' and non-strict settings, so this list's own delimiter
    // settings are not used.
    TStringList copy;
    copy.items_ = items_;
    return copy.DelimitedText();
}

void TStringList::SetCommaText(const std::string& text) {
    // Parsing in a default-configured list applies the comma settings; re-adding through Add keeps
    // a sorted list ordered.
    TStringList parsed;
    parsed.SetDelimitedText(text);
    items_.clear();
    for (const std::string& s : parsed.items_)
        Add(s);
}

void TStringList::SetSorted(bool value) {
    if (value == sorted_)
        return;
    sorted_ = value;
    if (sorted_)
        Sort();
}

void TStringList::Sort() {
    // Equal items, such as "a" and "A" when case-insensitive, keep their current order.
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const std::string& a, const std::string& b) { return Compare(a, b) < 0; });
}

void TStringList::LoadFromStream(TStream& stream) {
    // Reads from the current position to the end; works for streams that cannot seek.
    std::string text;
    char chunk[65536];
    for (;;) {
        // A zero or negative result ends the load, the same as end of data.
        const std::int32_t n = stream.Read(chunk, static_cast<std::int32_t>(sizeof chunk));
        if (n <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    // The compare is valid for text shorter than three bytes; only a mark at the very start is
    // removed.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    SetText(text);
}

void TStringList::SaveToStream(TStream& stream) const {
    const std::string text = Text();
    stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
}

void TStringList::LoadFromFile(const std::string& path) {
    TFileStream file(path, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TStringList::SaveToFile(const std::string& path) const {
    TFileStream file(path, fmCreate);
    SaveToStream(file);
}

} // namespace quorvex
