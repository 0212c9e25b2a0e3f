// The rule by which an output is taken for the map, on what the system told of each.
// The platforms' own sources only read those facts; the whole-program tests show
// that they read them right.

#include "console.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillmarsh {
namespace {

using test::PrintTo;  // found by GoogleTest for the rows below

constexpr std::uint64_t map_size = 1 << 20;

file_identity known_map(file_id id) { return {file_kind::plain_file, id, map_size}; }

struct identity_case {
    std::string name;
    file_identity map;
    file_identity output;
    bool is_the_map;
};

class OutputIdentity : public testing::TestWithParam<identity_case> {};

TEST_P(OutputIdentity, DecidesWhetherTheOutputMayBeTheMap)
{
    EXPECT_EQ(console::may_be_the_map(GetParam().map, GetParam().output), GetParam().is_the_map);
}

INSTANTIATE_TEST_SUITE_P(
    Console, OutputIdentity,
    testing::Values(
        identity_case{"TheMapItself", known_map({7, 42}), {file_kind::plain_file, file_id{7, 42}, {}}, true},
        identity_case{"ALogBesideTheMap", known_map({7, 42}), {file_kind::plain_file, file_id{7, 43}, {}}, false},
        // Inode numbers repeat from one file system to the next.
        identity_case{"ALogOnAnotherFileSystemWithTheMapsNumber", known_map({8, 42}),
                      {file_kind::plain_file, file_id{7, 42}, {}}, false},
        identity_case{"AnOutputThatCannotBeIdentified", known_map({7, 42}), {file_kind::undescribed, {}, {}}, true},
        identity_case{"OnlyTheSizeIsKnownAndIsTheMaps", known_map({7, 42}), {file_kind::undescribed, {}, map_size},
                      true},
        identity_case{"OnlyTheSizeIsKnownAndIsAnother", known_map({7, 42}), {file_kind::undescribed, {}, 312}, false},
        identity_case{"OnlyTheSizeIsKnownAndIsLarger", known_map({7, 42}), {file_kind::undescribed, {}, map_size + 1},
                      false},
        // An empty map has nothing in it to protect, and an empty log is no reason to
        // silence the output.
        identity_case{"OnlyTheSizeIsKnownAndTheMapIsEmpty", {file_kind::plain_file, file_id{7, 42}, 0},
                      {file_kind::undescribed, {}, 0}, false},
        identity_case{"ATerminalOrAPipe", known_map({7, 42}), {file_kind::other, file_id{7, 42}, {}}, false},
        identity_case{"NoMap", {}, {file_kind::plain_file, file_id{7, 42}, {}}, false},
        // Windows shows a device or a folder by its attributes alone: no file that an
        // output goes to.
        identity_case{"SomethingElseWithoutAnIdentity", {file_kind::other, {}, 0}, {file_kind::undescribed, {}, {}},
                      false},
        // Nothing can be told apart from a map that the system will not describe,
        // but a terminal or a pipe, which is never a map.
        identity_case{"AFileWhileTheMapCannotBeIdentified", {file_kind::undescribed, {}, 0},
                      {file_kind::plain_file, file_id{7, 43}, {}}, true},
        identity_case{"ATerminalWhileTheMapCannotBeIdentified", {file_kind::undescribed, {}, 0},
                      {file_kind::other, {}, {}}, false}),
    test::row_name);

}  // namespace
}  // namespace quillmarsh
