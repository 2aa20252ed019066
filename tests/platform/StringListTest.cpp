/*
 * Tests TStringList's parsing and writing of delimited, comma and line-broken text, its name=value
 * lookups, index bounds, sorted mode and file round trips. Items copies a list out through Count
 * and operator[], so a whole list can be compared in one EXPECT_EQ. Most tests are tables of
 * cases. Each writing case parses its output back and checks it against the original items.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/Exception.h"
#include "platform/TFileStream.h"
#include "platform/TStringList.h"

using namespace quorvex;
using qvtest::TempDir;

namespace {

std::vector<std::string> Items(const TStringList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list[i]);
    return out;
}

using Strings = std::vector<std::string>;

} // namespace

// Each list gets a "stale" item before parsing, which shows that SetDelimitedText replaces the
// contents instead of appending. A trailing delimiter yields a final empty item. Without strict
// mode, outer blanks are trimmed and blanks split items. Doubled quotes inside quotes read as one
// quote. An unterminated quote runs to the end of the text. In the last case the leading tab and
// the trailing newline count as blanks.
TEST(PlatformStringList, SetDelimitedTextFollowsTheParsingRules) {
    struct Case {
        char delimiter;
        bool strict;
        std::string text;
        Strings expected;
    };
    const Case cases[] = {
        {' ', true, "a \"b c\" d", {"a", "b c", "d"}},
        {' ', true, "a  b", {"a", "", "b"}},
        {',', false, "a,", {"a", ""}},
        {',', false, " x , y ", {"x", "y"}},
        {',', false, "", {}},
        {',', false, "a,,b", {"a", "", "b"}},
        {',', false, "\"say \"\"hi\"\"\",z", {"say \"hi\"", "z"}},
        {',', false, "a b,c", {"a", "b", "c"}}, // blanks separate when not strict
        {',', true, " a b ,c", {" a b ", "c"}}, // and are kept when strict
        {',', false, "\"unterminated, x", {"unterminated, x"}},
        {',', false, "\"\"", {""}},
        {';', false, "\t1;\"2;3\"\n", {"1", "2;3"}},
    };
    for (const Case& c : cases) {
        TStringList list;
        list.SetDelimiter(c.delimiter);
        list.SetStrictDelimiter(c.strict);
        list.Add("stale");
        list.SetDelimitedText(c.text);
        EXPECT_EQ(Items(list), c.expected) << "text [" << c.text << "] strict " << c.strict;
    }
}

// An item is quoted when it holds the delimiter or the quote char, or, outside strict mode, a
// blank; any quotes inside are doubled. A lone empty item is written as two quote chars, since
// empty text reads back as no items at all. An empty item between others stays bare ("a,,b").
TEST(PlatformStringList, DelimitedTextQuotesOnlyWhatNeedsIt) {
    struct Case {
        bool strict;
        Strings items;
        std::string expected;
    };
    const Case cases[] = {
        {false, {"a", "b"}, "a,b"},
        {false, {"a b", "c,d", "q\"x"}, "\"a b\",\"c,d\",\"q\"\"x\""},
        {true, {"a b", "c,d"}, "a b,\"c,d\""},
        {false, {""}, "\"\""},
        {false, {"a", "", "b"}, "a,,b"},
        {false, {}, ""},
    };
    for (const Case& c : cases) {
        TStringList list;
        list.SetStrictDelimiter(c.strict);
        for (const auto& s : c.items)
            list.Add(s);
        EXPECT_EQ(list.DelimitedText(), c.expected);
        TStringList back;
        back.SetStrictDelimiter(c.strict);
        back.SetDelimitedText(list.DelimitedText());
        EXPECT_EQ(Items(back), c.items) << c.expected;
    }
}

// With a blank as the delimiter, non-strict parsing skips runs of blanks: an empty item must be quoted to
// come back (found by the text fuzz target).
TEST(PlatformStringList, EmptyItemsSurviveABlankDelimiter) {
    // Space, tab and form feed all count as blanks. Each is used in turn as the delimiter, where
    // unquoted runs of it would merge.
    for (const char delimiter : {' ', '\t', '\f'}) {
        TStringList list;
        list.SetDelimiter(delimiter);
        for (const char* s : {"a", "", "b"})
            list.Add(s);
        EXPECT_EQ(list.DelimitedText(), std::string("a") + delimiter + "\"\"" + delimiter + "b");
        TStringList back;
        back.SetDelimiter(delimiter);
        back.SetDelimitedText(list.DelimitedText());
        EXPECT_EQ(Items(back), (Strings{"a", "", "b"}));
    }
}

// A quote char that counts as blank (a control char) still quotes: one empty item is two quote chars, and
// they read back as that item instead of being skipped as blanks.
TEST(PlatformStringList, BlankQuoteCharStillQuotes) {
    TStringList list;
    list.SetDelimiter('|');
    list.SetQuoteChar('\x01');
    // Two empty items are expected here: one before the delimiter, and one from the lone quote
    // char after it.
    list.SetDelimitedText("|\x01");
    EXPECT_EQ(Items(list), (Strings{"", ""}));
    list.Clear();
    list.Add("");
    TStringList back;
    back.SetDelimiter('|');
    back.SetQuoteChar('\x01');
    back.SetDelimitedText(list.DelimitedText());
    EXPECT_EQ(Items(back), (Strings{""}));
}

// CommaText parses and writes with a comma, double quotes and non-strict blanks. The list's own
// space delimiter, strict flag and single-quote char are ignored and stay set. So "x y" splits on
// the blank, 'z' keeps its single quotes, and "p,q" is unquoted.
TEST(PlatformStringList, CommaTextIgnoresTheListsOwnDelimiterSettings) {
    TStringList list;
    list.SetDelimiter(' ');
    list.SetStrictDelimiter(true);
    list.SetQuoteChar('\'');
    list.SetCommaText("x y,'z', \"p,q\"");
    EXPECT_EQ(Items(list), (Strings{"x", "y", "'z'", "p,q"}));
    EXPECT_EQ(list.CommaText(), "x,y,'z',\"p,q\"");
    EXPECT_EQ(list.Delimiter(), ' ');
    EXPECT_TRUE(list.StrictDelimiter());
    EXPECT_EQ(list.QuoteChar(), '\'');
}

// \n, \r\n and a lone \r each end a line. A final break adds no item, but a blank line before it
// adds one. Text ends every item with "\n", the last one included.
TEST(PlatformStringList, TextSplitsOnAnyLineBreak) {
    const std::pair<std::string, Strings> cases[] = {
        {"a\nb\r\nc\rd", {"a", "b", "c", "d"}},
        {"a\n", {"a"}},
        {"a\n\n", {"a", ""}},
        {"\r\n", {""}},
        {"", {}},
        {"x\r", {"x"}},
    };
    for (const auto& [text, expected] : cases) {
        TStringList list;
        list.SetText(text);
        EXPECT_EQ(Items(list), expected);
    }
    TStringList list;
    list.SetText("one\r\ntwo");
    EXPECT_EQ(list.Text(), "one\ntwo\n");
}

// Names is the text before the first "=", or empty when there is none. ValueFromIndex is
// everything after it, so "Title=a=b" gives "a=b". Without case sensitivity, "Width=10" shadows
// "width=99" at index 3.
TEST(PlatformStringList, NameValueAccess) {
    TStringList list;
    list.SetText("Width=10\nnoequals\nTitle=a=b\nwidth=99\n");
    EXPECT_EQ(list.Names(0), "Width");
    EXPECT_EQ(list.Names(1), "");
    EXPECT_EQ(list.ValueFromIndex(1), "");
    EXPECT_EQ(list.ValueFromIndex(2), "a=b");
    EXPECT_EQ(list.Values("WIDTH"), "10"); // first match, any case
    EXPECT_EQ(list.Values("absent"), "");
    EXPECT_EQ(list.IndexOfName("title"), 2);

    // SetValues rewrites the first matching entry with the name as given. An empty value deletes
    // the entry. An unknown name is appended, unless its value is empty, which changes nothing.
    // That leaves width=20, noequals, width=99, New=v.
    list.SetValues("width", "20");
    EXPECT_EQ(list[0], "width=20");
    list.SetValues("Title", "");
    EXPECT_EQ(list.IndexOfName("Title"), -1);
    list.SetValues("New", "v");
    EXPECT_EQ(list[list.Count() - 1], "New=v");
    list.SetValues("Missing", "");
    EXPECT_EQ(list.Count(), 4);

    list.SetCaseSensitive(true);
    EXPECT_EQ(list.Values("WIDTH"), "");
    EXPECT_EQ(list.IndexOf("NOEQUALS"), -1);
    list.SetCaseSensitive(false);
    EXPECT_EQ(list.IndexOf("NOEQUALS"), 1);
}

// Add returns the new index. Insert accepts an index equal to Count but not one past it.
TEST(PlatformStringList, EditingAndBounds) {
    TStringList list;
    EXPECT_EQ(list.Add("b"), 0);
    list.Insert(0, "a");
    list.Insert(2, "c");
    list.Set(1, "B");
    EXPECT_EQ(Items(list), (Strings{"a", "B", "c"}));
    list.Delete(0);
    EXPECT_EQ(Items(list), (Strings{"B", "c"}));
    for (int bad : {-1, 2}) {
        try {
            list.Strings(bad);
            ADD_FAILURE() << bad;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(bad) + ")");
        }
    }
    EXPECT_THROW(list.Insert(3, "x"), Exception);
    EXPECT_THROW(list.Delete(2), Exception);

    list.SetSorted(true);
    // In sorted mode Add places "a" before "B", so sorting ignores case, and Insert at a chosen
    // index is refused. Assign copies the Sorted flag along with the items.
    EXPECT_EQ(list.Add("a"), 0);
    EXPECT_EQ(Items(list), (Strings{"a", "B", "c"}));
    EXPECT_THROW(list.Insert(0, "z"), Exception);

    TStringList copy;
    copy.Assign(list);
    EXPECT_EQ(Items(copy), Items(list));
    EXPECT_TRUE(copy.Sorted());
}

// The non-ASCII "Ä" must survive the save and load.
TEST(PlatformStringList, FileRoundTripSkipsByteOrderMark) {
    TempDir dir;
    TStringList list;
    list.SetText("first\nsecond line\nÄ\n");
    list.SaveToFile(dir.File("l.txt"));
    TStringList loaded;
    loaded.LoadFromFile(dir.File("l.txt"));
    EXPECT_EQ(Items(loaded), Items(list));
    {
        TFileStream f(dir.File("bom.txt"), fmCreate);
        // The seven bytes are a three-byte UTF-8 byte order mark and then "x\r\ny". Loading drops
        // the mark, splits at the CRLF and keeps the unterminated last line.
        f.WriteBuffer("\xEF\xBB\xBFx\r\ny", 7);
    }
    loaded.LoadFromFile(dir.File("bom.txt"));
    EXPECT_EQ(Items(loaded), (Strings{"x", "y"}));
}
