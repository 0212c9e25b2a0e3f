#include "exit_statuses.hpp"
#include "expected_texts.hpp"
#include "fence_jump_record.hpp"
#include "map_file.hpp"
#include "map_maker.hpp"
#include "memory_map.hpp"
#include "platform_facts.hpp"
#include "sample_map.hpp"
#include "test_support.hpp"
#include "texts.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quillmarsh {

namespace {

std::string_view name_of(record_state state)
{
    switch (state) {
    case record_state::positioning_failed:
        return "positioning_failed";
    case record_state::read_failed:
        return "read_failed";
    case record_state::signature_mismatch:
        return "signature_mismatch";
    case record_state::flag_unrecognised:
        return "flag_unrecognised";
    case record_state::measures_on:
        return "measures_on";
    case record_state::measures_off:
        return "measures_off";
    }
    return "?";
}

std::string_view name_of(flip done)
{
    switch (done) {
    case flip::not_tried:
        return "not_tried";
    case flip::turned_off:
        return "turned_off";
    case flip::turned_on:
        return "turned_on";
    case flip::write_failed:
        return "write_failed";
    }
    return "?";
}

}  // namespace

// Found by GoogleTest in the result's own namespace, for a case that fails.
void PrintTo(const record_result& result, std::ostream* out);
void PrintTo(const record_result& result, std::ostream* out)
{
    *out << "{" << name_of(result.found) << ", " << name_of(result.done) << "}";
}

namespace {

using test::memory_map;
using test::PrintTo;  // found by GoogleTest for the rows below

// Large enough to hold the whole sample entity after the record.
constexpr std::size_t small_map = sample::flag_offset + 64;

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
        if (at < sample::record_offset || at > sample::flag_offset)
            map[at] = 'x';
    return map;
}

// A map laid out by hand, from the real map's figures: the signature's 29 bytes at
// offset 911329, then the flag byte at 911358.
std::string laid_out_by_hand(char flag)
{
    std::string map(911400, '\0');
    return with_text_at(std::move(map), 911329, std::string("\"Fence Jump Attempt\"\r\n\"dmg\" \"") + flag + '"');
}

using test::map_maker;

// A small sample map with the "dmg" value `value`, or `size` bytes long.
map_maker small_sample_of(std::string_view value, std::size_t size = small_map)
{
    return test::sample_of(value, size);
}

// The sample map with the measures on, changed by `change`.
map_maker changed(std::function<std::string(std::string)> change)
{
    return [change = std::move(change)] { return change(sample::map_bytes("1", small_map)); };
}

// What the toggle makes of a record found on and of one found off.
constexpr record_result on_turned_off{record_state::measures_on, flip::turned_off};
constexpr record_result off_turned_on{record_state::measures_off, flip::turned_on};

struct record_case {
    std::string name;
    map_maker map;
    record_result result;  // what the toggle finds and does; the check finds the same
    std::optional<char> written;  // the new flag byte, if the map is to change
};

