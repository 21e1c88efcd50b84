#!/bin/bash
# Contact sheet of the pictures for a visual check after remaking them (needs ImageMagick):
#   scripts/make-artwork/contact-sheet.sh resources /tmp/artwork-sheet.png
# Rows: x4 on a light and a dark panel, 22 px (as the tray shows them) enlarged x4, then 22 px at real size.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 RESOURCES-DIR OUT.png" >&2; exit 2; }
res=$1
out=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

files=("$res"/icons/corvanta.png "$res"/icons/disabled.png)
for i in 1 2 3 4 5 6; do files+=("$res/icons/frame$i.png"); done
files+=("$res"/cursors/tangan.png)

row() { # background, mode, name
    local bg=$1 mode=$2 n=0 list=()
    for f in "${files[@]}"; do
        n=$((n + 1))
        case $mode in
        x4) convert "$f" -filter point -resize 400% -background "$bg" -flatten "$tmp/$n.png" ;;
        tray) convert "$f" -resize 22x22 -background "$bg" -flatten -filter point -resize 400% "$tmp/$n.png" ;;
        real) convert "$f" -resize 22x22 -background "$bg" -gravity center -extent 34x34 -flatten "$tmp/$n.png" ;;
        esac
        list+=("$tmp/$n.png")
    done
    montage "${list[@]}" -tile x1 -geometry +6+6 -background "$bg" "$tmp/row-$3.png"
}
row "#f2f2f2" x4 a
row "#2b2d31" x4 b
row "#f2f2f2" tray c
row "#2b2d31" tray d
row "#f2f2f2" real e
row "#2b2d31" real f
row "#3a6ea5" real g
convert "$tmp"/row-{a,b,c,d,e,f,g}.png -background white -gravity west -append +repage "$out"
echo "$out"
