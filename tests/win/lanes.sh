# Sourced by the Wine tests that run lanes against instruments: COM ports of
# the prefix mapped to pseudo-terminals, and fresh qylsim-pty instruments
# behind them. The caller gives WINEPREFIX, a `fail` function and an array
# `sims` (the instruments' pids, for its clean-up).

# COM1, COM2, ... to the devices given, in one restart of Wine's server.
map_com() {
  local n=0 dev link
  for dev in "$@"; do
    n=$((n + 1))
    wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /d "$dev" /f >/dev/null 2>&1 || fail "cannot map COM$n"
  done
  # Wine takes a new mapping when its server starts again.
  wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1; wineserver -p >/dev/null 2>&1
  wine reg query 'HKLM\Software\Wine\Ports' /v COM1 >/dev/null 2>&1
  n=0
  for dev in "$@"; do
    n=$((n + 1))
    link=$(readlink "$WINEPREFIX/dosdevices/com$n" || true)
    [ "$link" = "$dev" ] || fail "COM$n leads to '$link', not $dev: no byte is written"
  done
}

# The versions this build carries, which an instrument reports once the images are in.
carried_versions() {
  case $1 in VorlaneQor) echo "--upgrade-master 1.20 --upgrade-slave 1.10" ;;
             *) echo "--upgrade-master 2.03 --upgrade-slave 2.00" ;; esac
}

# instruments QYLSIMPTY DIR PROGRAM N: N fresh instruments (the ones before
# ended) that power-cycle themselves, on COM1 to COMN.
instruments() {
  local pty=$1 dir=$2 program=$3 count=$4 s devs=() i
  for s in "${sims[@]}"; do kill "$s" 2>/dev/null; wait "$s" 2>/dev/null; done
  sims=()
  for i in $(seq "$count"); do
    # shellcheck disable=SC2046
    "$pty" --link "$dir/tty$i" --auto-power-cycle --quiet-ms 10000 $(carried_versions "$program") \
      >"$dir/pty$i.txt" 2>&1 &
    sims+=($!)
  done
  for i in $(seq "$count"); do
    for _ in $(seq 50); do [ -s "$dir/pty$i.txt" ] && break; sleep 0.1; done
    devs+=("$(head -1 "$dir/pty$i.txt")")
    case ${devs[-1]} in /dev/pts/*) ;; *) fail "qylsim-pty $i gave no terminal: ${devs[-1]}" ;; esac
  done
  map_com "${devs[@]}"
}

# The processes of this prefix whose command line holds PATTERN (none of another run's).
prefix_pids() {
  local p
  for p in $(pgrep -f -- "$1"); do
    { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && echo "$p"
  done
}
