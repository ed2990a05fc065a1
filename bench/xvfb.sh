# Sourced by the benchmarks that run the program on an X server of their own.
#
# start_xvfb SCREEN [Xvfb options...]: starts Xvfb with one screen of SCREEN ("1024x768x24") on
# a display number the server picks itself and says, so that no other server can take the
# number first, and waits until it answers. Sets and exports DISPLAY, and sets xvfb_pid, which
# the caller ends. Returns 1, saying why, when the server does not start.
start_xvfb() {
  local screen=$1 said
  shift
  said=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp "$@" 3>"$said" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 200); do [[ -s $said ]] && break; sleep 0.05; done
  if [[ ! -s $said ]]; then
    rm -f "$said"
    echo "Xvfb did not start" >&2
    return 1
  fi
  DISPLAY=":$(cat "$said")"
  export DISPLAY
  rm -f "$said"
  xwininfo -root >/dev/null 2>&1 || { echo "Xvfb did not answer on $DISPLAY" >&2; return 1; }
}
