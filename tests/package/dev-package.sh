#!/usr/bin/env bash
# Install and package checks of an ordinary build:
#   dev-package.sh BUILD_DIR SCRATCH_DIR TARGET RUNTIME
# cmake --install puts the program in bin/ and the man page in
# share/man/man1/ (compressed), and the installed program runs; the build's
# .deb then passes the release files' own check (release/check-release.py, for
# TARGET with the CUDA runtime RUNTIME and no glibc promise), its program
# run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
needs dpkg-deb file
# What the release check runs, whichever formats it reads.
needs rpm rpm2cpio rpmkeys gpg gpgconf
# The release check is a Python program.
needs python3
[ $# -eq 4 ] || { echo "usage: $0 BUILD_DIR SCRATCH_DIR TARGET RUNTIME" >&2; exit 2; }
build=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
[ -x "$scratch/prefix/bin/device-survey" ] || fail "no bin/device-survey"
[ -f "$scratch/prefix/share/man/man1/device-survey.1.gz" ] || fail "no share/man/man1/device-survey.1.gz"
out=$("$scratch/prefix/bin/device-survey" </dev/null 2>/dev/null)
case "$out" in "CUDA device count: "*) ;; *) fail "the installed program printed '$out'" ;; esac

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >/dev/null)
# Not the release's file, so not the release's name; its content is then
# checked as the release's would be, under that name.
made=$(cd "$scratch/pkg" && ls -- *.deb)
case $made in
  device-survey_*_*-from-source.deb) mv "$scratch/pkg/$made" "$scratch/pkg/${made%-from-source.deb}.deb" ;;
  *) fail "the build's .deb is named $made, not NAME-from-source.deb" ;;
esac
# Offline with an empty download cache, and with no reader of the
# machine's own to use, the check cannot run: a skip, in its words.
status=0
"$here/../../release/check-release.py" --target "$3" --baseline '' --runtime "$4" --formats DEB --run "$scratch/pkg" \
  >"$scratch/check.log" 2>&1 || status=$?
cat "$scratch/check.log"
if [ "$status" -eq 2 ] && grep -q '^check-release: cannot check: cannot fetch ' "$scratch/check.log"; then
  skip "the release check has no readers here: $(sed -n 's/^check-release: cannot check: //p' "$scratch/check.log" | head -n 1)"
fi
[ "$status" -eq 0 ] || fail "the build's .deb fails the release check (status $status)"
