#include "map_file.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace quillmarsh {

namespace {

HANDLE handle_of(const held_file& held) { return reinterpret_cast<HANDLE>(held.get()); }

// The serial of the volume that holds the open file `handle`, where the system tells it.
std::optional<DWORD> volume_serial_of(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION file{};
    if (::GetFileInformationByHandle(handle, &file) == 0)
        return std::nullopt;
    return file.dwVolumeSerialNumber;
}

// What a failed look at the attributes says stands under the name. A name that
// cannot lead to a file at all (through something that is not a folder, round a
// loop of links, or too long) is no map. A device such as NUL has no attributes to
// give, and Wine gives none for a Linux FIFO or socket either.
file_kind kind_by_error(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return file_kind::nothing;
    case ERROR_BAD_DEV_TYPE:
    case ERROR_INVALID_PARAMETER:
        return file_kind::other;
    default:
        return file_kind::undescribed;
    }
}

}  // namespace

held_file::~held_file()
{
    if (handle_ != none)
        (void)::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// The attributes come first, as they are had without opening anything: Wine opens a
// Linux FIFO for any handle to it, which would wake a program blocked at its other
// end. Only then is a handle taken, for the file's identity. It asks for nothing but
// the attributes and shares the file in every way, so a server that holds the map
// open does not stand in the way.
map_look look_at_map(const char* path)
{
    map_look look{path, {}, {}};
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (::GetFileAttributesExA(path, GetFileExInfoStandard, &attributes) == 0) {
        look.identity.kind = kind_by_error(::GetLastError());
        return look;
    }
    if ((attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        look.identity.kind = file_kind::folder;
        return look;
    }
    held_file held(reinterpret_cast<std::intptr_t>(
        ::CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    if (handle_of(held) == INVALID_HANDLE_VALUE) {
        look.identity.kind = kind_by_error(::GetLastError());
        return look;
    }
    // Something other than a file on a disk holds no map.
    if (::GetFileType(handle_of(held)) != FILE_TYPE_DISK) {
        look.identity.kind = file_kind::other;
        return look;
    }
    look.identity = identity_of_open(held.get());
    if (look.identity.kind == file_kind::plain_file)
        look.held = std::move(held);
    return look;
}

std::variant<map_file, map_refusal> open_looked_at(const map_look& look, map_access access)
{
    if (const std::optional<map_refusal> refused = refusal_by_kind(look.identity.kind))
        return *refused;

    // The file is reopened through the look's handle, which reaches that very file
    // whatever its name has come to mean; Wine reopens the name instead, and the
    // check below then tells whether it is still the file looked at. The toggle
    // shares the map as the C runtime's own open would: others may read and write
    // it, as nothing locks it. The status program's check shares it in every way, so
    // that a server, an editor or a copy in progress that holds it open, even one
    // that may delete or rename it, does not stand in the way. Neither program starts
    // another, so whether a handle could be inherited does not matter.
    const bool update = access == map_access::update;
    const DWORD rights = update ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const DWORD sharing = update ? FILE_SHARE_READ | FILE_SHARE_WRITE
                                 : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE handle = ::ReOpenFile(handle_of(look.held), rights, sharing, 0);
    if (handle == INVALID_HANDLE_VALUE)
        return map_refusal::cannot_open;
    // Both handles came through the map's name, under one drive letter, so their
    // volumes' serials are compared as well as the index. Wine tells file systems
    // apart by the serial only where it knows them: it gives some, such as any two
    // tmpfs mounts, the same serial, and there a file with the same number on
    // another of them passes for the map.
    const file_identity reached = identity_of_open(reinterpret_cast<std::intptr_t>(handle));
    const std::optional<DWORD> serial = volume_serial_of(handle);
    if (::GetFileType(handle) != FILE_TYPE_DISK || reached.kind != file_kind::plain_file ||
        reached.id != look.identity.id || !serial || serial != volume_serial_of(handle_of(look.held))) {
        (void)::CloseHandle(handle);
        return map_refusal::cannot_open;
    }

    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), update ? _O_BINARY : _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        (void)::CloseHandle(handle);
        return map_refusal::cannot_open;
    }
    std::FILE* file_stream = ::_fdopen(fd, update ? "r+b" : "rb");
    if (file_stream == nullptr) {
        (void)::_close(fd);
        return map_refusal::cannot_open;
    }
    return map_file(file_stream);
}

bool map_file::sync() { return ::_commit(::_fileno(file_)) == 0; }

}  // namespace quillmarsh
