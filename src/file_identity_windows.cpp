#include "file_identity.hpp"

#include <windows.h>

namespace quillmarsh {

namespace {

std::uint64_t joined(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

}  // namespace

// A file is known by its index on its volume, whatever the volume's serial: Wine
// derives the serial from the drive letter that a path falls under, so one file seen
// through two drive letters has two serials. On Windows a file's index is unique on
// its volume, and a false match costs only the output. Under Wine, a handle that a
// Linux shell redirected may tell its size but not its identity.
file_identity identity_of_open(std::intptr_t raw)
{
    const auto handle = reinterpret_cast<HANDLE>(raw);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return {file_kind::other, {}, {}};
    const DWORD type = ::GetFileType(handle);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE)
        return {file_kind::other, {}, {}};
    BY_HANDLE_FILE_INFORMATION file{};
    if (::GetFileInformationByHandle(handle, &file) != 0) {
        const file_kind kind =
            (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? file_kind::folder : file_kind::plain_file;
        return {kind, file_id{0, joined(file.nFileIndexHigh, file.nFileIndexLow)},
                joined(file.nFileSizeHigh, file.nFileSizeLow)};
    }
    FILE_STANDARD_INFO standard{};
    if (::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) != 0)
        return {file_kind::undescribed, {}, static_cast<std::uint64_t>(standard.EndOfFile.QuadPart)};
    return {file_kind::undescribed, {}, {}};
}

}  // namespace quillmarsh
