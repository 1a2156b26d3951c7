# Shared helpers of the end-to-end scripts: zarn_sim runs in a private tmux server on a 128 x 52
# pane, in a scratch directory holding copies of the demo sources and the help file.
# Source it with the script's arguments: $1 = path of zarn_sim, $2 = source tree.

set -u
SIM=$(realpath "$1")
SRC=$(realpath "$2")

if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed; the end-to-end tests need it"
  exit 0
fi
if ! command -v python3 >/dev/null 2>&1; then
  echo "SKIP: python3 is not installed; the end-to-end tests need it to read colours"
  exit 0
fi

SOCK_BASE="zarn_e2e_$$_${RANDOM}"
SOCK_N=0
SOCK="${SOCK_BASE}_0"
WORK=$(mktemp -d)
cleanup() {
  local n
  for n in $(seq 0 "$SOCK_N"); do tmux -L "${SOCK_BASE}_$n" kill-server >/dev/null 2>&1; done
  rm -rf "$WORK"
}
# Ends the current tmux server and moves on to a fresh one for the next start (a new server on
# the same socket could race with the old one's exit).
new_server() {
  tmux -L "$SOCK" kill-server >/dev/null 2>&1
  SOCK_N=$((SOCK_N + 1))
  SOCK="${SOCK_BASE}_$SOCK_N"
}
trap cleanup EXIT
cp "$SRC"/demo/*.zsm "$SRC"/demo/zarn_sim_help.txt "$WORK"/
printf 'set -g status off\nset -g escape-time 0\nset -g remain-on-exit on\n' >"$WORK/tmux.conf"

FAILS=0
fail() {
  echo "FAIL: $*"
  FAILS=$((FAILS + 1))
}
finish() {
  if [ "$FAILS" -ne 0 ]; then
    echo "--- screen at the end:"
    screen
    exit 1
  fi
  echo "PASS"
  exit 0
}

# Starts a shell command in the pane (in $WORK). The command ends the pane's life, so scripts that
# want a status write it into a file.
start() {
  tmux -L "$SOCK" -f "$WORK/tmux.conf" new-session -d -x 128 -y 52 -c "$WORK" "$1"
  local size
  size=$(tmux -L "$SOCK" display -p '#{pane_width}x#{pane_height}')
  [ "$size" = "128x52" ] || fail "pane is $size, not 128x52"
}

# Starts zarn_sim with the given arguments and takes it past the start-up report.
start_sim() {
  start "$SIM $*"
  wait_for " press any key to continue..." || return 1
  keys x
  wait_for "    ADDR   BYT LIT" || return 1
}

screen() { tmux -L "$SOCK" capture-pane -p; }
screen_e() { tmux -L "$SOCK" capture-pane -e -p; }
row() { screen | sed -n "$(($1 + 1))p"; }
cursor() { tmux -L "$SOCK" display -p '#{cursor_x},#{cursor_y}'; }
keys() { tmux -L "$SOCK" send-keys "$@"; }
typed() { tmux -L "$SOCK" send-keys -l -- "$1"; }
hexkeys() { tmux -L "$SOCK" send-keys -H "$@"; }

# Waits up to $2 seconds (default 5) until the screen shows the text $1.
wait_for() {
  local deadline=$((SECONDS + ${2:-5}))
  while [ "$SECONDS" -le "$deadline" ]; do
    screen | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "timed out waiting for: $1"
  return 1
}

# Waits until row $1 equals $2 exactly (trailing blanks ignored).
wait_row() {
  local deadline=$((SECONDS + ${3:-5}))
  while [ "$SECONDS" -le "$deadline" ]; do
    [ "$(row "$1" | sed 's/ *$//')" = "$2" ] && return 0
    sleep 0.05
  done
  fail "row $1 is '$(row "$1" | sed 's/ *$//')', expected '$2'"
  return 1
}

# Waits until columns $2..$3 of row $1, trimmed, equal $4.
wait_field() {
  local deadline=$((SECONDS + ${5:-5})) got
  while [ "$SECONDS" -le "$deadline" ]; do
    got=$(row "$1" | cut -c"$2"-"$3" | sed 's/^ *//; s/ *$//')
    [ "$got" = "$4" ] && return 0
    sleep 0.05
  done
  fail "row $1 columns $2-$3 are '$got', expected '$4'"
  return 1
}

# Types a command line, presses Enter and waits until the previous-command line shows it.
cmd() {
  typed "$1"
  keys Enter
  wait_for "$1 <" || return 1
}

# The colour letter of the cell at row $1, column $2, as the views name them: i heading, n normal,
# e error, h middle row, o PC row; '?' for anything else.
colour_at() {
  screen_e | python3 -c '
import re, sys
row, col = int(sys.argv[1]), int(sys.argv[2])
bold, fg, bg = False, None, None
for r, line in enumerate(sys.stdin.read().split("\n")):
    c = 0
    for part in re.split(r"(\x1b\[[0-9;]*m)", line):
        if part.startswith("\x1b["):
            ps = [int(p) if p else 0 for p in part[2:-1].split(";")]
            for p in ps:
                if p == 0: bold, fg, bg = False, None, None
                elif p == 1: bold = True
                elif p == 22: bold = False
                elif 30 <= p <= 37: fg = p
                elif p == 39: fg = None
                elif 40 <= p <= 47: bg = p
                elif p == 49: bg = None
            continue
        if r == row and c <= col < c + len(part):
            names = {(True, 37, 44): "i", (False, 34, None): "n", (True, 31, None): "e",
                     (False, 34, 47): "h", (True, 30, 47): "o"}
            print(names.get((bold, fg, bg), "?"))
            sys.exit(0)
        c += len(part)
print("?")
' "$1" "$2"
}

expect_colour() {
  local got
  got=$(colour_at "$1" "$2")
  [ "$got" = "$3" ] || fail "colour at row $1 col $2 is '$got', expected '$3' ($4)"
}
