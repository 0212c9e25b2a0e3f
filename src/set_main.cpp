// Puts the flag byte of the map in the working directory on or off, as asked, and
// says whether it had to change it. The map is first only read; it is opened for
// update only where the switch stands the other way, and then checked again under
// that open, as another run may have moved it in between. So a map already as asked
// is never written, and any number of runs asking the same at once all end with the
// map as asked. At the end, written or not, the map's name must still lead to the
// file read.
// The answer goes to standard output, and why the switch does not stand as asked,
// with the system's reason, to standard error. The exit status is 0 once the switch
// stands as asked, 2 when it does not, for scripts, cron and fleets. A dry run reads
// and looks as a run does, and where it would write, asks only whether the map could
// be opened for update: it says what the run would say, and ends as it would.

#include "console.hpp"
#include "exit_statuses.hpp"
#include "fence_jump_record.hpp"
#include "map_file.hpp"
#include "run.hpp"
#include "texts.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace {

using namespace quillmarsh;

std::optional<setting> setting_named(std::string_view word)
{
    if (console::is_word(word, "on"))
        return setting::on;
    if (console::is_word(word, "off"))
        return setting::off;
    return std::nullopt;
}

// What the command line asks for: the setting, and whether only as a dry run.
struct request {
    setting wanted;
    bool dry_run;
};

bool asks_for_dry_run(std::string_view word) { return word == texts::dry_run_short || word == texts::dry_run_long; }

// The request of a command line that holds "on" or "off", alone or with the dry
// run's option before or after it; nothing for any other.
std::optional<request> requested(int argc, char** argv)
{
    if (argc == 2) {
        if (const std::optional<setting> wanted = setting_named(argv[1]))
            return request{*wanted, false};
    }
    if (argc == 3) {
        const bool first = asks_for_dry_run(argv[1]);
        if (const std::optional<setting> wanted = setting_named(argv[first ? 2 : 1]);
            wanted && asks_for_dry_run(argv[first ? 1 : 2]))
            return request{*wanted, true};
    }
    return std::nullopt;
}

// What the run says, on standard output for an answer and on standard error for
// trouble, and its exit status.
struct reply {
    std::string text;
    int status;
};

// The answer for a run that leaves the record as asked.
reply answered(record_result result, setting wanted)
{
    return {std::string(texts::without_empty_line(texts::set_outcome(result, wanted))),
            exits::set_status(result, wanted)};
}

// `done`, where the map's name still leads to the file that `look` saw, at this last
// look after every read and write. A map renamed over or removed meanwhile, as a
// server's update of its maps does, leaves what was found or set in a file that no
// name leads to. The look's hold is still kept, so that the file's number cannot be
// handed to a new file under the name, which would pass for it.
reply at_the_last_look(const map_look& look, reply done)
{
    const map_look now = look_at_name(map_file_name);
    if (now.identity.kind == file_kind::undescribed)
        return {texts::trouble(texts::not_looked_at_again, now.failure), exits::cannot_tell};
    if (!same_file(look, now.identity))
        return {texts::trouble(texts::replaced_during_run,
                               now.failure.empty() ? std::string(texts::another_file_now) : now.failure),
                exits::cannot_tell};
    return done;
}

// The dry run's reply where the switch would have to change: what the run would
// say, or the refusal its open for update would meet.
reply as_it_would_go(const map_look& look, setting wanted)
{
    if (const std::optional<refused_map> refused = refusal_to_update(look))
        return {texts::trouble(*refused), exits::cannot_tell};
    return {std::string(wanted == setting::on ? texts::would_enable : texts::would_disable), 0};
}

reply bring_to(const map_look& look, request asked)
{
    const setting wanted = asked.wanted;
    const run::reading read = run::read_record(look);
    if (!on_or_off(read.found))
        return {read.trouble, exits::cannot_tell};
    if (!must_change(read.found, wanted))
        return at_the_last_look(look, answered(record_result{read.found}, wanted));
    if (asked.dry_run)
        return at_the_last_look(look, as_it_would_go(look, wanted));

    std::variant<map_file, refused_map> opened = open_looked_at(look, map_access::update);
    auto* map = std::get_if<map_file>(&opened);
    if (map == nullptr)
        return {texts::trouble(*std::get_if<refused_map>(&opened)), exits::cannot_tell};
    const record_result result = set_and_close(*map, wanted);
    if (result.done == flip::write_failed)
        return {texts::trouble(texts::set_outcome(result, wanted), map->failure()), exits::cannot_tell};
    if (!stands_as_asked(result, wanted))
        return {texts::trouble(result.found, map->failure()), exits::cannot_tell};
    return at_the_last_look(look, answered(result, wanted));
}

}  // namespace

int main(int argc, char** argv)
{
    // The same guard as the toggle's: no text may land in the map.
    run::start run = run::begin();
    const std::optional<request> asked = requested(argc, argv);
    if (!asked) {
        const run::command_line line{texts::set_usage, texts::set_version, texts::set_unknown_argument,
                                     texts::set_wrong_count};
        return run::answer_arguments(run, line, argc, argv);
    }

    // The look holds the map until the run ends.
    const reply done = bring_to(run.look, *asked);
    run::answer(done.text, done.status != 0);
    return done.status;
}
