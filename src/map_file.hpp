#pragma once

#include "fence_jump_record.hpp"
#include "file_identity.hpp"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <variant>

// The map file: the look at its name, the open, and the stream that the record
// operations read and write. Each platform has a source of its own for the look, the
// open and the sync.
namespace quillmarsh {

// A hold on the file that the look saw, which neither reads nor writes it: a
// descriptor or handle of the platform's, closed with the look.
class held_file {
public:
    static constexpr std::intptr_t none = -1;

    held_file() = default;
    explicit held_file(std::intptr_t handle) noexcept : handle_(handle) {}
    held_file(held_file&& other) noexcept : handle_(std::exchange(other.handle_, none)) {}
    held_file& operator=(held_file&& other) noexcept
    {
        std::swap(handle_, other.handle_);
        return *this;
    }
    held_file(const held_file&) = delete;
    held_file& operator=(const held_file&) = delete;
    ~held_file();

    std::intptr_t get() const noexcept { return handle_; }

private:
    std::intptr_t handle_ = none;
};

// The look at the map's name, made before anything is printed: what stands there,
// and which file it is and how long, where the system told. A plain file stays held,
// and the open reaches it through the hold, whatever the name has come to mean in
// between: so nothing put in the map's place later is ever opened.
struct map_look {
    std::string path;
    file_identity identity;
    held_file held;
    std::string failure;  // the system's words for why it found nothing, or could not say what
    // Set where the run may not open the map at all, whatever stands under its name.
    std::optional<refused_map> barred = {};
};

// Looks at what stands at `path`, never opening it for reading or writing, so that a
// program at the other end of a FIFO there is not woken.
map_look look_at_map(const char* path);

// What `path` leads to now, for the set program's last look, holding nothing: by the
// name's own entry where the platform has one to read, else through a handle that is
// closed again at once. The kind is `nothing` where the name leads nowhere, and
// `undescribed`, with the system's words, where the system would not say.
map_look look_at_name(const char* path);

// True where `now` is the plain file that `look` saw.
inline bool same_file(const map_look& look, const file_identity& now)
{
    return now.kind == file_kind::plain_file && now.id && now.id == look.identity.id;
}

enum class map_access {
    update,     // reading and writing, for the toggle's flip and the set program's change
    read_only,  // reading only, for the check that the status and set programs make first
};

// Which kinds of file may be opened: only a plain file. A map that the system will
// not describe is left alone too, as every file it might be.
constexpr std::optional<map_refusal> refusal_by_kind(file_kind kind)
{
    switch (kind) {
    case file_kind::plain_file:
        return std::nullopt;
    case file_kind::other:
        return map_refusal::not_a_plain_file;
    case file_kind::folder:
        return map_refusal::folder;
    case file_kind::nothing:
    case file_kind::undescribed:
        return map_refusal::cannot_open;
    }
    return map_refusal::cannot_open;  // not reached: the switch covers every kind
}

// The refusal of a map that `look` found no plain file at, or that the run may not
// open, with the look's own failure where the system gave one; nothing for a plain
// file.
inline std::optional<refused_map> refusal_of(const map_look& look)
{
    if (look.barred)
        return look.barred;
    if (const std::optional<map_refusal> why = refusal_by_kind(look.identity.kind))
        return refused_map{*why, *why == map_refusal::cannot_open ? look.failure : std::string()};
    return std::nullopt;
}

// The system's words for the call on a file that has just failed: strerror's text on
// POSIX; on Windows, FormatMessage's for the system's error where there is one. Never
// empty.
std::string failed_call_reason();

// The map file as an open C stream, which this object closes: through close(), or
// at the end of its life if nobody did. The stream is unbuffered: the reads then fetch
// the record's 30 bytes and nothing around them, where a buffer would pull in a whole
// block of the map.
class map_file final : public map_stream {
public:
    explicit map_file(std::FILE* file) noexcept : file_(file) { (void)std::setvbuf(file_, nullptr, _IONBF, 0); }
    map_file(map_file&& other) noexcept
        : file_(std::exchange(other.file_, nullptr)), failure_(std::move(other.failure_))
    {
    }
    ~map_file() override
    {
        if (file_ != nullptr)
            (void)std::fclose(file_);  // nothing is pending: every write is flushed and checked
    }
    map_file(const map_file&) = delete;
    map_file& operator=(const map_file&) = delete;
    map_file& operator=(map_file&&) = delete;

    bool seek(long offset) override { return noted(std::fseek(file_, offset, SEEK_SET) == 0); }

    std::optional<std::size_t> read(std::span<char> into) override
    {
        const std::size_t got = std::fread(into.data(), 1, into.size(), file_);
        if (!noted(std::ferror(file_) == 0))
            return std::nullopt;
        return got;
    }

    bool write(char byte) override
    {
        return noted(std::fputc(static_cast<unsigned char>(byte), file_) != EOF);
    }

    bool flush() override { return noted(std::fflush(file_) == 0); }

    // Each platform has its own call for this.
    bool sync() override;

    bool close() override
    {
        std::FILE* file = std::exchange(file_, nullptr);
        return noted(std::fclose(file) == 0);
    }

    // The system's words for the first call on the map that failed, or empty if none
    // did: what the run reports, as every later failure follows from it.
    const std::string& failure() const noexcept { return failure_; }

private:
    // `succeeded`, with the reason kept where it is the first failure.
    bool noted(bool succeeded)
    {
        if (!succeeded && failure_.empty())
            failure_ = failed_call_reason();
        return succeeded;
    }

    std::FILE* file_;
    std::string failure_;
};

// Opens the plain file that `look` saw for `access`, never creating or truncating
// it, and keeps the look's hold, so that the same file can be opened again through
// it. A file that is not the one looked at, as when the name was changed in between,
// is closed again unread: the run then says it could not open the map.
std::variant<map_file, refused_map> open_looked_at(const map_look& look, map_access access);

// Why the plain file that `look` saw could not be opened for update, or nothing where
// it could: the refusal the open would meet, told without opening it for update
// where the platform has a cheaper way to ask, and without writing.
std::optional<refused_map> refusal_to_update(const map_look& look);

// The same, letting go of the look, which is then no longer needed.
inline std::variant<map_file, refused_map> open_map(map_look&& look, map_access access)
{
    const map_look let_go = std::move(look);  // its hold ends with the open
    return open_looked_at(let_go, access);
}

}  // namespace quillmarsh
