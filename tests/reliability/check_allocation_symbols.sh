#!/usr/bin/env bash
# The model's objects may reach the heap only where a chip is created and released: the
# nothrow operator new and operator delete in entry_points. No other object of the model
# refers to any allocation function.
set -euo pipefail
archive=$1
allocators='^(malloc|calloc|realloc|reallocarray|free|strdup|strndup|aligned_alloc|posix_memalign|memalign|valloc|_Zn[wa].*|_Zd[la].*|__cxa_allocate_exception)$'

status=0
found_entry=0
current=""
while read -r line; do
  case "$line" in
    *.o:) current=${line%:}; continue ;;
    "") continue ;;
  esac
  symbol=$(awk '{print $NF}' <<<"$line")
  [[ "$symbol" =~ $allocators ]] || continue
  if [ "$current" = "entry_points.cpp.o" ]; then
    found_entry=1
    case "$symbol" in
      _ZnwmRKSt9nothrow_t|_ZnwjRKSt9nothrow_t) continue ;;
      _ZdlPv|_ZdlPvm|_ZdlPvj) continue ;;
    esac
  fi
  echo "$current refers to $symbol" >&2
  status=1
done < <(nm -u "$archive")

if [ "$found_entry" -ne 1 ]; then
  echo "entry_points.cpp.o takes no heap block: the check looked at the wrong archive" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "only creation and release in entry_points reach the heap"
exit "$status"