std::vector<record_case> record_cases()
{
    constexpr record_result signature_mismatch{record_state::signature_mismatch};
    constexpr record_result flag_unrecognised{record_state::flag_unrecognised};
    const auto text_at = [](std::size_t offset, std::string_view text) {
        return changed([=](std::string map) { return with_text_at(std::move(map), offset, text); });
    };
    const auto shifted_by = [](int shift) {
        return changed([=](std::string map) { return shifted(std::move(map), shift); });
    };

    std::vector<record_case> cases = {
        {"MeasuresOnAreTurnedOff", small_sample_of("1"), on_turned_off, '0'},
        {"MeasuresOffAreTurnedOn", small_sample_of("0"), off_turned_on, '1'},
        {"MapLaidOutByHandWithMeasuresOn", [] { return laid_out_by_hand('1'); }, on_turned_off, '0'},
        {"MapLaidOutByHandWithMeasuresOff", [] { return laid_out_by_hand('0'); }, off_turned_on, '1'},
        {"BytesAroundTheRecordDoNotMatter", changed(with_noise_around_record), on_turned_off, '0'},
        {"OnlyTheFirstCharacterOfALongerValueFlips", small_sample_of("10"), on_turned_off, '0'},
        {"EmptyMap", [] { return std::string(); }, signature_mismatch, {}},
        {"MapShorterThanTheOffset", small_sample_of("1", sample::record_offset - 1), signature_mismatch, {}},
        {"MapEndsInsideTheSignature", small_sample_of("1", sample::record_offset + 10), signature_mismatch, {}},
        {"MapEndsRightAfterTheSignature", small_sample_of("1", sample::flag_offset), flag_unrecognised, {}},
        {"FlagTwo", small_sample_of("2"), flag_unrecognised, {}},
        {"FlagSpace", small_sample_of(" "), flag_unrecognised, {}},
        {"FlagQuote", small_sample_of("\""), flag_unrecognised, {}},
        {"SignatureInLowerCase", test::lower_case_signature(small_map), signature_mismatch, {}},
        {"SignatureWithBareLineFeed", text_at(sample::record_offset, "\"Fence Jump Attempt\"\n\"dmg\" \"1"),
         signature_mismatch, {}},
        {"RecordOneByteLate", shifted_by(1), signature_mismatch, {}},
        {"RecordOneByteEarly", shifted_by(-1), signature_mismatch, {}},
    };
    // Every byte of the signature counts, the first and the last among them.
    for (std::size_t at = 0; at < sample::signature.size(); ++at) {
        const auto with_byte_changed = [at](std::string map) {
            map[sample::record_offset + at] = static_cast<char>(map[sample::record_offset + at] ^ 0x20);
            return map;
        };
        cases.push_back(
            {"SignatureByte" + std::to_string(at) + "Changed", changed(with_byte_changed), signature_mismatch, {}});
    }
    return cases;
}  // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks): the rows' std::function, which it loses track of

// The map a case starts from, and the map it must leave.
struct before_and_after {
    std::string before;
    std::string after;
};

before_and_after maps_of(const record_case& c)
{
    std::string before = c.map();
    std::string after = c.written ? sample::with_flag(before, *c.written) : before;
    return {std::move(before), std::move(after)};
}

class RecordCase : public testing::TestWithParam<record_case> {};

TEST_P(RecordCase, InMemory)
{
    const before_and_after maps = maps_of(GetParam());
    memory_map map(maps.before);
    EXPECT_EQ(toggle_and_close(map), GetParam().result);
    EXPECT_TRUE(map.closed());
    EXPECT_EQ(test::difference(map.bytes(), maps.after), "");
}

// The same cases on a real file, through the stream the program itself uses.
TEST_P(RecordCase, OnFile)
{
    const test::scratch_folder folder;
    const auto path = folder.path() / "map.bsp";
    const before_and_after maps = maps_of(GetParam());
    test::write_file(path, maps.before);

    std::variant<map_file, refused_map> opened = open_map(look_at_map(path.string().c_str()), map_access::update);
    ASSERT_TRUE(std::holds_alternative<map_file>(opened));
    EXPECT_EQ(toggle_and_close(std::get<map_file>(opened)), GetParam().result);
    EXPECT_EQ(test::difference(test::read_file(path), maps.after), "");
}

// The status program's check, which changes nothing, finds in the same maps what the
// toggle went by.
TEST_P(RecordCase, CheckedInMemory)
{
    const std::string before = GetParam().map();
    memory_map map(before);
    EXPECT_EQ(check_record(map), GetParam().result.found);
    EXPECT_FALSE(map.wrote());
    EXPECT_EQ(test::difference(map.bytes(), before), "");
}

// On a real file opened for reading only, any write would fail, and none is tried.
TEST_P(RecordCase, CheckedOnFile)
{
    const test::scratch_folder folder;
    const auto path = folder.path() / "map.bsp";
    const std::string before = GetParam().map();
    test::write_file(path, before);

    std::variant<map_file, refused_map> opened = open_map(look_at_map(path.string().c_str()), map_access::read_only);
    ASSERT_TRUE(std::holds_alternative<map_file>(opened));
    map_file& map = std::get<map_file>(opened);
    EXPECT_EQ(check_record(map), GetParam().result.found);
    EXPECT_TRUE(map.close());
    EXPECT_EQ(test::difference(test::read_file(path), before), "");
}

