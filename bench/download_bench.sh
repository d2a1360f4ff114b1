#!/usr/bin/env bash
# Cold install and installed-check speed of the download engine, side by side
# with curl and aria2c, on a synthetic game (about 4,000 small files in 256
# two-hex folders and 20 files of 5-30 MiB, about 300 MB) served by a local
# nginx on 127.0.0.1 that this script starts and stops.
#
#   bench/download_bench.sh            (ROUNDS=3 by default; the best round counts)
#
# The cold install is also measured with the engine and curl both held to two
# cores (taskset -c 0,1); nginx keeps the whole machine in both cases.
#
# Needs what scripts/setup installs (nginx-light, curl, aria2). Builds the
# driver in $BUILD_DIR (default build-bench) in Release mode, unless DRIVER
# names one already built.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build-bench}"
rounds="${ROUNDS:-3}"
limit=32

nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"
two_cores=(taskset -c 0,1)
for tool in "$nginx_bin" curl aria2c cmake ninja taskset; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup" >&2; exit 1; }
done

if [ -n "${DRIVER:-}" ]; then
  # A driver already built elsewhere (another checkout's, to compare two
  # versions of the engine in one sitting).
  driver="$DRIVER"
  [ -x "$driver" ] || { echo "DRIVER $driver is not a program" >&2; exit 1; }
else
  echo "building the driver in $build"
  mkdir -p "$build"
  if ! { cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
           -DHEARTHLODE_BUILD_SHELL=OFF -DHEARTHLODE_BUILD_TESTS=OFF -DHEARTHLODE_BUILD_BENCH=OFF &&
         cmake --build "$build" --target download_bench_driver; } >"$build/bench-build.log" 2>&1; then
    cat "$build/bench-build.log" >&2
    exit 1
  fi
  driver="$build/tools/download_bench/download_bench_driver"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/download-bench-XXXXXX")"
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "making the synthetic game in $work"
"$driver" generate "$work"
items="$work/items.tsv"

# nginx on a free loopback port.
mkdir -p "$work/nginx"
start_nginx() {
  local port="$1"
  local user_line=""
  [ "$(id -u)" -ne 0 ] || user_line="user root;"
  cat >"$work/nginx/nginx.conf" <<CONF
$user_line
daemon off;
worker_processes 4;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  default_type application/octet-stream;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
  }
}
CONF
  "$nginx_bin" -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 50); do
    if curl -sf -o /dev/null "http://127.0.0.1:$port/$(head -n1 "$items" | cut -f1)"; then return 0; fi
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
  return 1
}
port=""
first_port=$((20000 + RANDOM % 20000))
for candidate in $(seq "$first_port" 7 $((first_port + 700))); do
  if start_nginx "$candidate"; then port="$candidate"; break; fi
done
[ -n "$port" ] || { echo "nginx did not start:" >&2; cat "$work/nginx/error.log" >&2 || true; exit 1; }
base="http://127.0.0.1:$port"
echo "nginx serves $work/www on $base"

# The same files for curl and aria2c.
awk -F'\t' -v base="$base" -v dest="$work/curl" \
  '{ printf "url = \"%s/%s\"\noutput = \"%s/%s\"\n", base, $1, dest, $1 }' "$items" >"$work/curl.conf"
awk -F'\t' -v base="$base" \
  '{ printf "%s/%s\n  out=%s\n  checksum=sha-1=%s\n", base, $1, $1, $2 }' "$items" >"$work/aria2.txt"

