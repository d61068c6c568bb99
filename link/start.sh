#!/bin/sh
# start COMMAND [ARGUMENT ...]: runs a command in a new console window and returns
# at once. Inside tmux it opens a tmux window in the background (the focus stays
# where it was, with the program that asked); with a display and a terminal
# emulator, a terminal window; otherwise the command runs detached in the
# background with its standard streams on /dev/null, and the status is 3 (no
# window anybody can see). A command named like one of the programs beside this
# script is that program.
if [ $# -lt 1 ]; then
    echo "usage: start command [argument ...]" >&2
    exit 2
fi
here=$(dirname "$0")
case $1 in
*/*) ;;
*)
    if [ -x "$here/$1" ]; then
        program=$here/$1
        shift
        set -- "$program" "$@"
    fi
    ;;
esac

if [ -n "${TMUX:-}" ] && command -v tmux >/dev/null 2>&1; then
    # Given more than one word tmux runs the words themselves, not a shell line.
    if [ $# -eq 1 ]; then
        set -- sh -c 'exec "$0"' "$1"
    fi
    exec tmux new-window -d -- "$@"
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    for terminal in x-terminal-emulator xterm; do
        if command -v "$terminal" >/dev/null 2>&1; then
            setsid "$terminal" -e "$@" </dev/null >/dev/null 2>&1 &
            exit 0
        fi
    done
fi

setsid "$@" </dev/null >/dev/null 2>&1 &
exit 3
