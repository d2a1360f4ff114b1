#!/usr/bin/env bash
# Cold install and installed-check speed of the download engine, side by side
# with curl and aria2c, on a synthetic game (about 4,000 small files in 256
# two-hex folders and 20 files of 5-30 MiB, about 300 MB) served by a local
# nginx on 127.0.0.1 that this script starts and stops.
#
#   bench/download_bench.sh            (ROUNDS=3 by default; each figure's best round counts)
#
# The cold install is also measured with the engine and curl both held to two
# cores (taskset -c 0,1); nginx keeps the whole machine in both cases. Beside
# each wall time goes the CPU time (user + system) the side spent, in all and
# per 1,000 files, a figure that holds when other work shares the machine.
#
# Needs what scripts/setup installs (nginx-light, curl, aria2). Builds the
# driver in Release mode in a folder of its own, $BENCH_BUILD_DIR (default
# build-bench; JOBS caps the parallel compiles), unless DRIVER names one
# already built. A folder this script did not make is never reconfigured.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$here/build-bench}"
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
  # The mark tells this script's folder from one kept for other builds, whose
  # settings a Release configuration would overwrite.
  if [ -e "$build/CMakeCache.txt" ] && [ ! -e "$build/.download-bench" ]; then
    echo "$build holds another build: name a folder of the benchmark's own in BENCH_BUILD_DIR" >&2
    exit 1
  fi
  mkdir -p "$build"
  touch "$build/.download-bench"
  if ! { cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
           -DHEARTHLODE_BUILD_SHELL=OFF -DHEARTHLODE_BUILD_TESTS=OFF -DHEARTHLODE_BUILD_BENCH=OFF &&
         cmake --build "$build" --target download_bench_driver ${JOBS:+-j "$JOBS"}; } >"$build/bench-build.log" 2>&1; then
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
best() { sort -g | head -n1; }

# Runs a command, its output left as it is, and sets took (wall seconds) and
# cpu (user + system seconds of the command and every process it waited
# for). The clock is read outside the timed command, so the date programs
# count in neither figure.
timed() {
  local TIMEFORMAT='%3U %3S' t0 t1 user system
  t0=$(now)
  { time "$@" 2>&3 3>&-; } 3>&2 2>"$work/cpu"
  t1=$(now)
  read -r user system <"$work/cpu"
  took=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
  cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.3f", u + s }')
}

engine_times=() curl_times=() aria2_times=() engine_check=() find_check=() peak_kib=0
engine_two=() curl_two=()
engine_cpu=() curl_cpu=() aria2_cpu=() engine_check_cpu=() find_check_cpu=() engine_two_cpu=() curl_two_cpu=()
for round in $(seq "$rounds"); do
  rm -rf "$work/engine" "$work/curl"
  settle
  timed "$driver" install "$items" "$base" "$work/engine" >"$work/out"
  out=$(<"$work/out")
  engine_times+=("$took") engine_cpu+=("$cpu")
  kib=$(sed -n 's/.*peak_rss_kib=\([0-9]*\).*/\1/p' <<<"$out")
  [ "$kib" -le "$peak_kib" ] || peak_kib=$kib
  echo "round $round engine: $out (cpu ${cpu} s)"

  settle
  timed curl --parallel --parallel-max "$limit" --create-dirs --no-progress-meter -f -K "$work/curl.conf"
  curl_times+=("$took") curl_cpu+=("$cpu")

  # aria2c spends several milliseconds on each file, so it runs once.
  if [ "$round" -eq 1 ]; then
    settle
    timed aria2c -j "$limit" -i "$work/aria2.txt" -d "$work/aria2" -q --allow-overwrite=true \
      --auto-file-renaming=false --file-allocation=none
    aria2_times+=("$took") aria2_cpu+=("$cpu")
  fi
  echo "round $round curl ${curl_times[-1]} s (cpu ${curl_cpu[-1]} s), aria2c ${aria2_times[-1]} s (cpu ${aria2_cpu[-1]} s)"

  # The installed check runs against the engine's own tree.
  check=$("$driver" check "$items" "$work/engine")
  engine_check+=("$(sed -n 's/.*check_seconds=\([0-9.]*\).*/\1/p' <<<"$check")")
  engine_check_cpu+=("$(sed -n 's/.*check_cpu_seconds=\([0-9.]*\).*/\1/p' <<<"$check")")
  missing=$(sed -n 's/.*missing=\([0-9]*\).*/\1/p' <<<"$check")
  [ "$missing" -eq 0 ] || { echo "the installed check found $missing items missing" >&2; exit 1; }
  timed find "$work/engine" -printf '%s\n' >/dev/null
  find_check+=("$took") find_check_cpu+=("$cpu")

  # The same install on two cores, each side right after the other.
  rm -rf "$work/engine-two" "$work/curl"
  settle
  timed "${two_cores[@]}" "$driver" install "$items" "$base" "$work/engine-two" >/dev/null
  engine_two+=("$took") engine_two_cpu+=("$cpu")
  settle
  timed "${two_cores[@]}" curl --parallel --parallel-max "$limit" --create-dirs --no-progress-meter -f -K "$work/curl.conf"
  curl_two+=("$took") curl_two_cpu+=("$cpu")
  echo "round $round on two cores: engine ${engine_two[-1]} s (cpu ${engine_two_cpu[-1]} s)," \
    "curl ${curl_two[-1]} s (cpu ${curl_two_cpu[-1]} s)"
