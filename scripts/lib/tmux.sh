# The tmux-driven scripts' helpers (sourced): tmux servers of the script's own, and their panes
# read as a person at them sees them.
#
#   tmux_on SOCKET ARGS...      tmux on the server of socket name SOCKET
#   tmux_remove SOCKET          ends that server and removes the socket it leaves behind
#   tmux_ ARGS...               tmux on the script's one server, $tmux_socket
#   shown PANE                  what pane PANE shows (capture-pane)
#   await PANE TEXT SECONDS     waits up to SECONDS for PANE to show TEXT; fails if it does not
#   await_file FILE SECONDS     waits up to SECONDS for FILE to be there and not empty
#   show_pane PANE TITLE        prints PANE under a title, its trailing blanks and runs of
#                               blank lines left out

# The script's one server, named after the script and its process.
tmux_socket="$(basename "$0")-$$"

tmux_on() {
  local socket=$1
  shift
  tmux -L "$socket" "$@"
}
tmux_remove() {
  tmux -L "$1" kill-server 2>/dev/null || true
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$1"
}
tmux_() { tmux_on "$tmux_socket" "$@"; }
shown() { tmux_ capture-pane -p -t "$1"; }
await() {
  local i
  for ((i = 0; i < $3 * 10; i++)); do
    shown "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  return 1
}
await_file() {
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    [[ -s $1 ]] && return 0
    sleep 0.1
  done
  return 1
}
show_pane() {
  echo "---- $1: $2"
  shown "$1" | sed -e 's/[[:space:]]*$//' | awk 'NF { blank = 0; print; next } !blank++'
}
