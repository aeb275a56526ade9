#!/bin/sh
# The bbsfile command line as tests/e2e/bbsfiles.py uses it: exit codes,
# fields read back, edits that change only their own bytes, and odd files
# that must not crash it.
# Usage: bbsfile_cli_test.sh PATH-TO-BBSFILE
BBSFILE=${1:?usage: $0 PATH-TO-BBSFILE}
DIR=$(mktemp -d /tmp/bbsfile_cli.XXXXXX) || exit 1
trap 'rm -rf "$DIR"' EXIT
passed=0
failed=0

bad() {
    failed=$((failed + 1))
    echo "FAIL: $*"
}

# expect RC COMMAND...: the command exits with RC (stdout in $DIR/out,
# stderr in $DIR/err).
expect() {
    want=$1
    shift
    "$BBSFILE" "$@" >"$DIR/out" 2>"$DIR/err"
    got=$?
    if [ "$got" = "$want" ]; then
        passed=$((passed + 1))
    else
        bad "bbsfile $* exited $got, wanted $want: $(cat "$DIR/err")"
    fi
}

# expect_lines LINE...: the last command printed each of these lines.
expect_lines() {
    for line in "$@"; do
        if grep -qxF -- "$line" "$DIR/out"; then
            passed=$((passed + 1))
        else
            bad "no line '$line' in: $(cat "$DIR/out")"
        fi
    done
}

# differing A B: the byte positions (from 1) where two files differ.
differing() {
    cmp -l "$1" "$2" | awk '{printf "%s ", $1}'
}

C="$DIR/CONFIG.SL2"
U="$DIR/USER.SL2"

# ---- bad command lines: usage on stderr, exit 2, nothing written
while IFS='|' read -r args; do
    # shellcheck disable=SC2086
    set -- $args
    expect 2 "$@"
    grep -q '^usage:' "$DIR/err" || bad "no usage text for: $args"
done <<EOF
|
frobnicate $C
config
config $C extra
config $C --node
config $C --node 40000
config $C --node abc
config $C --colour 3
config $C --data-path 0123456789012345678901234567890123456789012345
config $C --event 256
pattern $C
records $U --time-word 2=70000
records $U --time-word 2
records $U --time-word x=1
records $U --records -1
records $U --record 1=00
records $U --record-size 2 --record 1=0G0G
records $U --data-offset 2000000000
read other $C
read config
layout extra
EOF
[ -e "$C" ] || [ -e "$U" ] && bad "a refused command wrote a file"

# ---- the layout the Python tests take their sizes from
expect 0 layout
expect_lines 'CONFIG_SIZE 6858' 'CONFIG_TIME_WORD_OFFSET 695' 'HEADER_SIZE 12' 'USER_RECORD_SIZE 256' 'USER_TIME_WORD 218'

# ---- fields written come back, through files and through pipes
expect 0 config "$C" --node -3 --version 250 --data-path 'C:\BBS\' --user-record 7 \
    --time-word 45 --delay-method 2 --event 1 --seed 11
[ "$(wc -c <"$C")" -eq 6858 ] && passed=$((passed + 1)) || bad "config is not 6858 bytes"
expect 0 read config "$C"
expect_lines 'node -3' 'version 250' 'data_path 433A5C4242535C' 'user_record 7' 'time_word 45' \
    'delay_method 2' 'event_pending 1'
"$BBSFILE" config - --node 3 --seed 11 | "$BBSFILE" read config - >"$DIR/out"
expect_lines 'node 3'

expect 0 records "$U" --records 3 --time-word 2=120 --time-word 3=65535 \
    --record 1="$(printf '%0512d' 0 | tr 0 A)"
expect 0 read records "$U"
expect_lines 'record_size 256' 'data_offset 12' 'records 3' 'record 1 12' 'record 3 524'
[ "$(od -An -tx1 -j12 -N4 "$U" | tr -d ' ')" = aaaaaaaa ] && passed=$((passed + 1)) ||
    bad "record 1 is not the bytes given"
[ "$(od -An -tu2 -j$((268 + 218)) -N2 "$U" | tr -d ' ')" = 120 ] && passed=$((passed + 1)) ||
    bad "record 2's time word is not at 268 + 218"

# The same command makes the same bytes; another seed other bytes.
expect 0 pattern "$DIR/p1" --size 300 --seed 7
expect 0 pattern "$DIR/p2" --size 300 --seed 7
cmp -s "$DIR/p1" "$DIR/p2" && passed=$((passed + 1)) || bad "pattern is not repeatable"
expect 0 pattern "$DIR/p2" --size 300 --seed 8
cmp -s "$DIR/p1" "$DIR/p2" && bad "the seed changed nothing" || passed=$((passed + 1))

# ---- edits change their own bytes and nothing else
expect 0 config "$DIR/edited" --from "$C" --time-word 300
[ "$(differing "$C" "$DIR/edited")" = "696 697 " ] && passed=$((passed + 1)) ||
    bad "the time word edit changed bytes $(differing "$C" "$DIR/edited")"
expect 0 records "$DIR/edited" --from "$U" --time-word 2=121
[ "$(differing "$U" "$DIR/edited")" = "487 " ] && passed=$((passed + 1)) ||
    bad "the user time word edit changed bytes $(differing "$U" "$DIR/edited")"
expect 0 records "$DIR/edited" --from "$U" --data-offset -256
[ "$(differing "$U" "$DIR/edited")" = "5 6 7 8 " ] && passed=$((passed + 1)) ||
    bad "the data offset edit changed bytes $(differing "$U" "$DIR/edited")"
expect 2 records "$DIR/edited" --from "$U" --seed 4
expect 2 config "$DIR/edited" --from "$C" --size 10

# ---- sizes
for size in 0 6857 6859; do
    expect 0 config "$DIR/c$size" --size "$size"
    [ "$(wc -c <"$DIR/c$size")" -eq "$size" ] && passed=$((passed + 1)) || bad "config --size $size"
done
cmp -s -n 6857 "$DIR/c6857" "$DIR/c6859" && passed=$((passed + 1)) || bad "a cut file is not the start of the full one"

# ---- odd files: a clear answer, never a crash
: >"$DIR/EMPTY"
expect 1 read records "$DIR/EMPTY"
expect 0 config "$DIR/c1000" --size 1000
expect 1 read config "$DIR/c1000"
expect 1 config "$DIR/x" --from "$DIR/EMPTY" --node 2
expect 1 records "$DIR/x" --from "$DIR/EMPTY" --data-offset 12
expect 0 records "$DIR/rs0" --record-size 0 --records 5
expect 0 read records "$DIR/rs0"
expect_lines 'records 0'
expect 1 records "$DIR/x" --from "$DIR/rs0" --time-word 1=5
expect 0 records "$DIR/far" --from "$U" --data-offset 2147483647
expect 0 read records "$DIR/far"
expect_lines 'records 0'
expect 0 records "$DIR/short" --record-size 200 --time-word 1=5
expect 1 read records "$DIR/missing"
expect 1 read config "$DIR"
expect 1 config "$DIR/no/such/dir/CONFIG.SL2"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
