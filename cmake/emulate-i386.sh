#!/usr/bin/env bash
# emulate-i386.sh COMMAND [ARGUMENTS...]
#
# Runs COMMAND where 32-bit x86 Linux programs start under QEMU's user-mode emulator: Debian's
# wine32 (and so every 32-bit Windows program under Wine) on a CPU that runs no 32-bit code itself.
# The rule that hands i386 programs to qemu-i386 lives in a binfmt_misc of a private user and mount
# namespace (Linux 6.7 and later), so the machine's own rules stay as they are and the rule goes
# with COMMAND. Inside, the user is root as outside (the caller's id mapped to 0).
#
#   emulate-i386.sh ctest -R Wine        # cmake/wine-run.sh then runs 32-bit programs too
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGUMENTS...]" >&2; exit 2; }

qemu=$(command -v qemu-i386 || true)
if [ -z "$qemu" ]; then
    echo "emulate-i386.sh: no qemu-i386 (scripts/install-deps-windows.sh installs it)" >&2
    exit 1
fi

if [ "${ORLAPEN_I386_EMULATION:-}" != inside ]; then
    export ORLAPEN_I386_EMULATION=inside
    exec unshare --user --map-root-user --mount --propagation private -- "$0" "$@"
fi

# Debian's qemu-user-binfmt rule for i386 ELF programs; F opens the interpreter now, so that it is
# found whatever mount namespace or root a program later runs in.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
# The rule lives as long as its binfmt_misc stays mounted: over the namespace's own view of the
# machine's mount point, which goes with the namespace.
binfmt=/proc/sys/fs/binfmt_misc
mount -t binfmt_misc binfmt_misc "$binfmt"
printf '%s' ":orlapen-qemu-i386:M::$magic:$mask:$qemu:F" >"$binfmt/register"
unset ORLAPEN_I386_EMULATION
# cmake/wine-run.sh then lets Debian's `wine` start its 32-bit loader.
export ORLAPEN_EMULATED_I386=1
exec "$@"
