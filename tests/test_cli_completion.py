"""Shell completion of the command line: what may come at each word, read from the parser, and
the scripts of bash, zsh and fish asking the command for it."""

import os
import shutil
import subprocess
import sysconfig

import pytest

from hx.__main__ import build_parser
from hx.cli.completion import SHELLS, complete, install_path, script
from cli_support import run

SERIALS = ["SIMA000001", "SIMB000002"]


def words_at(*words):
    """(kind, candidate words) at the last of ``words``."""
    kind, found = complete(build_parser(), list(words), len(words) - 1)
    return kind, [word for word, _ in found]


def test_every_command_of_the_parser_is_offered_with_its_help():
    parser = build_parser()
    commands = next(a for a in parser._actions if a.__class__.__name__ == "_SubParsersAction")
    kind, found = complete(parser, ["hx", ""], 1)
    assert kind == "words" and sorted(word for word, _ in found) == sorted(commands.choices)
    helps = dict(found)
    assert helps["pipe"] == "move data through a pipe" and helps["watch"] == helps["monitor"]


@pytest.mark.parametrize("words, kind, expected", [
    (["hx", "pi"], "words", ["pipe"]),
    (["hx", "--json", "li"], "words", ["list"]),
    (["hx", "pipe", ""], "words", ["read", "write"]),
    (["hx", "pipe", "read", ""], "words", SERIALS),
    (["hx", "pipe", "read", "SIMA000001", "-"], "words",
     ["--block-size", "--configure", "--help", "--json", "--output", "--realm", "-c", "-h", "-o"]),
    (["hx", "pipe", "read", "SIMA000001", "-o", ""], "files", []),
    (["hx", "pipe", "read", "--realm", ""], "words", ["grpc://", "grpcs://", "local", "test", "unix://"]),
    (["hx", "pipe", "read", "--realm", "te"], "words", ["test"]),
    (["hx", "configure", ""], "files", SERIALS),  # SERIAL may be left out: FILE may come here too
    (["hx", "configure", "SIMA000001", ""], "files", []),
    (["hx", "settings", "SIMA000001", ""], "words", ["delete", "get", "list", "set"]),
    (["hx", "settings", "SIMA000001", "--json", "s"], "words", ["set"]),
    (["hx", "wires", "SIMA000001", "-c", "d.bit", "g"], "words", ["get"]),
    (["hx", "wires", "SIMA000001", "--configure=d.bit", "s"], "words", ["set"]),
    (["hx", "lua", "SIMA000001", ""], "files", []),
    (["hx", "lua", "SIMA000001", "x.lua", "f", ""], "words", []),
    (["hx", "monitor", "--count", ""], "words", []),
    (["hx", "completion", ""], "words", ["bash", "fish", "zsh"]),
    (["hx", "completion", "bash", "-"], "words", ["--help", "--install", "-h"]),  # not the hidden --complete
    (["hx", "list", "--", "-"], "words", []),
    (["hx", "nosuch", ""], "words", []),
])
def test_what_may_come_at_a_word(words, kind, expected):
    assert words_at(*words) == (kind, expected)


@pytest.mark.parametrize("shell, lines", [
    ("bash", ["words", "read", "write"]),
    ("zsh", ["words", "read:read from a pipe-out into a file", "write:write a file to a pipe-in"]),
    ("fish", ["words", "read\tread from a pipe-out into a file", "write\twrite a file to a pipe-in"]),
])
def test_the_command_answers_each_shell_in_its_form(capsys, shell, lines):
    code, out, _ = run(capsys, "completion", shell, "--complete", 2, "hx", "pipe", "")
    assert code == 0 and out.splitlines() == lines


def test_a_colon_in_a_word_is_escaped_for_zsh(capsys):
    code, out, _ = run(capsys, "completion", "zsh", "--complete", 3, "hx", "list", "--realm", "u")
    assert code == 0 and out.splitlines() == ["words", "unix\\://"]


