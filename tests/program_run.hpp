#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillmarsh::test {

struct launch {
    std::filesystem::path program;
    std::filesystem::path folder;  // the working directory
    std::vector<std::string> arguments;
    bool unprivileged = false;     // run as an ordinary user rather than as root
    bool output_refused = false;   // standard output is a device that refuses writes
};

struct outcome {
    std::string output;
    std::string errors;
    int status = -1;           // -1 if the program did not exit in time
    std::string unread_input;  // what the program left of its input
};

// The program under test, started with pipes on its standard streams. Every wait
// has a deadline, so a program that hangs fails its test instead of stopping the suite.
class program_run {
public:
    explicit program_run(const launch& how);
    ~program_run();
    program_run(const program_run&) = delete;
    program_run& operator=(const program_run&) = delete;

    // Waits until the output so far ends with `text`, or the output closes, or the
    // deadline passes, and returns the output so far.
    std::string output_until(std::string_view text);

    void send(std::string_view input);

    // Closes the program's input unless told to leave it open, then collects the rest
    // of its output and its exit status.
    outcome finish(bool end_input = true);

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

// True when this test runs under Wine rather than on Windows or Linux itself.
bool under_wine();

inline outcome run_program(const launch& how, std::string_view input = {})
{
    program_run run(how);
    run.send(input);
    return run.finish();
}

}  // namespace quillmarsh::test