INSTANTIATE_TEST_SUITE_P(Record, RecordCase, testing::ValuesIn(record_cases()), test::row_name);

// Only a plain file is handed over to be read, and nothing in the map's place holds
// the open up: a FIFO that no program writes to would, opened as files usually are.
TEST(Record, OnlyAPlainFileOpens)
{
    const test::scratch_folder folder;
    const auto path = folder.path() / "map.bsp";
    const auto refusal_at = [](const std::string& name, map_access access) {
        std::variant<map_file, refused_map> opened = open_map(look_at_map(name.c_str()), access);
        return std::holds_alternative<refused_map>(opened) ? std::optional(std::get<refused_map>(opened).why)
                                                           : std::nullopt;
    };
    const auto refusal = [&](map_access access) { return refusal_at(path.string(), access); };
    for (const map_access access : {map_access::update, map_access::read_only}) {
        EXPECT_EQ(refusal(access), map_refusal::cannot_open) << "no map";
        std::filesystem::create_directory(path);
        EXPECT_EQ(refusal(access), map_refusal::folder) << "a folder";
        std::filesystem::remove(path);
#ifdef _WIN32
        // A device's name, which Windows finds in every folder.
        EXPECT_EQ(refusal_at("NUL", access), map_refusal::not_a_plain_file) << "the null device";
#else
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        EXPECT_EQ(refusal(access), map_refusal::not_a_plain_file) << "a FIFO";
        std::filesystem::remove(path);
        std::filesystem::create_symlink("/dev/null", path);
        EXPECT_EQ(refusal(access), map_refusal::not_a_plain_file) << "a device";
        std::filesystem::remove(path);
#endif
    }
}

// The open reaches the file that the look saw, whatever has been put under its name
// since; where it can only reopen the name, the file found there is refused as not
// the one looked at. The status program has no banner that holds the look and the
// open apart, so the toggle's whole-program case cannot show this for an open that
// only reads.
TEST(Record, OpensTheFileLookedAt)
{
    const test::scratch_folder folder;
    const auto path = folder.path() / "map.bsp";
    for (const map_access access : {map_access::update, map_access::read_only}) {
        test::write_file(path, sample::map_bytes("1", small_map));
        map_look look = look_at_map(path.string().c_str());
        std::filesystem::rename(path, folder.path() / "looked-at.bsp");
        test::write_file(path, sample::map_bytes("0", small_map));
        std::variant<map_file, refused_map> opened = open_map(std::move(look), access);
        if (test::under_wine()) {  // which reopens by the name, not the file
            EXPECT_EQ(std::get_if<refused_map>(&opened) ? std::optional(std::get<refused_map>(opened).why)
                                                         : std::nullopt,
                      map_refusal::replaced);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<map_file>(opened));
        EXPECT_EQ(check_record(std::get<map_file>(opened)), record_state::measures_on);
    }
}

TEST(Record, TwoRunsRestoreTheMap)
{
    const std::string original = sample::map_bytes("10", small_map);
    memory_map map(original);
    EXPECT_EQ(toggle_and_close(map), on_turned_off);
    EXPECT_EQ(toggle_and_close(map), off_turned_on);
    EXPECT_EQ(test::difference(map.bytes(), original), "");
}

struct fault_case {
    std::string name;
    memory_map::fault fault;
    std::string value;  // the map's "dmg" value
    record_result result;
    std::optional<char> written;  // the new flag byte, where the stream took it before failing
};

class RecordFault : public testing::TestWithParam<fault_case> {};

// A write that fails, after the flag was found on or off.
constexpr record_result on_write_failed{record_state::measures_on, flip::write_failed};
constexpr record_result off_write_failed{record_state::measures_off, flip::write_failed};

