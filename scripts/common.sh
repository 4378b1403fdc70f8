# Shared by the scripts: the source root, the build folder and a private runtime folder.
VX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VX_BUILD="${VX_BUILD:-$VX_ROOT/build}"
VX_JOBS="${VX_JOBS:-$(nproc)}"

vx_runtime_dir() {
  if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "${XDG_RUNTIME_DIR}" ]; then
    XDG_RUNTIME_DIR="$(mktemp -d /tmp/vexoral-runtime.XXXXXX)"
    chmod 700 "$XDG_RUNTIME_DIR"
    export XDG_RUNTIME_DIR
  fi
}

vx_configure() { # build-folder, extra cmake arguments…
  local dir="$1"; shift
  cmake -S "$VX_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}

# Starts Xvfb on a free display when there is none; sets DISPLAY and VX_XVFB_PID.
vx_start_xvfb() {
  VX_XVFB_PID=""
  if [ -n "${DISPLAY:-}" ]; then return 0; fi
  local n
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      # -noreset: no reset when the last client goes; a client that connects
      # during a reset is dropped and finds no display.
      Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
      VX_XVFB_PID=$!
      local i
      for i in $(seq 1 100); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        sleep 0.05
      done
      export DISPLAY=":$n"
      return 0
    fi
  done
  echo "no free X display for Xvfb" >&2
  return 1
}

vx_stop_xvfb() {
  if [ -n "${VX_XVFB_PID:-}" ]; then kill "$VX_XVFB_PID" 2>/dev/null || true; wait "$VX_XVFB_PID" 2>/dev/null || true; fi
}
