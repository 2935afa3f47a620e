#!/usr/bin/env bash
# Fails when a built binary's library search path has an empty entry: the loader reads it as the
# working folder, so a library planted there would be loaded by a program run as root.
set -euo pipefail
dir=${1:?usage: check-runpath.sh BUILD_DIR}
bad=0
while IFS= read -r -d '' f; do
  head -c 4 "$f" 2>/dev/null | grep -q $'\x7fELF' || continue
  path=$(readelf -d "$f" 2>/dev/null | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
  [ -z "$path" ] && continue
  case ":$path:" in
    *::*) echo "check-runpath: $f searches the working folder: [$path]" >&2; bad=1 ;;
  esac
done < <(find "$dir" -path "$dir/CMakeFiles" -prune -o -type f \( -perm -u+x -o -name '*.so*' \) -print0)
if [ "$bad" -ne 0 ]; then exit 1; fi
echo "check-runpath: no binary under $dir searches the working folder"
