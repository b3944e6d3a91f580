# Sourced by the scripts: the project root and the build settings every build shares.
VELORA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# ccache's default folder, with paths relative to the checkout so a clone elsewhere (CI) hits too.
export CCACHE_BASEDIR="$VELORA_ROOT"
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
export CCACHE_NOHASHDIR=1

# velora_build DIR [cmake options...]: configure (once) and build everything in DIR.
velora_build() {
  local dir="$1"; shift
  cmake -S "$VELORA_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
}