now() { date +%s.%N; }
# Each timed run starts with the disk's write-back done, so that no side pays
# for the files the one before it left in the page cache.
settle() { sync; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
best() { sort -g | head -n1; }

engine_times=() curl_times=() aria2_times=() engine_check=() find_check=() peak_kib=0
engine_two=() curl_two=()
for round in $(seq "$rounds"); do
  rm -rf "$work/engine" "$work/curl"
  settle
  t0=$(now)
  out=$("$driver" install "$items" "$base" "$work/engine")
  t1=$(now)
  engine_times+=("$(elapsed "$t0" "$t1")")
  kib=$(sed -n 's/.*peak_rss_kib=\([0-9]*\).*/\1/p' <<<"$out")
  [ "$kib" -le "$peak_kib" ] || peak_kib=$kib
  echo "round $round engine: $out"

  settle
  t0=$(now)
  curl --parallel --parallel-max "$limit" --create-dirs --no-progress-meter -f -K "$work/curl.conf"
  t1=$(now)
  curl_times+=("$(elapsed "$t0" "$t1")")

  # aria2c spends several milliseconds on each file, so it runs once.
  if [ "$round" -eq 1 ]; then
    settle
    t0=$(now)
    aria2c -j "$limit" -i "$work/aria2.txt" -d "$work/aria2" -q --allow-overwrite=true \
      --auto-file-renaming=false --file-allocation=none
    t1=$(now)
    aria2_times+=("$(elapsed "$t0" "$t1")")
  fi
  echo "round $round curl ${curl_times[-1]} s, aria2c ${aria2_times[-1]} s"

  # The installed check runs against the engine's own tree.
  check=$("$driver" check "$items" "$work/engine")
  engine_check+=("$(sed -n 's/.*check_seconds=\([0-9.]*\).*/\1/p' <<<"$check")")
  missing=$(sed -n 's/.*missing=\([0-9]*\).*/\1/p' <<<"$check")
  [ "$missing" -eq 0 ] || { echo "the installed check found $missing items missing" >&2; exit 1; }
  t0=$(now)
  find "$work/engine" -printf '%s\n' >/dev/null
  t1=$(now)
  find_check+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')")

  # The same install on two cores, each side right after the other.
  rm -rf "$work/engine-two" "$work/curl"
  settle
  t0=$(now)
  "${two_cores[@]}" "$driver" install "$items" "$base" "$work/engine-two" >/dev/null
  t1=$(now)
  engine_two+=("$(elapsed "$t0" "$t1")")
  settle
  t0=$(now)
  "${two_cores[@]}" curl --parallel --parallel-max "$limit" --create-dirs --no-progress-meter -f -K "$work/curl.conf"
  t1=$(now)
  curl_two+=("$(elapsed "$t0" "$t1")")
  echo "round $round on two cores: engine ${engine_two[-1]} s, curl ${curl_two[-1]} s"
done

# Every tool must have fetched the same bytes.
total=$(awk -F'\t' '{ s += $3 } END { print s }' "$items")
for tree in engine engine-two curl aria2; do
  got=$(find "$work/$tree" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
  [ "$got" = "$total" ] || { echo "$tree fetched $got bytes, expected $total" >&2; exit 1; }
done

e=$(printf '%s\n' "${engine_times[@]}" | best)
c=$(printf '%s\n' "${curl_times[@]}" | best)
a=$(printf '%s\n' "${aria2_times[@]}" | best)
ec=$(printf '%s\n' "${engine_check[@]}" | best)
fc=$(printf '%s\n' "${find_check[@]}" | best)
e2=$(printf '%s\n' "${engine_two[@]}" | best)
c2=$(printf '%s\n' "${curl_two[@]}" | best)
files=$(wc -l <"$items")
mb=$(awk -v t="$total" 'BEGIN { printf "%.0f", t / 1e6 }')

echo
echo "Download engine benchmark: $files files, $mb MB, limit $limit, best of $rounds rounds"
printf '%-44s %10s %10s\n' "measure" "seconds" "ratio"
printf '%-44s %10s %10s\n' "cold install, engine (SHA-1 verified)" "$e" "$(awk -v x="$e" -v y="$c" 'BEGIN { printf "%.2f", x / y }')"
printf '%-44s %10s %10s\n' "cold install, curl --parallel-max $limit" "$c" "1.00"
printf '%-44s %10s %10s\n' "cold install, aria2c -j $limit (verified, 1 run)" "$a" "$(awk -v x="$a" -v y="$c" 'BEGIN { printf "%.2f", x / y }')"
printf '%-44s %10s %10s\n' "cold install on two cores, engine" "$e2" "$(awk -v x="$e2" -v y="$c2" 'BEGIN { printf "%.2f", x / y }')"
printf '%-44s %10s %10s\n' "cold install on two cores, curl" "$c2" "1.00"
printf '%-44s %10s %10s\n' "installed check, missing_downloads" "$ec" "$(awk -v x="$ec" -v y="$fc" 'BEGIN { printf "%.2f", x / y }')"
printf '%-44s %10s %10s\n' "installed check, find -printf '%s'" "$fc" "1.00"
printf '%-44s %10s\n' "engine peak memory (MiB)" "$(awk -v k="$peak_kib" 'BEGIN { printf "%.1f", k / 1024 }')"
echo "(ratios: engine/curl and aria2c/curl for the install (on two cores: both under ${two_cores[*]}),"
echo " engine/find for the check;"
echo " the check's engine time is missing_downloads alone, find's the whole process)"
