# Sourced by the test-server scripts: shared helpers for throwaway servers on 127.0.0.1.

# wait_for CMD...: retries CMD for up to 30 s (a loaded CI machine starts servers slowly).
wait_for() {
  local i
  for i in $(seq 300); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

# port_free PORT: true when nothing listens on 127.0.0.1:PORT.
port_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# as_user USER CMD...: runs CMD as USER when we are root (servers refuse to run as root),
# else as ourselves.
as_user() {
  local user="$1"; shift
  if [ "$(id -u)" = 0 ]; then runuser -u "$user" -- "$@"; else "$@"; fi
}

# server_dir DIR USER: makes the server's private folder, owned by USER when we are root.
server_dir() {
  mkdir -p "$1"
  if [ "$(id -u)" = 0 ]; then chown "$2": "$1"; fi
}

die() { echo "$*" >&2; exit 1; }
