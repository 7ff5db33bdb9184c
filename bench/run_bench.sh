#!/usr/bin/env bash
# Runs knnbench variants one at a time on generated datasets (and optionally the
# KD-tree reference) and prints a table of their durations. See usage() or
# bench/README.md.
set -euo pipefail
export LC_ALL=C

SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT_DIR="$(cd "$SCRIPT_DIR/.." && pwd)"

usage() {
  cat <<'EOF'
Usage: bench/run_bench.sh [options]

Runs each selected knnbench variant separately (a bits string with only that
bit set, save=0) on generated datasets and prints one table row per variant,
k and thread count.

Options:
  --points N           input points (default 1000000)
  --training-points M  training points (default: same as --points)
  --dist D             uniform | clustered (default uniform)
  --seed S             seed of the input dataset; the training dataset uses S+1
                       (default 1)
  --format F           bin | txt (default bin)
  --k LIST             comma-separated k values (default 10)
  --threads LIST       comma-separated thread counts, 0 = all (default 0)
  --bits LIST          variant bits, comma-separated numbers or ranges such
                       as 0-8,9-25 (default 3-29; bits 0-2, brute force, take
                       quadratic time), or "none" to run only the reference
  --kdtree             also time the nanoflann KD-tree reference
  --repeat N           run every measurement N times (default 1)
  --stat S             best | median of the repetitions (default best)
  --compare            also check every bit against the first bit of --bits:
                       one extra knnbench run per bit, k and thread count
                       with just the two bits and compare=1; the note shows
                       the number of input points whose neighbour distances
                       differ (the timed runs stay single-bit, compare=0)
  --accuracy A         knnbench accuracy argument (default 1e-15)
  --stripes S          knnbench stripes argument (default 0)
  --memory MIB         knnbench memory argument in MiB (default 1024)
  --stxxl-io OPTIONS   I/O options of the external bits' STXXL disk, a file
                       in each run's scratch folder (default "syscall
                       unlink_on_open autogrow", STXXL's own I/O choice)
  --rss                measure each run's peak resident size with
                       /usr/bin/time (shown in the note column)
  --timeout SECONDS    stop a single run after this long (default 0 = never)
  --build-dir DIR      build folder holding knnbench and bench/ (default build)
  --workdir DIR        folder for cached datasets and scratch runs
                       (default bench/work)
  --tsv FILE           also write the table to FILE (tab-separated)
  -h, --help           show this help

Durations are in seconds. "ratio" is the reference's total duration divided
by the variant's for the same k and threads: above 1 the variant is faster.
The note of an external bit (26-29) breaks its total down: windows made in
the first and second pass, and the seconds of the split (the sorting
column), the windows (loading and sweeping), the commits and the final sort.
EOF
}

die() {
  echo "run_bench.sh: $*" >&2
  exit 1
}

# ---- options ---------------------------------------------------------------
points=1000000
training_points=""
dist=uniform
seed=1
format=bin
k_list=10
threads_list=0
bits_spec=3-29
kdtree=0
repeat=1
stat=best
compare=0
accuracy=1e-15
stripes=0
memory=1024
stxxl_io="syscall unlink_on_open autogrow"
rss=0
timeout_seconds=0
build_dir="$ROOT_DIR/build"
workdir="$SCRIPT_DIR/work"
tsv_file=""

