#pragma once

#include "fence_jump_record.hpp"

#include <cstdio>

namespace quillmarsh {

enum class map_access {
    update,     // reading and writing, for the toggle
    read_only,  // reading only, for a look that changes nothing
};

// Opens the existing file at `path` as a binary stream, never creating or truncating
// it; nullptr if it cannot be had. Each platform has a source of its own for this.
std::FILE* open_map(const char* path, map_access access);

// The map file as an open C stream, which this object closes: through close(), or
// at the end of its life if nobody did.
class map_file final : public map_stream {
public:
    explicit map_file(std::FILE* file) noexcept : file_(file) {}
    ~map_file() override
    {
        if (file_ != nullptr)
            (void)std::fclose(file_);  // nothing is pending: every write is flushed and checked
    }
    map_file(const map_file&) = delete;
    map_file& operator=(const map_file&) = delete;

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
        std::FILE* file = file_;
        file_ = nullptr;
        return std::fclose(file) == 0;
    }

private:
    std::FILE* file_;
};

}  // namespace quillmarsh
