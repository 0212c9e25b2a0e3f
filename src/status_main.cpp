// Says which way the anti-fence-jump switch in the map in the working directory
// stands, and changes nothing: the map is only ever opened for reading. The exit
// status answers too, for scripts: 0 on, 1 off, 2 when it cannot be told.

#include "console.hpp"
#include "fence_jump_record.hpp"
#include "map_file.hpp"
#include "texts.hpp"

#include <cstdio>

namespace {

constexpr int cannot_tell = 2;

constexpr int exit_status(quillmarsh::record_state found)
{
    switch (found) {
    case quillmarsh::record_state::measures_on:
        return 0;
    case quillmarsh::record_state::measures_off:
        return 1;
    case quillmarsh::record_state::positioning_failed:
    case quillmarsh::record_state::read_failed:
    case quillmarsh::record_state::signature_mismatch:
    case quillmarsh::record_state::flag_unrecognised:
        return cannot_tell;
    }
    return cannot_tell;  // not reached: the switch covers every state, as -Wswitch checks
}

}  // namespace

int main()
{
    using namespace quillmarsh;

    // The same guard as the toggle's: no text may land in the map, even though this
    // program writes nothing into it itself.
    const console::standard_streams streams = console::hold_standard_streams();
    console::ignore_signals();

    int status = cannot_tell;  // until the map has been opened and read
    std::FILE* map = streams.map_may_be_opened ? open_map(map_file_name, map_access::read_only) : nullptr;
    if (map == nullptr) {
        console::say(texts::open_failed);
    } else {
        // Unbuffered, the reads fetch the record's 30 bytes and nothing around them.
        (void)std::setvbuf(map, nullptr, _IONBF, 0);
        map_file stream(map);
        const record_state found = check_record(stream);
        (void)stream.close();  // nothing was written, so a failed close loses nothing
        status = exit_status(found);
        console::say(texts::state(found));
    }

    if (console::say(texts::exit_prompt) && streams.output_shown)
        console::wait_for_key();
    return status;
}
