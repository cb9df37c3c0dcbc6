# The suite a clean-root test builds in, sourced after tests/lib.sh with
# SUITE_FILE (tests/distributions/SUITE), SOURCE (the checkout) and
# SCRATCH set:
#   fact NAME           the suite file's NAME=VALUE, read as data
#   suite_sources KIND  writes $scratch/sources.list and sets $options (the
#                       suite's apt settings, said where they are not the
#                       archive's); KIND updates: for the machine's own
#                       suite, its update suites too; machine: any suite's
#                       update suites too, as a machine of it lists them
#                       (unstable has none), from the machine's archives;
#                       alone: the suite itself. Skips, saying why,
#                       where the archive cannot be found or reached.
#   root_dev ROOT       mounts a /dev of ROOT's own (in the test's mount
#                       namespace): a driver library run there as root
#                       makes its device nodes in it, not in the machine's
# and sets $suite.
fact() { sed -n "s/^$1=//p" "$suite_file" | head -n 1; }
suite=$(fact suite)
[ -n "$suite" ] || fail "$suite_file names no suite"

suite_sources() {
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg own archive uri first why entry
  # An offline build's tests ask no archive.
  [ -z "${FETCH_OFFLINE:-}" ] ||
    skip "this run is offline (FETCH_OFFLINE: an offline build's tests); the clean roots download their package lists from the Debian archive"
  [ -r "$keyring" ] || skip "no Debian archive keyring (package debian-archive-keyring)"
  # The machine's own Debian archive: for its own suite (with KIND
  # updates), that suite and its update suites, as apt lists them; for
  # another, the same archive's entry serving the suite alone (unstable
  # has no update suites).
  own=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  if { [ "$own" = "$suite" ] && [ "$1" = updates ]; } || { [ "$1" = machine ] && [ "$(fact version)" != unstable ]; }; then
    archive=$("$source/tools/debian-archive.sh" "$suite" 2>/dev/null) ||
      skip "$("$source/tools/debian-archive.sh" "$suite" 2>&1 >/dev/null | tail -n 1)"
  else
    [ -n "$own" ] || skip "this machine is no Debian release with a codename (/etc/os-release), whose archive would serve $suite"
    archive=$("$source/tools/debian-archive.sh" "$own" 2>&1) || skip "$archive"
    archive=$(awk -v own="$own" -v s="$suite" '$2 == own { print $1, s; exit }' <<<"$archive")
    [ -n "$archive" ] || skip "apt lists no entry for $own itself, whose archive would serve $suite"
  fi
  # A root's package lists come from the archive alone (the cache holds
  # packages, not lists): offline, nothing can be built. apt's own fetcher
  # asks, with the machine's apt settings (a proxy among them).
  read -r uri first <<<"$archive"
  why=$(LC_ALL=C timeout 60 /usr/lib/apt/apt-helper download-file "${uri%/}/dists/$first/InRelease" "$scratch/probe" 2>&1) ||
    skip "the Debian archive cannot be reached (apt-helper download-file ${uri%/}/dists/$first/InRelease: $(tail -n 1 <<<"$why")); the clean roots download their package lists from it"
  rm -f "$scratch/probe"
  while read -r uri entry; do
    echo "deb [signed-by=$keyring] $uri $entry main contrib non-free"
  done <<<"$archive" >"$scratch/sources.list"
  options=()
  if [ "$(fact valid_until)" = ignored ]; then
    echo "$suite: the archive's Release is past its Valid-Until (a snapshot): apt is told to take it, for $suite alone"
    options+=(--aptopt='Acquire::Check-Valid-Until "false"')
  fi
}

root_dev() {
  local node
  mount -t tmpfs -o mode=0755,nosuid tmpfs "$1/dev"
  for node in null zero full random urandom tty; do
    touch "$1/dev/$node"
    mount --bind "/dev/$node" "$1/dev/$node"
  done
  mkdir "$1/dev/pts" "$1/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$1/dev/pts"
  ln -s pts/ptmx "$1/dev/ptmx"
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$1/dev/shm"
  ln -s /proc/self/fd "$1/dev/fd"
  ln -s /proc/self/fd/0 "$1/dev/stdin"
  ln -s /proc/self/fd/1 "$1/dev/stdout"
  ln -s /proc/self/fd/2 "$1/dev/stderr"
}