need_value() {
  [[ $# -ge 2 && -n "$2" && "$2" != --* ]] || die "option $1 needs a value (see --help)"
}

while [[ $# -gt 0 ]]; do
  case "$1" in
    --points) need_value "$@"; points="$2"; shift 2 ;;
    --training-points) need_value "$@"; training_points="$2"; shift 2 ;;
    --dist) need_value "$@"; dist="$2"; shift 2 ;;
    --seed) need_value "$@"; seed="$2"; shift 2 ;;
    --format) need_value "$@"; format="$2"; shift 2 ;;
    --k) need_value "$@"; k_list="$2"; shift 2 ;;
    --threads) need_value "$@"; threads_list="$2"; shift 2 ;;
    --bits) need_value "$@"; bits_spec="$2"; shift 2 ;;
    --kdtree) kdtree=1; shift ;;
    --repeat) need_value "$@"; repeat="$2"; shift 2 ;;
    --stat) need_value "$@"; stat="$2"; shift 2 ;;
    --compare) compare=1; shift ;;
    --accuracy) need_value "$@"; accuracy="$2"; shift 2 ;;
    --stripes) need_value "$@"; stripes="$2"; shift 2 ;;
    --memory) need_value "$@"; memory="$2"; shift 2 ;;
    --stxxl-io) need_value "$@"; stxxl_io="$2"; shift 2 ;;
    --rss) rss=1; shift ;;
    --timeout) need_value "$@"; timeout_seconds="$2"; shift 2 ;;
    --build-dir) need_value "$@"; build_dir="$2"; shift 2 ;;
    --workdir) need_value "$@"; workdir="$2"; shift 2 ;;
    --tsv) need_value "$@"; tsv_file="$2"; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) die "unknown argument '$1' (see --help)" ;;
  esac
done

is_uint() { [[ "$1" =~ ^[0-9]+$ ]]; }

is_uint "$points" || die "--points must be a non-negative integer, got '$points'"
[[ -n "$training_points" ]] || training_points="$points"
is_uint "$training_points" || die "--training-points must be a non-negative integer, got '$training_points'"
[[ "$dist" == uniform || "$dist" == clustered ]] || die "--dist must be uniform or clustered, got '$dist'"
is_uint "$seed" || die "--seed must be a non-negative integer, got '$seed'"
[[ "$format" == bin || "$format" == txt ]] || die "--format must be bin or txt, got '$format'"
[[ "$repeat" =~ ^[1-9][0-9]*$ ]] || die "--repeat must be a positive integer, got '$repeat'"
[[ "$stat" == best || "$stat" == median ]] || die "--stat must be best or median, got '$stat'"
is_uint "$stripes" || die "--stripes must be a non-negative integer, got '$stripes'"
is_uint "$memory" || die "--memory must be a non-negative integer, got '$memory'"
is_uint "$timeout_seconds" || die "--timeout must be a non-negative integer, got '$timeout_seconds'"
[[ "$accuracy" =~ ^[0-9.eE+-]+$ ]] || die "--accuracy must be a number, got '$accuracy'"

