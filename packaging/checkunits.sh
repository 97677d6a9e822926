#!/usr/bin/env bash
# Checks the sync units as systemd's user manager reads them: systemd-analyze
# verify of the service and its timer, and the timer's schedule. The service
# names quorvel-cli by its name, which systemd finds in /usr/bin or
# /usr/local/bin; here it runs the program the build made. Anything
# systemd-analyze says fails.
#   checkunits.sh SERVICE TIMER PROGRAM
set -u
if ! command -v systemd-analyze >/dev/null; then
    echo "systemd-analyze is not installed (package systemd): the units are not checked"
    exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -m 700 "$dir/run"
sed "s|^ExecStart=quorvel-cli |ExecStart=$3 |" "$1" >"$dir/quorvel-sync.service"
cp "$2" "$dir/quorvel-sync.timer"
failures=0
need() {
    grep -qx -- "$2" "$dir/$1" || { echo "$1 lacks the line $2"; failures=$((failures + 1)); }
}
need quorvel-sync.service "ExecStart=$3 sync"
need quorvel-sync.service "Type=oneshot"
# A run at boot before the network is up is tried again that day; a stalled one ends.
need quorvel-sync.service "Restart=on-failure"
need quorvel-sync.service "TimeoutStartSec=6h"
need quorvel-sync.timer "OnCalendar=daily"
need quorvel-sync.timer "Persistent=true"
need quorvel-sync.timer "RandomizedDelaySec=1h"
need quorvel-sync.timer "WantedBy=timers.target"
# Enabled by the person, not by the package: the service has no [Install].
if grep -q '^\[Install\]' "$dir/quorvel-sync.service"; then
    echo "quorvel-sync.service would be enabled on its own"
    failures=$((failures + 1))
fi
said=$(cd "$dir" && XDG_RUNTIME_DIR=$dir/run \
    systemd-analyze --user --man=no verify quorvel-sync.timer quorvel-sync.service 2>&1)
status=$?
if [[ $status -ne 0 || -n $said ]]; then
    echo "systemd-analyze verify (exit $status): $said"
    failures=$((failures + 1))
fi
exit $((failures > 0))
