#!/usr/bin/env bash
# Checks a cross-built Windows image with the MinGW objdump's header dump:
#
#   check_pe_image.sh dll IMAGE EXPORT...   a PE32 i386 DLL exporting exactly these names
#   check_pe_image.sh exe IMAGE             a PE32 i386 program exporting nothing
#
# Both kinds must import only Windows system DLLs: no compiler runtime DLL (libstdc++,
# libgcc, libwinpthread) and, for the bench, not the model itself, which it loads by name at
# run time. Every fault found is printed; the exit status is 1 if there was any.
set -uo pipefail

objdump=${MINGW_OBJDUMP:-i686-w64-mingw32-objdump}
kind=${1:?kind: dll or exe}
image=${2:?image}
shift 2
expected_exports=("$@")

faults=0
fault() {
    echo "FAULT: $image: $*"
    faults=$((faults + 1))
}

command -v "$objdump" >/dev/null || { echo "FAULT: $objdump not found"; exit 1; }
[ -f "$image" ] || { echo "FAULT: $image does not exist (build-win32 not built?)"; exit 1; }

dump=$("$objdump" -p "$image") || { echo "FAULT: $objdump -p $image failed"; exit 1; }

# Header: PE32 (optional-header magic 0x10b) for i386; the DLL bit (0x2000) set only for a DLL.
grep -q "file format pei-i386" <<<"$dump" || fault "not a pei-i386 image"
grep -Eq "^Magic[[:space:]]+010b" <<<"$dump" || fault "optional header is not PE32 (magic 010b)"
characteristics=$(awk '/^Characteristics/ {print $2; exit}' <<<"$dump")
if [ -z "$characteristics" ]; then
    fault "no Characteristics field"
else
    is_dll=$(( (characteristics & 0x2000) != 0 ))
    is_32bit=$(( (characteristics & 0x0100) != 0 ))
    [ "$is_32bit" -eq 1 ] || fault "32-bit machine flag (0x0100) not set: $characteristics"
    if [ "$kind" = dll ]; then
        [ "$is_dll" -eq 1 ] || fault "DLL flag (0x2000) not set: $characteristics"
    else
        [ "$is_dll" -eq 0 ] || fault "DLL flag (0x2000) set on a program: $characteristics"
    fi
fi

# Exports: the names listed under "[Ordinal/Name Pointer] Table", exactly the expected set.
exports=$(awk '
    /^\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
    inside && /^[[:space:]]*$/ { inside = 0 }
    inside && /^[[:space:]]*\[ *[0-9]+\]/ { sub(/^[[:space:]]*\[ *[0-9]+\][[:space:]]*/, ""); print }
' <<<"$dump" | sort)
wanted=$(printf '%s\n' "${expected_exports[@]}" | sed '/^$/d' | sort)
if [ "$exports" != "$wanted" ]; then
    while read -r name; do
        [ -n "$name" ] && ! grep -qxF "$name" <<<"$wanted" && fault "unexpected export: $name"
    done <<<"$exports"
    while read -r name; do
        [ -n "$name" ] && ! grep -qxF "$name" <<<"$exports" && fault "missing export: $name"
    done <<<"$wanted"
fi

# Imports: every "DLL Name:" must be a Windows system DLL. KERNEL32 is always there in a
# MinGW image; not finding it means this dump was not read right.
imports=$(awk '/DLL Name:/ {print $3}' <<<"$dump")
grep -qix "kernel32.dll" <<<"$imports" || fault "KERNEL32.dll not among the imports: the dump was not understood"
system_dll='^(kernel32|msvcrt|ucrtbase|ntdll|advapi32|user32|gdi32|shell32|ole32|oleaut32|ws2_32|bcrypt|api-ms-win-[a-z0-9-]+)\.dll$'
while read -r dll; do
    [ -z "$dll" ] && continue
    lower=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
    [[ "$lower" =~ $system_dll ]] || fault "imports $dll, which is not a Windows system DLL"
done <<<"$imports"

if [ "$faults" -ne 0 ]; then
    echo "$faults fault(s) in $image"
    echo "--- exports:"; echo "$exports"
    echo "--- imports:"; echo "$imports"
    exit 1
fi
echo "ok: $image: $kind, exports [$(tr '\n' ' ' <<<"$exports")], imports [$(tr '\n' ' ' <<<"$imports")]"
