#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every relative link of the README and of the topics in docs/ leads somewhere: to a file or a
# folder of the repository and, with #ANCHOR, to a heading of that page (as GitHub names a
# heading's anchor: lower case, spaces as hyphens, other punctuation dropped). Links to the web
# are not followed.
# Usage: doc_links.sh SOURCE_DIR
set -u
source "$(dirname "$0")/../scripts/lib.sh"
top=$1

# anchors FILE: the anchors of the headings of a Markdown file, outside fenced code.
anchors() {
    awk '/^```/ { fenced = !fenced; next } !fenced && /^#+ / { sub(/^#+ +/, ""); print }' "$1" |
        tr '[:upper:]' '[:lower:]' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}

# broken FILE: prints each relative link of FILE that leads nowhere.
broken() {
    local file=$1 link path anchor target
    grep -o '\]([^) ]*)' "$file" | sed 's/^](//; s/)$//' | while IFS= read -r link; do
        case $link in http://* | https://* | mailto:*) continue ;; esac
        path=${link%%#*}
        anchor=
        [[ $link == *"#"* ]] && anchor=${link#*#}
        target=$file
        [ -z "$path" ] || target="$(dirname "$file")/$path"
        if [ ! -e "$target" ]; then
            echo "$link (no $path)"
        elif [ -n "$anchor" ] && ! anchors "$target" | grep -qxF -- "$anchor"; then
            echo "$link (no heading #$anchor in ${path:-this page})"
        fi
    done
}

for file in "$top/README.md" "$top"/docs/*.md; do
    [ -f "$file" ] || continue
    context=$(broken "$file" | tr '\n' ';')
    check "links of ${file#"$top"/}" [ -z "$context" ]
done
checks_done
