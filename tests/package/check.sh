#!/usr/bin/env bash
# Builds the Debian package from a built tree with CPack and checks it the
# way a Debian system sees it: its control fields and contents, lintian, the
# desktop entry and metainfo validators, apt's resolver (simulated, nothing
# is installed), both programs' --help and --version, and the extracted
# window started under Xvfb showing the page (the window smoke test).
# Usage: check.sh <build dir> <window test helpers dir> <output dir>
set -euo pipefail
build=$(cd "$1" && pwd)
helpers=$2
out=$3
here=$(cd "$(dirname "$0")" && pwd)
app_id=app.orbisle.companion

rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# --- Build. Staging and the package stay in the scratch folder, so the build
# tree is only read.
cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$out/cpack.log" 2>&1 ||
  { tail -n 30 "$out/cpack.log" >&2; fail "cpack could not build the package"; }
debs=("$work"/cpack/orbisle_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one orbisle_*.deb, found: ${debs[*]}"
deb=${debs[0]}
echo "built $(basename "$deb")"

# --- Control fields.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = orbisle ] || fail "the package is not called orbisle"
version=$(field Version)
upstream=${version%-*}
[ "$(basename "$deb")" = "orbisle_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "the file name $(basename "$deb") does not follow name_version_arch.deb"
depends=$(field Depends)
# Library dependencies come from the binaries (shlibdeps), not a hand list.
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libsecret-1-0 libsqlite3-0 libcurl4 libvips42 libc6; do
  grep -Eq "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
# The programs that sandbox the page's web process.
for program in bubblewrap xdg-dbus-proxy; do
  grep -Eq "(^|, )$program( |,|$)" <<<"$depends" || fail "Depends lacks $program: $depends"
done
! grep -q gnome-keyring <<<"$depends" || fail "gnome-keyring is a hard dependency: $depends"
grep -Eq '(^|, )gnome-keyring( |,|$)' <<<"$(field Recommends)" ||
  fail "gnome-keyring is not recommended: $(field Recommends)"
description=$(field Description)
[ "$(wc -l <<<"$description")" -gt 1 ] || fail "the description has no long part: $description"

# --- Contents, extracted into a temporary root.
root="$work/root"
dpkg-deb --extract "$deb" "$root"
dpkg-deb --contents "$deb" >"$out/contents.txt"
expected=(
  usr/bin/orbisle usr/bin/orbisle-host
  "usr/share/applications/$app_id.desktop"
  "usr/share/metainfo/$app_id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  usr/share/man/man1/orbisle.1.gz usr/share/man/man1/orbisle-host.1.gz
  usr/share/doc/orbisle/copyright usr/share/doc/orbisle/changelog.Debian.gz
)
for size in 16 24 32 48 64 128 256 512; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
for file in "${expected[@]}"; do
  [ -f "$root/$file" ] || fail "the package lacks /$file"
done
# Nothing outside /usr, and nothing of the build (headers, static libraries,
# test helpers) inside it.
unexpected=$(cd "$root" && find . -type f | sed 's|^\./||' | sort | comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$unexpected" ] || fail "the package carries files nobody asked for: $unexpected"
for program in orbisle orbisle-host; do
  [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program is not executable"
  ! readelf --section-headers "$root/usr/bin/$program" | grep -Eq '\.(debug_info|symtab)\b' ||
    fail "/usr/bin/$program is not stripped"
done
# Each PNG is drawn at the size its folder names (width and height from the
# PNG header).
for size in 16 24 32 48 64 128 256 512; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  read -r w h < <(od -An -tu4 --endian=big -j16 -N8 "$png")
  [ "$w" -eq "$size" ] && [ "$h" -eq "$size" ] || fail "the ${size}x${size} icon is ${w}x${h}"
done
for page in orbisle orbisle-host; do
  # The manual page renders without complaints from groff.
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "the manual page of $page has problems: $warnings"
done

# --- Both programs: --version and --help on standard output with status 0,
# an unknown option refused with status 2 on standard error.
for program in orbisle orbisle-host; do
  exe="$root/usr/bin/$program"
  set +e
  "$exe" --version >"$work/stdout" 2>"$work/stderr"
  status=$?
  set -e
  [ $status -eq 0 ] || fail "$program --version ended with status $status"
  [ "$(cat "$work/stdout")" = "$program (Orbisle Companion) $upstream" ] ||
    fail "$program --version printed '$(cat "$work/stdout")', not the package's version $upstream"
  [ ! -s "$work/stderr" ] || fail "$program --version wrote on standard error: $(cat "$work/stderr")"

  for option in --help -h; do
    set +e
    "$exe" "$option" >"$work/stdout" 2>"$work/stderr"
    status=$?
    set -e
    [ $status -eq 0 ] || fail "$program $option ended with status $status"
    [ "$(head -n 1 "$work/stdout")" = "Usage: $program [OPTION]" ] ||
      fail "$program $option does not start with its usage line: $(head -n 1 "$work/stdout")"
    grep -q -- '--version' "$work/stdout" || fail "$program $option does not mention --version"
    [ ! -s "$work/stderr" ] || fail "$program $option wrote on standard error: $(cat "$work/stderr")"
  done

  for bad in --bogus extra; do
    set +e
    "$exe" "$bad" </dev/null >"$work/stdout" 2>"$work/stderr"
    status=$?
    set -e
    [ $status -eq 2 ] || fail "$program $bad ended with status $status, not 2"
    [ ! -s "$work/stdout" ] || fail "$program $bad wrote on standard output"
    grep -qF -- "'$bad'" "$work/stderr" && grep -qF -- "--help" "$work/stderr" ||
      fail "$program $bad did not say what was wrong: $(cat "$work/stderr")"
  done
done

# --- lintian: no errors (its whole report is kept for warnings).
set +e
lintian --fail-on error --display-info --tag-display-limit 0 "$deb" >"$out/lintian.txt" 2>&1
status=$?
set -e
[ $status -eq 0 ] || { cat "$out/lintian.txt" >&2; fail "lintian reported errors (status $status)"; }
echo "lintian: $(grep -c '^E:' "$out/lintian.txt" || true) errors, $(grep -c '^W:' "$out/lintian.txt" || true) warnings"

# --- The desktop entry and the metainfo.
desktop-file-validate "$root/usr/share/applications/$app_id.desktop" >"$out/desktop-file-validate.txt" 2>&1 ||
  { cat "$out/desktop-file-validate.txt" >&2; fail "desktop-file-validate failed"; }
! grep -Eq '(error|warning):' "$out/desktop-file-validate.txt" ||
  { cat "$out/desktop-file-validate.txt" >&2; fail "desktop-file-validate complained"; }
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" >"$out/appstream.txt" 2>&1 ||
  { cat "$out/appstream.txt" >&2; fail "appstreamcli validate failed"; }
# The tree as a software centre reads it: metainfo, desktop entry and icon
# found together.
appstreamcli validate-tree --no-net "$root" >"$out/appstream-tree.txt" 2>&1 ||
  { cat "$out/appstream-tree.txt" >&2; fail "appstreamcli validate-tree failed"; }
# The release the metainfo describes is the package's.
grep -q "<release version=\"$upstream\"" "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "the metainfo has no release $upstream"

# --- apt resolves the package's dependencies on this system (simulated).
apt-get install --simulate --reinstall "$deb" >"$out/apt-simulate.txt" 2>&1 ||
  { cat "$out/apt-simulate.txt" >&2; fail "apt-get could not resolve the package"; }
grep -Eq "^Inst orbisle " "$out/apt-simulate.txt" ||
  { cat "$out/apt-simulate.txt" >&2; fail "apt-get would not install orbisle"; }

# --- The extracted window starts and shows the page.
bash "$here/../window/run.sh" smoke "$root/usr/bin/orbisle" "$helpers" "$out"
echo "ok: $(basename "$deb") passes; reports in $out"
