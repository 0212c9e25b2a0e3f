// The messages and exit statuses stand in five guides: README.md, the .zip's
// README.txt and the three manual pages, as they ship. Each copy is held against the
// texts that the whole-program tests expect the programs to print, so that none
// drifts from what the programs do.

#include "expected_texts.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace quillmarsh {
namespace {

using test::PrintTo;  // found by GoogleTest for the rows below

// The first line of a message: the message proper, which each guide quotes.
std::string first_line(std::string_view message) { return std::string(message.substr(0, message.find('\n'))); }

const std::vector<std::string_view> toggle_messages = {
    test::disabled,       test::enabled,           test::cannot_open, test::cannot_read,
    test::signature_mismatch, test::cannot_modify, test::cannot_write,
};
const std::vector<std::string_view> status_messages = {
    test::measures_on, test::measures_off,      test::cannot_open,
    test::cannot_read, test::signature_mismatch, test::cannot_modify,
};

const std::vector<std::string_view> set_messages = {
    test::already_on,    test::already_off,        test::disabled,      test::enabled,
    test::cannot_open,   test::cannot_read,        test::signature_mismatch, test::cannot_modify,
    test::cannot_write,  test::replaced_during_run, test::not_looked_at_again, test::would_disable,
    test::would_enable,
};

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// True if the guide gives exit status `number` with `meaning` on its line or the
// next: a table row, an indented list, or a manual page's ".It".
bool says_status(const std::string& guide, char number, std::string_view meaning)
{
    std::vector<std::string> lines;
    std::istringstream in(guide);
    for (std::string line; std::getline(in, line);)
        lines.push_back(lower(line));
    for (std::size_t at = 0; at < lines.size(); ++at) {
        std::string_view line = lines[at];
        const std::size_t start = line.find_first_not_of("| .");
        if (start == std::string_view::npos)
            continue;
        line.remove_prefix(start);
        if (line.starts_with("it "))
            line.remove_prefix(3);
        if (line.empty() || line[0] != number || (line.size() > 1 && std::isdigit(static_cast<unsigned char>(line[1]))))
            continue;
        const std::string here = std::string(line) + " " + (at + 1 < lines.size() ? lines[at + 1] : "");
        if (here.find(meaning) != std::string::npos)
            return true;
    }
    return false;
}

struct guide_case {
    std::string name;
    std::string path;
    bool toggle;  // whether it speaks of the toggle
    bool status;  // whether it speaks of the status program
    bool set;     // whether it speaks of the set program
};

class Guide : public testing::TestWithParam<guide_case> {};

TEST_P(Guide, QuotesEveryMessageAndExitStatus)
{
    const guide_case& c = GetParam();
    const std::string guide = test::read_file(c.path);
    ASSERT_FALSE(guide.empty()) << c.path;
    std::vector<std::string_view> messages;
    if (c.toggle)
        messages.insert(messages.end(), toggle_messages.begin(), toggle_messages.end());
    if (c.status)
        messages.insert(messages.end(), status_messages.begin(), status_messages.end());
    if (c.set)
        messages.insert(messages.end(), set_messages.begin(), set_messages.end());
    for (const std::string_view message : messages)
        EXPECT_NE(guide.find(first_line(message)), std::string::npos)
            << c.path << " does not say " << first_line(message);
    EXPECT_NE(guide.find(first_line(test::prompt)), std::string::npos) << c.path << " does not quote the prompt";
    if (c.status) {
        EXPECT_TRUE(says_status(guide, '0', "measures are on")) << c.path << ": status 0";
        EXPECT_TRUE(says_status(guide, '1', "measures are off")) << c.path << ": status 1";
        EXPECT_TRUE(says_status(guide, '2', "cannot tell")) << c.path << ": status 2";
    }
    if (c.set) {
        EXPECT_TRUE(says_status(guide, '0', "stands as asked")) << c.path << ": the set program's status 0";
        EXPECT_TRUE(says_status(guide, '2', "does not stand as asked")) << c.path << ": the set program's status 2";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Guides, Guide,
    testing::Values(guide_case{"Readme", QUILLMARSH_SOURCE_DIR "/README.md", true, true, true},
                    guide_case{"WindowsReadme", QUILLMARSH_BINARY_DIR "/windows/README.txt", true, true, true},
                    guide_case{"TogglePage", QUILLMARSH_BINARY_DIR "/docs/quillmarsh-toggle.1", true, false, false},
                    guide_case{"StatusPage", QUILLMARSH_BINARY_DIR "/docs/quillmarsh-status.1", false, true, false},
                    guide_case{"SetPage", QUILLMARSH_BINARY_DIR "/docs/quillmarsh-set.1", false, false, true}),
    test::row_name);

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The cells of a Markdown table's row, without the outer bars and their spaces.
std::vector<std::string> cells_of(const std::string& row)
{
    std::vector<std::string> cells;
    std::string rest = row.substr(1, row.rfind('|') - 1);
    for (std::size_t bar; (bar = rest.find(" | ")) != std::string::npos; rest.erase(0, bar + 3))
        cells.push_back(rest.substr(0, bar));
    cells.push_back(rest);
    for (std::string& cell : cells)
        cell = std::regex_replace(cell, std::regex("^ +| +$"), "");
    return cells;
}

// The rows of the tables in README.md's section `heading`.
std::vector<std::vector<std::string>> readme_rows(const std::string& readme, std::string_view heading)
{
    std::vector<std::vector<std::string>> rows;
    bool inside = false;
    for (const std::string& line : lines_of(readme)) {
        if (line.starts_with("## "))
            inside = line == heading;
        else if (inside && line.starts_with("| ") && !line.starts_with("|---"))
            rows.push_back(cells_of(line));
    }
    return rows;
}

const std::vector<std::string> programs = {"toggle", "status", "set"};

// README.md's table of messages: for each program, the messages it may print.
std::map<std::string, std::set<std::string>> readme_messages(const std::string& readme)
{
    std::map<std::string, std::set<std::string>> by_program;
    for (const std::vector<std::string>& row : readme_rows(readme, "## What the messages mean")) {
        if (row.size() != 4 || row[0] == "Message" || !row[0].starts_with('`'))
            continue;
        const std::string message = row[0].substr(1, row[0].size() - 2);
        for (const std::string& program : programs)
            if (row[1] == "all three" || (", " + row[1] + ",").find(" " + program + ",") != std::string::npos)
                by_program[program].insert(message);
    }
    return by_program;
}

// README.md's table of exit statuses: for each program, each status it may give and
// what it means.
std::map<std::string, std::map<std::string, std::string>> readme_statuses(const std::string& readme)
{
    std::map<std::string, std::map<std::string, std::string>> by_program;
    for (const std::vector<std::string>& row : readme_rows(readme, "## What the messages mean")) {
        if (row.size() != 4 || row[0].empty() || !std::isdigit(static_cast<unsigned char>(row[0][0])))
            continue;
        for (std::size_t column = 1; column <= programs.size(); ++column)
            if (row[column] != "never")
                by_program[programs[column - 1]][row[0]] = row[column];
    }
    return by_program;
}

// The entries of the first list in a manual page's section `name`: each item's head,
// and the words under it on one line.
std::map<std::string, std::string> page_list(const std::string& page, std::string_view name)
{
    std::map<std::string, std::string> entries;
    bool inside = false;
    bool listed = false;
    std::string item;
    for (const std::string& line : lines_of(page)) {
        if (line.starts_with(".Sh ")) {
            inside = line.substr(4) == name;
            continue;
        }
        if (!inside || (listed && line == ".El")) {
            inside = inside && line != ".El";
            continue;
        }
        if (line.starts_with(".Bl")) {
            listed = true;
        } else if (line.starts_with(".It ")) {
            item = line.substr(4);
            entries[item];
        } else if (listed && !item.empty()) {
            std::string& words = entries[item];
            words += (words.empty() ? "" : " ") + line;
        }
    }
    return entries;
}

// The messages and exit statuses have one home for Linux, README.md's tables: the
// table says which program prints each message, and gives what each status means.
// The table's messages are the ones the program tests expect each program to print,
// no more and no fewer; each manual page lists its program's messages under
// DIAGNOSTICS, and its statuses under EXIT STATUS in the table's words, whole.
struct page_case {
    std::string name;
    std::string program;
    std::vector<std::string_view> messages;  // as the program tests expect them
    std::string page;
};

class MessageTable : public testing::TestWithParam<page_case> {};

TEST_P(MessageTable, IsWholeInTheReadmeAndThePage)
{
    const page_case& c = GetParam();
    const std::string readme = test::read_file(QUILLMARSH_SOURCE_DIR "/README.md");
    const std::string page = test::read_file(c.page);
    ASSERT_FALSE(page.empty()) << c.page;
    std::set<std::string> expected;
    for (const std::string_view message : c.messages)
        expected.insert(first_line(message));
    const std::set<std::string> in_readme = readme_messages(readme)[c.program];
    EXPECT_EQ(in_readme, expected) << "README.md's table of messages, for the " << c.program << " program";

    std::set<std::string> in_page;
    for (const auto& [message, meaning] : page_list(page, "DIAGNOSTICS"))
        in_page.insert(message);
    EXPECT_EQ(in_page, in_readme) << c.page << "'s DIAGNOSTICS";
    EXPECT_EQ(page_list(page, "EXIT STATUS"), readme_statuses(readme)[c.program]) << c.page << "'s EXIT STATUS";
}

INSTANTIATE_TEST_SUITE_P(
    Guides, MessageTable,
    testing::Values(page_case{"Toggle", "toggle", toggle_messages, QUILLMARSH_BINARY_DIR "/docs/quillmarsh-toggle.1"},
                    page_case{"Status", "status", status_messages, QUILLMARSH_BINARY_DIR "/docs/quillmarsh-status.1"},
                    page_case{"Set", "set", set_messages, QUILLMARSH_BINARY_DIR "/docs/quillmarsh-set.1"}),
    test::row_name);

// The version that README.md and the development guide name, in the release files'
// names and where they say which version they speak of, is the build's own, as
// project() gives it: a new version that left one of them behind fails here. The
// Ansible collection's archive carries Galaxy's semantic form of it. So do the
// collection's modules, in the programs they need and the archive they name.
struct version_case {
    std::string name;
    std::string path;
};

class GuideVersion : public testing::TestWithParam<version_case> {};

TEST_P(GuideVersion, IsTheBuildsOwn)
{
    const std::string guide = test::read_file(GetParam().path);
    ASSERT_FALSE(guide.empty()) << GetParam().path;
    const std::regex named(
        R"re((quillmarsh-toggle[-_ ]|quillmarsh-server-|here |The version \()([0-9]+\.[0-9.]+[0-9]))re");
    int found = 0;
    for (auto at = std::sregex_iterator(guide.begin(), guide.end(), named); at != std::sregex_iterator(); ++at) {
        const bool collection = (*at)[1] == "quillmarsh-server-";
        EXPECT_EQ((*at)[2].str(), collection ? QUILLMARSH_COLLECTION_VERSION_SETTING : QUILLMARSH_VERSION_SETTING)
            << GetParam().path << ": " << (*at)[0];
        ++found;
    }
    EXPECT_GT(found, 0) << GetParam().path << " names no version";
}

INSTANTIATE_TEST_SUITE_P(
    Guides, GuideVersion,
    testing::Values(version_case{"Readme", QUILLMARSH_SOURCE_DIR "/README.md"},
                    version_case{"DevelopmentGuide", QUILLMARSH_SOURCE_DIR "/docs/development.md"},
                    version_case{"Module", QUILLMARSH_SOURCE_DIR "/ansible/plugins/modules/measures.py"},
                    version_case{"InfoModule", QUILLMARSH_SOURCE_DIR "/ansible/plugins/modules/measures_info.py"}),
    test::row_name);

// The usages that the programs are tested to print fit a console of 80 columns: a
// line of exactly 80 would leave an empty line after it there, as the cursor wraps.
TEST(Usage, FitsAConsoleOf80Columns)
{
    for (const std::string_view usage : {test::status_usage, test::set_usage}) {
        std::istringstream lines{std::string(usage)};
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(line.size(), 79U) << line;
    }
}

}  // namespace
}  // namespace quillmarsh
