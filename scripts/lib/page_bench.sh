# Sourced by scripts/bench: the served board with its page open (serve --http) beside the
# same board without it.
#
#   page_figures BUILD   a wall-clock board whose chip toggles TP at 1 MHz: how its time
#                        keeps to the wall clock over some 2 s of back-to-back byte-data
#                        reads from the C client, and those reads' rate; then the stepped
#                        board of eight chips and its reads on one core; each with no page
#                        and with one reading the page's event stream throughout
#                        (perf/page_stream.py), and the updates that page received. Three
#                        rounds of the two in turn, the medians shown: a wall-clock read's
#                        rate is its wake-ups', which scatter on a busy machine.

# page_board_time BUILD WORK: the board's time in seconds, from the line a ctl note logs.
page_board_time() {
  MCP23016_SOCKET=$2/socket "$1/mcp23016-bench" ctl note pacing | awk '
    { value = $1; unit = $2 }
    END { scale = unit == "s" ? 1 : unit == "ms" ? 1e-3 : unit == "us" ? 1e-6 : 1e-9; printf "%.9f\n", value * scale }'
}

# page_serve BUILD WORK BOARD PAGE ARGS...: serves BOARD on WORK/socket, with the page on a
# port of the system's choosing when PAGE is "page"; returns once it answers, its pid in
# page_pid and the page's port in page_port.
page_serve() {
  local build=$1 work=$2 board=$3 page=$4
  shift 4
  local http=()
  [ "$page" = page ] && http=(--http 0)
  "$build/mcp23016-bench" serve "$board" --socket "$work/socket" "${http[@]}" "$@" >"$work/server.log" 2>&1 &
  page_pid=$!
  for _ in $(seq 1 100); do
    if MCP23016_SOCKET=$work/socket "$build/mcp23016-bench" ctl note up >/dev/null 2>&1; then
      page_port=$(sed -n 's|^page of the board at http://127.0.0.1:\([0-9]*\)/$|\1|p' "$work/server.log")
      return 0
    fi
    sleep 0.05
  done
  echo "the served board did not come up:" >&2
  cat "$work/server.log" >&2
  kill "$page_pid" 2>/dev/null || true
  return 1
}

page_stop() {
  MCP23016_SOCKET=$2/socket "$1/mcp23016-bench" ctl quit >/dev/null
  wait "$page_pid" || true
}

# page_stream_start WORK SECONDS: the page's stream read in the background into WORK/stream.
page_stream_start() {
  python3 perf/page_stream.py "$page_port" "$2" >"$1/stream" &
  stream_pid=$!
  # The stream is open before the measurement starts.
  sleep 0.3
}

