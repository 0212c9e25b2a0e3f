// Says whether the flag byte of the map in the working directory is on or off, and
// changes nothing: the map is only ever opened for reading. The answer goes to
// standard output, and why it cannot be told, with the system's reason, to standard
// error. The exit status answers too, for scripts: 0 on, 1 off, 2 when it cannot be
// told. Only a window that Explorer opened asks for Enter. With --expect, it is a
// monitoring check instead, which answers as the Nagios plugin guidelines ask.

#include "exit_statuses.hpp"
#include "fence_jump_record.hpp"
#include "run.hpp"
#include "texts.hpp"

#include <optional>
#include <string_view>

namespace {

using namespace quillmarsh;

// The value of a monitoring check's --expect, given as two words or as one with "=",
// and empty where the command line holds more or less than that value; nothing
// where it asks for no check.
std::optional<std::string_view> expected_value(int argc, char** argv)
{
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (first == texts::expect_option)
        return argc == 3 ? std::string_view(argv[2]) : std::string_view();
    if (first.starts_with(texts::expect_option) && first.substr(texts::expect_option.size()).starts_with('='))
        return argc == 2 ? first.substr(texts::expect_option.size() + 1) : std::string_view();
    return std::nullopt;
}

// The monitoring check: one line on standard output, and the plugin's exit status.
// It never waits, as no person reads it.
int check_as_expected(const map_look& look, std::string_view value)
{
    if (value != "on" && value != "off") {
        run::show(texts::check_line(texts::check_unknown, texts::expect_takes_on_or_off));
        return exits::check_unknown;
    }
    const setting wanted = value == "on" ? setting::on : setting::off;
    const run::reading read = run::read_record(look);
    if (!on_or_off(read.found)) {
        run::show(texts::check_line(texts::check_unknown, texts::one_line(read.trouble)));
        return exits::check_unknown;
    }
    const bool as_expected = read.found == state_of(wanted);
    run::show(texts::check_line(as_expected ? texts::check_ok : texts::check_critical,
                texts::check_text(read.found, as_expected)));
    return as_expected ? exits::check_ok : exits::check_critical;
}

}  // namespace

int main(int argc, char** argv)
{
    // The same guard as the toggle's: no text may land in the map, even though this
    // program writes nothing into it itself.
    run::start run = run::begin();
    if (const std::optional<std::string_view> value = expected_value(argc, argv))
        return check_as_expected(run.look, *value);
    if (argc > 1) {
        const run::command_line line{texts::status_usage, texts::status_version, texts::status_unknown_argument,
                                     texts::status_too_many_arguments};
        return run::answer_arguments(run, line, argc, argv);
    }

    const run::reading read = run::read_record(run.look);
    if (on_or_off(read.found))
        run::answer(texts::without_empty_line(texts::state(read.found)), false);
    else
        run::answer(read.trouble, true);
    return exits::exit_status(read.found);
}
