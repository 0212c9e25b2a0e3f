/*
 * Builds one entity's text around a given value and puts it at a fixed offset among zero bytes,
 * either in memory or straight into a file.
 */
#include "sample_map.hpp"

#include <fstream>
#include <stdexcept>

namespace quillmarsh::sample {

namespace {

// The entity's text up to the record, and its offset in the map.
constexpr std::string_view entity_head = "{\r\n\"classname\" \"trigger_hurt\"\r\n\"targetname\" ";
// The head is 44 bytes long, so the entity starts at 911329 - 44 = 911285.
constexpr std::size_t entity_offset = record_offset - entity_head.size();

std::string entity(std::string_view value)
{
    std::string text(entity_head);
    text += signature;
    text += value;
    text += "\"\r\n\"spawnflags\" \"0\"\r\n}\r\n";
    return text;
}

}  // namespace

std::string map_bytes(std::string_view value, std::size_t size)
{
    std::string bytes(entity_offset, '\0');
    bytes += entity(value);
    bytes.resize(size, '\0');
    return bytes;
}

void write_map(const std::filesystem::path& path, std::string_view value, std::uint64_t size)
{
    {
        std::ofstream map(path, std::ios::binary | std::ios::trunc);
        const std::string text = entity(value);
        map.seekp(static_cast<std::streamoff>(entity_offset));
        map.write(text.data(), static_cast<std::streamsize>(text.size()));
        // A failed open, seek or write leaves the stream failed, so this one check catches them
        // all.
        if (!map.flush())
            throw std::runtime_error("cannot write sample map " + path.string());
    }
    // The block above has closed the file; this then cuts it or extends it with zeros.
    std::filesystem::resize_file(path, size);
}

}  // namespace quillmarsh::sample
