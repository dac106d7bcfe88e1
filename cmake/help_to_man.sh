#!/bin/sh
# Writes the manual page mcp23016-bench.1 from the bench's own --help texts, so that the page
# says what the program says.
#
#   help_to_man.sh BENCH VERSION OUT
#
# Each text is split at its empty lines: a "usage:" block becomes the synopsis; a block that
# starts with "words:" becomes a section of that name; a block with indented lines is kept as
# it is laid out, any other is a paragraph filled to the reader's width.
set -eu
[ $# -eq 3 ] || { echo "usage: help_to_man.sh BENCH VERSION OUT" >&2; exit 2; }
bench=$1
version=$2
out=$3

# to_roff HEADING_MACRO TITLE: the help text on standard input as roff. TITLE, if given, is a
# section of its own first (a subcommand's).
to_roff() {
  awk -v macro="$1" -v title="$2" '
    function escape(text) {
      gsub(/\\/, "\\e", text)
      gsub(/-/, "\\-", text)
      if (text ~ /^[.\047]/) text = "\\&" text
      return text
    }
    function flush(    i, first, rest, heading, indented) {
      if (count == 0) return
      first = lines[1]
      if (first ~ /^usage: /) {
        sub(/^usage: /, "", first)
        print (title == "" ? ".SH SYNOPSIS" : ".PP")
        print ".nf"
        print escape(first)
        for (i = 2; i <= count; i++) {
          rest = lines[i]
          sub(/^       /, "", rest)
          print escape(rest)
        }
        print ".fi"
        if (title == "" && !described) {
          print ".SH DESCRIPTION"
          described = 1
        }
        count = 0
        return
      }
      if (match(first, /^[a-z][a-z ]*:( |$)/)) {
        heading = toupper(substr(first, 1, RLENGTH - (substr(first, RLENGTH, 1) == " " ? 2 : 1)))
        print macro " \"" heading "\""
        lines[1] = substr(first, RLENGTH + 1)
        if (lines[1] == "") {
          for (i = 1; i < count; i++) lines[i] = lines[i + 1]
          count--
        }
      } else {
        print ".PP"
      }
      indented = 0
      for (i = 1; i <= count; i++) if (lines[i] ~ /^ /) indented = 1
      if (indented) print ".nf"
      for (i = 1; i <= count; i++) print escape(lines[i])
      if (indented) print ".fi"
      count = 0
    }
    BEGIN { if (title != "") print ".SH \"" title "\"" }
    /^$/ { flush(); next }
    { lines[++count] = $0 }
    END { flush() }
  '
}

tmp=$out.tmp
{
  echo ".TH MCP23016-BENCH 1 \"\" \"mcp23016-bench $version\" \"User Commands\""
  echo ".SH NAME"
  echo "mcp23016-bench \\- plays scenario files against the MCP23016 simulation model, and serves simulated chips to driver software"
  "$bench" --help | to_roff .SH ""
  for command in serve ctl exec; do
    "$bench" "$command" --help | to_roff .SS "MCP23016-BENCH $(echo "$command" | tr a-z A-Z)"
  done
  echo ".SH \"SEE ALSO\""
  echo "The documentation installed with the bench, in share/doc/mcp23016 of its prefix:"
  echo "README.md, docs/bench.md (the bench and its scenario language), docs/drivers.md"
  echo "(serve, ctl, the preload library and exec), docs/firmware.md (Arduino firmware)."
} >"$tmp"
mv "$tmp" "$out"
