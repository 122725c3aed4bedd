#!/usr/bin/env bash
# Runs a command inside the sid root, in the current directory, with /proc, /dev,
# /tmp, the checkout and ../shared mounted at the same paths. Nothing else of the
# host is visible there (not /root, not $HOME): an application and its files go
# under /tmp or the checkout.
#   in-root.sh CMD ARGS...     run CMD
#   in-root.sh --mount-only    only make sure the mounts are there
set -euo pipefail

root=${VELMOR_SID_ROOT:-/opt/velmor-sid}
checkout=$(cd "$(dirname "$0")/.." && pwd -P)
shared=$(cd "$checkout/../shared" 2>/dev/null && pwd -P || true)

same_dir() { [[ $(stat -c %d:%i "$1") == $(stat -c %d:%i "$2" 2>/dev/null) ]]; }

bind() {  # bind SRC [--rbind]: mount SRC at the same path inside, once
    local src=$1 kind=${2:---bind} dst="$root$1"
    if mountpoint -q "$dst"; then
        same_dir "$src" "$dst" && return 0
        # Left from an earlier directory of this path (a checkout removed and made
        # anew): it shows the removed tree, where no command can find its directory.
        umount -l "$dst"
    fi
    # Already visible inside through another mount (a checkout under /tmp, say):
    # binding it onto itself would only leave a mount that blocks its removal.
    [[ -e $dst ]] && same_dir "$src" "$dst" && return 0
    mkdir -p "$dst"
    mount "$kind" "$src" "$dst"
    [[ $kind == --rbind ]] && mount --make-rslave "$dst"
    return 0
}

(
    flock 9
    mountpoint -q "$root/proc" || mount -t proc proc "$root/proc"
    bind /dev --rbind
    bind /tmp
    bind "$checkout"
    [[ -n $shared ]] && bind "$shared"
    cp -f /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
) 9>"/tmp/.velmor-sid-mount.lock"

[[ ${1:-} == --mount-only ]] && exit 0

visible="only /tmp, the checkout ($checkout)${shared:+ and $shared} are visible there"
hidden() {  # hidden PATH: the host has PATH, the root has nothing there
    [[ -e $1 && ! -e $root$1 ]]
}
if hidden "$PWD"; then
    echo "in-root: the current directory $PWD is not visible inside the environment: $visible;" \
         "run from a directory under one of them (put the application there)" >&2
    exit 2
fi
for arg in "$@"; do
    if [[ $arg == /* ]] && hidden "$arg"; then
        echo "in-root: $arg is not visible inside the environment: $visible; put it under one of them" >&2
        exit 2
    fi
done
exec chroot "$root" /usr/bin/env -i \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" \
    VELMOR_BUILD_DIR="${VELMOR_BUILD_DIR:-}" \
    ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL="$CMAKE_BUILD_PARALLEL_LEVEL"} \
    sh -c 'cd "$1" && shift && exec "$@"' in-root "$PWD" "$@"