# Splits a comma-separated list of non-negative integers into the named array.
parse_uint_list() {
  local option="$1" text="$2" item items
  local -n out="$3"
  out=()
  IFS=',' read -r -a items <<<"$text"
  for item in "${items[@]}"; do
    is_uint "$item" || die "$option must be a comma-separated list of non-negative integers, got '$text'"
    out+=("$item")
  done
  ((${#out[@]} > 0)) || die "$option must not be empty"
}

ks=()
thread_counts=()
parse_uint_list --k "$k_list" ks
for k in "${ks[@]}"; do ((k >= 1)) || die "--k values must be at least 1, got '$k'"; done
parse_uint_list --threads "$threads_list" thread_counts

bits=()
if [[ "$bits_spec" != none ]]; then
  IFS=',' read -r -a bit_items <<<"$bits_spec"
  for item in "${bit_items[@]}"; do
    if [[ "$item" =~ ^([0-9]+)-([0-9]+)$ ]]; then
      first=$((10#${BASH_REMATCH[1]})) last=$((10#${BASH_REMATCH[2]}))
    elif [[ "$item" =~ ^[0-9]+$ ]]; then
      first=$((10#$item)) last=$first
    else
      die "--bits must be numbers or ranges like 0-8,9-25, got '$bits_spec'"
    fi
    ((first <= last && last <= 29)) || die "--bits: '$item' is not a bit or an ascending range within 0-29"
    for ((b = first; b <= last; ++b)); do bits+=("$b"); done
  done
fi
((${#bits[@]} > 0 || kdtree)) || die "nothing to run: --bits none without --kdtree"

# ---- tools -----------------------------------------------------------------
[[ -d "$build_dir" ]] || die "build folder '$build_dir' does not exist (configure and build first, or pass --build-dir)"
build_dir="$(cd "$build_dir" && pwd)"
knnbench="$build_dir/knnbench"
generator="$build_dir/bench/generate_dataset"
reference="$build_dir/bench/kdtree_reference"
[[ -x "$generator" ]] || die "'$generator' not found: build the target generate_dataset"
if ((${#bits[@]} > 0)); then
  [[ -x "$knnbench" ]] || die "'$knnbench' not found: build the target knnbench"
fi
if ((kdtree)); then
  [[ -x "$reference" ]] || die "'$reference' not found: build the target kdtree_reference (needs nanoflann.hpp, Debian package libnanoflann-dev)"
fi
if ((timeout_seconds > 0)); then
  command -v timeout >/dev/null || die "--timeout needs the 'timeout' command (coreutils)"
fi
if ((rss)); then
  [[ -x /usr/bin/time ]] || die "--rss needs /usr/bin/time (Debian package time)"
fi

mkdir -p "$workdir/datasets" "$workdir/runs" || die "cannot create work folder '$workdir'"
workdir="$(cd "$workdir" && pwd)"
scratch="$(mktemp -d "$workdir/runs/run.XXXXXX")"
keep_scratch=0
cleanup() {
  if ((keep_scratch)); then
    echo "run_bench.sh: logs of failed runs kept in $scratch" >&2
  else
    rm -rf "$scratch"
  fi
}
trap cleanup EXIT

# ---- datasets --------------------------------------------------------------
# Prints the path of a cached dataset, generating it first when missing.
dataset() {
  local role="$1" count="$2" dataset_seed="$3"
  local file="$workdir/datasets/${role}_${dist}_${count}_s${dataset_seed}.${format}"
  if [[ ! -f "$file" ]]; then
    echo "Generating $file" >&2
    "$generator" "$file" "$count" "$dist" "$dataset_seed" >&2 || die "generating '$file' failed"
  fi
  echo "$file"
}
input_file="$(dataset input "$points" "$seed")"
training_file="$(dataset training "$training_points" "$((seed + 1))")"

# ---- runs ------------------------------------------------------------------
# Runs a command with the optional timeout; returns its exit code (124 on timeout).
run_limited() {
  if ((timeout_seconds > 0)); then
    timeout "$timeout_seconds" "$@"
  else
    "$@"
  fi
}

# Picks the best or median of the numbers given as arguments.
pick() {
  printf '%s\n' "$@" | sort -g | awk -v stat="$stat" '
    { v[NR] = $1 }
    END {
      if (NR == 0) exit
      if (stat == "best") { print v[1]; exit }
      if (NR % 2) print v[(NR + 1) / 2]; else printf "%.6f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2
    }'
}

# Rows of the results table, tab-separated:
# kind bit title points k threads total sorting ratio note
rows="$scratch/rows.tsv"
: >"$rows"
failures=0
points_label="$points"
[[ "$training_points" == "$points" ]] || points_label="${points}x${training_points}"

zero_bits="000000000000000000000000000000"
reference_bit="${bits[0]:-0}"

# Converts one report CSV into "title<TAB>total<TAB>sorting<TAB>allocError<TAB>firstPassWindows
# <TAB>secondPassWindows<TAB>commit<TAB>finalSorting<TAB>differences" lines (the
# differences last: they may be empty, and read collapses empty tab fields). Numbers use ',' as decimal point and '.' between thousands. The title
# is every field but the last 15, so a ';' inside it would survive.
parse_report() {
  awk -F';' '
    function number(v) { gsub(/\./, "", v); sub(/,/, ".", v); return v }
    NR == 1 { next }
    NF < 16 { printf "run_bench.sh: malformed report line %d: %s\n", NR, $0 > "/dev/stderr"; bad = 1; next }
    {
      extra = NF - 16
      title = $1
      for (i = 2; i <= 1 + extra; ++i) title = title ";" $i
      printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", title, number($(2 + extra)), number($(3 + extra)), $(9 + extra),
        number($(11 + extra)), number($(12 + extra)), number($(13 + extra)), number($(14 + extra)), $(15 + extra)
    }
    END { exit bad }' "$1"
}

# Prints how bit $1 compares with the reference bit (the first of --bits): one
# knnbench run of just the two bits with compare=1, whose second report row
# counts the input points with differing neighbour distances (the count does
# not depend on which of the two runs first).
compare_with_reference() {
  local bit="$1" k="$2" threads="$3"
  if ((bit == reference_bit)); then
    echo "reference"
    return
  fi
  local bitstring="$zero_bits" dir rc reports parsed
  bitstring="${bitstring:0:reference_bit}1${bitstring:reference_bit+1}"
  bitstring="${bitstring:0:bit}1${bitstring:bit+1}"
  dir="$scratch/compare_bit${bit}_k${k}_t${threads}"
  mkdir "$dir"
  echo "knnbench bits $reference_bit and $bit k=$k threads=$threads (comparison)" >&2
  rc=0
  printf 'disk=%s/stxxl.disk,0,%s\n' "$dir" "$stxxl_io" >"$dir/stxxl.cfg"
  (cd "$dir" && STXXLCFG="$dir/stxxl.cfg" STXXLLOGFILE="$dir/stxxl.log" STXXLERRLOGFILE="$dir/stxxl.errlog" \
    run_limited "$knnbench" "$k" "$input_file" "$training_file" "$threads" "$accuracy" "$stripes" 0 1 \
    "$bitstring" "$memory" >stdout.txt 2>stderr.txt) || rc=$?
  if ((rc != 0)); then
    echo "run_bench.sh: comparison of bits $reference_bit and $bit k=$k threads=$threads failed (exit code $rc);" \
      "logs in $dir" >&2
    echo "comparison failed (exit code $rc)"
    return 1
  fi
  shopt -s nullglob
  reports=("$dir"/results_*.csv)
  shopt -u nullglob
  ((${#reports[@]} == 1)) || die "expected one report file in '$dir', found ${#reports[@]}"
  parsed="$(parse_report "${reports[0]}")" || die "cannot parse report '${reports[0]}'"
  rm -rf "$dir"
  local differences
  differences="$(awk -F'\t' 'NR == 2 { print $9 }' <<<"$parsed")"
  if [[ -z "$differences" ]]; then
    echo "not compared"
  else
    echo "differences with bit $reference_bit: $differences"
  fi
}

run_variant() {
  local bit="$1" k="$2" threads="$3"
  local bitstring="${zero_bits:0:bit}1${zero_bits:bit+1}"
  local totals=() sortings=() title="" alloc_error=0 rep dir rc reports
  local breakdown="" best_total="" peak_rss=""
  for ((rep = 1; rep <= repeat; ++rep)); do
    dir="$scratch/bit${bit}_k${k}_t${threads}_r${rep}"
    mkdir "$dir"
    echo "knnbench bit $bit k=$k threads=$threads (run $rep/$repeat)" >&2
    rc=0
    # External bits: STXXL's disk file, config and logs in the run's folder.
    printf 'disk=%s/stxxl.disk,0,%s\n' "$dir" "$stxxl_io" >"$dir/stxxl.cfg"
    local measure=()
    ((rss)) && measure=(/usr/bin/time -f %M -o "$dir/rss.txt")
    (cd "$dir" && STXXLCFG="$dir/stxxl.cfg" STXXLLOGFILE="$dir/stxxl.log" STXXLERRLOGFILE="$dir/stxxl.errlog" \
      run_limited "${measure[@]}" "$knnbench" "$k" "$input_file" "$training_file" "$threads" "$accuracy" "$stripes" 0 \
      0 "$bitstring" "$memory" >stdout.txt 2>stderr.txt) || rc=$?
    if ((rc != 0)); then
      local note="exit code $rc"
      ((rc == 124 && timeout_seconds > 0)) && note="timeout after ${timeout_seconds}s"
      echo "run_bench.sh: knnbench bit $bit k=$k threads=$threads failed ($note); logs in $dir" >&2
      tail -n 3 "$dir/stderr.txt" | sed 's/^/    /' >&2 || true
      printf 'variant\t%s\t%s\t%s\t%s\t%s\t-\t-\t-\t%s\n' "$bit" "?" "$points_label" "$k" "$threads" "$note" >>"$rows"
      failures=$((failures + 1))
      keep_scratch=1
      return
    fi
    shopt -s nullglob
    reports=("$dir"/results_*.csv)
    shopt -u nullglob
    ((${#reports[@]} == 1)) || die "expected one report file in '$dir', found ${#reports[@]}"
    local parsed
    parsed="$(parse_report "${reports[0]}")" || die "cannot parse report '${reports[0]}'"
    if [[ -z "$parsed" ]]; then
      printf 'variant\t%s\t%s\t%s\t%s\t%s\t-\t-\t-\t%s\n' "$bit" "(no row: variant not available)" "$points_label" \
        "$k" "$threads" "" >>"$rows"
      rm -rf "$dir"
      return
    fi
    # One bit yields one row; should it yield more, the first is timed.
    local line t total sorting ae diff windows1 windows2 commit final
    line="$(head -n 1 <<<"$parsed")"
    IFS=$'\t' read -r t total sorting ae windows1 windows2 commit final diff <<<"$line"
    # The breakdown and peak resident size of the fastest repetition.
    if [[ -z "$best_total" ]] || awk -v a="$total" -v b="$best_total" 'BEGIN { exit !(a < b) }'; then
      best_total="$total"
      if ((bit >= 26)); then
        breakdown="$(awk -v t="$total" -v s="$sorting" -v c="$commit" -v f="$final" -v w1="$windows1" -v w2="$windows2" \
          'BEGIN { printf "windows %d+%d: split %.3f, windows %.3f, commit %.3f, final sort %.3f", w1, w2, s, t - s - c - f, c, f }')"
      fi
      ((rss)) && peak_rss="peak RSS $(awk '{ printf "%d", $1 / 1024 }' "$dir/rss.txt") MiB"
    fi
    title="$t"
    totals+=("$total")
    sortings+=("$sorting")
    [[ "$ae" == 0 ]] || alloc_error=1
    rm -rf "$dir"
  done
  local note="$breakdown"
  [[ -n "$peak_rss" ]] && note="${note:+$note, }$peak_rss"
  ((alloc_error)) && note="${note:+$note, }allocation error"
  if ((compare)); then
    local compared
    compared="$(compare_with_reference "$bit" "$k" "$threads")" || {
      failures=$((failures + 1))
      keep_scratch=1
    }
    note="${note:+$note, }${compared:-comparison failed}"
  fi
  printf 'variant\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t-\t%s\n' "$bit" "$title" "$points_label" "$k" "$threads" \
    "$(pick "${totals[@]}")" "$(pick "${sortings[@]}")" "$note" >>"$rows"
}

run_reference() {
  local k="$1" threads="$2"
  local totals=() builds=() rep out rc
  for ((rep = 1; rep <= repeat; ++rep)); do
    echo "kdtree_reference k=$k threads=$threads (run $rep/$repeat)" >&2
    rc=0
    out="$(run_limited "$reference" "$k" "$input_file" "$training_file" "$threads" 2>"$scratch/reference_stderr.txt")" ||
      rc=$?
    if ((rc != 0)); then
      echo "run_bench.sh: kdtree_reference k=$k threads=$threads failed (exit code $rc):" >&2
      sed 's/^/    /' "$scratch/reference_stderr.txt" >&2
      printf 'reference\tkd\t%s\t%s\t%s\t%s\t-\t-\t-\t%s\n' "kd-tree reference (nanoflann)" "$points_label" "$k" \
        "$threads" "exit code $rc" >>"$rows"
      failures=$((failures + 1))
      return
    fi
    # Fields are key=value; the build span is the training ordering plus the tree build.
    local fields total build
    fields="$(tr ' ' '\n' <<<"$out")"
    total="$(sed -n 's/^total=//p' <<<"$fields")"
    build="$(awk -F= '$1 == "training_order" || $1 == "build" { s += $2; n++ } END { if (n == 2) printf "%.6f", s }' \
      <<<"$fields")"
    [[ -n "$total" && -n "$build" ]] || die "unexpected output of kdtree_reference: $out"
    totals+=("$total")
    builds+=("$build")
  done
  printf 'reference\tkd\t%s\t%s\t%s\t%s\t%.3f\t-\t-\t%s\n' "kd-tree reference (nanoflann)" "$points_label" "$k" \
    "$threads" "$(pick "${totals[@]}")" "tree build $(printf '%.3f' "$(pick "${builds[@]}")") included" >>"$rows"
}

for k in "${ks[@]}"; do
  if ((k > training_points)); then
    echo "run_bench.sh: skipping k=$k: more than the $training_points training points" >&2
    continue
  fi
  for threads in "${thread_counts[@]}"; do
    ((kdtree)) && run_reference "$k" "$threads"
    for bit in "${bits[@]}"; do run_variant "$bit" "$k" "$threads"; done
  done
done

# ---- table -----------------------------------------------------------------
# Fills in ratio = reference total / variant total for the same k and threads,
# then prints aligned columns (and the TSV file, when asked for).
finished="$scratch/table.tsv"
awk -F'\t' -v OFS='\t' '
  { row[NR] = $0; if ($1 == "reference" && $7 != "-") ref[$5 "/" $6] = $7 }
  END {
    print "bit", "title", "points", "k", "threads", "total", "sorting", "ratio", "note"
    for (i = 1; i <= NR; ++i) {
      split(row[i], f, "\t")
      key = f[5] "/" f[6]
      ratio = "-"
      if (f[1] == "variant" && (key in ref) && f[7] != "-" && f[7] + 0 > 0) ratio = sprintf("%.3g", ref[key] / f[7])
      threads = f[6] == "0" ? "all" : f[6]
      print f[2], f[3], f[4], f[5], threads, f[7], f[8], ratio, f[10]
    }
  }' "$rows" >"$finished"

echo
echo "Input: $input_file"
echo "Training: $training_file"
echo "Durations in seconds, $stat of $repeat run(s)."
awk -F'\t' '
  { for (i = 1; i <= NF; ++i) { cell[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) } ; n = NF }
  END {
    for (r = 1; r <= NR; ++r) {
      line = ""
      for (i = 1; i <= n; ++i) {
        # Text columns left-aligned, numbers right-aligned.
        fmt = (i == 2 || i == 9) ? "%-" width[i] "s" : "%" width[i] "s"
        line = line (i > 1 ? "  " : "") sprintf(fmt, cell[r, i])
      }
      sub(/ +$/, "", line)
      print line
    }
  }' "$finished"

if [[ -n "$tsv_file" ]]; then
  cp "$finished" "$tsv_file" || die "cannot write '$tsv_file'"
  echo "Table written to $tsv_file"
fi

if ((failures > 0)); then
  echo "run_bench.sh: $failures run(s) failed" >&2
  exit 1
fi
