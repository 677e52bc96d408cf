#!/usr/bin/env bash
# Installs what is missing, builds the Linux library and runs the demo host against it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset linux
cmake --build --preset linux --target revaduzor-demo
build/linux/bin/revaduzor-demo "$@"
