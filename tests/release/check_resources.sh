#!/usr/bin/env bash
# check_resources.sh ROOT VERSION: reads the manifest and the version
# resource back out of the released Windows programs: the Windows versions
# they declare, long paths, what the manifest asked for before, and the
# company, description and version (VERSION, the project's) Windows shows.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "$0")/common.sh"
skip_unless_built
version=$2
work=$root/resources-check
rm -rf "$work"
mkdir -p "$work"

# What the manifest must hold: where (the supported systems' list, the
# window settings, or anywhere) and the element, with blanks as one space.
manifest_table='compat	<supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>
compat	<supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/>
compat	<supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>
compat	<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>
settings	<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>
settings	<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>
all	<requestedExecutionLevel level="requireAdministrator" uiAccess="false"/>
all	name="Microsoft.Windows.Common-Controls" version="6.0.0.0"'

# The version resource's strings, name and value.
strings_table="CompanyName	Quendrel
FileDescription	Velmoric 1.0 Module Setup
ProductName	Velmoric 1.0
FileVersion	$version
ProductVersion	$version"

# The version as four numbers, as VS_FIXEDFILEINFO holds it.
IFS=. read -r -a parts <<<"$version.0.0.0"
numbers="${parts[0]}.${parts[1]}.${parts[2]}.${parts[3]}"

for arch in x64 x86; do
  rsrc=$work/$arch.rsrc
  x86_64-w64-mingw32-objcopy -O binary --only-section=.rsrc \
    "$root/signed/module-setup-$arch.exe" "$rsrc"

  # The manifest without its comments, blanks and line ends as one space.
  tr '\0' '\n' <"$rsrc" | sed -n '/<assembly /,/<\/assembly>/p' |
    perl -0pe 's/<!--.*?-->//gs; s/\s+/ /g' >"$work/manifest"
  declare -A part
  part[all]=$(cat "$work/manifest")
  part[compat]=$(perl -ne 'print $1 if m{<compatibility xmlns="urn:schemas-microsoft-com:'\
'compatibility\.v1"> ?<application>(.*?)</application> ?</compatibility>}' "$work/manifest")
  part[settings]=$(perl -ne 'print $1 if m{<application xmlns="urn:schemas-microsoft-com:'\
'asm\.v3"> ?<windowsSettings>(.*?)</windowsSettings>}' "$work/manifest")
  while IFS=$'\t' read -r where element; do
    grep -qF -- "$element" <<<"${part[$where]}" || fail "$arch: no $element in the manifest ($where)"
  done <<<"$manifest_table"

  while IFS=$'\t' read -r name value; do
    found=$(strings -a -e l "$rsrc" | grep -x -A1 -- "$name" | sed -n 2p)
    [ "$found" = "$value" ] || fail "$arch: $name is '$found', not '$value'"
  done <<<"$strings_table"

  at=$(LC_ALL=C grep -obUaP '\xbd\x04\xef\xfe' "$rsrc" | head -n1 | cut -d: -f1)
  if [ -z "$at" ]; then
    fail "$arch: no VS_FIXEDFILEINFO"
  else
    read -r -a w <<<"$(od -An -tu2 -j $((at + 8)) -N 16 "$rsrc")"
    [ "${w[1]}.${w[0]}.${w[3]}.${w[2]}" = "$numbers" ] ||
      fail "$arch: file version ${w[1]}.${w[0]}.${w[3]}.${w[2]}, not $numbers"
    [ "${w[5]}.${w[4]}.${w[7]}.${w[6]}" = "$numbers" ] ||
      fail "$arch: product version ${w[5]}.${w[4]}.${w[7]}.${w[6]}, not $numbers"
  fi
  [ "$failed" = 1 ] || echo "$arch: manifest and version $numbers as declared"
done
exit "$failed"
