// Each command's help text against what the command does: a command line it cannot run prints the usage lines
// of `--help`, `--help` names every option the parser takes, and the README's synopses list the same options.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string_view>
#include <sstream>

namespace {

const std::vector<std::string> kCommands = {"probe",   "thumbs", "encrypt", "convert", "play",
                                            "preview", "dvd",    "serve",   "live"};

qvtest::CommandResult tool(std::vector<std::string> args) {
    args.insert(args.begin(), (qvtest::BuildBinDir() / "quorvex").string());
    return qvtest::Run(args);
}

std::string helpOf(const std::string& command) {
    const auto r = tool({command, "--help"});
    EXPECT_EQ(r.exitCode, 0) << command << ": " << r.err;
    return r.out;
}

// The options named in text: "--word" and the short "-o".
std::set<std::string> optionsIn(const std::string& text) {
    // An option starts the text or follows a blank, '[', '(' or '|', and ends at the text's end or before a
    // blank, ']', ')', '|' or '='. (Scanned by hand: std::regex trips a false uninitialised-use warning of
    // GCC 12 in sanitizer builds.)
    const auto starts = [&](std::size_t i) {
        return i == 0 || std::string_view(" \t\n[(|").find(text[i - 1]) != std::string_view::npos;
    };
    const auto ends = [&](std::size_t i) {
        return i == text.size() || std::string_view(" \t\n])|=").find(text[i]) != std::string_view::npos;
    };
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::set<std::string> found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '-' || !starts(i)) {
            continue;
        }
        std::size_t end = i;
        if (text.compare(i, 2, "-o") == 0 && ends(i + 2)) {
            end = i + 2;
        } else if (text.compare(i, 2, "--") == 0 && i + 2 < text.size() && lower(text[i + 2])) {
            end = i + 3;
            while (end < text.size() && (lower(text[end]) || digit(text[end]) || text[end] == '-')) {
                ++end;
            }
            if (!ends(end)) {
                end = i;
            }
        }
        if (end > i) {
            found.insert(text.substr(i, end - i));
            i = end - 1;
        }
    }
    return found;
}

std::string synopsisOf(const std::string& help) {
    return help.substr(0, help.find("\n\n") + 1);
}

// A usage error names its reason on its first line, "quorvex COMMAND: REASON", then repeats the usage lines
// of the command's --help.
TEST(ToolsCommandHelp, UsageErrorsEndWithTheUsageLinesOfHelp) {
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {{"probe"}, "FILE is missing"},
        {{"encrypt"}, "needs IN and OUT"},
        {{"convert"}, "no input file given"},
        {{"play"}, "FILE is missing"},
        {{"preview"}, "FILE is missing"},
        {{"dvd"}, "missing DISC"},
        {{"serve"}, "DIR is missing"},
        {{"live"}, "INPUT is missing"},
        {{"play", "--seconds", "1"}, "FILE is missing"},
        {{"play", "--window"}, "FILE is missing"},
        {{"preview", "in.mp4"}, "--out IMAGE is missing"},
        {{"serve", "--port", "0"}, "DIR is missing"},
        {{"live", "--port", "0"}, "INPUT is missing"},
        {{"play", "in.mp4", "--rate"}, "--rate needs a value"},
        {{"probe", "in.mp4", "--bogus"}, "unknown option --bogus"},
        {{"live", "in.mp4", "--port", "x"}, "--port"},
    };
    for (const auto& c : cases) {
        const std::string& command = c.args[0];
        const std::string label = command + (c.args.size() > 1 ? " " + c.args[1] : "");
        const auto r = tool(c.args);
        EXPECT_EQ(r.exitCode, 2) << label;
        const std::size_t firstLine = r.err.find('\n');
        ASSERT_NE(firstLine, std::string::npos) << label << ": " << r.err;
        EXPECT_EQ(r.err.rfind("quorvex " + command + ": " + c.reason, 0), 0u) << label << ": " << r.err;
        EXPECT_EQ(r.err.substr(firstLine + 1), synopsisOf(helpOf(command))) << label;
    }
}

