#!/bin/sh
# Runs a command on the current (private) D-Bus session with a fresh keyring
# daemon answering as the Secret Service, its files in a throw-away HOME.
# Used as:  dbus-run-session -- sh with_keyring.sh COMMAND...
home=$(mktemp -d) || exit 1
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
# --unlock reads the new login keyring's password from standard input.
printf 'keyring-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
HEARTHLODE_KEYRING_TEST=1 "$@"
status=$?
rm -rf "$home"
exit $status
