"""Shell completion of the command line (bash, zsh, fish) and the ``completion`` command that
prints or installs it.

The script of each shell is a small shim: at each Tab it asks ``hx completion SHELL --complete
INDEX WORD...`` what may come at word INDEX, and this module answers from the parser itself (the
commands, their options, the choices of an argument, the realms, the boards' serials, or "a file
name here", which the shell completes itself). So completion always follows the parser.
"""

import argparse
import os
import sys
from typing import Any, Dict, List, Sequence, Tuple

from ..face import Error, Realm, boards
from ..face.realms import schemes
from .io import output
from .options import Options, command

__all__ = ["add_commands", "complete", "script", "SHELLS"]

SHELLS = ("bash", "zsh", "fish")
# The metavars of arguments that name a file, and of those that name a board.
FILES = ("FILE", "DESIGN", "SCRIPT")
SERIALS = ("SERIAL",)

# A candidate: the word and what it is (the help of a command or an option).
Candidate = Tuple[str, str]


def _option_actions(parser: argparse.ArgumentParser) -> Dict[str, argparse.Action]:
    """The options of a command (argparse gives the words after a command's name to its parser
    alone)."""
    return dict(parser._option_string_actions)


def _positionals(parser: argparse.ArgumentParser) -> List[argparse.Action]:
    return [action for action in parser._actions if not action.option_strings]


def _commands(action: Any) -> List[Candidate]:
    helps = {choice.dest: choice.help or "" for choice in action._choices_actions}
    by_parser = {id(parser): helps.get(name, "") for name, parser in action.choices.items() if name in helps}
    return [(name, by_parser.get(id(parser), "")) for name, parser in action.choices.items()]


def _value_candidates(action: argparse.Action) -> Tuple[str, List[Candidate]]:
    """What may be the value of ``action``: ("files", []) or ("words", candidates)."""
    if isinstance(action, argparse._SubParsersAction):
        return "words", _commands(action)
    if action.choices is not None:
        return "words", [(str(choice), "") for choice in action.choices]
    metavar = action.metavar if isinstance(action.metavar, str) else ""
    if metavar in FILES:
        return "files", []
    if metavar in SERIALS:
        try:
            return "words", [(info.serial, info.model_name) for info in boards()]
        except Error:
            return "words", []
    if "--realm" in action.option_strings:
        return "words", [(realm.value, "") for realm in Realm] + [(name + "://", "") for name in schemes()]
    return "words", []


def complete(parser: argparse.ArgumentParser, words: Sequence[str], index: int) -> Tuple[str, List[Candidate]]:
    """What may come at ``words[index]`` of a command line (``words[0]`` the command itself):
    ("files", candidates) when a file name may come there as well as the candidates, else
    ("words", candidates); the candidates are those that start with what is typed there."""
    if index < 1:  # the command's own name, or no word at all
        return "words", []
    words = list(words) + [""] * (index + 1 - len(words))
    current = words[index]
    parsers = [parser]
    position = 0
    options_end = False
    at = 1
    while at < index:
        word = words[at]
        at += 1
        if word == "--" and not options_end:
            options_end = True
            continue
        if word.startswith("-") and word != "-" and not options_end:
            action = _option_actions(parsers[-1]).get(word.split("=", 1)[0])
            if action is not None and action.nargs != 0 and "=" not in word:
                at += 1  # its value
            continue
        positionals = _positionals(parsers[-1])
        if position >= len(positionals):
            continue
        action = positionals[position]
        if isinstance(action, argparse._SubParsersAction):
            if word not in action.choices:
                return "words", []  # no such command: nothing follows it
            parsers.append(action.choices[word])
            position = 0
            continue
        if action.nargs not in ("+", "*", argparse.REMAINDER):
            position += 1
    previous = words[index - 1] if index > 1 else ""
    action = _option_actions(parsers[-1]).get(previous)
    if action is not None and action.nargs != 0 and not options_end:
        kind, found = _value_candidates(action)
    elif current.startswith("-") and not options_end:
        kind, found = "words", [(option, action.help or "") for option, action in _option_actions(parsers[-1]).items()
                                if action.help != argparse.SUPPRESS]
    else:
        positionals = _positionals(parsers[-1])
        kind, found = "words", []
        for action in positionals[position:position + 2]:
            more_kind, more = _value_candidates(action)
            kind = "files" if more_kind == "files" else kind
            found += more
            if action.nargs != "?":  # an optional one may be left out: the next one may come here too
                break
    return kind, sorted({(word, help) for word, help in found if word.startswith(current)})


