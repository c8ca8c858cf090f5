#!/usr/bin/env bash
# The editor's screen under wine against the Linux editor's: both run in
# tmux windows of the same size on copies of the same sample, get the same
# keys (Load, View through every page, Change with editing keys, Delete,
# Save, Exit), and after each step their screens, as tmux shows them, must
# be the same; at the end, so must the two data files, byte for byte.
# wine's console redraws what a program writes in its own bytes, so the
# screens are compared, not the bytes.
# Usage: tests/windows/screen_test.sh LINUX_CITYLOC WINDOWS_CITYLOC_EXE
#   (WINEPREFIX and a running wineserver as scripts/check-windows sets up)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
linux=$1
windows=$2
work=$(mktemp -d)
sessions=(cityloc-linux-$$ cityloc-windows-$$)
trap 'for s in "${sessions[@]}"; do tmux kill-session -t "$s" 2>/dev/null || true; done; rm -rf "$work"' EXIT

CITYLOC=$linux "$root/scripts/make-sample" "$work/linux" >/dev/null
cp -r "$work/linux" "$work/windows"
tmux new-session -d -s "${sessions[0]}" -x 80 -y 25 "cd '$work/linux' && LANG=C.UTF-8 '$linux'; sleep 60"
# tmux starts a window with its server's environment, not ours.
tmux new-session -d -s "${sessions[1]}" -x 80 -y 25 "cd '$work/windows' &&
  env WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all WINEDLLOVERRIDES='$WINEDLLOVERRIDES' wine '$windows'; sleep 60"

# A screen as tmux shows it, without the blanks at the ends of its lines.
screen() { tmux capture-pane -t "$1" -p | sed 's/[[:space:]]*$//'; }

# Waits until both screens show `marker` and have stopped changing, then
# compares them.
step=0
settle() {
  local marker=$1 previous=() now=()
  step=$((step + 1))
  for _ in $(seq 100); do
    now=("$(screen "${sessions[0]}")" "$(screen "${sessions[1]}")")
    if [[ "${now[0]}" == *"$marker"* && "${now[1]}" == *"$marker"* &&
          "${now[0]}" == "${previous[0]-}" && "${now[1]}" == "${previous[1]-}" ]]; then
      break
    fi
    previous=("${now[@]}")
    sleep 0.1
  done
  if [[ "${now[0]}" != *"$marker"* || "${now[1]}" != *"$marker"* ]]; then
    echo "screen_test: step $step: '$marker' never came; the screens:" >&2
    printf '%s\n---\n%s\n' "${now[0]}" "${now[1]}" >&2
    exit 1
  fi
  if [ "${now[0]}" != "${now[1]}" ]; then
    echo "screen_test: step $step ($marker): the screens differ (< Linux, > Windows):" >&2
    diff <(printf '%s\n' "${now[0]}") <(printf '%s\n' "${now[1]}") >&2 || true
    exit 1
  fi
}

keys() {
  for s in "${sessions[@]}"; do tmux send-keys -t "$s" "$@"; done
  sleep 0.15
}

settle 'Your Choice:'
keys 1;                          settle 'successfully loaded'
keys 2;                          settle 'Press any key'
for _ in $(seq 9); do keys Space; settle 'Press any key'; done
keys Space;                      settle 'Your Choice:'
keys 3;                          settle 'Record Number:'
keys 4 Enter;                    settle 'New Name:'
keys F e n w i c x BSpace k Left Left Right Right Enter
settle 'New Overworld X'
for value in 61 12 3 4 3 7; do keys "$value" Enter; sleep 0.2; done
settle 'New DATFile:'
keys f e n w i c k . d a t Enter; settle 'Your Choice:'
keys 4;                          settle 'Record Number:'
keys 2 Enter;                    settle 'Are you sure'
keys y;                          settle 'Your Choice:'
keys 5;                          settle 'successfully saved'
keys 0;                          sleep 1
grep -q 'FENWICK\.DAT' "$work/windows/DAT/CITYLOC.DAT" ||
  { echo "screen_test: the Windows editor's save lacks the changed record" >&2; exit 1; }
cmp "$work/linux/DAT/CITYLOC.DAT" "$work/windows/DAT/CITYLOC.DAT" ||
  { echo "screen_test: the two editors saved different files" >&2; exit 1; }
echo "screen_test: $step screens and the saved file the same" >&2
