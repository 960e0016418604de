#!/usr/bin/env bash
# A private print spooler for the spooler tests: its own cupsd, configuration, spool and output
# folders in a temporary folder, reachable only through a local socket there. The machine's own
# printing is not touched.
#
#   spooler.sh start STATE   starts it and writes STATE/env (CUPS_SERVER and the folders)
#   spooler.sh stop STATE    stops it and removes the temporary folder
#
# Queues: Zeph_PDF (the default; cups-pdf back end writing PDF files into out/pdf) and Zeph_Box
# (raw; a small back end writes every job's data as it arrives into out/raw).
#
# Without cupsd the start fails when ZEPH_REQUIRE_SPOOLER=1 or CI is set (the test script and CI
# machines have the packages), else it writes the reason to STATE/env and the tests skip.
set -uo pipefail

cmd=${1:-}
state=${2:-}
if [ -z "$cmd" ] || [ -z "$state" ]; then
  echo "usage: $0 start|stop STATE_DIR" >&2
  exit 2
fi

stop_server() {
  [ -f "$state/env" ] || return 0
  local dir pid conf watch
  dir=$(sed -n 's/^ZEPH_SPOOLER_DIR=//p' "$state/env")
  pid=$(sed -n 's/^ZEPH_SPOOLER_PID=//p' "$state/env")
  conf=$(sed -n 's/^ZEPH_SPOOLER_PDFCONF=//p' "$state/env")
  watch=$(sed -n 's/^ZEPH_SPOOLER_WATCH=//p' "$state/env")
  if [ -n "$pid" ] && [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = cupsd ]; then
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do
      [ -d /proc/"$pid" ] || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null
  fi
  if [ -n "$watch" ] && [ "$watch" != $$ ] && [ "$(cat /proc/"$watch"/comm 2>/dev/null)" = bash ]; then
    kill "$watch" 2>/dev/null
  fi
  # Only ever our own names.
  case "$conf" in /etc/cups/cups-pdf-zeph-*.conf) rm -f "$conf" ;; esac
  case "$dir" in /tmp/zeph-spooler.*) rm -rf "$dir" ;; esac
  rm -f "$state/env"
}

if [ "$cmd" = stop ]; then
  stop_server
  echo "spooler stopped"
  exit 0
fi
[ "$cmd" = start ] || { echo "unknown command $cmd" >&2; exit 2; }

mkdir -p "$state"
stop_server # a server left over by an interrupted run

required=0
if [ "${ZEPH_REQUIRE_SPOOLER:-}" = 1 ] || [ -n "${CI:-}" ]; then required=1; fi
unavailable() {
  if [ "$required" = 1 ]; then
    echo "SPOOLER FAILED: $1" >&2
    exit 1
  fi
  echo "ZEPH_SPOOLER_UNAVAILABLE=$1" >"$state/env"
  echo "SPOOLER SKIPPED: $1 (install cups, cups-client, cups-ipp-utils, printer-driver-cups-pdf)"
  exit 0
}

cupsd=$(command -v cupsd || echo /usr/sbin/cupsd)
[ -x "$cupsd" ] || unavailable "cupsd is not installed"
for tool in lpadmin lpstat ipptool; do
  command -v "$tool" >/dev/null || unavailable "$tool is not installed"
done
[ -x /usr/lib/cups/backend/cups-pdf ] || unavailable "the cups-pdf back end is not installed"
ppd_src=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
[ -f "$ppd_src" ] || unavailable "$ppd_src is missing"
[ "$(id -u)" = 0 ] || unavailable "cupsd and the cups-pdf back end need root"

dir=$(mktemp -d /tmp/zeph-spooler.XXXXXX)
# cupsd runs its filters as lp: they must reach the folders below.
chmod 755 "$dir"
mkdir -p "$dir"/{etc/ppd,spool/tmp,cache,state,log,sbin,bin/backend,out/pdf,out/raw,pdfspool}
chmod 1777 "$dir/spool/tmp"
for d in filter cgi-bin daemon driver monitor notifier; do
  ln -s /usr/lib/cups/$d "$dir/bin/$d"
done
# The daemon and cups-pdf run as copies from here: a security profile that keeps the installed
# ones to the system's own folders (AppArmor's on Debian) is tied to their paths.
install -m 755 "$cupsd" "$dir/sbin/cupsd"
cupsd=$dir/sbin/cupsd
install -m 700 /usr/lib/cups/backend/cups-pdf "$dir/bin/backend/cups-pdf"

