// The messages and exit statuses stand in five guides: README.md, the .zip's
// README.txt and the three manual pages, as they ship. Each copy is held against the
// texts that the whole-program tests expect the programs to print, so that none
// drifts from what the programs do.

#include "expected_texts.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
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
    test::cannot_write,  test::replaced_during_run,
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

// The version that README.md and the development guide name, in the release files'
// names and where they say which version they speak of, is the build's own, as
// project() gives it: a new version that left one of them behind fails here. The
// Ansible collection's archive carries Galaxy's semantic form of it.
struct version_case {
    std::string name;
    std::string path;
};

class GuideVersion : public testing::TestWithParam<version_case> {};

TEST_P(GuideVersion, IsTheBuildsOwn)
{
    const std::string guide = test::read_file(GetParam().path);
    ASSERT_FALSE(guide.empty()) << GetParam().path;
    const std::regex named(R"re((quillmarsh-toggle[-_]|quillmarsh-server-|here |The version \()([0-9]+\.[0-9.]+[0-9]))re");
    int found = 0;
    for (auto at = std::sregex_iterator(guide.begin(), guide.end(), named); at != std::sregex_iterator(); ++at) {
        const bool collection = (*at)[1] == "quillmarsh-server-";
        EXPECT_EQ((*at)[2].str(), collection ? QUILLMARSH_COLLECTION_VERSION_SETTING : QUILLMARSH_VERSION_SETTING)
            << GetParam().path << ": " << (*at)[0];
        ++found;
    }
    EXPECT_GT(found, 0) << GetParam().path << " names no version";
}

INSTANTIATE_TEST_SUITE_P(Guides, GuideVersion,
                         testing::Values(version_case{"Readme", QUILLMARSH_SOURCE_DIR "/README.md"},
                                         version_case{"DevelopmentGuide", QUILLMARSH_SOURCE_DIR "/docs/development.md"}),
                         test::row_name);

}  // namespace
}  // namespace quillmarsh
