#!/bin/sh
# Makes the class-data archive of rxCore.jar in DIR: rxCore.jsa, and rxCore.jsa.sha256 beside it, from one
# run of every tool command (rotorix.run.Train) under the given java. The client hands the archive to each
# tool run only while it matches the digest, so the pair is replaced archive first, digest last, and a
# failed attempt leaves the old pair as it was.
# Usage: make-class-archive.sh DIR [JAVA]
set -eu
dir=$1
java=${2:-java}
cd "$dir"
archive=rxCore.jsa.new.$$
digest=rxCore.jsa.sha256.new.$$
trap 'rm -f "$archive" "$digest"' EXIT
# The class path is recorded as written: runs name the jar exactly so, from the folder it is in.
"$java" -XX:ArchiveClassesAtExit="$archive" -cp rxCore.jar rotorix.run.Train >/dev/null
if [ ! -s "$archive" ]; then
    echo "make-class-archive.sh: $java made no class-data archive in $dir" >&2
    exit 1
fi
hash=$(sha256sum "$archive")
printf '%s  rxCore.jsa\n' "${hash%% *}" >"$digest"
chmod 644 "$archive" "$digest"
mv -f "$archive" rxCore.jsa
mv -f "$digest" rxCore.jsa.sha256
