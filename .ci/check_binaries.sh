#!/usr/bin/env bash
# Checks that the release programs are self-contained and stripped: the Linux
# programs are statically linked, as they are installed and as the .tar.gz packs
# them, and each Windows .exe imports no DLL beyond Windows' own and carries its
# version resource, which describes an application and says which program it is.
# Also that the .zip holds what its guide says.
set -euo pipefail
cd "$(dirname "$0")/.."
# The programs, and what Explorer shows as each one's description, as the build
# lists them.
source .ci/programs.sh build/windows
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# True if the ELF or PE file $1 still has a symbol table.
has_symbols() {
    case $1 in
        *.exe) x86_64-w64-mingw32-objdump -h "$1" | grep -q -E ' \.(symtab|debug_)' ||
            [ "$(x86_64-w64-mingw32-objdump -t "$1" | grep -c -E '^\[ *[0-9]+\]')" != 0 ] ;;
        *) readelf -S -W "$1" | grep -q -E ' \.(symtab|debug_)' ;;
    esac
}

# All come from their release builds.
missing=0
for program in "${programs[@]}"; do
    for built in "build/release/$program:package" "build/windows/$program.exe:windows-package"; do
        if [ ! -f "${built%%:*}" ]; then
            echo "${built%%:*} is missing; build it with: cmake --workflow --preset ${built##*:}" >&2
            missing=1
        fi
    done
done
[ "$missing" = 0 ] || exit 1
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)

for program in "${programs[@]}"; do
    linux=build/release/$program
    if readelf -l "$linux" | grep -q INTERP || readelf -d "$linux" | grep -q NEEDED; then
        echo "$linux is not statically linked" >&2
        exit 1
    fi
    echo "$linux: statically linked"

    windows=build/windows/$program.exe
    imports=$(x86_64-w64-mingw32-objdump -p "$windows" | sed -n 's/^\s*DLL Name: //p')
    echo "$windows imports: $(echo $imports)"
    for dll in $imports; do
        case "${dll,,}" in
            kernel32.dll | msvcrt.dll | advapi32.dll | user32.dll | api-ms-win-*) ;;
            *)
                echo "$windows needs $dll, which Windows does not ship" >&2
                exit 1
                ;;
        esac
    done
    # Each of the resource's versions, the numbers Windows compares and the texts
    # that Explorer shows, and the names of the program it describes.
    resource=$(x86_64-w64-mingw32-windres -J coff -O rc -i "$windows")
    numbers="${version%%.*}, $((10#${version#*.})), 0, 0"
    # An application (file type 1, not a DLL), with its strings in the block that the
    # translation names (US English, 0x409, in Unicode, code page 1200 or 0x04B0),
    # which is the one Explorer shows.
    for wanted in " FILEVERSION $numbers" " PRODUCTVERSION $numbers" " FILETYPE 0x1" \
        "BLOCK \"040904B0\""; do
        if ! grep -qxF -- "$wanted" <<<"$(sed -E 's/^ *(VALUE|BLOCK)/\1/' <<<"$resource")"; then
            echo "$windows: its version resource lacks $wanted" >&2
            exit 1
        fi
    done
    # Every value the resource holds, and no other.
    values=$(sed -n -E 's/^ *(VALUE .*)$/\1/p' <<<"$resource" | sort)
    wanted_values=$(printf '%s\n' "VALUE \"CompanyName\", \"Brennick\"" \
        "VALUE \"FileDescription\", \"${description[$program]}\"" "VALUE \"FileVersion\", \"$version\"" \
        "VALUE \"InternalName\", \"$program\"" "VALUE \"OriginalFilename\", \"$program.exe\"" \
        "VALUE \"LegalCopyright\", \"$(grep -m 1 '^Copyright ' LICENSE)\"" \
        "VALUE \"ProductName\", \"Quillmarsh (Revised) Anti-Fence-Jump Measures\"" \
        "VALUE \"ProductVersion\", \"$version\"" \
        "VALUE \"Translation\", 0x409, 1200" | sort)
    if [ "$values" != "$wanted_values" ]; then
        echo "$windows: its version resource holds" >&2
        echo "$values" >&2
        echo "where it should hold" >&2
        echo "$wanted_values" >&2
        exit 1
    fi
    echo "$windows: version resource $version"
done


# The .zip holds, in its one folder, the three programs and the three texts written for
# Windows, and nothing else.
zip=build/windows/packages/quillmarsh-toggle-$version-Windows-x86_64.zip
if [ ! -f "$zip" ]; then
    echo "$zip is missing; build it with: cmake --workflow --preset windows-package" >&2
    exit 1
fi
held=$(cmake -E tar tf "$zip" | sed -n 's|^[^/]*/||p' | grep -v '^$' | sort | paste -sd ' ')
wanted=$(printf '%s\n' CHANGELOG.txt LICENSE.txt README.txt "${programs[@]/%/.exe}" | sort | paste -sd ' ')
if [ "$held" != "$wanted" ]; then
    echo "$zip holds: $held; it should hold: $wanted" >&2
    exit 1
fi
echo "$zip holds $wanted"

# Stripped: each program as `cmake --install` puts it in place, and as the .tar.gz
# and the .zip pack it.
cmake --install build/release --prefix "$scratch/installed" >/dev/null
tarball=$(ls build/release/packages/quillmarsh-toggle-*-Linux-x86_64.tar.gz)
mkdir "$scratch/tarball" "$scratch/zip"
tar -xzf "$tarball" -C "$scratch/tarball"
# The .tar.gz's guide, licence and changelog, and nothing else beside them.
docs=$(cd "$scratch"/tarball/*/share/doc/quillmarsh-toggle && ls -A | paste -sd ' ')
if [ "$docs" != "CHANGELOG.md LICENSE README.md" ]; then
    echo "$tarball holds in share/doc/quillmarsh-toggle: $docs; it should hold: CHANGELOG.md LICENSE README.md" >&2
    exit 1
fi
echo "$tarball holds the guide, the licence and the changelog"
(cd "$scratch/zip" && cmake -E tar xf "$OLDPWD/$zip")
for program in "${programs[@]}"; do
    for file in "$scratch/installed/bin/$program" "$scratch"/tarball/*/bin/"$program" \
        "$scratch"/zip/*/"$program.exe"; do
        if [ ! -f "$file" ] || has_symbols "$file"; then
            echo "$file is missing or not stripped" >&2
            exit 1
        fi
    done
done
echo "every program is stripped, as installed and as packed"
