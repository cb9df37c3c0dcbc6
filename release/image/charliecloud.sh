#!/usr/bin/env bash
# The release's container image as an HPC site without root runs it, with
# Charliecloud (ch-run), by doc/containers.md's commands as written there:
#   charliecloud.sh ARCHIVE STANDIN_DRIVER SCRATCH
# As an unprivileged user (nobody), in user namespaces of ch-run's own:
# skopeo copies the machine's platform's image out of the archive, umoci
# --rootless unpacks it, ch-run runs it: the count line and exit 0 with no
# driver; with the stand-in driver's folder bound where the loader looks,
# release 11.0 passes the runtime's version check and 10.2 does not. Nothing is left behind: no
# process of the user's, nothing in /tmp or /var/tmp (tmpfs of this test's
# own) but the test's folder, no HOME made. Needs root (to become nobody in
# namespaces of its own), ch-run, umoci and skopeo; skipped without them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/lib.sh"
. "$here/../common/driver-cases.sh"
[ $# -eq 3 ] || { echo "usage: $0 ARCHIVE STANDIN_DRIVER SCRATCH" >&2; exit 2; }
archive=$(realpath "$1") driver=$(realpath "$2") scratch=$3
if outside_namespaces; then
  [ "$(id -u)" -eq 0 ] || skip "the Charliecloud test becomes an unprivileged user of its own namespaces, which needs root"
  needs ch-run umoci skopeo setpriv unshare
  # A chroot refuses user namespaces; mount and process namespaces of
  # the test's own do not.
  in_namespaces "--pid --mount-proc --mount --propagation private" "$@"
fi
rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(realpath "$scratch")
# The user's files are in /tmp/test, where nobody can reach them whatever
# the folders above SCRATCH allow. The inputs, the checkout (whose
# commands are read) and SCRATCH may be under /tmp, which the tmpfs hides:
# the commands are read first, the inputs held open across the mount, and
# the logs kept in the test's folder of the tmpfs.
version=$(basename "$archive" -oci.tar); version=${version#device-survey-}
recipe_doc=doc/containers.md
setup=("$(recipe "skopeo copy oci-archive:device-survey-$version-oci.tar:device-survey:$version oci:device-survey-oci:device-survey")"
       "$(recipe "umoci unpack --rootless --image device-survey-oci:device-survey device-survey")")
run_documented="$(recipe "ch-run device-survey/rootfs -- device-survey </dev/null")"
with_driver="$(recipe "ch-run -w -b DRIVER_DIR:/usr/lib/$(python3 "$here/../model" target native triplet) device-survey/rootfs -- device-survey </dev/null")"
with_driver=${with_driver/DRIVER_DIR//tmp/test/driver}
exec 3<"$archive" 4<"$driver"
mount -t tmpfs -o mode=1777 tmpfs /tmp
mount -t tmpfs -o mode=1777 tmpfs /var/tmp
mkdir -p /tmp/test/work /tmp/test/driver /tmp/test/logs
work=/tmp/test/work logs=/tmp/test/logs
cat <&3 >"$work/$(basename "$archive")"
cat <&4 >/tmp/test/driver/libcuda.so.1
exec 3<&- 4<&-
chown -R nobody: "$work"
chmod -R a+rX /tmp/test

# COMMAND...: run as nobody in WORK, with a user's plain environment.
as_user() {
  (cd "$work" && setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/nonexistent USER=nobody LOGNAME=nobody "$@")
}
for line in "${setup[@]}"; do
  as_user sh -c "$line" >"$logs/log" 2>&1 || fail "$line: $(cat "$logs/log")"
done

# Each driver case: the documented run with no driver, or the stand-in
# bound where the image's loader looks.
for entry in "${driver_cases[@]}"; do
  IFS='|' read -r what release error <<<"$entry"
  settings=() command=$run_documented
  [ -z "$release" ] || settings=("STANDIN_DRIVER_VERSION=$release") command=$with_driver
  status=0
  as_user "${settings[@]}" timeout 120 sh -c "$command" >"$logs/out" 2>"$logs/err" || status=$?
  [ "$status" -eq 0 ] || fail "$what: exit status $status: $(cat "$logs/err")"
  [ "$(cat "$logs/out")" = "CUDA device count: 0" ] && [ "$(wc -l <"$logs/out")" -eq 2 ] ||
    fail "$what: printed $(cat "$logs/out")"
  [ "$(cat "$logs/err")" = "$error" ] || fail "$what: said $(cat "$logs/err"), not $error"
  echo "charliecloud: $what: as expected"
done

left=$(pgrep -u nobody -a || true)
[ -z "$left" ] || fail "processes left: $left"
left=$(ls -A /tmp)
[ "$left" = test ] || fail "left in /tmp: $left"
left=$(ls -A /var/tmp)
[ -z "$left" ] || fail "left in /var/tmp: $left"
[ ! -e /nonexistent ] || fail "a HOME was made: /nonexistent"
echo "charliecloud: nothing left behind"
