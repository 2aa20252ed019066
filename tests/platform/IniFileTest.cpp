/*
 * Tests TIniFile against real files in a temporary directory: missing files, how writes are laid
 * out on disk, typed reads and their fallbacks, floats written the same in every locale, and
 * rewrites that keep comments and order. It also covers rejected names and values, failed writes
 * and concurrent writers. Each write goes straight to disk, as the file text checked right after
 * it shows, and a second TIniFile on the same path sees it. Section and key names match without
 * regard to case.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "platform/Exception.h"
#include "platform/TIniFile.h"
#include "platform/TStringList.h"

using namespace quorvex;
using qvtest::TempDir;

namespace {

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Overwrites the whole file in binary mode, so line endings stay exactly as given.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Copies the list entries into a vector so gtest can compare and print them.
std::vector<std::string> Items(const TStringList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list[i]);
    return out;
}

} // namespace

TEST(PlatformIniFile, MissingFileReadsAsEmpty) {
    TempDir dir;
    TIniFile ini(dir.File("none.ini"));
    EXPECT_EQ(ini.ReadString("s", "k", "def"), "def");
    EXPECT_EQ(ini.ReadInteger("s", "k", 7), 7);
    EXPECT_FALSE(ini.SectionExists("s"));
    TStringList sections;
    sections.Add("stale");
    ini.ReadSections(sections);
    // ReadSections clears the list first, even when there is nothing to add.
    EXPECT_EQ(sections.Count(), 0);
}

TEST(PlatformIniFile, WritesGoToDiskAsPlainIni) {
    TempDir dir;
    const std::string path = dir.File("a.ini");
    TIniFile ini(path);
    ini.WriteString("Main", "Name", "Player");
    ini.WriteInteger("Main", "Volume", -5);
    ini.WriteBool("Other", "On", true);
    ini.WriteString("main", "NAME", "Renamed"); // same section and key, other case
    // The rewrite replaces the value but keeps the first spelling, [Main] and Name; WriteInteger
    // keeps the sign and WriteBool writes 1.
    EXPECT_EQ(FileText(path), "[Main]\nName=Renamed\nVolume=-5\n[Other]\nOn=1\n");
    TIniFile other(path);
    EXPECT_EQ(other.ReadString("MAIN", "name", ""), "Renamed");
    EXPECT_TRUE(other.ValueExists("other", "on"));
    EXPECT_FALSE(other.ValueExists("other", "off"));
}

TEST(PlatformIniFile, TypedReadsParseOrFallBack) {
    TempDir dir;
    const std::string path = dir.File("t.ini");
    WriteText(path, "[N]\ndec= 42 \nhex=0x1F\ndollar=$ff\nneg=-2147483648\nbig=2147483648\njunk=12a\nempty=\n"
                    "[B]\nt=TRUE\nf=false\none=1\nzero=0\ntwo=2\nbad=yes\n"
                    "[F]\nx=2.5\nbad=2,5\n");
    TIniFile ini(path);
    // Leading and trailing spaces are ignored, and 0x or $ marks hex. 2147483648 is one past
    // INT32_MAX, and like trailing junk, an empty value or a missing key, it yields the default
    // -1.
    const std::pair<const char*, int> ints[] = {{"dec", 42},        {"hex", 31},   {"dollar", 255},
                                                {"neg", INT32_MIN}, {"big", -1},   {"junk", -1},
                                                {"empty", -1},      {"absent", -1}};
    for (const auto& [key, expected] : ints)
        EXPECT_EQ(ini.ReadInteger("N", key, -1), expected) << key;
    const std::pair<const char*, int> bools[] = {{"t", 1},    {"f", 0},   {"one", 1},
                                                 {"zero", 0}, {"two", 1}, {"bad", -1}};
    for (const auto& [key, expected] : bools) {
        // -1 marks a value that is not a boolean, where the default comes back, so each key is
        // read with both defaults. TRUE and false match in any case, and any nonzero number is
        // true.
        EXPECT_EQ(ini.ReadBool("B", key, true), expected == -1 ? true : expected == 1) << key;
        EXPECT_EQ(ini.ReadBool("B", key, false), expected == -1 ? false : expected == 1) << key;
    }
    EXPECT_EQ(ini.ReadFloat("F", "x", 0), 2.5);
    // A comma is not accepted as the decimal separator.
    EXPECT_EQ(ini.ReadFloat("F", "bad", -1), -1);
}

TEST(PlatformIniFile, FloatsRoundTripWithAPointWhateverTheLocale) {
    TempDir dir;
    const std::string path = dir.File("f.ini");
    // setlocale returns null if the locale is not installed, and the test then runs in the current
    // locale.
    const char* previous = std::setlocale(LC_ALL, "de_DE.UTF-8"); // comma decimal separator, if installed
    TIniFile ini(path);
    const double values[] = {0.1, -1234.5678e-300, 1.0 / 3.0, std::numeric_limits<double>::max(), 0.0};
    for (double v : values) {
        ini.WriteFloat("F", "v", v);
        // Each value, including the largest double, comes back exactly.
        EXPECT_EQ(ini.ReadFloat("F", "v", 99), v);
    }
    ini.WriteFloat("F", "half", 0.5);
    EXPECT_NE(FileText(path).find("half=0.5\n"), std::string::npos);
    // Restores the C locale only if the German one was applied.
    if (previous)
        std::setlocale(LC_ALL, "C");
}

TEST(PlatformIniFile, RewritingKeepsCommentsAndOrder) {
    TempDir dir;
    const std::string path = dir.File("c.ini");
    WriteText(path, "; top comment\n[A]\n# about x\nx = 1\n\n[B]\ny=2\r\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("A", "x", ""), "1");
    EXPECT_EQ(ini.ReadString("B", "y", ""), "2");
    ini.WriteString("A", "z", "3");
    ini.DeleteKey("B", "y");
    // The comments and the blank line survive, x = 1 is written back as x=1, the CR of y's line
    // goes away with the deleted key, and z is added after A's last key.
    EXPECT_EQ(FileText(path), "; top comment\n[A]\n# about x\nx=1\nz=3\n\n[B]\n");

    TStringList list;
    ini.ReadSection("a", list);
    // ReadSection lists the key names and ReadSectionValues the name=value pairs, both in file
    // order.
    EXPECT_EQ(Items(list), (std::vector<std::string>{"x", "z"}));
    ini.ReadSectionValues("A", list);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"x=1", "z=3"}));
    ini.ReadSections(list);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"A", "B"}));

    ini.EraseSection("b");
    EXPECT_FALSE(ini.SectionExists("B"));
    EXPECT_TRUE(ini.SectionExists("a"));
}

TEST(PlatformIniFile, RefusesNamesAndValuesThatWouldCorruptTheFile) {
    TempDir dir;
    TIniFile ini(dir.File("r.ini"));
    EXPECT_THROW(ini.WriteString("S", "a=b", "v"), Exception);
    EXPECT_THROW(ini.WriteString("S", "", "v"), Exception);
    EXPECT_THROW(ini.WriteString("S", ";k", "v"), Exception);
    EXPECT_THROW(ini.WriteString("S]", "k", "v"), Exception);
    EXPECT_THROW(ini.WriteString("S", "k", "two\nlines"), Exception);
    // Each bad write throws before anything is stored.
    EXPECT_FALSE(ini.SectionExists("S"));
}

TEST(PlatformIniFile, UnwritablePathThrowsAndLeavesNoTemporaryFiles) {
    TempDir dir;
    // The parent directory does not exist, so the file cannot be created.
    TIniFile ini(dir.File("missing-dir/x.ini"));
    try {
        ini.WriteString("S", "k", "v");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("Cannot write INI file"), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("missing-dir/x.ini"), std::string::npos) << e.Message();
    }
    if (::geteuid() != 0) { // permission bits do not stop root
        const std::string path = dir.File("ro.ini");
        WriteText(path, "[S]\nk=old\n");
        // The directory is made read-only while the file itself stays writable; the write still
        // fails and the old text is left intact.
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
        EXPECT_THROW(TIniFile(path).WriteString("S", "k", "new"), Exception);
        ::chmod(dir.Path().c_str(), 0755);
        EXPECT_EQ(FileText(path), "[S]\nk=old\n");
    }
    // Only ro.ini may remain, or nothing when running as root, so the failed writes left no extra
    // files behind.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()),
        ::geteuid() != 0 ? 1 : 0);
}

TEST(PlatformIniFile, ConcurrentWritersInOneProcessLoseNothing) {
    TempDir dir;
    const std::string path = dir.File("mt.ini");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread uses its own TIniFile on the same path.
        threads.emplace_back([&, t] {
            TIniFile ini(path);
            for (int i = 0; i < 10; ++i)
                ini.WriteInteger("T" + std::to_string(t), "k" + std::to_string(i), i);
        });
    }
    for (auto& th : threads)
        th.join();
    TIniFile ini(path);
    for (int t = 0; t < 4; ++t) {
        TStringList keys;
        ini.ReadSection("T" + std::to_string(t), keys);
        // All 10 keys of each thread's section are present, so no write overwrote another thread's
        // update.
        EXPECT_EQ(keys.Count(), 10);
    }
}
