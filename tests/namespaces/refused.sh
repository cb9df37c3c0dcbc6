#!/usr/bin/env bash
# Where unshare cannot make a test's namespaces (a plain chroot, whose root
# is no mount point, refuses a change of its propagation), a test that
# runs in them skips, naming unshare's refusal; it never fails:
#   refused.sh SCRATCH
# An unshare on PATH refuses as a plain chroot's does; each case is a test
# script run under it, with its arguments.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SCRATCH" >&2; exit 2; }
# As a user, the scripts skip for want of root before they ask unshare.
[ "$(id -u)" -eq 0 ] || skip "the namespaced tests ask unshare only as root"
needs setsid pgrep
rm -rf "$1"
mkdir -p "$1/bin"
scratch=$(cd "$1" && pwd)
refusal="unshare: cannot change root filesystem propagation: Invalid argument"
printf '#!/bin/sh\necho "%s" >&2\nexit 1\n' "$refusal" >"$scratch/bin/unshare"
chmod +x "$scratch/bin/unshare"

# A test that runs itself in namespaces, as the cluster and clean-root
# tests do.
cat >"$scratch/in-namespaces.sh" <<STANDIN
#!/usr/bin/env bash
set -euo pipefail
. "$here/../lib.sh"
if outside_namespaces; then
  in_namespaces "--pid --mount-proc --mount --propagation private" "\$@"
fi
echo "FAIL: ran although its namespaces could not be made" >&2
exit 1
STANDIN
chmod +x "$scratch/in-namespaces.sh"

cases=(
  "$scratch/in-namespaces.sh"
  "$here/ends-on-term.sh $scratch/ends-on-term"
)
for case in "${cases[@]}"; do
  status=0
  # shellcheck disable=SC2086 # a case is its words
  out=$(PATH=$scratch/bin:$PATH $case 2>&1) || status=$?
  [ "$status" -eq 77 ] || fail "${case##*/}: status $status under a refusing unshare, not 77 (skipped): $out"
  grep -q -x -F "SKIP: cannot make the namespaces it runs in (unshare --pid --mount-proc --mount --propagation private): $refusal" <<<"$out" ||
    fail "${case##*/}: its skip does not name unshare's refusal: $out"
  echo "refused: ${case%% *}: skipped, naming unshare's refusal"
done
