#!/usr/bin/env bash
# Runs a command inside an already private D-Bus session, with a throwaway
# HOME and an unlocked gnome-keyring secrets component, so credential code
# talks to a real Secret Service without touching the user's keyring.
set -euo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home"
export XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" XDG_CONFIG_HOME="$scratch/config"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME"
# An empty unlock password would leave no login collection to store into.
eval "$(printf %s orbisle-test-keyring | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
"$@"
