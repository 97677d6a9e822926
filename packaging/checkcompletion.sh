#!/usr/bin/env bash
# Completes quorvel-cli command lines the way bash does on TAB, with the
# completion script given, and checks what it offers.
#   checkcompletion.sh quorvel-cli.bash
set -u
export LC_ALL=C.UTF-8
source "$1" || exit 1
complete -p quorvel-cli | grep -q -- '-F _quorvel_cli' || { echo "not registered"; exit 1; }

failures=0
# expect "WORDS BEFORE THE CURSOR" "WORD UNDER IT" "EXPECTED OFFERS, a line each"
expect() {
    read -r -a COMP_WORDS <<<"quorvel-cli $1"
    COMP_WORDS+=("$2")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _quorvel_cli
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
    local want
    want=$(printf '%s\n' "$3" | sort)
    if [[ $got != "$want" ]]; then
        echo "quorvel-cli $1 $2<TAB>: expected [${want//$'\n'/ }], got [${got//$'\n'/ }]"
        failures=$((failures + 1))
    fi
}

nl=$'\n'
expect "" "" "grades${nl}days${nl}lessons${nl}get${nl}sync"
expect "" "le" "lessons"
expect "get" "七" "七年级"
expect "get" "高" "高一${nl}高二"
expect "days" "十" "十年级${nl}十一年级"
expect "get 七年级" "" ""
expect "grades" "" ""
expect "--timeout 5 lessons" "九" "九年级"
expect "--connections 2" "" "grades${nl}days${nl}lessons${nl}get${nl}sync"
expect "" "sy" "sync"
expect "sync" "" ""
expect "sync" "--con" "--config${nl}--connections${nl}--container"
expect "" "--help" "--help"
expect "get 七年级 --subject" "道" "道德${nl}道法/思政"
expect "get 七年级 --subject" "数学" "数学${nl}数学人教${nl}数学北师大"
expect "get 七年级 --container" "" "mp4${nl}ts"
expect "get 七年级" "--dr" "--dry-run"
expect "get 七年级" "--al" "--all-days"
expect "get 七年级 --day" "" ""
exit $((failures > 0))
