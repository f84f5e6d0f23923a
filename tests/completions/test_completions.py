"""The shell completions in data/completions/: bash's, loaded into a real bash, completes the
options, the layer names, `all` for the output and shader files for the shader argument; fish's
does the same through fish's own `complete -C` where fish is installed; zsh's parses where zsh is
installed. The options and layer names are taken from the program's help screen, so that a new
option or layer without a completion fails here.

Run directly with
`python3 tests/completions/test_completions.py --program build-test/duskloom
--completions data/completions`.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

OPTIONS = None  # the command line of this script, see main()

# The shader directory every file-completion case runs in.
SHADERS = ["plasma.frag", "aurora.glsl", "waves.wgsl", "old.fs", "scene.json", "short.wgs",
           "LOUD.GLSL", "with space.frag"]
OTHERS = ["notes.txt", "palette.png", "frag", "README"]
FOLDERS = ["project", "sub dir"]
NESTED = ["project/main.glsl", "project/texture.png"]


def help_screen():
    r = subprocess.run([OPTIONS.program, "--help"], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    return r.stdout


def help_options():
    """Every option the help screen lists, long and short."""
    section = help_screen().split("Options:", 1)[1]
    return sorted(set(re.findall(r"(?<![\w-])(--?[A-Za-z][\w-]*)", section)))


def help_layers():
    line = next(line for line in help_screen().splitlines() if "--layer" in line)
    names = re.search(r":\s*([a-z]+(?:,\s*[a-z]+)+)", line).group(1)
    return sorted(n.strip() for n in names.split(","))


class Workspace:
    """A temporary folder with shader files, other files and folders to complete from."""

    def __enter__(self):
        self.path = Path(tempfile.mkdtemp(prefix="duskloom-completions-"))
        for folder in FOLDERS:
            (self.path / folder).mkdir()
        for name in SHADERS + OTHERS + NESTED:
            (self.path / name).write_text("")
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)


def bash_complete(words, cwd=None):
    """COMPREPLY of the bash completion for `words`, the last being the word under the cursor."""
    script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); '
              'COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; _duskloom; '
              'printf "%s\\n" "${COMPREPLY[@]}"')
    r = subprocess.run(["bash", "--norc", "--noprofile", "-c", script, "bash",
                        str(OPTIONS.completions / "duskloom"), "duskloom", *words],
                       cwd=cwd, capture_output=True, text=True, timeout=30)
    assert r.returncode == 0, r.stderr
    assert r.stderr == "", r.stderr
    return sorted(line for line in r.stdout.splitlines() if line)


class Bash(unittest.TestCase):
    def test_it_registers_itself_for_the_program(self):
        r = subprocess.run(["bash", "--norc", "--noprofile", "-c",
                            'source "$1" && complete -p duskloom', "bash",
                            str(OPTIONS.completions / "duskloom")],
                           capture_output=True, text=True, timeout=30)
        self.assertEqual((r.returncode, r.stdout.strip(), r.stderr),
                         (0, "complete -F _duskloom duskloom", ""))

    def test_options_are_those_of_the_help_screen(self):
        self.assertEqual(bash_complete(["-"]), help_options())

    def test_option_prefixes(self):
        cases = [
            (["--la"], ["--layer"]),
            (["--f"], ["--fps"]),
            (["--"], ["--fps", "--help", "--layer", "--version"]),
            (["--v"], ["--version"]),
            (["--nothing"], []),
            # An option given once is not offered again: the program refuses it twice.
            (["--fps", "30", "--"], ["--help", "--layer", "--version"]),
            (["--layer=top", "all", "--"], ["--fps", "--help", "--version"]),
            (["--fps=30", "--"], ["--help", "--layer", "--version"]),
            (["--layer", "=", "top", "--"], ["--fps", "--help", "--version"]),
            # After `--` everything is an argument.
            (["--", "-"], []),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(bash_complete(words), expected)

    def test_layer_names_are_those_of_the_help_screen(self):
        self.assertEqual(bash_complete(["--layer", ""]), help_layers())

    def test_layer_values(self):
        cases = [
            (["--layer", "b"], ["background", "bottom"]),
            (["--layer", "o"], ["overlay"]),
            (["--layer", "TO"], ["top"]),  # the program takes any letter case
            (["--layer", "x"], []),
            (["all", "--layer", "t"], ["top"]),
            # `--layer=b` as bash splits it when '=' breaks words (the default) ...
            (["--layer", "=", ""], help_layers()),
            (["--layer", "=", "ov"], ["overlay"]),
            # ... and kept whole when it does not.
            (["--layer=b"], ["--layer=background", "--layer=bottom"]),
            (["--fps", "30", "--layer=o"], ["--layer=overlay"]),
            # The frame rate is any number: nothing to offer.
            (["--fps", ""], []),
            (["--fps", "=", ""], []),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(bash_complete(words), expected)

    def test_output(self):
        with Workspace() as ws:
            cases = [
                ([""], ["all"]),
                (["a"], ["all"]),
                (["H"], []),
                (["--fps", "30", ""], ["all"]),
                (["--layer", "top", "a"], ["all"]),
                (["--layer", "=", "top", ""], ["all"]),
                (["--fps=30", ""], ["all"]),
            ]
            for words, expected in cases:
                with self.subTest(words=words):
                    self.assertEqual(bash_complete(words, cwd=ws), expected)

    def test_shader_files_and_folders(self):
        shaders_and_folders = sorted(SHADERS + FOLDERS)
        with Workspace() as ws:
            cases = [
                (["all", ""], shaders_and_folders),
                (["HDMI-A-1", "p"], ["plasma.frag", "project"]),
                (["all", "with"], ["with space.frag"]),
                (["all", "L"], ["LOUD.GLSL"]),
                (["all", "project/"], ["project/main.glsl"]),
                (["all", "notes"], []),
                (["--fps", "30", "all", "w"], ["waves.wgsl", "with space.frag"]),
                (["--layer", "=", "top", "all", "s"], ["scene.json", "short.wgs", "sub dir"]),
                (["all", "--layer", "top", "o"], ["old.fs"]),
                (["--", "-x", "a"], ["aurora.glsl"]),  # `-x` is the output after `--`
                (["all", "plasma.frag", ""], []),  # nothing after the shader file
            ]
            for words, expected in cases:
                with self.subTest(words=words):
                    self.assertEqual(bash_complete(words, cwd=ws), expected)
            absolute = str(ws / "project") + "/"
            self.assertEqual(bash_complete(["all", absolute]), [absolute + "main.glsl"])


@unittest.skipUnless(shutil.which("fish"), "fish is not installed")
class Fish(unittest.TestCase):
    def complete(self, line, cwd=None):
        r = subprocess.run(["fish", "--no-config", "-c", 'source $argv[1]; complete -C $argv[2]',
                            str(OPTIONS.completions / "duskloom.fish"), line],
                           cwd=cwd, capture_output=True, text=True, timeout=30)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        return sorted(line.split("\t", 1)[0] for line in r.stdout.splitlines() if line)

    def test_it_parses(self):
        r = subprocess.run(["fish", "--no-execute", str(OPTIONS.completions / "duskloom.fish")],
                           capture_output=True, text=True, timeout=30)
        self.assertEqual((r.returncode, r.stderr), (0, ""))

    def test_completions(self):
        with Workspace() as ws:
            cases = [
                ("duskloom -", help_options()),
                ("duskloom --la", ["--layer"]),
                ("duskloom --layer ", help_layers()),
                ("duskloom --layer=o", ["--layer=overlay"]),
                ("duskloom ", ["all"]),
                ("duskloom --fps 30 ", ["all"]),
                ("duskloom all ", sorted(SHADERS + [f + "/" for f in FOLDERS])),
                ("duskloom --layer top all p", ["plasma.frag", "project/"]),
                ("duskloom all project/", ["project/main.glsl"]),
                ("duskloom all notes", []),
                ("duskloom all plasma.frag ", []),
            ]
            for line, expected in cases:
                with self.subTest(line=line):
                    self.assertEqual(self.complete(line, cwd=ws), expected)


@unittest.skipUnless(shutil.which("zsh"), "zsh is not installed")
class Zsh(unittest.TestCase):
    def test_it_parses(self):
        r = subprocess.run(["zsh", "-n", str(OPTIONS.completions / "_duskloom")],
                           capture_output=True, text=True, timeout=30)
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))

    def test_it_is_found_by_its_first_line(self):
        # compinit picks up a file in $fpath by this line alone.
        first = (OPTIONS.completions / "_duskloom").read_text().splitlines()[0]
        self.assertEqual(first, "#compdef duskloom")

    def test_it_names_every_option_and_layer_of_the_help_screen(self):
        text = (OPTIONS.completions / "_duskloom").read_text()
        for name in help_options() + help_layers():
            with self.subTest(name=name):
                self.assertRegex(text, rf"(?<![\w-]){re.escape(name)}(?![\w-])")


def main():
    global OPTIONS
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--program", required=True, help="the built duskloom")
    parser.add_argument("--completions", required=True, type=lambda p: Path(p).resolve(),
                        help="the folder of the completion files")
    OPTIONS, rest = parser.parse_known_args()
    os.environ.pop("BASH_ENV", None)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
