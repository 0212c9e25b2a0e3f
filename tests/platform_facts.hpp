#pragma once

#include <filesystem>
#include <string>

// What the tests need to know of the system they run on, beyond what the harness
// does with it.
namespace quillmarsh::test {

// True when this test runs under Wine rather than on Windows or Linux itself. Wine
// reopens a handle by the name it was opened by, where Windows reopens the file.
bool under_wine();

// True when this test runs as root, whom no file's permissions hold back (never on
// Windows, where the read-only attribute binds every user).
bool running_as_root();

// The ordinary user, and its group, that a test running as root runs a program as:
// nobody, on POSIX.
inline constexpr unsigned ordinary_user = 65534;

// Makes `file` belong to the ordinary user whom a test that runs as root runs a
// program as, so that its permissions alone hold that user back; elsewhere, and on
// Windows, it stays as it is.
void hand_to_ordinary_user(const std::filesystem::path& file);

// True where the file system of `folder` hands the number of a file just removed
// straight to the next file made there, as ext4 does; tmpfs, and Windows, do not.
// A file that is no longer held open by anyone can then be taken for a new one.
bool reuses_file_numbers(const std::filesystem::path& folder);

// An error as each system numbers it: errno's value on POSIX, and the Windows
// error that stands for it.
struct system_error {
    int posix;
    unsigned long windows;
};

// What the system says of `error`, as a program prints it, on one line: strerror's
// text on POSIX, FormatMessage's on Windows. The rows name the error; its words are
// the system's.
std::string system_says(system_error error);

}  // namespace quillmarsh::test
