#!/usr/bin/env bash
# A throwaway PostgreSQL 15 server for the tests, on 127.0.0.1 only, with its data in DIR.
#   postgres.sh start DIR   initialises and starts it; prints the connection text for the tests
#                           ("DriverID=PG;Server=127.0.0.1;Port=...;Database=velora_test;...")
#   postgres.sh stop DIR    stops it (nothing happens when it does not run)
# The port is VELORA_PG_PORT (default 55432); when that is taken (another test run on the same
# machine), the next free one of ten is used. The database velora_test belongs to the login
# velora (password velora); the login velora_quoted has a password made of the characters that
# end or quote a connection-string pair (a;b}c{d=e .dsn"f); the superuser postgres logs in over
# the socket in DIR only. The music database's six user-level roles (velora_readonly ... velora_admin)
# exist without login; the login dbuser_djmanager (password velora) belongs to velora_dj and
# velora_manager, the login dbuser_norole (password velora) to none of them; the logins dbuser_dj
# and dbuser_readonly (password velora) belong to velora_dj and velora_readonly alone. The login
# velora_setup (password velora) may create and drop roles (CREATEROLE): the set-up forms' setup
# login.
set -euo pipefail
source "$(dirname "$0")/common.sh"

cmd="${1:-}"; dir="${2:-}"
[ -n "$cmd" ] && [ -n "$dir" ] || die "usage: $0 start|stop DIR"
PG=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$PG/initdb" ] || die "postgres.sh: PostgreSQL is not installed (run scripts/setup)"

case "$cmd" in
start)
  server_dir "$dir" postgres
  cd "$dir"   # the server's user cannot enter the caller's folder
  as_user postgres "$PG/initdb" -D "$dir/data" -U postgres --auth-local=trust \
    --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
    || die "postgres.sh: initdb failed, see $dir/initdb.log"
  base=${VELORA_PG_PORT:-55432}
  for port in $(seq "$base" $((base + 9))); do
    port_free "$port" || continue
    if as_user postgres "$PG/pg_ctl" -D "$dir/data" -l "$dir/log" -w -t 60 \
         -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off" start >/dev/null; then
      psql -X -q -h "$dir" -p "$port" -U postgres -d postgres \
        -c "CREATE ROLE velora LOGIN PASSWORD 'velora'" \
        -c "CREATE DATABASE velora_test OWNER velora" \
        -c "CREATE ROLE velora_quoted LOGIN PASSWORD 'a;b}c{d=e .dsn\"f'" \
        -c "CREATE ROLE velora_readonly" -c "CREATE ROLE velora_studio" -c "CREATE ROLE velora_dj" \
        -c "CREATE ROLE velora_foldermanager" -c "CREATE ROLE velora_manager" -c "CREATE ROLE velora_admin" \
        -c "CREATE ROLE dbuser_djmanager LOGIN PASSWORD 'velora' IN ROLE velora_dj, velora_manager" \
        -c "CREATE ROLE dbuser_norole LOGIN PASSWORD 'velora'" \
        -c "CREATE ROLE dbuser_dj LOGIN PASSWORD 'velora' IN ROLE velora_dj" \
        -c "CREATE ROLE dbuser_readonly LOGIN PASSWORD 'velora' IN ROLE velora_readonly" \
        -c "CREATE ROLE velora_setup LOGIN PASSWORD 'velora' CREATEROLE" >/dev/null \
        || die "postgres.sh: could not create the test database, see $dir/log"
      echo "$port" >"$dir/port"
      echo "DriverID=PG;Server=127.0.0.1;Port=$port;Database=velora_test;User_Name=velora;Password=velora"
      exit 0
    fi
  done
  die "postgres.sh: no server started on ports $base..$((base + 9)), see $dir/log"
  ;;
stop)
  [ -f "$dir/data/postmaster.pid" ] || exit 0
  cd "$dir"
  as_user postgres "$PG/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null 2>&1 || true
  ;;
*) die "usage: $0 start|stop DIR" ;;
esac
