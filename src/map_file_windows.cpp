#include "map_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace quillmarsh {

namespace {

HANDLE handle_of(const held_file& held) { return reinterpret_cast<HANDLE>(held.get()); }

// The system's words for error `code`, in UTF-8, as every text the programs print is,
// and on one line: FormatMessage ends its texts with a line break.
std::string reason_for(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason;
    if (length != 0 && text != nullptr) {
        const int size = static_cast<int>(length);
        reason.resize(
            static_cast<std::size_t>(::WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr)));
        (void)::WideCharToMultiByte(CP_UTF8, 0, text, size, reason.data(), static_cast<int>(reason.size()), nullptr,
                                    nullptr);
    }
    if (text != nullptr)
        (void)::LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    if (reason.empty())
        reason = "the system gave error " + std::to_string(code);
    return reason;
}

// The reason for the Windows call that has just failed.
std::string last_error_reason() { return reason_for(::GetLastError()); }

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
    map_look look{path, {}, {}, {}};
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (::GetFileAttributesExA(path, GetFileExInfoStandard, &attributes) == 0) {
        const DWORD error = ::GetLastError();
        look.identity.kind = kind_by_error(error);
        look.failure = reason_for(error);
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
        const DWORD error = ::GetLastError();
        look.identity.kind = kind_by_error(error);
        look.failure = reason_for(error);
        return look;
    }
    // Something other than a file on a disk holds no map.
    if (::GetFileType(handle_of(held)) != FILE_TYPE_DISK) {
        look.identity.kind = file_kind::other;
        return look;
    }
    look.identity = identity_of_open(held.get());
    if (look.identity.kind == file_kind::undescribed)
        look.failure = last_error_reason();
    if (look.identity.kind == file_kind::plain_file)
        look.held = std::move(held);
    return look;
}

// Windows reads a file's index only through a handle: the look's own, let go of at
// once.
map_look look_at_name(const char* path)
{
    map_look look = look_at_map(path);
    look.held = held_file();
    return look;
}

// The C runtime keeps the system's own error of a failed call in _doserrno, and its
// nearest errno beside it; a failure of the runtime's own has only the latter. Each
// is cleared once read, so that a later failure is never told by an older one's.
std::string failed_call_reason()
{
    const unsigned long system = _doserrno;
    const int runtime = errno;
    _doserrno = 0;
    errno = 0;
    if (system != 0)
        return reason_for(system);
    return runtime == 0 ? "the system gave no reason" : std::strerror(runtime);  // NOLINT(concurrency-mt-unsafe)
}

std::variant<map_file, refused_map> open_looked_at(const map_look& look, map_access access)
{
    if (std::optional<refused_map> refused = refusal_of(look))
        return *std::move(refused);

    // The file is reopened through the look's handle, which reaches that very file
    // whatever its name has come to mean; Wine reopens the name instead, and the
    // check below then tells whether it is still the file looked at. An open for
    // update, the toggle's or the set program's, shares the map as the C runtime's own
    // open would: others may read and write it, as nothing locks it. A read-only
    // open, for the status and set programs' check, shares it in every way, so that a
    // server, an editor or a copy in progress that holds it open, even one that may
    // delete or rename it, does not stand in the way. No program starts another, so
    // whether a handle could be inherited does not matter.
    const bool update = access == map_access::update;
    const DWORD rights = update ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const DWORD sharing = update ? FILE_SHARE_READ | FILE_SHARE_WRITE
                                 : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE handle = ::ReOpenFile(handle_of(look.held), rights, sharing, 0);
    if (handle == INVALID_HANDLE_VALUE)
        return refused_map{map_refusal::cannot_open, last_error_reason()};
    // Both handles came through the map's name, under one drive letter, so their
    // volumes' serials are compared as well as the index. Wine tells file systems
    // apart by the serial only where it knows them: it gives some, such as any two
    // tmpfs mounts, the same serial, and there a file with the same number on
    // another of them passes for the map.
    const file_identity reached = identity_of_open(reinterpret_cast<std::intptr_t>(handle));
    if (reached.kind == file_kind::undescribed) {
        refused_map refused{map_refusal::cannot_open, last_error_reason()};
        (void)::CloseHandle(handle);
        return refused;
    }
    const std::optional<DWORD> serial = volume_serial_of(handle);
    if (::GetFileType(handle) != FILE_TYPE_DISK || !same_file(look, reached) || !serial ||
        serial != volume_serial_of(handle_of(look.held))) {
        (void)::CloseHandle(handle);
        return refused_map{map_refusal::replaced};
    }

    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), update ? _O_BINARY : _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        refused_map refused{map_refusal::cannot_open, failed_call_reason()};
        (void)::CloseHandle(handle);
        return refused;
    }
    std::FILE* file_stream = ::_fdopen(fd, update ? "r+b" : "rb");
    if (file_stream == nullptr) {
        refused_map refused{map_refusal::cannot_open, failed_call_reason()};
        (void)::_close(fd);
        return refused;
    }
    (void)failed_call_reason();  // whatever the runtime kept from before is not the map's
    return map_file(file_stream);
}

// Windows has no way to ask but the open itself, which here writes nothing and is
// closed again at once.
std::optional<refused_map> refusal_to_update(const map_look& look)
{
    std::variant<map_file, refused_map> opened = open_looked_at(look, map_access::update);
    if (auto* refused = std::get_if<refused_map>(&opened))
        return *refused;
    (void)std::get<map_file>(opened).close();
    return std::nullopt;
}

bool map_file::sync() { return noted(::_commit(::_fileno(file_)) == 0); }

}  // namespace quillmarsh
