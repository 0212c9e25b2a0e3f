#pragma once

#include "fence_jump_record.hpp"

#include <cstdio>

namespace quillmarsh {

// The map file as an open C stream. The caller opens and closes the file.
class map_file final : public map_stream {
public:
    explicit map_file(std::FILE* file) noexcept : file_(file) {}

    bool seek(long offset) override { return std::fseek(file_, offset, SEEK_SET) == 0; }

    std::size_t read(std::span<char> into) override
    {
        return std::fread(into.data(), 1, into.size(), file_);
    }

    bool write(char byte) override
    {
        return std::fputc(static_cast<unsigned char>(byte), file_) != EOF;
    }

    bool flush() override { return std::fflush(file_) == 0; }

private:
    std::FILE* file_;
};

}  // namespace quillmarsh
