#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillmarsh::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class scratch_folder {
public:
    scratch_folder()
    {
        std::random_device seed;
        const auto base = std::filesystem::temp_directory_path();
        do
            path_ = base / ("quillmarsh-test-" + std::to_string(seed()));
        while (!std::filesystem::create_directory(path_));
    }
    ~scratch_folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Writes `bytes` to `path`, replacing what was there. A test whose file could not be
// written fails here, rather than on a map that was never there.
inline void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file.flush())
        throw std::runtime_error("cannot write " + path.string());
}

// How many times `text` stands in `logged`, none overlapping.
inline std::size_t count_of(std::string_view logged, std::string_view text)
{
    std::size_t found = 0;
    for (std::size_t at = logged.find(text); at != std::string_view::npos; at = logged.find(text, at + text.size()))
        ++found;
    return found;
}

// Where two maps part, in words, or "" when they are the same. Maps are too large
// to print whole when a comparison fails.
inline std::string difference(const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return {};
    if (actual.size() != expected.size())
        return "size " + std::to_string(actual.size()) + " instead of " + std::to_string(expected.size());
    const auto at = static_cast<std::size_t>(
        std::mismatch(actual.begin(), actual.end(), expected.begin()).first - actual.begin());
    return "byte " + std::to_string(at) + " is " + std::to_string(int(actual[at])) + " instead of " +
           std::to_string(int(expected[at]));
}

// The rows of the table tests are structs with a name. GoogleTest names each test
// after its row, and prints the row by that name where it would print its raw bytes.
inline constexpr auto row_name = [](const auto& info) { return info.param.name; };

template <typename Row>
    requires requires(const Row& row) { std::string_view(row.name); }
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

}  // namespace quillmarsh::test
