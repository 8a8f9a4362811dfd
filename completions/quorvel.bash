# Bash completion for quorvel: the options, equipment files (.eqp), CSV
# files after --import, and after --restore FILE the numbers of FILE's
# backups, as quorvel --backups FILE lists them.

# A word as the user typed it, with its quotes and backslashes taken off
# and a leading ~/ as the home folder; never evaluated.
_quorvel_word() {
  local word=$1
  case $word in
    \'*) word=${word#\'}; word=${word%\'} ;;
    \"*) word=${word#\"}; word=${word%\"} ;;
    *) word=${word//\\/} ;;
  esac
  [[ $word == "~/"* ]] && word=$HOME/${word#"~/"}
  printf '%s' "$word"
}

# Files whose names end as the pattern says, and folders to go into.
_quorvel_files() {
  local cur=$1 pattern=$2 line
  COMPREPLY=()
  while IFS= read -r line; do COMPREPLY+=("$line"); done < <(
    compgen -f -X "!$pattern" -- "$cur"
    [[ $pattern == "*" ]] || compgen -d -- "$cur"
  )
  compopt -o filenames 2>/dev/null
}

_quorvel() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local before=""
  ((COMP_CWORD >= 2)) && before=${COMP_WORDS[COMP_CWORD - 2]}
  COMPREPLY=()

  if [[ $before == --restore ]]; then
    local program file numbers
    program=$(_quorvel_word "${COMP_WORDS[0]}")
    file=$(_quorvel_word "$prev")
    numbers=$("$program" --backups "$file" 2>/dev/null | awk '/^ *[0-9]+  / { print $1 }')
    COMPREPLY=($(compgen -W "$numbers" -- "$cur"))
    return 0
  fi
  if [[ $prev == --colours || ($prev == = && $before == --colours) ]]; then
    [[ $cur == = ]] && cur=""
    COMPREPLY=($(compgen -W "vga terminal" -- "$cur"))
    return 0
  fi
  if [[ $prev == --separator || ($prev == = && $before == --separator) ]]; then
    [[ $cur == = ]] && cur=""
    # The semicolon quoted, as the shell would take it for the end of the command.
    local value
    for value in tab , "';'"; do [[ $value == "$cur"* ]] && COMPREPLY+=("$value"); done
    return 0
  fi
  case $prev in
    -o | --output)
      _quorvel_files "$cur" "*"
      return 0
      ;;
    --import)
      _quorvel_files "$cur" "*.[cC][sS][vV]"
      return 0
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "--help --version --list --export -o --output --separator --import
      --dry-run -n --diff --merge --restore --backups --history --undo --no-backup --no-title --colours --" -- "$cur"))
    return 0
  fi
  _quorvel_files "$cur" "*.[eE][qQ][pP]"
  return 0
}

complete -F _quorvel quorvel
