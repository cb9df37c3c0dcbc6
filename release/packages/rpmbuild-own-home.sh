#!/bin/sh
# rpmbuild with a home of its own, removed after: Debian's rpm keeps its
# database in the packer's home (~/.rpmdb), whatever --dbpath says, and a
# packer's own ~/.rpmmacros is no input of a release.
command -v rpmbuild >/dev/null 2>&1 || { echo "rpmbuild is not installed (package rpm)" >&2; exit 127; }
home=$(mktemp -d) || exit 1
trap 'rm -rf "$home"' EXIT
HOME=$home rpmbuild --dbpath "$home/rpmdb" "$@"