TEST(ToolsCommandHelp, HelpNamesEveryOptionTheParserTakes) {
    const struct {
        std::string command;
        std::vector<std::string> before; // arguments that bring the parser to the options
        std::vector<std::string> options;
        bool rejectsUnknown; // dvd hands options it does not know on to convert, play or probe
    } cases[] = {
        {"probe",
         {},
         {"--format", "--thumbnail", "--at", "--key", "--key-file", "--width", "--height"},
         true},
        {"encrypt", {}, {"--key", "--key-file"}, true},
        {"convert",
         {},
         {"--profile", "--threads", "-o", "--start", "--duration", "--vcodec", "--acodec", "--size", "--rate",
          "--vf", "--af", "--decoder-option", "--cmd"},
         true},
        {"play",
         {},
         {"--start", "--seconds", "--paused", "--seek", "--exact", "--stats", "--rate", "--audio-stream",
          "--subtitle-stream", "--program", "--switch-audio-at", "--decoder-option", "--window"},
         true},
        {"play", {"--window"}, {"--seconds", "--yuv", "--size", "--stats"}, true},
        {"preview", {}, {"--at", "--next", "--out", "--size"}, true},
        {"dvd", {"no-such.iso"}, {"--title", "--chapters", "--angle", "-o", "--play", "--probe"}, false},
        {"serve", {}, {"--port", "--tunnel-port", "--user", "--users-file"}, true},
        {"live",
         {},
         {"--format", "--port", "--tunnel-port", "--stream", "--user", "--users-file", "--gop", "--no-audio",
          "--no-video", "--push", "--push-only"},
         true},
    };
    for (const auto& c : cases) {
        const std::set<std::string> help = optionsIn(helpOf(c.command));
        auto parse = [&](const std::string& option) {
            std::vector<std::string> args{c.command};
            args.insert(args.end(), c.before.begin(), c.before.end());
            args.push_back(option);
            return tool(args);
        };
        for (const std::string& option : c.options) {
            EXPECT_TRUE(help.count(option)) << c.command << " --help lacks " << option;
            // The table holds only options the parser really takes.
            EXPECT_EQ(parse(option).err.find("unknown option"), std::string::npos)
                << c.command << " " << option;
        }
        if (c.rejectsUnknown) {
            EXPECT_NE(parse("--no-such-option").err.find("unknown option --no-such-option"),
                      std::string::npos)
                << c.command;
        }
    }
}

// The README's synopsis blocks: runs of lines indented by four blanks, the first "build/bin/quorvex COMMAND
// ...", the others continuing it or starting the next command's.
TEST(ToolsCommandHelp, ReadmeSynopsesListTheOptionsOfHelp) {
    std::ifstream readme(std::string(QV_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(readme) << "README.md not found";
    std::map<std::string, std::string> synopses;
    std::string line;
    std::string current;
    const std::string lead = "    build/bin/quorvex ";
    while (std::getline(readme, line)) {
        if (line.rfind(lead, 0) == 0) {
            std::istringstream words(line.substr(lead.size()));
            words >> current;
            synopses[current] += line.substr(lead.size() + current.size()) + "\n";
        } else if (!current.empty() && line.rfind("    ", 0) == 0) {
            synopses[current] += line + "\n";
        } else {
            current.clear();
        }
    }
    for (const std::string& command : kCommands) {
        ASSERT_TRUE(synopses.count(command)) << "README has no synopsis of " << command;
        const std::set<std::string> help = optionsIn(synopsisOf(helpOf(command)));
        const std::set<std::string> documented = optionsIn(synopses[command]);
        for (const std::string& option : help) {
            EXPECT_TRUE(documented.count(option)) << "README's " << command << " synopsis lacks " << option;
        }
        for (const std::string& option : documented) {
            EXPECT_TRUE(help.count(option)) << command << " --help lacks the README's " << option;
        }
    }
}

} // namespace
