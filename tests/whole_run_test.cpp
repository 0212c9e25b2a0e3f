// The whole runs' driver's own checks, as GoogleTest tests its own failure reports: a
// stand-in program that breaks one rule must make the driver fail, with the check
// that it broke. A driver that lost a check would pass every program that breaks it.

#include "whole_run.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmarsh {
namespace {

using test::PrintTo;  // found by GoogleTest for the rows below

// Each row is one that a program keeping every rule would pass; the rule-breaker's
// argument names the rule it breaks, and `failure_of` the driver's words for it.
class WholeRunChecks : public test::WholeRun {};

std::string failure_of(const std::string& name)
{
    if (name == "ReadsAByteOfItsInput")
        return "what the program left of its input";
    if (name == "WritesToStandardError")
        return "what the program printed on standard error";
    return "whether the map's name leads anywhere";
}

TEST_P(WholeRunChecks, FailAProgramThatBreaksARule)
{
    EXPECT_NONFATAL_FAILURE(run_the_row(QUILLMARSH_RULE_BREAKER, test::input_after_start::left_open),
                            failure_of(GetParam().name));
}

std::vector<test::run_row> rule_cases()
{
    const std::string typed = "typed\n";
    return {
        // Its input stays open, as a script's may be, and must be left whole.
        {.name = "ReadsAByteOfItsInput", .arguments = {"read-input"}, .input = typed, .unread = typed},
        {.name = "WritesToStandardError", .arguments = {"errors"}},
        // No map was there, and none may be made.
        {.name = "LeavesAnEmptyMap", .arguments = {"make-map"}},
    };
}

INSTANTIATE_TEST_SUITE_P(Driver, WholeRunChecks, testing::ValuesIn(rule_cases()), test::row_name);

}  // namespace
}  // namespace quillmarsh