_SCRIPTS = {
    "bash": r'''# bash completion of hx: eval "$(hx completion bash)" or hx completion bash --install
_hx_complete() {
    local reply kind
    reply=$("${COMP_WORDS[0]}" completion bash --complete "$COMP_CWORD" "${COMP_WORDS[@]}" 2>/dev/null) || return
    kind=${reply%%$'\n'*}
    COMPREPLY=()
    if [[ $reply == *$'\n'* ]]; then
        mapfile -t COMPREPLY <<< "${reply#*$'\n'}"
    fi
    if [[ $kind == files ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "${COMP_WORDS[COMP_CWORD]}")
    fi
}
complete -F _hx_complete hx
''',
    "zsh": r'''#compdef hx
# zsh completion of hx: source <(hx completion zsh) or hx completion zsh --install
_hx() {
    local -a reply
    reply=("${(@f)$("${words[1]}" completion zsh --complete $((CURRENT - 1)) "${words[@]}" 2>/dev/null)}")
    local -a values
    local found=1
    values=("${(@)reply[2,-1]}")
    if (( ${#values} )); then
        _describe -t values hx values && found=0
    fi
    if [[ ${reply[1]} == files ]]; then
        _files && found=0
    fi
    return found
}
if [[ ${funcstack[1]} == _hx ]]; then
    _hx "$@"
else
    compdef _hx hx
fi
''',
    "fish": r'''# fish completion of hx: hx completion fish | source, or hx completion fish --install
function __hx_complete
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l reply ($tokens[1] completion fish --complete (count $tokens) $tokens $current 2>/dev/null)
    printf '%s\n' $reply[2..-1]
    if test "$reply[1]" = files
        __fish_complete_path $current
    end
end
complete -c hx -f -a '(__hx_complete)'
''',
}


def script(shell: str) -> str:
    """The completion script of ``shell``."""
    return _SCRIPTS[shell]


def _line(shell: str, word: str, help: str) -> str:
    help = " ".join(help.split())
    if shell == "zsh":
        return word.replace(":", "\\:") + (":" + help if help else "")
    if shell == "fish":
        return word + ("\t" + help if help else "")
    return word


def install_path(shell: str) -> str:
    """Where ``--install`` puts the script of ``shell``: the shell's own folder of a user's completions."""
    home = os.path.expanduser("~")
    data = os.environ.get("XDG_DATA_HOME") or os.path.join(home, ".local", "share")
    config = os.environ.get("XDG_CONFIG_HOME") or os.path.join(home, ".config")
    if shell == "bash":
        folder = os.environ.get("BASH_COMPLETION_USER_DIR") or os.path.join(data, "bash-completion")
        return os.path.join(folder, "completions", "hx")
    if shell == "zsh":
        return os.path.join(os.environ.get("ZDOTDIR") or home, ".zfunc", "_hx")
    return os.path.join(config, "fish", "completions", "hx.fish")


def _completion(args: argparse.Namespace) -> int:
    if args.complete is not None:
        try:
            index = int(args.complete[0])
        except (IndexError, ValueError):
            args.parser.error("--complete INDEX WORD...")
        kind, found = complete(args.top, args.complete[1:], index)
        print("\n".join([kind] + [_line(args.shell, word, help) for word, help in found]))
        return 0
    text = script(args.shell)
    if not args.install:
        sys.stdout.write(text)
        return 0
    path = install_path(args.shell)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with output(path) as f:
        f.write(text.encode("utf-8"))
    print("installed the %s completion of hx in %s" % (args.shell, path))
    if args.shell == "zsh":
        print("(zsh reads it when ~/.zshrc has: fpath=(%s $fpath); autoload -U compinit; compinit)"
              % os.path.dirname(path))
    else:
        print("(a new %s reads it)" % args.shell)
    return 0


def add_commands(commands: Any, options: Options) -> None:
    completion = command(commands, "completion", "print or install the shell completion of hx", _completion, [],
                         epilog='bash: eval "$(hx completion bash)" in ~/.bashrc, or --install (needs the '
                                "bash-completion package); zsh: source <(hx completion zsh), or --install; fish: "
                                "hx completion fish | source, or --install. The completion asks hx itself, so it "
                                "follows the installed version.")
    completion.add_argument("shell", metavar="SHELL", choices=SHELLS, help="bash, zsh or fish")
    completion.add_argument("--install", action="store_true",
                            help="write it into the shell's folder of a user's completions instead of printing it")
    completion.add_argument("--complete", nargs=argparse.REMAINDER, default=None, help=argparse.SUPPRESS)