done

# Every tool must have fetched the same bytes.
total=$(awk -F'\t' '{ s += $3 } END { print s }' "$items")
for tree in engine engine-two curl aria2; do
  got=$(find "$work/$tree" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
  [ "$got" = "$total" ] || { echo "$tree fetched $got bytes, expected $total" >&2; exit 1; }
done

files=$(wc -l <"$items")
mb=$(awk -v t="$total" 'BEGIN { printf "%.0f", t / 1e6 }')
least() { printf '%s\n' "$@" | best; }

echo
echo "Download engine benchmark: $files files, $mb MB, limit $limit, best of $rounds rounds (each column's own best)"
row_format='%-44s %9s %9s %17s %10s %9s\n'
printf "$row_format" "measure" "wall s" "CPU s" "CPU ms/1000 files" "wall ratio" "CPU ratio"
# row NAME WALLS... -- CPUS... -- REFERENCE_WALL REFERENCE_CPU: the side's
# best wall and CPU seconds, its CPU per 1,000 files and its ratios to the
# reference's; "-" for a CPU time not known (a driver of a build that did not
# print it).
row() {
  local name="$1" wall cpu walls=() cpus=()
  shift
  while [ "$1" != -- ]; do walls+=("$1"); shift; done
  shift
  while [ "$1" != -- ]; do cpus+=("$1"); shift; done
  shift
  wall=$(least "${walls[@]}")
  cpu=$(least "${cpus[@]}")
  awk -v name="$name" -v wall="$wall" -v cpu="$cpu" -v files="$files" -v ref_wall="$1" -v ref_cpu="$2" \
      -v format="$row_format" 'BEGIN {
    known = cpu != "" && ref_cpu != "" && ref_cpu > 0
    printf format, name, sprintf("%.4f", wall), cpu == "" ? "-" : sprintf("%.3f", cpu),
      cpu == "" ? "-" : sprintf("%.1f", cpu * 1e6 / files), sprintf("%.2f", wall / ref_wall),
      known ? sprintf("%.2f", cpu / ref_cpu) : "-"
  }'
}
c=$(least "${curl_times[@]}") cc=$(least "${curl_cpu[@]}")
c2=$(least "${curl_two[@]}") cc2=$(least "${curl_two_cpu[@]}")
fc=$(least "${find_check[@]}") fcc=$(least "${find_check_cpu[@]}")
row "cold install, engine (SHA-1 verified)" "${engine_times[@]}" -- "${engine_cpu[@]}" -- "$c" "$cc"
row "cold install, curl --parallel-max $limit" "${curl_times[@]}" -- "${curl_cpu[@]}" -- "$c" "$cc"
row "cold install, aria2c -j $limit (verified, 1 run)" "${aria2_times[@]}" -- "${aria2_cpu[@]}" -- "$c" "$cc"
row "cold install on two cores, engine" "${engine_two[@]}" -- "${engine_two_cpu[@]}" -- "$c2" "$cc2"
row "cold install on two cores, curl" "${curl_two[@]}" -- "${curl_two_cpu[@]}" -- "$c2" "$cc2"
row "installed check, missing_downloads" "${engine_check[@]}" -- "${engine_check_cpu[@]}" -- "$fc" "$fcc"
row "installed check, find -printf '%s'" "${find_check[@]}" -- "${find_check_cpu[@]}" -- "$fc" "$fcc"
printf '%-44s %9s\n' "engine peak memory (MiB)" "$(awk -v k="$peak_kib" 'BEGIN { printf "%.1f", k / 1024 }')"
echo "(ratios: engine/curl and aria2c/curl for the install (on two cores: both under ${two_cores[*]}),"
echo " engine/find for the check; CPU: user + system;"
echo " the check's engine figures are missing_downloads alone, find's the whole process)"
