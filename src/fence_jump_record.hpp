#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The map record: the map's fixed values (its name, the record's place and text), what
// a check, a toggle and a set of the record can find and do, why the map may not be
// had at all, and the operations themselves, on any stream of the map's bytes.
namespace quillmarsh {

// The map's name, looked for in the working directory only.
inline constexpr const char* map_file_name = "quillmarsh_r.bsp";

// The map is never parsed. Its fence-jump record sits at a fixed offset in the one
// build of the map this program knows, and the signature in front of the flag byte is
// the only proof that the file is that build.
inline constexpr long record_offset = 911329;

// "Fence Jump Attempt" ends one line of the map's entity text; the next line opens
// the value of its "dmg" key, whose first character is the flag byte.
inline constexpr std::string_view signature = "\"Fence Jump Attempt\"\r\n\"dmg\" \"";
static_assert(signature.size() == 29);

inline constexpr long flag_offset = record_offset + static_cast<long>(signature.size());

inline constexpr char flag_on = '1';
inline constexpr char flag_off = '0';

// What the record holds: the signature in place and the flag byte on or off, or why
// that cannot be told.
enum class record_state {
    positioning_failed,
    read_failed,
    signature_mismatch,
    flag_unrecognised,
    measures_on,
    measures_off,
};

// What the set program is asked to put the record at.
enum class setting {
    on,
    off,
};

// What a toggle or a set did to a record it found on or off.
enum class flip {
    not_tried,  // nothing was written: the record was neither on nor off, or already as asked
    turned_off,
    turned_on,
    write_failed,
};

// What check-and-toggle or check-and-set found, and what it did about it.
struct record_result {
    record_state found;
    flip done = flip::not_tried;

    friend bool operator==(const record_result&, const record_result&) = default;
};

// Why the map could not be had, so that no record could be read in it.
enum class map_refusal {
    cannot_open,       // not there, or refused by the system: the system's words say why
    folder,            // a folder stands under the map's name
    replaced,          // the open found another file than the one looked at
    not_a_plain_file,  // a FIFO, a device or the like, which is never opened
    no_safe_output,    // a standard stream could not be kept out of the map: nothing is opened
};

// A refusal, with the system's words for the call that failed where there was one:
// the open, or the null device that a standard stream could not be given; empty
// where the cause is ours alone.
struct refused_map {
    map_refusal why;
    std::string failure = {};

    friend bool operator==(const refused_map&, const refused_map&) = default;
};

// What the record operations need from the map file. The runs hand them the real
// file; tests hand them a map in memory, or one that fails at a chosen step.
class map_stream {
public:
    virtual ~map_stream() = default;

    // Moves to an absolute offset; false if the stream cannot be positioned there.
    // A position past the end is allowed, and reads from it meet the end of file.
    virtual bool seek(long offset) = 0;

    // Reads up to into.size() bytes and returns how many it got, fewer only where the
    // file ends; nothing if the read failed.
    virtual std::optional<std::size_t> read(std::span<char> into) = 0;

    // Writes one byte at the current position; false if the stream refused it.
    virtual bool write(char byte) = 0;

    // Pushes pending writes out to the file; false if they did not get there.
    virtual bool flush() = 0;

    // Waits until what was written is on the storage device; false if that failed.
    virtual bool sync() = 0;

    // Closes the stream, which some file systems use to report a write that failed
    // after the fact; false if the close reported an error.
    virtual bool close() = 0;
};

// Reads the record and says what it holds, writing nothing: the signature in place
// and the flag byte flag_on or flag_off, or why it cannot be told.
record_state check_record(map_stream& map);

// The toggle's whole record operation on a freshly opened map: check and toggle,
// then close. The flag byte flips between flag_on and flag_off when the signature is
// in place; nothing but the flag byte is ever written, and only once the signature
// and the flag byte have both been recognised. A flip is only reported once the byte
// is written, flushed and synced to the device, and the map closed; any other
// result stands as it is.
record_result toggle_and_close(map_stream& map);

// The set program's record operation on a map opened for update: check, write the
// flag byte only where the record holds the other state than `wanted`, then close.
// A record found already as asked is left unwritten, as is one that is neither on
// nor off; a change is reported as the toggle reports its flip.
record_result set_and_close(map_stream& map, setting wanted);

// The state that `wanted` puts the record in.
constexpr record_state state_of(setting wanted)
{
    return wanted == setting::on ? record_state::measures_on : record_state::measures_off;
}

// True for a record whose flag byte was recognised: the only kind ever written.
constexpr bool on_or_off(record_state found)
{
    return found == record_state::measures_on || found == record_state::measures_off;
}

// True where a record `found` on or off stands the other way than `wanted`, so that
// a set must write it.
constexpr bool must_change(record_state found, setting wanted)
{
    return on_or_off(found) && found != state_of(wanted);
}

// True where `result` leaves the record as `wanted` asks: changed to it, or found
// so and left alone.
constexpr bool stands_as_asked(record_result result, setting wanted)
{
    if (result.done == flip::not_tried)
        return result.found == state_of(wanted);
    return result.done == (wanted == setting::on ? flip::turned_on : flip::turned_off);
}

}  // namespace quillmarsh
