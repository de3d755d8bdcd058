#!/usr/bin/env bash
# Installs what is needed, builds and runs the whole test suite: the Linux
# build (libFuzzer targets, then every Qt Test program on the offscreen
# platform), then the Windows program, cross-built and tested under wine on
# a virtual display. Needs no display. Exits non-zero on any failure, on a
# source that is not as clang-format writes it, and on anything the run left
# in the checkout outside the build folders .gitignore names. Each
# step's start is printed with the time, so a slow machine shows where its
# minutes went.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { echo "=== $* ($(date -u +%H:%M:%S))"; }

step "installing what is needed"
bash tools/install_deps.sh
step "the sources' format"
bash tools/check_format.sh
# What the checkout holds before the run: tests work in scratch folders of
# their own, and whatever they leave in the checkout fails the run, after the
# Linux tests and at its end.
checkout_before="$(git status --porcelain --untracked-files=all)"
checkout_unchanged() {
  local now
  now="$(git status --porcelain --untracked-files=all)"
  [ "$now" != "$checkout_before" ] || return 0
  echo "the run changed the checkout:" >&2
  diff <(echo "$checkout_before") <(echo "$now") | sed -n 's/^> /  /p' >&2
  return 1
}
# The libraries for Windows are most of a small machine's run, and their
# downloads, configuring and linking leave a core idle: they are built
# meanwhile, at a lower priority than the Linux steps, whose tests keep the
# cores they need. Their own process group, so a failure stops all of it,
# in the same session: a session of its own would be a scheduling group of
# its own, which takes an equal share of the cores whatever its nice value.
step "the Windows libraries, in the background"
libraries_log="$(mktemp)"
set -m
nice -n 10 bash tools/windows/build.sh --libraries >"$libraries_log" 2>&1 &
libraries_pid=$!
set +m
trap 'kill -- -"$libraries_pid" 2>/dev/null || true; rm -f "$libraries_log"' EXIT
step "the Linux build"
bash tools/build.sh
# The cleaners' and the validation's invariants under libFuzzer, for a
# bounded number of runs.
step "the fuzzers"
bash tools/run_fuzzers.sh 20000
step "the Linux tests"
ctest --preset default -j"$(nproc)"
checkout_unchanged
step "waiting for the Windows libraries"
libraries_status=0
wait "$libraries_pid" || libraries_status=$?
cat "$libraries_log"
[ "$libraries_status" -eq 0 ] || exit "$libraries_status"
step "the Windows build"
bash tools/windows/build.sh
step "the Windows tests"
bash tools/windows/test.sh
step "the checkout as it was"
checkout_unchanged
step "done"
