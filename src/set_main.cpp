// Puts the flag byte of the map in the working directory on or off, as asked, and
// says whether it had to change it. The map is first only read; it is opened for
// update only where the switch stands the other way, and then checked again under
// that open, as another run may have moved it in between. So a map already as asked
// is never written, and any number of runs asking the same at once all end with the
// map as asked. The exit status is 0 once the switch stands as asked, 2 when it does
// not, for scripts, cron and fleets.

#include "exit_statuses.hpp"
#include "fence_jump_record.hpp"
#include "map_file.hpp"
#include "run.hpp"
#include "texts.hpp"

#include <optional>
#include <string_view>
#include <utility>
#include <variant>

namespace {

using namespace quillmarsh;

std::optional<setting> setting_named(std::string_view word)
{
    if (word == "on")
        return setting::on;
    if (word == "off")
        return setting::off;
    return std::nullopt;
}

// What the run found and did, or why the map could not be had.
struct answer {
    std::string_view message;
    int status;
};

// What the record holds, read through a read-only open that keeps the look's hold,
// or why the map could not be had.
std::variant<record_state, map_refusal> read_record(const map_look& look)
{
    std::variant<map_file, map_refusal> opened = open_looked_at(look, map_access::read_only);
    auto* map = std::get_if<map_file>(&opened);
    if (map == nullptr)
        return *std::get_if<map_refusal>(&opened);
    const record_state found = check_record(*map);
    (void)map->close();  // nothing was written, so a failed close loses nothing
    return found;
}

answer bring_to(map_look look, setting wanted)
{
    const std::variant<record_state, map_refusal> read = read_record(look);
    if (const auto* why = std::get_if<map_refusal>(&read))
        return {texts::refusal(*why), exits::cannot_tell};
    record_result result{*std::get_if<record_state>(&read)};

    if (must_change(result.found, wanted)) {
        std::variant<map_file, map_refusal> opened = open_map(std::move(look), map_access::update);
        auto* map = std::get_if<map_file>(&opened);
        if (map == nullptr)
            return {texts::refusal(*std::get_if<map_refusal>(&opened)), exits::cannot_tell};
        result = set_and_close(*map, wanted);
    }
    return {texts::set_outcome(result, wanted), exits::set_status(result, wanted)};
}

}  // namespace

int main(int argc, char** argv)
{
    // The same guard as the toggle's: no text may land in the map.
    run::start run = run::begin();
    const std::optional<setting> wanted = argc == 2 ? setting_named(argv[1]) : std::nullopt;
    if (!wanted) {
        const run::command_line line{texts::set_usage, texts::set_version, texts::set_unknown_argument,
                                     texts::set_wrong_count};
        return run::answer_arguments(run, line, argc, argv);
    }

    const answer done = bring_to(std::move(run.look), *wanted);
    run::answer(done.message);
    return done.status;
}
