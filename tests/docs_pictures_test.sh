#!/usr/bin/env bash
# The pictures of the guide in docs/ against what the program draws now:
# scripts/docs makes them afresh from the example scripts into a work folder,
# and every picture, and every frame of the animation with its delay, must
# show the same pixels as the committed one (pixels, not file bytes, so that
# another encoder build cannot fail it). After a deliberate change of the
# drawing, run scripts/docs and commit docs/.
#
#   bash tests/docs_pictures_test.sh BUILD_DIR
set -uo pipefail

build_dir="${1:?usage: docs_pictures_test.sh BUILD_DIR}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
docs="$here/../docs"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
convert="$(command -v convert-im6.q16 || command -v convert || true)"
identify="$(command -v identify-im6.q16 || command -v identify || true)"
[ -n "$convert" ] && [ -n "$identify" ] || { echo "docs_pictures_test: ImageMagick is missing" >&2; exit 1; }

bash "$here/../scripts/docs" "$build_dir" "$work" >/dev/null || { echo "docs_pictures_test: scripts/docs failed" >&2; exit 1; }

failures=0
fail() { echo "docs_pictures_test: FAIL: $*" >&2; failures=$((failures + 1)); }
pixels() { "$convert" "$1" -coalesce rgb:- 2>/dev/null | md5sum | cut -d' ' -f1; }

for picture in title.png lamps_beating.png paralleled_loaded.png vector_diagram.png synchronising.gif; do
  if [ ! -f "$docs/$picture" ]; then
    fail "docs/$picture is missing: run scripts/docs"
    continue
  fi
  # Size and frames with their delays, then the pixels of every frame.
  if [ "$("$identify" -format '%w %h %T\n' "$docs/$picture")" != "$("$identify" -format '%w %h %T\n' "$work/$picture")" ]; then
    fail "docs/$picture has other frames or timing than the program's: run scripts/docs"
  elif [ "$(pixels "$docs/$picture")" != "$(pixels "$work/$picture")" ]; then
    fail "docs/$picture no longer shows what the program draws: run scripts/docs"
  fi
done

[ "$failures" -eq 0 ] || { echo "docs_pictures_test: $failures pictures out of date" >&2; exit 1; }
echo "docs_pictures_test: every picture in docs/ as the program draws it"
