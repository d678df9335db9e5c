#!/usr/bin/env bash
# The files installed beside the programs, checked in the build: the manual
# pages render without a warning from man and groff, have the sections a
# reader looks for and name every option the program's usage lists; the
# desktop entry is valid; the icon was drawn at every size; cmake --install
# puts everything in its place under the prefix.
#
#   bash tests/install_files_test.sh BUILD_DIR
set -uo pipefail

build_dir="${1:?usage: install_files_test.sh BUILD_DIR}"
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "install_files_test: FAIL: $*" >&2
  failures=$((failures + 1))
}

sdl_built=0
grep -q '^VONAR_BUILD_SDL:BOOL=ON' "$build_dir/CMakeCache.txt" && sdl_built=1

# ---- Manual pages -------------------------------------------------------------
# The options a program names in its usage (--help, or the usage that a
# bad option prints).
usage_options() {
  local usage
  usage="$("$build_dir/$1" --help 2>/dev/null)" || usage="$("$build_dir/$1" --no-such-option 2>&1)"
  sed -n '/^usage:/,$p' <<<"$usage" | grep -o -e '--[a-z][a-z-]*' | sort -u
}

check_page() {
  local page="$1" program="$2"
  MANWIDTH=80 man --warnings -E UTF-8 -l "$source_dir/man/$page" >"$work/page" 2>"$work/page.err"
  local status=$?
  [ "$status" -eq 0 ] || fail "man -l man/$page: status $status"
  [ ! -s "$work/page.err" ] || fail "man/$page: $(cat "$work/page.err")"
  local heading
  for heading in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -q "^$heading\$" "$work/page" || fail "man/$page has no $heading section"
  done
  [ -x "$build_dir/$program" ] || return
  local option
  for option in $(usage_options "$program"); do
    grep -q -e "^ *$option\\b" "$work/page" || fail "man/$page does not describe $program's $option"
  done
}
check_page vonar-headless.1 vonar-headless
check_page vonar-report.1 vonar-report
[ -x "$build_dir/vonar-server" ] && check_page vonar-server.1 vonar-server
[ "$sdl_built" -eq 1 ] && check_page vonar.6 vonar
# The keys are listed.
MANWIDTH=80 man -l "$source_dir/man/vonar.6" 2>/dev/null | grep -q "^KEYS$" ||
  fail "man/vonar.6 has no KEYS section"

# ---- Desktop entry and icon ---------------------------------------------------------
desktop-file-validate "$source_dir/packaging/vonar.desktop" >"$work/desktop.err" 2>&1 ||
  fail "packaging/vonar.desktop: $(cat "$work/desktop.err")"
for size in 16 22 24 32 48 64 128 256; do
  icon="$build_dir/packaging/icons/${size}x${size}/apps/vonar.png"
  file -b "$icon" 2>/dev/null | grep -q "^PNG image data, $size x $size," ||
    fail "$icon is not a $size x $size picture"
done

# ---- cmake --install ------------------------------------------------------------------
if cmake --install "$build_dir" --prefix "$work/prefix" >"$work/install.log" 2>&1; then
  expected=(bin/vonar-headless bin/vonar-report share/man/man1/vonar-headless.1.gz
    share/man/man1/vonar-report.1.gz share/man/man6/vonar.6.gz
    share/icons/hicolor/48x48/apps/vonar.png share/doc/vonar/copyright
    share/doc/vonar/README.md share/doc/vonar/docs/handleiding.md share/doc/vonar/docs/title.png
    share/lintian/overrides/vonar)
  [ "$sdl_built" -eq 1 ] && expected+=(bin/vonar share/applications/vonar.desktop)
  for example in "$source_dir"/examples/*.txt; do
    case "$(basename "$example")" in
      guide_pictures.txt | guide_animation.txt)
        [ ! -e "$work/prefix/share/vonar/$(basename "$example")" ] ||
          fail "$(basename "$example") only makes the README's pictures, but was installed"
        continue ;;
    esac
    expected+=("share/vonar/$(basename "$example")")
  done
  for file in "${expected[@]}"; do
    [ -s "$work/prefix/$file" ] || fail "cmake --install did not install $file"
  done
  # The installed pages are the sources with the version in their footer.
  version="$(sed -n 's/^project(vonar VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")"
  [ -n "$version" ] || fail "no version found in CMakeLists.txt"
  for page in man6/vonar.6 man1/vonar-headless.1; do
    source_page="$source_dir/man/$(basename "$page")"
    grep -qx '\.Os VONAR' "$source_page" || fail "$source_page has no footer .Os VONAR"
    zcat "$work/prefix/share/man/$page.gz" |
      cmp -s - <(sed "s/^\.Os VONAR\$/.Os VONAR $version/" "$source_page") ||
      fail "the installed $page.gz is not the page $source_page with its version"
  done
else
  fail "cmake --install failed: $(cat "$work/install.log")"
fi

[ "$failures" -eq 0 ] || exit 1
echo "install_files_test: all checks passed"
