#!/bin/sh
# Runs scripts/install-deps.sh (the path in $1) against stand-ins for id, dpkg-query and apt-get
# on PATH, so that nothing is installed: every package looks missing, and apt-get fails the way
# each case asks before it succeeds. Checks that a held lock is waited for, that the wait ends,
# and that any other failure ends the script at once with apt-get's message.
set -u
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

cat >"$work/bin/id" <<'STUB'
#!/bin/sh
echo 0
STUB
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
exit 1
STUB
# FAKE_APT: "lock N" fails its first N calls for a held lock, "broken" fails every call for
# another reason, anything else succeeds. Each call's arguments go to $FAKE_APT_LOG.
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
echo "$*" >>"$FAKE_APT_LOG"
calls=$(wc -l <"$FAKE_APT_LOG")
case "$FAKE_APT" in
lock\ *)
    if [ "$calls" -le "${FAKE_APT#lock }" ]; then
        echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
        exit 100
    fi
    ;;
broken)
    echo "E: Unable to locate package no-such-package" >&2
    exit 100
    ;;
esac
exit 0
STUB
chmod +x "$work/bin/"*

failures=0
# check NAME FAKE_APT LOCK_WAIT STATUS CALLS WAITING_LINES SAID: STATUS is 0 or "fails", CALLS
# a count or "any", SAID what stderr must hold (empty for nothing).
check() {
    name=$1
    log="$work/calls-$(echo "$name" | tr ' ' '-')"
    : >"$log"
    FAKE_APT=$2 FAKE_APT_LOG=$log DL_APT_LOCK_WAIT=$3 DL_APT_LOCK_POLL=0 PATH="$work/bin:$PATH" \
        sh "$script" >"$work/out" 2>"$work/err"
    status=$?
    calls=$(wc -l <"$log")
    waiting=$(grep -c "Waiting for another package manager" "$work/err")
    problem=""
    if [ "$4" = "fails" ]; then
        [ "$status" -ne 0 ] || problem="$problem status 0;"
    else
        [ "$status" -eq "$4" ] || problem="$problem status $status, not $4;"
    fi
    [ "$5" = "any" ] || [ "$calls" -eq "$5" ] || problem="$problem $calls calls of apt-get, not $5;"
    [ "$waiting" -eq "$6" ] || problem="$problem $waiting waiting lines, not $6;"
    [ -z "$7" ] || grep -q "$7" "$work/err" || problem="$problem stderr lacks '$7';"
    if [ -n "$problem" ]; then
        echo "FAIL $name:$problem"
        sed 's/^/    /' "$work/err"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

check "no lock" "none" 900 0 2 0 ""
check "a lock let go of after three tries" "lock 3" 900 0 5 1 ""
check "a lock held past the wait" "lock 1000" 3 fails any 1 "Could not get lock"
check "another failure" "broken" 900 fails 1 0 "Unable to locate package"

last_call=$(tail -n 1 "$work/calls-a-lock-let-go-of-after-three-tries")
case "$last_call" in
"-q install -y "*) ;;
*)
    echo "FAIL the last call after the lock was let go of is '$last_call', not the install"
    failures=$((failures + 1))
    ;;
esac
[ "$failures" -eq 0 ]
