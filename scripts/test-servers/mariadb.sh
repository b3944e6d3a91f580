#!/usr/bin/env bash
# A throwaway MariaDB server for the tests, on 127.0.0.1 only, with its data in DIR.
#   mariadb.sh start DIR    initialises and starts it; prints the connection text for the tests
#                           ("DriverID=MySQL;Server=127.0.0.1;Port=...;Database=velora_test;...")
#   mariadb.sh stop DIR     stops it (nothing happens when it does not run)
# With VELORA_MYSQL_GENERAL_LOG=1 the server writes every statement it receives to DIR/general.log
# (for a test that checks the texts a client sends; the shared server of scripts/test leaves it off,
# as it would record every test's statements).
# The port is VELORA_MYSQL_PORT (default 33306); when that is taken (another test run on the same
# machine), the next free one of ten is used. The database velora_test belongs to the login
# velora (password velora) and to velora_quoted, whose password is made of the characters that
# end or quote a connection-string pair (a;b}c{d=e .dsn"f); root logs in over the socket in DIR
# only. velora may also create databases whose names begin with "velora_test" (tests that need a
# database of their own).
set -euo pipefail
source "$(dirname "$0")/common.sh"

cmd="${1:-}"; dir="${2:-}"
[ -n "$cmd" ] && [ -n "$dir" ] || die "usage: $0 start|stop DIR"
command -v mariadbd >/dev/null || [ -x /usr/sbin/mariadbd ] || die "mariadb.sh: MariaDB is not installed (run scripts/setup)"
MARIADBD=$(command -v mariadbd || echo /usr/sbin/mariadbd)
user_opt=(); [ "$(id -u)" = 0 ] && user_opt=(--user=mysql)
log_opt=(); [ "${VELORA_MYSQL_GENERAL_LOG:-0}" = 1 ] && log_opt=(--general-log=1 --general-log-file="$dir/general.log")

case "$cmd" in
start)
  server_dir "$dir" mysql
  mariadb-install-db --no-defaults "${user_opt[@]}" --datadir="$dir/data" --skip-test-db \
    >"$dir/install.log" 2>&1 || die "mariadb.sh: install-db failed, see $dir/install.log"
  base=${VELORA_MYSQL_PORT:-33306}
  for port in $(seq "$base" $((base + 9))); do
    port_free "$port" || continue
    "$MARIADBD" --no-defaults "${user_opt[@]}" --datadir="$dir/data" --socket="$dir/sock" \
      --port="$port" --bind-address=127.0.0.1 --pid-file="$dir/pid" --log-error="$dir/err.log" \
      --skip-name-resolve "${log_opt[@]}" </dev/null >/dev/null 2>&1 &
    pid=$!
    echo "$pid" >"$dir/server.pid"
    # Ready when it answers on the socket; gone when the port was taken after all.
    for i in $(seq 600); do
      mariadb-admin --no-defaults --socket="$dir/sock" -uroot ping >/dev/null 2>&1 && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null && mariadb-admin --no-defaults --socket="$dir/sock" -uroot ping >/dev/null 2>&1; then
      mariadb --no-defaults --socket="$dir/sock" -uroot -e "CREATE DATABASE velora_test; \
        CREATE USER 'velora'@'%' IDENTIFIED BY 'velora'; GRANT ALL ON \`velora\\_test%\`.* TO 'velora'@'%'; \
        CREATE USER 'velora_quoted'@'%' IDENTIFIED BY 'a;b}c{d=e .dsn\"f'; \
        GRANT ALL ON velora_test.* TO 'velora_quoted'@'%'" \
        || die "mariadb.sh: could not create the test database, see $dir/err.log"
      echo "$port" >"$dir/port"
      echo "DriverID=MySQL;Server=127.0.0.1;Port=$port;Database=velora_test;User_Name=velora;Password=velora"
      exit 0
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  die "mariadb.sh: no server started on ports $base..$((base + 9)), see $dir/err.log"
  ;;
stop)
  [ -f "$dir/server.pid" ] || exit 0
  pid=$(cat "$dir/server.pid")
  kill "$pid" 2>/dev/null || exit 0
  for i in $(seq 300); do kill -0 "$pid" 2>/dev/null || exit 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  ;;
*) die "usage: $0 start|stop DIR" ;;
esac
