#!/usr/bin/env bash
# The manual page against the command itself: every command that --help
# lists (and theirs in turn) has its subsection and synopsis line, every
# option of each is described, every exit code is there, and man reads the
# page without a warning.
# Arguments: tavrin-cli, the page (docs/tavrin-cli.1).
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../support/check.sh"
cli=$1
page=$2

# The commands of a command's help, one a line.
commands_of() {
  "$cli" $1 --help | awk '/^Subcommands:/ {on = 1; next} on && /^$/ {on = 0} on && /^  [a-z]/ {print $1}'
}
# The long options of a command's help.
options_of() {
  "$cli" $1 --help | sed -n 's/^  \(-[A-Za-z],\)\{0,1\}--\([a-z0-9-]*\).*/\2/p'
}
# In the page, a hyphen is written \-.
written() { sed 's/-/\\-/g' <<<"$1"; }

commands=()
queue=($(commands_of ""))
while [ ${#queue[@]} -gt 0 ]; do
  command=${queue[0]//_/ }
  queue=("${queue[@]:1}")
  mapfile -t inner < <(commands_of "$command")
  if [ ${#inner[@]} -gt 0 ]; then
    for c in "${inner[@]}"; do queue+=("${command// /_}_$c"); done
  else
    commands+=("$command")
  fi
done
check "tavrin-cli --help lists commands" [ ${#commands[@]} -ge 5 ]

for command in "${commands[@]}"; do
  heading=$(written "$command")
  check "the page has a subsection for '$command'" grep -qxF -e ".SS $heading" -e ".SS \"$heading\"" "$page"
  check "the page's synopsis has '$command'" grep -qF "\\fB$heading\\fR" "$page"
  missing=
  for option in $(options_of "$command") $(options_of ""); do
    grep -qF -- "\\-\\-$(written "$option")" "$page" || missing+=" --$option"
  done
  check "the page describes every option of '$command'" [ -z "$missing" ] || echo "    not described:$missing"
done

codes=$("$cli" --help | sed -n '/^Exit codes:/,$p' | grep -oE '(^|; |^Exit codes: )[0-9]+ ' | grep -oE '[0-9]+')
check "tavrin-cli --help gives exit codes" [ -n "$codes" ]
exit_status=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$page")
for code in $codes; do
  check "the page's EXIT STATUS has exit code $code" grep -qx "\\.B $code" <<<"$exit_status"
done

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
check "man reads the page without a warning" [ -z "$warnings" ] || echo "    $warnings"

summary
