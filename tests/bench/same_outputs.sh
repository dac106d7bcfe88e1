# Sourced by same_run.sh and same_without_register_checks.sh: a scenario run with every
# output written, and two runs' outputs compared byte for byte.

# run_with_outputs BENCH OUT FILE: plays FILE with its waveform, popup, bus trace and log at
# OUT.vcd, OUT.popup, OUT.trace and OUT.log; an exit status but 0 ends the script, the log shown.
run_with_outputs() {
  local bench=$1 out=$2 file=$3 status=0
  "$bench" --vcd "$out.vcd" --popup "$out.popup" --bus-trace "$out.trace" "$file" > "$out.log" || status=$?
  [ "$status" -eq 0 ] || { echo "$file: exit status $status"; cat "$out.log"; exit 1; }
}

# same_outputs A B WHAT: the waveform, popup and bus trace of the runs at A and B are the
# same, or the script ends with "the KIND WHAT" and the first lines that differ.
same_outputs() {
  local a=$1 b=$2 what=$3 kind
  for kind in vcd popup trace; do
    if ! cmp -s "$a.$kind" "$b.$kind"; then
      echo "the $kind $what"
      diff "$a.$kind" "$b.$kind" | head -20
      exit 1
    fi
  done
}
