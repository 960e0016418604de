#!/usr/bin/env bash
# Opens the spreadsheets zephctl exports in LibreOffice (headless, converted to CSV) and compares
# them with the query's rows. Not part of the test run: it installs libreoffice-calc-nogui when
# missing (a large package). Run after building: bash scripts/check-spreadsheets-libreoffice.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ctl=${ZEPHCTL:-$root/build/bin/zephctl}
[ -x "$ctl" ] || { echo "build zephctl first (bash scripts/build.sh)" >&2; exit 1; }

if ! command -v soffice >/dev/null; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends libreoffice-calc-nogui >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$ctl" create "$work/db" --demo
query="select 设备编码, 设备名称, 所在单位, 购置价格, 购置日期, 本期天数 from 设备资料表 order by 设备编码"
"$ctl" sql "$work/db" "$query" > "$work/expected.tsv"
rows=$(($(wc -l < "$work/expected.tsv") - 1))
# A row of awkward texts beside the demo rows.
awkward="select '=1+2' as 公式, '-5' as 负号, '@x' as at, '引号\"和,逗号' as 文本, '中文😀' as 表情"

status=0
for ext in xls xlsx; do
  "$ctl" export "$work/db" "$query" "$work/list.$ext" >/dev/null
  "$ctl" export "$work/db" "$awkward" "$work/odd.$ext" >/dev/null
  for name in list odd; do
    mkdir -p "$work/csv-$ext"
    # Filter options: comma, double quote, UTF-8, first line, cells as shown.
    soffice --headless -env:UserInstallation=file://$work/lo-profile \
      --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true' \
      --outdir "$work/csv-$ext" "$work/$name.$ext" >/dev/null 2>&1
  done
  csv="$work/csv-$ext/list.csv"
  if [ ! -s "$csv" ]; then echo "FAIL $ext: LibreOffice did not open the file"; status=1; continue; fi
  got=$(($(wc -l < "$csv") - 1))
  head1=$(head -1 "$csv" | tr -d '"')
  if [ "$head1" != "设备编码,设备名称,所在单位,购置价格,购置日期,本期天数" ]; then
    echo "FAIL $ext: header $head1"; status=1
  fi
  if [ "$got" -ne "$rows" ]; then echo "FAIL $ext: $got rows, expected $rows"; status=1; fi
  # Every equipment code of the query is in the converted file, in order.
  if ! diff <(tail -n +2 "$work/expected.tsv" | cut -f1) <(tail -n +2 "$csv" | cut -d, -f1 | tr -d '"') >/dev/null; then
    echo "FAIL $ext: codes differ"; status=1
  fi
  # Dates shown yyyy-mm-dd, amounts with two decimals and grouping.
  grep -Eq '[0-9]{4}-[0-9]{2}-[0-9]{2}' "$csv" || { echo "FAIL $ext: no yyyy-mm-dd date"; status=1; }
  grep -Eq '[0-9],?[0-9]*\.[0-9]{2}' "$csv" || { echo "FAIL $ext: no amount with two decimals"; status=1; }
  odd=$(sed -n 2p "$work/csv-$ext/odd.csv")
  case "$odd" in
    *'=1+2'*'-5'*'@x'*'引号""和,逗号'*'中文😀'*) ;;
    *) echo "FAIL $ext: awkward texts came back as: $odd"; status=1 ;;
  esac
  [ $status -eq 0 ] && echo "ok $ext: $got rows"
done
exit $status