# The raw queue's back end: each job's data into the folder of the device URI, renamed into
# place once complete, with the job's copies and options beside it.
cat >"$dir/bin/backend/zephfolder" <<'EOF'
#!/bin/sh
if [ $# -eq 0 ]; then
  echo 'file zephfolder "Unknown" "Folder"'
  exit 0
fi
out=${DEVICE_URI#zephfolder:}
name="$out/job-$1"
if [ $# -ge 6 ]; then cat "$6" >"$name.part"; else cat >"$name.part"; fi
printf 'copies=%s\ntitle=%s\noptions=%s\n' "$4" "$3" "$5" >"$name.txt"
mv "$name.part" "$name.prn"
EOF
# Run as root (mode 0700), like cups-pdf, so it can write wherever the test asks.
chmod 700 "$dir/bin/backend/zephfolder"

sock="$dir/cups.sock"
cat >"$dir/etc/cupsd.conf" <<EOF
LogLevel info
MaxLogSize 0
Listen $sock
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
WebInterface No
PreserveJobFiles Yes
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
cat >"$dir/etc/cups-files.conf" <<EOF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ServerBin $dir/bin
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/printcap
SystemGroup root
User lp
Group lp
EOF

# cups-pdf reads its settings from /etc/cups only: cups-pdf-NAME.conf for a device URI
# cups-pdf:/NAME. Where the system lets us, cupsd runs in a mount namespace of its own with a
# private folder over /etc/cups; elsewhere a uniquely named file there, removed at stop, which
# nothing but this queue reads. ZEPH_SPOOLER_NAMESPACE=0 forces the latter.
tag=zeph-$(basename "$dir" | sed 's/.*\.//' | tr 'A-Z' 'a-z')
pdfconf_body="Out $dir/out/pdf
AnonDirName $dir/out/pdf
Spool $dir/pdfspool
Log $dir/log
Grp root
Label 2
LogType 3
DecodeHexStrings 1"
pdfconf=""
namespace=0
mkdir -p "$dir/etc-cups"
if [ "${ZEPH_SPOOLER_NAMESPACE:-1}" != 0 ] &&
  unshare -m --propagation private sh -c 'mount --bind "$0" /etc/cups' "$dir/etc-cups" 2>/dev/null; then
  printf '%s\n' "$pdfconf_body" >"$dir/etc-cups/cups-pdf-$tag.conf"
  namespace=1
else
  pdfconf=/etc/cups/cups-pdf-$tag.conf
  mkdir -p /etc/cups
  printf '%s\n' "$pdfconf_body" >"$pdfconf"
fi

if [ "$namespace" = 1 ]; then
  setsid unshare -m --propagation private sh -c \
    'mount --bind "$0" /etc/cups && exec "$1" -f -c "$2" -s "$3"' \
    "$dir/etc-cups" "$cupsd" "$dir/etc/cupsd.conf" "$dir/etc/cups-files.conf" \
    </dev/null >"$dir/log/cupsd.out" 2>&1 &
else
  setsid "$cupsd" -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" \
    </dev/null >"$dir/log/cupsd.out" 2>&1 &
fi
pid=$!
{
  echo "ZEPH_SPOOLER_DIR=$dir"
  echo "ZEPH_SPOOLER_PID=$pid"
  echo "ZEPH_SPOOLER_PDFCONF=$pdfconf"
} >"$state/env"

export CUPS_SERVER=$sock
up=0
for _ in $(seq 100); do
  if [ -S "$sock" ] && lpstat -r 2>/dev/null | grep -q "is running"; then up=1; break; fi
  [ -d /proc/"$pid" ] || break
  sleep 0.1
done
fail() {
  echo "SPOOLER FAILED: $1" >&2
  tail -n 20 "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null
  stop_server
  exit 1
}
[ "$up" = 1 ] || fail "cupsd did not start"

# The driver's PPD, with a desk printer's unprintable strip (12 points) on A4 in place of none.
sed -e 's/^\*HWMargins: .*/*HWMargins: 12 12 12 12/' \
    -e 's/^\*ImageableArea A4\/A4: .*/*ImageableArea A4\/A4: "12 12 583 830"/' \
    "$ppd_src" >"$dir/Zeph_PDF.ppd"
lpadmin -p Zeph_Box -E -v "zephfolder:$dir/out/raw" -D "ZEPH raw folder" || fail "lpadmin Zeph_Box"
lpadmin -p Zeph_PDF -E -v "cups-pdf:/$tag" -P "$dir/Zeph_PDF.ppd" -D "ZEPH PDF" || fail "lpadmin Zeph_PDF"
lpadmin -d Zeph_PDF || fail "lpadmin -d"

# Should the test run be killed before its clean-up, the server goes with the process that
# started it (ctest).
parent=$PPID
setsid bash -c 'while kill -0 "$0" 2>/dev/null; do sleep 2; done; exec bash "$1" stop "$2"' \
  "$parent" "$(readlink -f "$0")" "$state" </dev/null >/dev/null 2>&1 &
{
  echo "ZEPH_SPOOLER_WATCH=$!"
  echo "CUPS_SERVER=$sock"
  echo "ZEPH_SPOOLER_PDF_OUT=$dir/out/pdf"
  echo "ZEPH_SPOOLER_RAW_OUT=$dir/out/raw"
  echo "ZEPH_SPOOLER_REQUESTS=$dir/spool"
  echo "ZEPH_SPOOLER_NAMESPACE=$namespace"
} >>"$state/env"
echo "spooler running: CUPS_SERVER=$sock (mount namespace: $namespace)"
lpstat -p -d 2>&1 | sed 's/^/  /'
