// Says whether the flag byte of the map in the working directory is on or off, and
// changes nothing: the map is only ever opened for reading. The answer goes to
// standard output, and why it cannot be told, with the system's reason, to standard
// error. The exit status answers too, for scripts: 0 on, 1 off, 2 when it cannot be
// told. Only a window that Explorer opened asks for Enter. With --expect anywhere on
// its command line, it is a monitoring check instead, which answers as the Nagios
// plugin guidelines ask.

#include "console.hpp"
#include "exit_statuses.hpp"
#include "fence_jump_record.hpp"
#include "run.hpp"
#include "texts.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace {

using namespace quillmarsh;

// True for --expect, alone or with its value after "=".
bool asks_for_check(std::string_view word)
{
    return word == texts::expect_option ||
           (word.starts_with(texts::expect_option) && word.substr(texts::expect_option.size()).starts_with('='));
}

// A monitoring check's command line, which is any that holds --expect: the value,
// or what is wrong with the line. A monitor reads any fault in it as UNKNOWN.
struct check_request {
    std::string_view value;  // "on" or "off" where nothing is wrong
    std::string fault;
};

std::optional<check_request> check_requested(int argc, char** argv)
{
    const std::span<char*> words(argv + 1, static_cast<std::size_t>(argc > 1 ? argc - 1 : 0));
    const auto expect = std::find_if(words.begin(), words.end(), [](const char* word) { return asks_for_check(word); });
    if (expect == words.end())
        return std::nullopt;
    if (expect != words.begin())
        return check_request{{}, std::string(texts::status_unknown_argument).append(run::shown_argument(words[0]))};
    const std::string_view option = words[0];
    const std::string_view value = option == texts::expect_option
                                       ? (words.size() == 2 ? std::string_view(words[1]) : std::string_view())
                                       : (words.size() == 1 ? option.substr(texts::expect_option.size() + 1)
                                                            : std::string_view());
    if (!console::is_word(value, "on") && !console::is_word(value, "off"))
        return check_request{{}, std::string(texts::expect_takes_on_or_off)};
    return check_request{value, {}};
}

// The monitoring check: one line on standard output, and the plugin's exit status.
// It never waits, as no person reads it.
int check_as_expected(const map_look& look, const check_request& request)
{
    if (!request.fault.empty()) {
        run::show(texts::check_line(texts::check_unknown, request.fault));
        return exits::check_unknown;
    }
    const setting wanted = console::is_word(request.value, "on") ? setting::on : setting::off;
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
    if (const std::optional<check_request> request = check_requested(argc, argv))
        return check_as_expected(run.look, *request);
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
