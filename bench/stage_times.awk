# Reads a conversion's machine progress lines, each prefixed with a time stamp in seconds, and prints
# the wall time of each stage and in total, and the program's summary lines. A stage runs from its
# first line to the next line that is not its own.
{ t = $1; $1 = ""; sub(/^ /, "");
  if (NR == 1) start = t;
  stage = ($0 ~ /^@@progress /) ? substr($0, 12, index($0, "|") - 12) : "";
  if (stage != current) {
    if (current != "") printf "stage %-10s %.3f s\n", current, t - since;
    current = stage; since = t;
  }
  last = t }
/^(Detected|Second round|Wrote)/ { summary = summary $0 "\n" }
END { printf "total      %.3f s\n%s", last - start, summary }
