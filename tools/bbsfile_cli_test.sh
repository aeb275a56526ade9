#!/bin/sh
# The bbsfile command line as the shell tests and the demo use it: exit
# codes, fields read back, and odd files that must not crash it.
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

# expect RC COMMAND...: the command exits with RC (stderr kept in $DIR/err).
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

# expect_line LINE: the last command printed exactly this line.
expect_line() {
    if grep -qxF -- "$1" "$DIR/out"; then
        passed=$((passed + 1))
    else
        bad "no line '$1' in: $(cat "$DIR/out")"
    fi
}

# ---- bad command lines: usage on stderr, exit 2, nothing written
C="$DIR/CONFIG.SL2"
U="$DIR/USER.SL2"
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
users $U --time-word 2=70000
users $U --time-word 2
users $U --time-word x=1
users $U --record-size 200 --time-word 1=5
users $U --records -1
users $U --data-offset 2000000000
alias $U --time-word 1=5
show $C --as other
timeword
timeword $U one
EOF
[ -e "$C" ] || [ -e "$U" ] && bad "a refused command wrote a file"

# ---- fields written come back
expect 0 config "$C" --node 3 --version 0xC8 --data-path 'C:\SLBBS\DATA\' \
    --user-record 7 --time-word 45 --delay-method 2 --event 1 --seed 11
expect 0 show "$C"
for line in 'size: 6858' 'node: 3' 'version: 200' 'data path: "C:\SLBBS\DATA\"' \
    'user record: 7' 'time word: 45' 'delay method: 2' 'event pending: 1'; do
    expect_line "$line"
done
expect 0 timeword "$C"
expect_line 45

expect 0 users "$U" --records 9 --time-word 7=120 --time-word 7=130 --time-word 9=65535
expect 0 show "$U"
for line in 'size: 2316' 'record size: 256' 'data offset: 12' 'records: 9' \
    'record 7 time word: 130' 'record 9 time word: 65535'; do
    expect_line "$line"
done
expect 0 timeword "$U" 7
expect_line 130
expect 1 timeword "$U" 10
expect 1 timeword "$U" 0

# The same command makes the same bytes; another seed other bytes.
cp "$C" "$DIR/first"
"$BBSFILE" config "$C" --node 3 --version 0xC8 --data-path 'C:\SLBBS\DATA\' \
    --user-record 7 --time-word 45 --delay-method 2 --event 1 --seed 11
cmp -s "$C" "$DIR/first" && passed=$((passed + 1)) || bad "config is not repeatable"
"$BBSFILE" config "$C" --node 3 --seed 12
cmp -s "$C" "$DIR/first" && bad "the seed changed nothing" || passed=$((passed + 1))

# ---- sizes
for size in 0 6857 6859; do
    expect 0 config "$DIR/c$size" --size "$size"
    [ "$(wc -c <"$DIR/c$size")" -eq "$size" ] && passed=$((passed + 1)) || bad "config --size $size"
done
expect 0 show "$DIR/c6857"        # 6857 bytes and not named CONFIG.SL2: a record file
expect_line 'record size: '"$(od -An -tu2 -j2 -N2 "$DIR/c6857" | tr -d ' ')"
expect 0 show "$DIR/c6859" --as config
expect_line 'size: 6859 (a configuration is 6858)'
expect 0 alias "$DIR/ALIAS.SL2" --truncate 267
[ "$(wc -c <"$DIR/ALIAS.SL2")" -eq 267 ] && passed=$((passed + 1)) || bad "alias --truncate"

# ---- odd files: a clear answer, never a crash
: >"$DIR/EMPTY"
expect 0 show "$DIR/EMPTY"
expect_line 'header: short (0 bytes, 12 needed)'
expect 0 show "$DIR/EMPTY" --as config
expect_line 'time word: (past end of file)'
expect 1 timeword "$DIR/EMPTY" 1
expect 0 users "$DIR/far" --data-offset 2147483647 --truncate 64
expect 0 show "$DIR/far" --as users
expect_line 'records: 0'
expect 0 users "$DIR/neg" --data-offset -2147483648 --records 2
expect 0 show "$DIR/neg" --as users
expect 0 users "$DIR/zero" --record-size 0 --records 5
expect 0 show "$DIR/zero" --as users
expect 1 show "$DIR/missing"
expect 1 show "$DIR"
expect 1 config "$DIR/no/such/dir/CONFIG.SL2"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
