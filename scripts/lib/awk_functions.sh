# Sourced by the scripts that print benchmark tables: awk functions that their awk programs
# begin with, as in awk "$awk_functions"'...'.
#   verdict(ok)   "ok" or "MISSED"
#   median(v, n)  the median of v[1..n], which it sorts

# shellcheck disable=SC2016
awk_functions='
  function verdict(ok) { return ok ? "ok" : "MISSED" }
  function median(v, n,    i, j, x) {
    for (i = 2; i <= n; i++) {
      x = v[i]
      for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]
      v[j + 1] = x
    }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
'
