# Sourced with a build folder: sets `programs` to the programs that the build makes,
# and `description` to what Explorer shows for each, as CMake's list of them gives
# them in the folder's programs.txt.
programs=()
declare -A description=()
if [ ! -f "$1/programs.txt" ]; then
    echo "$1/programs.txt is missing: configure the build first" >&2
    exit 1
fi
while IFS=$'\t' read -r program said; do
    programs+=("$program")
    description[$program]=$said
done <"$1/programs.txt"
