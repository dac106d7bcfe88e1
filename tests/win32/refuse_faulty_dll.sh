#!/usr/bin/env bash
# refuse_faulty_dll.sh FAULTY_DLL: the image check must fail on a DLL with decorated and
# extra exports that imports the compiler's runtime DLLs, and must name each of those faults.
set -uo pipefail
here=$(dirname "$0")
faulty=$1
[ -f "$faulty" ] || { echo "FAIL: $faulty does not exist; scripts/test builds it"; exit 1; }

if output=$("$here/check_pe_image.sh" dll "$faulty" createdsimmodel deletedsimmodel); then
    echo "$output"
    echo "FAIL: the image check passed a faulty DLL"
    exit 1
fi
echo "$output"
failed=0
for expected in "unexpected export: createdsimmodel@8" "unexpected export: model_version" \
                "missing export: createdsimmodel" "imports libstdc++-6.dll" "imports libgcc_s_"; do
    grep -qF "$expected" <<<"$output" || { echo "FAIL: the check did not report: $expected"; failed=1; }
done
exit "$failed"