// A stream that fails is never reported as a success, nothing but the flag byte
// changes, and the map is closed all the same.
TEST_P(RecordFault, IsNeverASuccess)
{
    const fault_case& c = GetParam();
    const std::string original = sample::map_bytes(c.value, small_map);
    memory_map map(original, c.fault);
    EXPECT_EQ(toggle_and_close(map), c.result);
    EXPECT_TRUE(map.closed());
    EXPECT_EQ(test::difference(map.bytes(), c.written ? sample::with_flag(original, *c.written) : original), "");
}

// A look over the same faults says what it found, or why it could not be read, and
// never tries to write.
TEST_P(RecordFault, CheckedSaysWhatWasFound)
{
    memory_map map(sample::map_bytes(GetParam().value, small_map), GetParam().fault);
    EXPECT_EQ(check_record(map), GetParam().result.found);
    EXPECT_FALSE(map.wrote());
}

INSTANTIATE_TEST_SUITE_P(
    Record, RecordFault,
    testing::Values(
        fault_case{"PositioningRefused", memory_map::fault::seek, "1", {record_state::positioning_failed}, {}},
        fault_case{"SignatureUnreadable", memory_map::fault::read_signature, "1", {record_state::read_failed}, {}},
        fault_case{"FlagUnreadable", memory_map::fault::read_flag, "1", {record_state::read_failed}, {}},
        fault_case{"WriteRefusedTurningOff", memory_map::fault::write, "1", on_write_failed, {}},
        fault_case{"WriteRefusedTurningOn", memory_map::fault::write, "0", off_write_failed, {}},
        fault_case{"FlushFailsTurningOff", memory_map::fault::flush, "1", on_write_failed, {}},
        fault_case{"FlushFailsTurningOn", memory_map::fault::flush, "0", off_write_failed, {}},
        fault_case{"SyncFailsTurningOff", memory_map::fault::sync, "1", on_write_failed, '0'},
        fault_case{"SyncFailsTurningOn", memory_map::fault::sync, "0", off_write_failed, '1'},
        fault_case{"CloseFailsTurningOff", memory_map::fault::close, "1", on_write_failed, '0'},
        fault_case{"CloseFailsTurningOn", memory_map::fault::close, "0", off_write_failed, '1'},
        // With nothing written, a failed close changes nothing that was found.
        fault_case{"CloseFailsOnAnUnknownFlag", memory_map::fault::close, "2", {record_state::flag_unrecognised},
                   {}}),
    test::row_name);

// The set operation writes only where the record stands the other way than asked,
// and then exactly as the toggle does; a record already as asked, or neither on nor
// off, is left unwritten. A stream that fails is never a success either.
struct set_case {
    std::string name;
    std::string value;  // the map's "dmg" value
    setting wanted;
    record_result result;
    std::optional<char> written;  // the new flag byte, if the map is to change
    memory_map::fault fault = memory_map::fault::none;
};

class RecordSet : public testing::TestWithParam<set_case> {};

TEST_P(RecordSet, WritesOnlyWhereTheRecordStandsTheOtherWay)
{
    const set_case& c = GetParam();
    const std::string original = sample::map_bytes(c.value, small_map);
    memory_map map(original, c.fault);
    EXPECT_EQ(set_and_close(map, c.wanted), c.result);
    EXPECT_TRUE(map.closed());
    EXPECT_EQ(map.wrote(), c.result.done != flip::not_tried);
    EXPECT_EQ(test::difference(map.bytes(), c.written ? sample::with_flag(original, *c.written) : original), "");
}

INSTANTIATE_TEST_SUITE_P(
    Record, RecordSet,
    testing::Values(
        set_case{"OnAskedOfOff", "0", setting::on, off_turned_on, '1'},
        set_case{"OffAskedOfOn", "1", setting::off, on_turned_off, '0'},
        set_case{"OnAskedOfOn", "1", setting::on, {record_state::measures_on}, {}},
        set_case{"OffAskedOfOff", "0", setting::off, {record_state::measures_off}, {}},
        set_case{"OffAskedOfALongerValue", "10", setting::off, on_turned_off, '0'},
        set_case{"OnAskedOfFlagTwo", "2", setting::on, {record_state::flag_unrecognised}, {}},
        set_case{"OffAskedOfFlagTwo", "2", setting::off, {record_state::flag_unrecognised}, {}},
        set_case{"SignatureUnreadable", "1", setting::off, {record_state::read_failed}, {},
                 memory_map::fault::read_signature},
        set_case{"WriteRefused", "1", setting::off, on_write_failed, {}, memory_map::fault::write},
        set_case{"SyncFails", "0", setting::on, off_write_failed, '1', memory_map::fault::sync},
        set_case{"CloseFails", "1", setting::off, on_write_failed, '0', memory_map::fault::close},
        // With nothing written, a failed close changes nothing that was found.
        set_case{"CloseFailsAlreadyAsAsked", "1", setting::on, {record_state::measures_on}, {},
                 memory_map::fault::close}),
    test::row_name);

