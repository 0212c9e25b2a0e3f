#pragma once

#include "fence_jump_record.hpp"

#include <cstdio>
#include <utility>
#include <variant>

namespace quillmarsh {

enum class map_access {
    update,     // reading and writing, for the toggle
    read_only,  // reading only, for a look that changes nothing
};

// The map file as an open C stream, which this object closes: through close(), or
// at the end of its life if nobody did. The stream is unbuffered: the reads then fetch
// the record's 30 bytes and nothing around them, where a buffer would pull in a whole
// block of the map.
class map_file final : public map_stream {
public:
    explicit map_file(std::FILE* file) noexcept : file_(file) { (void)std::setvbuf(file_, nullptr, _IONBF, 0); }
    map_file(map_file&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
    ~map_file() override
    {
        if (file_ != nullptr)
            (void)std::fclose(file_);  // nothing is pending: every write is flushed and checked
    }
    map_file(const map_file&) = delete;
    map_file& operator=(const map_file&) = delete;
    map_file& operator=(map_file&&) = delete;

    bool seek(long offset) override { return std::fseek(file_, offset, SEEK_SET) == 0; }

    std::optional<std::size_t> read(std::span<char> into) override
    {
        const std::size_t got = std::fread(into.data(), 1, into.size(), file_);
        if (std::ferror(file_) != 0)
            return std::nullopt;
        return got;
    }

    bool write(char byte) override
    {
        return std::fputc(static_cast<unsigned char>(byte), file_) != EOF;
    }

    bool flush() override { return std::fflush(file_) == 0; }

    // Each platform has its own call for this.
    bool sync() override;

    bool close() override
    {
        std::FILE* file = std::exchange(file_, nullptr);
        return std::fclose(file) == 0;
    }

private:
    std::FILE* file_;
};

// Why the map could not be had.
enum class map_refusal {
    cannot_open,       // not there, a folder, or refused by the system
    not_a_plain_file,  // it opened, but it is a FIFO, a device or the like
};

// Opens the existing file at `path` for `access`, never creating or truncating it,
// and never waiting for another program, as a FIFO in the map's place would have it.
// Only a plain file is handed back. Each platform has a source of its own for this.
std::variant<map_file, map_refusal> open_map(const char* path, map_access access);

}  // namespace quillmarsh
