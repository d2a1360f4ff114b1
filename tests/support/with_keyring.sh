#!/bin/sh
# Runs a command on the current (private) D-Bus session with a fresh keyring
# daemon answering as the Secret Service, its files in a throw-away HOME.
# Used as:  dbus-run-session -- sh with_keyring.sh COMMAND...
home=$(mktemp -d) || exit 1
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
# --unlock reads the new login keyring's password from standard input.
printf 'keyring-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
# The daemon takes the Secret Service's name on the bus a moment after it
# returns. A request before then would have the bus start a daemon of its own,
# in the real HOME and with no unlocked keyring, so wait for the name (5 s).
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
  tries=$((tries + 1))
  [ "$tries" -lt 50 ] || { echo "with_keyring: the keyring daemon never took the Secret Service's name" >&2; exit 1; }
  sleep 0.1
done
HEARTHLODE_KEYRING_TEST=1 "$@"
status=$?
rm -rf "$home"
exit $status
