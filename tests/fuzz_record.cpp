// Drives check-and-toggle over arbitrary maps and stream faults, and stops at the
// first run that breaks one of the promises the program makes about the map.

#include "fence_jump_record.hpp"
#include "fuzz_input.hpp"
#include "memory_map.hpp"
#include "sample_map.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using quillmarsh::flip;
using quillmarsh::record_result;
using quillmarsh::record_state;
using quillmarsh::fuzzing::fault;

[[noreturn]] void broken(const char* promise)
{
    (void)std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

// What check-and-toggle should find in `map` and do about it, worked out from its
// bytes alone.
record_result expected_result(const std::string& map, fault stream_fault)
{
    using namespace quillmarsh;
    if (stream_fault == fault::seek)
        return {record_state::positioning_failed};
    // A bad spot only fails a read where the map has a byte there.
    if (stream_fault == fault::read_signature && map.size() > sample::record_offset)
        return {record_state::read_failed};
    if (map.size() < sample::flag_offset ||
        map.compare(sample::record_offset, sample::signature.size(), sample::signature) != 0)
        return {record_state::signature_mismatch};
    if (stream_fault == fault::read_flag && map.size() > sample::flag_offset)
        return {record_state::read_failed};
    if (map.size() == sample::flag_offset || (map[sample::flag_offset] != '1' && map[sample::flag_offset] != '0'))
        return {record_state::flag_unrecognised};
    const bool on = map[sample::flag_offset] == '1';
    const record_state found = on ? record_state::measures_on : record_state::measures_off;
    if (stream_fault == fault::write || stream_fault == fault::flush || stream_fault == fault::sync ||
        stream_fault == fault::close)
        return {found, flip::write_failed};
    return {found, on ? flip::turned_off : flip::turned_on};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillmarsh;
    // Maps run to nearly a megabyte, so their storage is kept from one input to the next.
    static std::string before;
    static std::string after;
    const fault stream_fault = fuzzing::decode({data, size}, before);
    after = before;
    test::memory_map map(std::move(after), stream_fault);
    const record_result result = toggle_and_close(map);
    if (!map.closed())
        broken("the map is closed on every path");
    after = map.take_bytes();

    if (after.size() != before.size())
        broken("the map keeps its length");
    const std::size_t flag = sample::flag_offset;
    const std::size_t head = std::min(flag, before.size());
    const bool rest_unchanged =
        after.compare(0, head, before, 0, head) == 0 &&
        (before.size() <= flag || after.compare(flag + 1, std::string::npos, before, flag + 1) == 0);
    if (!rest_unchanged)
        broken("nothing but the flag byte changes");

    if (result != expected_result(before, stream_fault))
        broken("the result agrees with the map's bytes and the stream's fault");

    // The rest of the map is known to be unchanged by now, so the flag byte decides.
    // A write that failed once it was out (the sync or the close) may have landed.
    const bool flipped = result.done == flip::turned_off || result.done == flip::turned_on;
    const bool may_have_landed =
        result.done == flip::write_failed && (stream_fault == fault::sync || stream_fault == fault::close);
    if (!flipped && !may_have_landed && before.size() > flag && after[flag] != before[flag])
        broken("a map is only written when the result says so");
    if (may_have_landed && after[flag] != before[flag] && after[flag] != (before[flag] == '1' ? '0' : '1'))
        broken("a write that may have landed only flips the flag");
    if (result.done == flip::turned_off && after[sample::flag_offset] != '0')
        broken("turned off leaves the flag at 0");
    if (result.done == flip::turned_on && after[sample::flag_offset] != '1')
        broken("turned on leaves the flag at 1");
    return 0;
}
