#pragma once

#include "fence_jump_record.hpp"
#include "sample_map.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace quillmarsh::test {

// A map held in memory that behaves as a file stream may: it can be positioned past
// its end, reads there meet the end of file, and a written byte only lands once it is
// flushed, as it would through a stream's buffer. It can be told to fail at one step: positioning, a read over a bad
// spot under the signature or under the flag byte, the write, the flush, the sync or
// the close. A failed sync or close comes after the flush, so the byte is in the map.
class memory_map final : public map_stream {
public:
    enum class fault { none, seek, read_signature, read_flag, write, flush, sync, close };

    explicit memory_map(std::string bytes, fault fault = fault::none)
        : bytes_(std::move(bytes)), fault_(fault)
    {
    }

    const std::string& bytes() const noexcept { return bytes_; }
    bool closed() const noexcept { return closed_; }
    bool wrote() const noexcept { return wrote_; }  // whether anything was ever offered to write

    // Hands the bytes over, so that a caller that runs many maps can reuse them.
    std::string take_bytes() noexcept { return std::move(bytes_); }

    bool seek(long offset) override
    {
        if (offset < 0 || fault_ == fault::seek)
            return false;
        position_ = static_cast<std::size_t>(offset);
        return true;
    }

    std::optional<std::size_t> read(std::span<char> into) override
    {
        const std::size_t start = std::min(position_, bytes_.size());
        const std::size_t count = std::min(into.size(), bytes_.size() - start);
        if (const std::size_t bad = bad_spot(); bad >= start && bad < start + count)
            return std::nullopt;
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(start), count, into.begin());
        position_ += count;
        return count;
    }

    bool write(char byte) override
    {
        wrote_ = true;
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

    bool sync() override { return fault_ != fault::sync; }

    bool close() override
    {
        closed_ = true;
        return fault_ != fault::close;
    }

private:
    // The offset that cannot be read, or one no read reaches.
    std::size_t bad_spot() const noexcept
    {
        switch (fault_) {
        case fault::read_signature:
            return sample::record_offset;
        case fault::read_flag:
            return sample::flag_offset;
        default:
            return std::string::npos;
        }
    }

    std::string bytes_;
    fault fault_;
    std::size_t position_ = 0;
    std::vector<std::pair<std::size_t, char>> pending_;
    bool closed_ = false;
    bool wrote_ = false;
};

}  // namespace quillmarsh::test
