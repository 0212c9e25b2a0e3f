# What .ci/run's list of stages runs on: a stage, which says when it starts and how
# long it took, and a job in the background, which is started, and later joined: its
# log shown, and CI failed where it failed. Sourced by .ci/run only.

# A scratch folder of the run's own, for the jobs' logs and what a stage leaves for a
# later one; ci_finish removes it as CI ends, however it ends.
CI_SCRATCH=$(mktemp -d)
export CI_SCRATCH

declare -A ci_jobs=()

# Waits for every job still running, so that nothing outlives CI: an install, so that
# dpkg is never left half done, and the bare root, so that its mounts are undone.
ci_finish() {
    local name
    for name in "${!ci_jobs[@]}"; do
        wait "${ci_jobs[$name]}" 2>/dev/null || true
    done
    rm -rf "$CI_SCRATCH"
}
trap ci_finish EXIT

ci_stage_name=""
ci_stage_start=0

# Says how long the stage before took, then when this one starts.
ci_heading() {
    if [ -n "$ci_stage_name" ]; then
        echo "== $ci_stage_name: $((SECONDS - ci_stage_start)) s"
    fi
    ci_stage_name=$1
    ci_stage_start=$SECONDS
    [ -z "$ci_stage_name" ] || echo "== $ci_stage_name"
}

# stage NAME [ARGUMENT...]: runs .ci/stages/NAME.sh with the arguments.
stage() {
    local name=$1
    shift
    ci_heading "$name${*:+ $*}"
    bash ".ci/stages/$name.sh" "$@"
}

# start_job NAME COMMAND...: runs COMMAND in the background, into a log of its own.
start_job() {
    local name=$1
    shift
    "$@" >"$CI_SCRATCH/$name.log" 2>&1 &
    ci_jobs[$name]=$!
}

# join_job NAME [brief]: waits for the job as a stage of its own, and shows its log:
# whole, or only its last lines where it passed and `brief` is given. Its failure is
# CI's.
join_job() {
    local name=$1 brief=${2:-} status=0
    ci_heading "waiting for $name"
    wait "${ci_jobs[$name]}" || status=$?
    unset "ci_jobs[$name]"
    if [ "$status" = 0 ] && [ -n "$brief" ]; then
        tail -n 3 "$CI_SCRATCH/$name.log"
    else
        cat "$CI_SCRATCH/$name.log"
    fi
    if [ "$status" != 0 ]; then
        echo "$name failed with status $status" >&2
        exit 1
    fi
}

# Ends the last stage, and says how long the whole run took.
all_stages_passed() {
    ci_heading ""
    echo "== all stages passed in $SECONDS s"
}
