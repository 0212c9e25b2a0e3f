#!/usr/bin/env bash
# Checks that the release programs are self-contained: the Linux binary is statically
# linked, and the Windows .exe imports no DLL beyond Windows' own and carries its
# version resource.
set -euo pipefail
cd "$(dirname "$0")/.."
linux=build/release/quillmarsh-toggle
windows=build/windows/quillmarsh-toggle.exe

# Both come from their release builds.
missing=0
for built in "$linux:package" "$windows:windows-package"; do
    if [ ! -f "${built%%:*}" ]; then
        echo "${built%%:*} is missing; build it with: cmake --workflow --preset ${built##*:}" >&2
        missing=1
    fi
done
[ "$missing" = 0 ] || exit 1
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)

if readelf -l "$linux" | grep -q INTERP || readelf -d "$linux" | grep -q NEEDED; then
    echo "$linux is not statically linked" >&2
    exit 1
fi
echo "$linux: statically linked"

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

if ! strings -el "$windows" | grep -qx 'FileVersion' || ! strings -el "$windows" | grep -qxF "$version"; then
    echo "$windows has no version resource for $version" >&2
    exit 1
fi
echo "$windows: version resource $version"
