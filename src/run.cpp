/*
 * Carries a run from its first look at the map to its last message. The start value made by
 * begin() is handed on: its look feeds read_record(), and its stream findings decide whether an
 * answer counts as given and whether the toggle's end prompts. Failed output is passed back as a
 * bool, and chained conditions use it to skip whatever would make no sense after it, above all the
 * wait for a key.
 */
#include "run.hpp"

#include "exit_statuses.hpp"
#include "texts.hpp"

#include <algorithm>
#include <string>
#include <variant>

namespace quillmarsh::run {

namespace {

// The prompt, and the wait for a key where it got out.
void prompt_and_wait()
{
    if (console::say(texts::prompt))
        console::wait_for_key();
}

}  // namespace

start begin()
{
    // The look must come first, as its identity is an input to the hold on the streams.
    start run{look_at_map(map_file_name), {}};
    run.streams = console::hold_standard_streams(run.look.identity);
    // Assigning an empty look swaps the held handle into the temporary, which closes it at the end
    // of this statement.
    if (!run.streams.safe)
        run.look = {};
    return run;
}

int answer_arguments(const start& run, const command_line& line, int argc, char** argv)
{
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (argc == 2 && (first == "--version" || console::asks_for_help(first))) {
        const std::string_view text = first == "--version" ? line.version : line.usage;
        return run.streams.output_shown && console::say(text) ? 0 : exits::cannot_tell;
    }
    // One unknown word is quoted back; no word, or two and more, gets the wrong-count text.
    const std::string complaint = argc == 2
                                      ? std::string(line.unknown_argument).append(shown_argument(first)).append("\n")
                                      : std::string(line.wrong_count);
    if (console::say_to_errors(complaint) && console::say_to_errors(line.usage) && console::started_by_explorer())
        prompt_and_wait();
    return exits::cannot_tell;
}

std::string shown_argument(std::string_view word)
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
    // letters would count as control characters.
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
    if (std::none_of(word.begin(), word.end(), control))
        return std::string(word);
    std::string shown = "$'";
    for (const char c : word) {
        switch (c) {
        case '\a': shown += "\\a"; break;
        case '\b': shown += "\\b"; break;
        case '\x1b': shown += "\\E"; break;
        case '\f': shown += "\\f"; break;
        case '\n': shown += "\\n"; break;
        case '\r': shown += "\\r"; break;
        case '\t': shown += "\\t"; break;
        case '\v': shown += "\\v"; break;
        case '\\': shown += "\\\\"; break;
        case '\'': shown += "\\'"; break;
        default:
            if (control(c)) {
                const auto code = static_cast<unsigned char>(c);
                shown += '\\';
                // Three octal digits in every case, so a digit that follows in the word cannot
                // join the escape: 0x7f gives 1, 7, 7, hence \177.
                shown += static_cast<char>('0' + (code >> 6));
                shown += static_cast<char>('0' + ((code >> 3) & 7));
                shown += static_cast<char>('0' + (code & 7));
            } else {
                shown += c;
            }
        }
    }
    return shown + "'";
}

reading read_record(const map_look& look)
{
    std::variant<map_file, refused_map> opened = open_looked_at(look, map_access::read_only);
    auto* map = std::get_if<map_file>(&opened);
    // A map that could not be had cannot be read either.
    if (map == nullptr)
        return {record_state::read_failed, texts::trouble(*std::get_if<refused_map>(&opened))};
    const record_state found = check_record(*map);
    (void)map->close();  // nothing was written, so a failed close loses nothing
    // failure() keeps the first reason noted, so a failed close cannot replace that of a failed
    // read.
    return {found, on_or_off(found) ? std::string() : texts::trouble(found, map->failure())};
}

void show(std::string_view text) { (void)console::say(text); }

int end_of_toggle(const start& run)
{
    if (console::prompt_can_be_seen(run.streams))
        prompt_and_wait();
    return 0;
}

void answer(std::string_view text, bool trouble)
{
    const bool shown = trouble ? console::say_to_errors(text) : console::say(text);
    if (shown && console::started_by_explorer() && console::say("\n"))
        prompt_and_wait();
}

}  // namespace quillmarsh::run
