# Sourced by the scripts: the project root and the build settings every build shares.
VELORA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# ccache's default folder, with paths relative to the checkout so a clone elsewhere (CI) hits too.
export CCACHE_BASEDIR="$VELORA_ROOT"
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
export CCACHE_NOHASHDIR=1
# A miss compiles without running the preprocessor first: the include list comes from the
# compiler's own dependency output (-MD, which every build here passes), about 3 % of a cold build.
export CCACHE_DEPEND=1
# One run of scripts/test leaves up to about 1.5 GB in the cache (the ordinary, clang and ThreadSanitizer
# builds, their shared precompiled headers among them); at ccache's default 5 GB, a few builds of
# other branches in between evict the objects the next run needs, and a "warm" run compiles again.
# An explicit max_size in ccache's own configuration still wins.
if [ -z "${CCACHE_MAXSIZE:-}" ] && ! ccache -k max_size 2>/dev/null | grep -qv '^5.0G$'; then
  export CCACHE_MAXSIZE=20G
fi

# velora_build DIR [cmake options...]: configure (once) and build everything in DIR.
velora_build() {
  local dir="$1"; shift
  cmake -S "$VELORA_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
}
