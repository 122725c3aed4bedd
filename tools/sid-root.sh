#!/usr/bin/env bash
# Creates, once per machine, the Debian sid root that provides CPython 3.14 and
# the toolchain; a second run only checks it. Needs root and Debian's archive.
set -euo pipefail

root=${VELMOR_SID_ROOT:-/opt/velmor-sid}
# The wheel: scikit-build-core and build make it, the venv module installs it in a test.
# The debug interpreter runs the Python tests of the AddressSanitizer tree; mypy checks
# the examples and the guide's programs against the package's stubs.
packages=(python3.14-dev python3-pytest g++ cmake ninja-build nanobind-dev
          libssl-dev libgtest-dev libgmock-dev libbenchmark-dev mold
          python3-scikit-build-core python3-build python3.14-venv python3.14-dbg mypy)
stamp="$root/.velmor-ready"
wanted="${packages[*]}"

if [[ -f $stamp && $(<"$stamp") == "$wanted" ]]; then
    exit 0
fi
# A root made for another package list is ready when it holds every package of this one
# (several checkouts may share it); only what it lacks is installed.
installed() {
    [[ -x $root/usr/bin/dpkg-query ]] || return 1
    local states
    states=$(chroot "$root" dpkg-query -W -f='${db:Status-Status}\n' "${packages[@]}" 2>/dev/null) || return 1
    [[ $(grep -cx installed <<<"$states") -eq ${#packages[@]} ]]
}
if installed; then
    exit 0
fi

# The archive the host already uses; its name is never written here.
archive_uri() {
    local uri
    uri=$(grep -hE '^\s*URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null \
          | awk '{print $2}' | grep -v -- '-security' | head -n1 || true)
    if [[ -z $uri ]]; then
        uri=$(grep -hE '^\s*deb\s' /etc/apt/sources.list 2>/dev/null \
              | awk '{print $2}' | grep -v -- '-security' | head -n1 || true)
    fi
    [[ -n $uri ]] || { echo "sid-root: no Debian archive in the host's apt sources" >&2; return 1; }
    echo "$uri"
}

started=$SECONDS
if [[ -x $root/usr/bin/apt-get ]]; then
    echo "sid-root: installing the packages $root lacks"
else
    echo "sid-root: creating $root (once per machine: about 1.5 minutes on 8 cores, 2.5 on 2)"
fi
if ! command -v debootstrap >/dev/null; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
fi

if [[ ! -x $root/usr/bin/apt-get ]]; then
    rm -rf "$root.partial"
    debootstrap --variant=minbase sid "$root.partial" "$(archive_uri)" >/dev/null
    mv "$root.partial" "$root"
fi

echo 'Acquire::Check-Valid-Until "false";' > "$root/etc/apt/apt.conf.d/99velmor-valid-until"
"$(dirname "$0")/in-root.sh" --mount-only
chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    sh -c "apt-get update -qq && apt-get install -y -qq --no-install-recommends $wanted >/dev/null"
echo "$wanted" > "$stamp"
echo "sid-root: ready in $((SECONDS - started)) s"
