#!/usr/bin/env bash
# Fails when a layer includes from a layer above it. Bottom up: platform/ -> web/ -> engine/ ->
# update/ -> ui/ and cli/; each may include its own headers and those of the layers below.
set -euo pipefail
cd "$(dirname "$0")/.."

above() { # layer: the layers it must not include from
    case $1 in
        platform) echo "web|engine|update|ui|cli" ;;
        web) echo "engine|update|ui|cli" ;;
        engine) echo "update|ui|cli" ;;
        update) echo "ui|cli" ;;
    esac
}

status=0
for layer in platform web engine update; do
    if hits=$(git grep -n -E "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($(above "$layer"))/" -- "$layer/"); then
        echo "check-layers: $layer/ includes from a layer above it:" >&2
        echo "$hits" >&2
        status=1
    fi
done
[ "$status" -ne 0 ] || echo "check-layers: every include points down or sideways"
exit "$status"
