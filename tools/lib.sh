# Shared by the tools: finding the tree and installing the Debian packages it needs.
KQ_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

kq_sudo() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Package lists that only one tool needs; the others are installed by every tool.
KQ_TOOL_ONLY_GROUPS="bench fuzz"

# The packages of every common list in tools/deps plus the named tool-only groups that are not
# installed yet.
kq_missing_packages() {
  local files=() f g
  for f in "$KQ_ROOT"/tools/deps/*.txt; do
    g=$(basename "$f" .txt)
    case " $KQ_TOOL_ONLY_GROUPS " in *" $g "*) ;; *) files+=("$f") ;; esac
  done
  for g in "$@"; do files+=("$KQ_ROOT/tools/deps/$g.txt"); done
  local pkg
  sed -e 's/#.*//' "${files[@]}" | tr -s ' \t' '\n' | sed '/^$/d' | sort -u | while read -r pkg; do
    dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q '^install ok installed' || echo "$pkg"
  done
}

kq_ensure_packages() { # [tool-only groups...]
  local missing
  missing=$(kq_missing_packages "$@")
  [ -z "$missing" ] && return 0
  echo "Installing: $(echo $missing)"
  export DEBIAN_FRONTEND=noninteractive
  if ! kq_sudo apt-get install -y --no-install-recommends $missing; then
    kq_sudo apt-get update
    kq_sudo apt-get install -y --no-install-recommends $missing
  fi
}

kq_configure() { # build-dir build-type [extra cmake args...]
  # Configured every time: folders that appear since the last run must be picked up.
  local dir=$1 type=$2; shift 2
  mkdir -p "$dir"
  cmake -S "$KQ_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; return 1; }
}