using test::cannot_modify;
using test::cannot_read;
using test::signature_mismatch;

using test::cannot_tell;
using test::off;
using test::on;

// Each result's text: the toggle's message, and for what was found, the status
// program's message and exit status.
struct message_case {
    std::string name;
    record_result result;
    std::string_view toggle_text;  // what the operator reads, as expected_texts.hpp writes it out
    std::string_view status_text;
    int status;
};

class Message : public testing::TestWithParam<message_case> {};

TEST_P(Message, IsTheTextEachProgramPrints)
{
    EXPECT_EQ(texts::outcome(GetParam().result), GetParam().toggle_text);
    EXPECT_EQ(texts::state(GetParam().result.found), GetParam().status_text);
    EXPECT_EQ(exits::exit_status(GetParam().result.found), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Record, Message,
    testing::Values(
        message_case{"PositioningFailed", {record_state::positioning_failed}, cannot_read, cannot_read, cannot_tell},
        message_case{"ReadFailed", {record_state::read_failed}, cannot_read, cannot_read, cannot_tell},
        message_case{"SignatureMismatch", {record_state::signature_mismatch}, signature_mismatch, signature_mismatch,
                     cannot_tell},
        message_case{"FlagUnrecognised", {record_state::flag_unrecognised}, cannot_modify, cannot_modify,
                     cannot_tell},
        message_case{"TurnedOff", on_turned_off, test::disabled, test::measures_on, on},
        message_case{"TurnedOn", off_turned_on, test::enabled, test::measures_off, off},
        message_case{"WriteFailedTurningOff", {record_state::measures_on, flip::write_failed}, test::cannot_write,
                     test::measures_on, on},
        message_case{"WriteFailedTurningOn", {record_state::measures_off, flip::write_failed}, test::cannot_write,
                     test::measures_off, off}),
    test::row_name);

// The set program's text and exit status for each thing it can find or do, asked
// for on or for off.
struct set_message_case {
    std::string name;
    record_result result;
    setting wanted;
    std::string_view text;  // as expected_texts.hpp writes it out
    int status;
};

class SetMessage : public testing::TestWithParam<set_message_case> {};

TEST_P(SetMessage, IsTheTextAndStatusOfTheSetProgram)
{
    EXPECT_EQ(texts::set_outcome(GetParam().result, GetParam().wanted), GetParam().text);
    EXPECT_EQ(exits::set_status(GetParam().result, GetParam().wanted), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Record, SetMessage,
    testing::Values(
        set_message_case{"AlreadyOn", {record_state::measures_on}, setting::on, test::already_on, 0},
        set_message_case{"AlreadyOff", {record_state::measures_off}, setting::off, test::already_off, 0},
        set_message_case{"TurnedOff", on_turned_off, setting::off, test::disabled, 0},
        set_message_case{"TurnedOn", off_turned_on, setting::on, test::enabled, 0},
        set_message_case{"WriteFailed", on_write_failed, setting::off, test::cannot_write, cannot_tell},
        set_message_case{"FlagUnrecognised", {record_state::flag_unrecognised}, setting::on, cannot_modify,
                         cannot_tell},
        set_message_case{"SignatureMismatch", {record_state::signature_mismatch}, setting::off, signature_mismatch,
                         cannot_tell},
        set_message_case{"ReadFailed", {record_state::read_failed}, setting::off, cannot_read, cannot_tell}),
    test::row_name);

}  // namespace
}  // namespace quillmarsh