# page_round BUILD WORK CORE PAGE: one line of figures, tab-separated: PAGE, the wall-clock
# board's pacing, its reads a second, the stepped board's reads a second, and the page
# updates a second received by each ("0" with no page).
page_round() {
  local build=$1 work=$2 core=$3 page=$4
  local board0 wall0 reads board1 wall1 wall_updates="0	1" stepped stepped_updates="0	1"
  # Wall clock: 5,000 reads, each held to its bus time (some 0.4 ms at 100 kHz).
  page_serve "$build" "$work" "$work/clock_board.scn" "$page" || return 1
  [ "$page" = page ] && page_stream_start "$work" 4
  wall0=$(date +%s.%N)
  board0=$(page_board_time "$build" "$work")
  reads=$(MCP23016_SOCKET=$work/socket LD_PRELOAD=$build/libmcp23016-i2cdev.so "$build/mcp23016-perf-i2cdev" 5000)
  board1=$(page_board_time "$build" "$work")
  wall1=$(date +%s.%N)
  if [ "$page" = page ]; then
    wait "$stream_pid"
    wall_updates=$(cut -f1,2 "$work/stream")
  fi
  page_stop "$build" "$work"
  # Stepped: 50,000 reads, client and server on one core.
  page_serve "$build" "$work" tests/serve/boards/eight_chips.scn "$page" --stepped --quiet || return 1
  taskset -pc "$core" "$page_pid" >/dev/null
  [ "$page" = page ] && page_stream_start "$work" 3
  stepped=$(MCP23016_SOCKET=$work/socket LD_PRELOAD=$build/libmcp23016-i2cdev.so \
    taskset -c "$core" "$build/mcp23016-perf-i2cdev" 50000)
  if [ "$page" = page ]; then
    wait "$stream_pid"
    stepped_updates=$(cut -f1,2 "$work/stream")
  fi
  page_stop "$build" "$work"
  awk -v page="$page" -v b0="$board0" -v b1="$board1" -v w0="$wall0" -v w1="$wall1" \
    -v reads="$(cut -f3 <<<"$reads")" -v stepped="$(cut -f3 <<<"$stepped")" \
    -v wu="$wall_updates" -v su="$stepped_updates" 'BEGIN {
      split(wu, a, "\t"); split(su, b, "\t")
      printf "%s\t%.6f\t%s\t%s\t%.1f\t%.1f\n", page, (b1 - b0) / (w1 - w0), reads, stepped, a[1] / a[2], b[1] / b[2]
    }'
}

page_figures() {
  local build=$1
  cmake --build "$build" -j "$(nproc)" --target mcp23016-bench mcp23016 mcp23016-i2cdev mcp23016-perf-i2cdev >/dev/null
  local work
  work=$(mktemp -d)
  chmod 700 "$work"
  printf 'chip U1 address 0x20 GENERATE_TPCLKOUT=1\nset GP0 0xFF\n' >"$work/clock_board.scn"
  local core
  core=$(taskset -pc $$ | awk -F': ' '{ split($2, c, /[,-]/); print c[1] }')
  local round page rows=""
  for round in 1 2 3; do
    for page in none page; do
      rows+=$(page_round "$build" "$work" "$core" "$page")$'\n' || return 1
    done
  done
  rm -rf "$work"
  printf '%s' "$rows" | awk -F'\t' '
    function verdict(ok) { return ok ? "ok" : "MISSED" }
    function median(name, k,   n, i, j, v, t) {
      n = count[k]
      for (i = 1; i <= n; i++) v[i] = value[name, k, i]
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    {
      k = $1 == "page" ? 2 : 1; i = ++count[k]
      value["pacing", k, i] = $2; value["wall", k, i] = $3; value["stepped", k, i] = $4
      value["wall_updates", k, i] = $5; value["stepped_updates", k, i] = $6
    }
    END {
      p1 = median("pacing", 1); p2 = median("pacing", 2); w1 = median("wall", 1); w2 = median("wall", 2)
      s1 = median("stepped", 1); s2 = median("stepped", 2)
      printf "%-34s %11s %11s %8s  %s\n", "TP at 1 MHz, wall clock (medians)", "no page", "page open", "ratio", "target"
      printf "%-34s %11.4f %11.4f %8.3f  %-10s %s\n", "  pacing (board time / wall time)", p1, p2, p2 / p1, "0.99-1.01",
             verdict(p2 > 0.99 && p2 < 1.01)
      printf "%-34s %11.0f %11.0f %8.3f  %-10s %s\n", "  byte-data reads/s", w1, w2, w2 / w1, ">= 0.9",
             verdict(w2 >= 0.9 * w1)
      printf "%-34s %11s %11.1f\n", "  page updates/s received", "", median("wall_updates", 2)
      printf "%-34s %11.0f %11.0f %8.3f  %-10s %s\n", "stepped, 8 chips: reads/s, 1 core", s1, s2, s2 / s1, ">= 0.9",
             verdict(s2 >= 0.9 * s1)
      printf "%-34s %11s %11.1f\n", "  page updates/s received", "", median("stepped_updates", 2)
    }'
}
