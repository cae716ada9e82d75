#!/bin/bash
# The desktop entry as installed, under a prefix with a space in it and under
# ones with the characters that the entry's quoting and field codes give a
# meaning (%, $, ", `, and = beside a %): the freedesktop validator accepts it
# (desktop-file-validate, of desktop-file-utils), its Exec= line reads back,
# by the desktop entry format's own rules, to the installed program, its
# TryExec= names the program, and `gio launch` (GLib's, of libglib2.0-bin)
# starts that program, here a stand-in that writes down its path. Both tools
# come with scripts/install-deps; a missing one is said, and the test then
# ends as skipped once the rest has passed.
# Usage: desktop_entry_under_prefixes.sh <build tree>
set -u
build=$1
missing=
command -v desktop-file-validate >/dev/null || missing+=" desktop-file-validate (desktop-file-utils)"
command -v gio >/dev/null || missing+=" gio (libglib2.0-bin)"
top="$(mktemp -d)"
trap 'rm -rf "$top"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# A value's string escapes as the key file has them: \s, \n, \t, \r and \\;
# any other backslash is no escape of the key file, and fails.
unescape_string() {
  local s=$1 out= i
  for ((i = 0; i < ${#s}; i++)); do
    if [ "${s:i:1}" = '\' ]; then
      i=$((i + 1))
      case ${s:i:1} in
        s) out+=' ' ;;
        n) out+=$'\n' ;;
        t) out+=$'\t' ;;
        r) out+=$'\r' ;;
        '\') out+='\' ;;
        *) return 1 ;;
      esac
    else
      out+=${s:i:1}
    fi
  done
  printf '%s' "$out"
}

# The arguments of an Exec= value, each followed by a NUL, read as the
# desktop entry format reads them: the string escapes first; then arguments apart
# by spaces, one that holds a reserved character quoted in whole, where ",
# `, $ and \ stand escaped by a backslash and nothing else may be; then the
# field codes, of which this entry has none: %% is a %, any other % fails.
read_exec() {
  local s arg plain c i=0 j
  s=$(unescape_string "$1") || return 1
  while ((i < ${#s})); do
    c=${s:i:1}
    if [ "$c" = ' ' ]; then
      i=$((i + 1))
      continue
    fi
    arg=
    if [ "$c" = '"' ]; then
      i=$((i + 1))
      while :; do
        ((i < ${#s})) || return 1  # no closing quote
        c=${s:i:1}
        case $c in
          '"')
            i=$((i + 1))
            break
            ;;
          '\')
            c=${s:i+1:1}
            case $c in '"' | '`' | '$' | '\') ;; *) return 1 ;; esac
            arg+=$c
            i=$((i + 2))
            ;;
          '`' | '$') return 1 ;;  # unescaped inside quotes
          *)
            arg+=$c
            i=$((i + 1))
            ;;
        esac
      done
      # A quoted argument is the whole argument.
      ((i >= ${#s})) || [ "${s:i:1}" = ' ' ] || return 1
    else
      while ((i < ${#s})) && [ "${s:i:1}" != ' ' ]; do
        c=${s:i:1}
        case $c in
          $'\t' | $'\n' | '"' | "'" | '\' | '>' | '<' | '~' | '|' | '&' | ';' | '$' | '*' | '?' | '#' | '(' | ')' | '`')
            return 1  # reserved: the argument must be quoted
            ;;
        esac
        arg+=$c
        i=$((i + 1))
      done
    fi
    plain=
    for ((j = 0; j < ${#arg}; j++)); do
      if [ "${arg:j:1}" = '%' ]; then
        [ "${arg:j+1:1}" = '%' ] || return 1
        j=$((j + 1))
      fi
      plain+=${arg:j:1}
    done
    printf '%s\0' "$plain"
  done
}

# (cmake --install itself takes no backslash in a prefix.)
n=0
for name in 'with space' '100% $HOME "q" `x`' 'a=b%c'; do
  n=$((n + 1))
  prefix="$top/$name"
  program="$prefix/bin/corvale"
  cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed: $prefix"
  desktop="$prefix/share/applications/corvale.desktop"
  cat "$desktop"
  if command -v desktop-file-validate >/dev/null; then
    out=$(desktop-file-validate "$desktop" 2>&1)
    code=$?
    printf '%s\n' "$out"
    [ "$code" -eq 0 ] && [ -z "$out" ] || fail "desktop-file-validate: $code"
  fi
  # The key file's escapes, then the quoting and the field codes: the
  # program, or the shell that starts it as its $0.
  read_exec "$(sed -n 's/^Exec=//p' "$desktop")" >"$top/args" || fail "Exec= does not read as a command line: $prefix"
  mapfile -d '' args <"$top/args"
  if [ "${#args[@]}" -eq 1 ]; then
    [ "${args[0]}" = "$program" ] || fail "Exec= reads as ${args[0]}, not as the program"
  else
    [ "${#args[@]}" -eq 4 ] && [ "${args[0]}" = /bin/sh ] && [ "${args[1]}" = -c ] &&
      [ "${args[2]}" = 'exec "$0"' ] && [ "${args[3]}" = "$program" ] ||
      fail "Exec= reads as ${args[*]}, neither the program nor the shell starting it"
  fi
  # Updates are promised only by a build that can update itself (one with a
  # release key).
  if grep -q '^CORVALE_RELEASE_KEY_FILE:FILEPATH=$' "$build/CMakeCache.txt"; then
    comment='Play Corvale; the launcher installs and checks the game first'
  else
    comment='Play Corvale; the launcher installs, checks and updates the game first'
  fi
  [ "$(sed -n 's/^Comment=//p' "$desktop")" = "$comment" ] || fail "Comment= is not: $comment"
  tryexec=$(unescape_string "$(sed -n 's/^TryExec=//p' "$desktop")") || fail "TryExec= has a broken escape"
  [ "$tryexec" = "$program" ] || fail "TryExec= does not read as the program"
  # The desktop's own launcher starts what the entry names.
  if command -v gio >/dev/null; then
    printf '#!/bin/sh\nprintf "%%s" "$0" >"$CORVALE_LAUNCHED"\n' >"$program"
    chmod +x "$program"
    CORVALE_LAUNCHED="$top/launched-$n" gio launch "$desktop" || fail "gio launch refused the entry under $prefix"
    for ((i = 0; i < 100; i++)); do [ -s "$top/launched-$n" ] && break; sleep 0.1; done
    [ "$(cat "$top/launched-$n" 2>/dev/null)" = "$program" ] || fail "gio launch did not start the program under $prefix"
  fi
done
if [ -n "$missing" ]; then
  echo "SKIPPED: not installed (see scripts/install-deps):$missing"
  exit 77
fi
echo "PASS"
exit 0
