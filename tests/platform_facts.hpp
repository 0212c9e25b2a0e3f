#pragma once

// What the tests need to know of the system they run on, beyond what the harness
// does with it.
namespace quillmarsh::test {

// True when this test runs under Wine rather than on Windows or Linux itself. Wine
// reopens a handle by the name it was opened by, where Windows reopens the file.
bool under_wine();

// True when this test runs as root, whom no file's permissions hold back (never on
// Windows, where the read-only attribute binds every user).
bool running_as_root();

}  // namespace quillmarsh::test
