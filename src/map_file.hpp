#pragma once

#include "fence_jump_record.hpp"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quillmarsh {

// "r+b" opens the existing map for reading and writing, and never creates or
// truncates it. On POSIX systems "e" adds close-on-exec, so that the map never
// leaks into another program.
#ifdef _WIN32
inline constexpr const char* map_open_mode = "r+b";
#else
inline constexpr const char* map_open_mode = "r+be";
#endif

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

    bool sync() override
    {
#ifdef _WIN32
        return ::_commit(::_fileno(file_)) == 0;
#else
        return ::fdatasync(::fileno(file_)) == 0;
#endif
    }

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
