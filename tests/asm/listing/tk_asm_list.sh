#!/bin/sh
# tk_asm --list prints the listing of every stage buffer, in the order they run.
set -e
tool="$1"
text=$(mktemp)
trap 'rm -f "$text"' EXIT
printf 'stage0;push rax;stage2;mov rbp,rdx;ret;' > "$text"
check() {
    actual=$("$tool" --arch "$1" --list "$text" | tr -d '\r')
    if [ "$actual" != "$2" ]; then
        printf 'tk_asm --arch %s --list:\n%s\nexpected:\n%s\n' "$1" "$actual" "$2"
        exit 1
    fi
}
check x86_64 "$(printf 'buffer 0:\npush rax;                     \t// 50\nbuffer 1:\nmov rbp,rdx;                  \t// 48 8b ea\nret;                          \t// c3')"
check x86_32 "$(printf 'buffer 0:\npush eax;                     \t// 50\nbuffer 1:\nmov ebp,edx;                  \t// 8b ea\nret;                          \t// c3')"
