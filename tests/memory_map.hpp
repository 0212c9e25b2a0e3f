#pragma once

#include "fence_jump_record.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace quillmarsh::test {

// A map held in memory that behaves as a buffered file does: it can be positioned
// past its end, reads there meet the end of file, and a written byte only lands once
// it is flushed. It can be told to refuse positioning, to refuse the write or to fail the
// flush.
class memory_map final : public map_stream {
public:
    enum class fault { none, seek, write, flush };

    explicit memory_map(std::string bytes, fault fault = fault::none)
        : bytes_(std::move(bytes)), fault_(fault)
    {
    }

    const std::string& bytes() const noexcept { return bytes_; }

    // Hands the bytes over, so that a caller that runs many maps can reuse them.
    std::string take_bytes() noexcept { return std::move(bytes_); }

    bool seek(long offset) override
    {
        if (offset < 0 || fault_ == fault::seek)
            return false;
        position_ = static_cast<std::size_t>(offset);
        return true;
    }

    std::size_t read(std::span<char> into) override
    {
        const std::size_t start = std::min(position_, bytes_.size());
        const std::size_t count = std::min(into.size(), bytes_.size() - start);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(start), count, into.begin());
        position_ += count;
        return count;
    }

    bool write(char byte) override
    {
        if (fault_ == fault::write)
            return false;
        pending_.emplace_back(position_++, byte);
        return true;
    }

    bool flush() override
    {
        const auto pending = std::exchange(pending_, {});
        if (fault_ == fault::flush && !pending.empty())
            return false;
        for (const auto& [offset, byte] : pending) {
            // A file grows when written past its end, and so does this map.
            if (offset >= bytes_.size())
                bytes_.resize(offset + 1, '\0');
            bytes_[offset] = byte;
        }
        return true;
    }

private:
    std::string bytes_;
    fault fault_;
    std::size_t position_ = 0;
    std::vector<std::pair<std::size_t, char>> pending_;
};

}  // namespace quillmarsh::test
