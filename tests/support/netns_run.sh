#!/bin/sh
# Runs a command in a fresh network namespace with only loopback up, so a
# networked test reaches nothing but itself and never collides on ports.
# Exits 77 (the tests' skip code) when namespaces are not allowed here.
# Listing the tests runs the command directly.
if [ "$CYC_NETNS" = 1 ]; then exec "$@"; fi
for arg in "$@"; do
    case "$arg" in --gtest_list_tests) exec "$@" ;; esac
done
for flags in -n -rn; do
    if unshare $flags true 2>/dev/null; then
        exec unshare $flags sh -c 'ip link set lo up 2>/dev/null || exit 77; CYC_NETNS=1 exec "$@"' netns_run "$@"
    fi
done
echo "netns_run: network namespaces are not allowed here" >&2
exit 77