# --- the shells themselves ----------------------------------------------------------------------
@pytest.fixture
def shell_env(tmp_path):
    """An environment whose PATH finds the installed ``hx`` first, in a folder with two files."""
    (tmp_path / "design.bit").write_bytes(b"HXSIMBIT")
    (tmp_path / "tools.lua").write_text("")
    return dict(os.environ, PATH=sysconfig.get_path("scripts") + os.pathsep + os.environ["PATH"])


def shell_run(tmp_path, env, *command):
    done = subprocess.run(list(command), capture_output=True, text=True, timeout=120, cwd=str(tmp_path), env=env)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


CASES = [
    (["hx", "pi"], ["pipe"]),
    (["hx", "pipe", "read", ""], SERIALS),
    (["hx", "configure", ""], SERIALS + ["design.bit", "tools.lua"]),
    (["hx", "lua", "SIMA000001", "-c", "d"], ["design.bit"]),
]


@pytest.mark.parametrize("words, expected", CASES)
def test_bash(tmp_path, shell_env, words, expected):
    program = ('eval "$(hx completion bash)"; COMP_WORDS=(%s); COMP_CWORD=%d; _hx_complete; '
               'printf "%%s\\n" "${COMPREPLY[@]}"' % (" ".join("'%s'" % w for w in words), len(words) - 1))
    assert sorted(shell_run(tmp_path, shell_env, "bash", "-c", program)) == sorted(expected)


@pytest.mark.parametrize("words, expected", CASES)
def test_zsh(tmp_path, shell_env, words, expected):
    if shutil.which("zsh") is None:
        pytest.skip("zsh is not installed")
    # the completion system's functions stand in for it: the candidates they are given are printed
    program = ('compdef() { :; }; _describe() { print -rl -- "${(@P)${@[-1]}}" }; _files() { print -rl -- *(N) }; '
               'source <(hx completion zsh); words=(%s); CURRENT=%d; _hx'
               % (" ".join("'%s'" % w for w in words), len(words)))
    shown = [line.split(":")[0] for line in shell_run(tmp_path, shell_env, "zsh", "-f", "-c", program)]
    prefix = words[-1]
    assert sorted(word for word in shown if word.startswith(prefix)) == sorted(expected)


@pytest.mark.parametrize("words, expected", CASES)
def test_fish(tmp_path, shell_env, words, expected):
    if shutil.which("fish") is None:
        pytest.skip("fish is not installed")
    program = "hx completion fish | source; complete -C%s" % "'%s'" % " ".join(words)
    shown = [line.split("\t")[0] for line in shell_run(tmp_path, shell_env, "fish", "--no-config", "-c", program)]
    assert sorted(shown) == sorted(expected)


@pytest.mark.parametrize("shell", SHELLS)
def test_install_writes_the_script_where_the_shell_reads_a_users_completions(capsys, monkeypatch, tmp_path, shell):
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "BASH_COMPLETION_USER_DIR", "ZDOTDIR"):
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setenv("HOME", str(tmp_path))
    where = {"bash": ".local/share/bash-completion/completions/hx", "zsh": ".zfunc/_hx",
             "fish": ".config/fish/completions/hx.fish"}[shell]
    assert install_path(shell) == str(tmp_path / where)
    code, out, _ = run(capsys, "completion", shell, "--install")
    assert code == 0 and out.startswith("installed the %s completion of hx in %s\n" % (shell, tmp_path / where))
    assert (tmp_path / where).read_text() == script(shell)
    monkeypatch.setenv("XDG_DATA_HOME", str(tmp_path / "data"))
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path / "config"))
    monkeypatch.setenv("ZDOTDIR", str(tmp_path / "z"))
    assert install_path(shell) == str(tmp_path / {"bash": "data/bash-completion/completions/hx", "zsh": "z/.zfunc/_hx",
                                                  "fish": "config/fish/completions/hx.fish"}[shell])


def test_the_script_is_printed_as_it_is(capsys):
    for shell in SHELLS:
        assert run(capsys, "completion", shell) == (0, script(shell), "")
