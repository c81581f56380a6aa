# shellcheck shell=bash
# Helpers the benchmark scripts source.

# Exits with status 2, naming the first of the programs that is not found.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (run scripts/setup, build Release)" >&2; exit 2; }
  done
}

# Peak resident size (KB) of a command run in directory $1: the median of
# MEMRUNS runs (default 5), the directory emptied before each.
peak() {
  local dir=$1
  shift
  for _ in $(seq "${memruns:-5}"); do
    find "$dir" -mindepth 1 -delete
    (cd "$dir" && /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1)
  done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
