#!/usr/bin/env bash
# check_no_load_code.sh OBJECT_DIR
# Loading and unloading the model DLL must run none of the model's code: no object file of
# the model may define a DllMain, a static initialiser or finaliser (GCC's
# _GLOBAL__sub_I_/_GLOBAL__sub_D_ functions, listed in .ctors/.dtors or .init_array), or a TLS
# callback (.CRT$XL*). What the C runtime itself does on load is not the model's code.
set -uo pipefail
nm=${MINGW_NM:-i686-w64-mingw32-nm}
objdump=${MINGW_OBJDUMP:-i686-w64-mingw32-objdump}
dir=${1:?object directory}
command -v "$nm" >/dev/null || { echo "FAIL: $nm not found"; exit 1; }
[ -d "$dir" ] || { echo "FAIL: $dir does not exist; scripts/test builds it"; exit 1; }

mapfile -t objects < <(find "$dir" -name '*.obj' | sort)
[ ${#objects[@]} -gt 0 ] || { echo "FAIL: no object files under $dir"; exit 1; }

faults=0
for object in "${objects[@]}"; do
    name=${object#"$dir"/}
    symbols=$("$nm" "$object") || { echo "FAIL: $nm $object failed"; exit 1; }
    sections=$("$objdump" -h "$object" | awk '$1 ~ /^[0-9]+$/ {print $2}')
    while read -r symbol; do
        [ -n "$symbol" ] && { echo "FAULT: $name defines $symbol"; faults=$((faults + 1)); }
    done < <(awk '$2 ~ /^[TtDd]$/ && ($3 ~ /DllMain/ || $3 ~ /_GLOBAL__sub_[ID]_/) {print $3}' <<<"$symbols")
    while read -r section; do
        [ -n "$section" ] && { echo "FAULT: $name has a $section section"; faults=$((faults + 1)); }
    done < <(grep -E '^(\.ctors|\.dtors|\.init_array|\.fini_array|\.CRT\$XL)' <<<"$sections")
done
if [ "$faults" -ne 0 ]; then
    echo "$faults fault(s) in the objects under $dir"
    exit 1
fi
echo "ok: ${#objects[@]} object files, none with code that runs on load or unload"
