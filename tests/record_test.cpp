#include "fence_jump_record.hpp"
#include "map_file.hpp"
#include "memory_map.hpp"
#include "sample_map.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace quillmarsh {
namespace {

using testing::memory_map;

// Large enough to hold the whole sample entity after the record.
constexpr std::size_t small_map = flag_offset + 64;

std::string with_flag(std::string map, char flag)
{
    map[flag_offset] = flag;
    return map;
}

std::string with_text_at(std::string map, std::size_t offset, std::string_view text)
{
    map.replace(offset, text.size(), text);
    return map;
}

// The same map with everything moved by `shift` bytes, at the same size.
std::string shifted(std::string map, int shift)
{
    if (shift > 0)
        map.insert(0, static_cast<std::size_t>(shift), '\0');
    else
        map.erase(0, static_cast<std::size_t>(-shift));
    map.resize(small_map, '\0');
    return map;
}

std::string with_noise_around_record(std::string map)
{
    for (std::size_t at = 0; at < map.size(); at += 997)
        if (at < record_offset || at > flag_offset)
            map[at] = 'x';
    return map;
}

struct record_case {
    std::string name;
    std::string map;
    record_result result;
    std::string after;
};

void PrintTo(const record_case& c, std::ostream* out) { *out << c.name; }

std::vector<record_case> record_cases()
{
    const std::string on = sample::map_bytes("1", small_map);
    const std::string off = sample::map_bytes("0", small_map);
    const std::string noisy = with_noise_around_record(on);
    const std::string ten = sample::map_bytes("10", small_map);
    const std::string short_map = sample::map_bytes("1", record_offset - 1);
    const std::string cut_signature = sample::map_bytes("1", record_offset + 10);
    const std::string ends_after_signature = sample::map_bytes("1", flag_offset);
    const std::string flag_two = sample::map_bytes("2", small_map);
    const std::string flag_space = sample::map_bytes(" ", small_map);
    const std::string flag_quote = sample::map_bytes("\"", small_map);
    const std::string lower_case = with_text_at(on, record_offset + 1, "fence jump attempt");
    const std::string bare_lf =
        with_text_at(on, record_offset, "\"Fence Jump Attempt\"\n\"dmg\" \"1");
    const std::string late = shifted(on, 1);
    const std::string early = shifted(on, -1);

    return {
        {"MeasuresOnAreTurnedOff", on, record_result::turned_off, with_flag(on, '0')},
        {"MeasuresOffAreTurnedOn", off, record_result::turned_on, with_flag(off, '1')},
        {"BytesAroundTheRecordDoNotMatter", noisy, record_result::turned_off, with_flag(noisy, '0')},
        {"OnlyTheFirstCharacterOfALongerValueFlips", ten, record_result::turned_off, with_flag(ten, '0')},
        {"EmptyMap", "", record_result::signature_mismatch, ""},
        {"MapShorterThanTheOffset", short_map, record_result::signature_mismatch, short_map},
        {"MapEndsInsideTheSignature", cut_signature, record_result::signature_mismatch, cut_signature},
        {"MapEndsRightAfterTheSignature", ends_after_signature, record_result::flag_unrecognised,
         ends_after_signature},
        {"FlagTwo", flag_two, record_result::flag_unrecognised, flag_two},
        {"FlagSpace", flag_space, record_result::flag_unrecognised, flag_space},
        {"FlagQuote", flag_quote, record_result::flag_unrecognised, flag_quote},
        {"SignatureInLowerCase", lower_case, record_result::signature_mismatch, lower_case},
        {"SignatureWithBareLineFeed", bare_lf, record_result::signature_mismatch, bare_lf},
        {"RecordOneByteLate", late, record_result::signature_mismatch, late},
        {"RecordOneByteEarly", early, record_result::signature_mismatch, early},
    };
}

class RecordCase : public ::testing::TestWithParam<record_case> {};

TEST_P(RecordCase, InMemory)
{
    memory_map map(GetParam().map);
    EXPECT_EQ(check_and_toggle(map), GetParam().result);
    EXPECT_EQ(testing::difference(map.bytes(), GetParam().after), "");
}

// The same cases on a real file, through the stream the program itself uses.
TEST_P(RecordCase, OnFile)
{
    const testing::scratch_folder folder;
    const auto path = folder.path() / "map.bsp";
    testing::write_file(path, GetParam().map);

    std::FILE* file = std::fopen(path.string().c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    map_file map(file);
    const record_result result = check_and_toggle(map);
    std::fclose(file);

    EXPECT_EQ(result, GetParam().result);
    EXPECT_EQ(testing::difference(testing::read_file(path), GetParam().after), "");
}

INSTANTIATE_TEST_SUITE_P(Record, RecordCase, ::testing::ValuesIn(record_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(Record, TwoRunsRestoreTheMap)
{
    const std::string original = sample::map_bytes("10", small_map);
    memory_map map(original);
    EXPECT_EQ(check_and_toggle(map), record_result::turned_off);
    EXPECT_EQ(check_and_toggle(map), record_result::turned_on);
    EXPECT_EQ(testing::difference(map.bytes(), original), "");
}

struct fault_case {
    std::string name;
    memory_map::fault fault;
    std::string value;
    record_result result;
};

void PrintTo(const fault_case& c, std::ostream* out) { *out << c.name; }

class RecordFault : public ::testing::TestWithParam<fault_case> {};

// A stream that fails is never reported as a success, and its map keeps its bytes.
TEST_P(RecordFault, LeavesTheMapAsItWas)
{
    const std::string original = sample::map_bytes(GetParam().value, small_map);
    memory_map map(original, GetParam().fault);
    EXPECT_EQ(check_and_toggle(map), GetParam().result);
    EXPECT_EQ(testing::difference(map.bytes(), original), "");
}

INSTANTIATE_TEST_SUITE_P(
    Record, RecordFault,
    ::testing::Values(
        fault_case{"PositioningRefused", memory_map::fault::seek, "1", record_result::positioning_failed},
        fault_case{"WriteRefusedTurningOff", memory_map::fault::write, "1", record_result::write_failed},
        fault_case{"WriteRefusedTurningOn", memory_map::fault::write, "0", record_result::write_failed},
        fault_case{"FlushFailsTurningOff", memory_map::fault::flush, "1", record_result::write_failed},
        fault_case{"FlushFailsTurningOn", memory_map::fault::flush, "0", record_result::write_failed}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quillmarsh
