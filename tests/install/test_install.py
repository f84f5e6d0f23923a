"""The installed program: the files `cmake --install` lays out under DESTDIR and a prefix, a
prefix moved elsewhere that still runs and draws (on a private headless sway), a manual page
that renders without warnings, a user unit that systemd accepts, and the Debian package that
`cpack -G DEB` makes of the same files under /usr (skipped where dpkg-deb is missing).

Run directly, after building everything, with
`python3 tests/install/test_install.py --build-dir build-test --version 0.1.4 ...` (see
tests/install/CMakeLists.txt for every option).
"""

import argparse
import filecmp
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parents[1]
sys.path.insert(0, str(HERE.parent / "e2e"))

from e2e_support import E2ETestCase, tail  # noqa: E402

PREFIX = "/opt/duskloom"  # the prefix of the staged install; nothing is written there
OPTIONS = None  # the command line of this script, see main()
work = None  # a scratch directory for the whole module
staged = None  # DESTDIR of the staged install


def install(prefix, destdir=None):
    env = without_destdir()
    if destdir is not None:
        env["DESTDIR"] = str(destdir)
    r = subprocess.run([OPTIONS.cmake, "--install", OPTIONS.build_dir, "--prefix", str(prefix)],
                       env=env, capture_output=True, text=True, timeout=300)
    if r.returncode != 0:
        raise AssertionError(f"cmake --install failed ({r.returncode}):\n{r.stdout}{r.stderr}")


def without_destdir():
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    return env


def setUpModule():
    global work, staged
    work = Path(tempfile.mkdtemp(prefix="duskloom-install-"))
    os.chmod(work, 0o755)
    staged = work / "stage"
    install(PREFIX, destdir=staged)


def tearDownModule():
    shutil.rmtree(work, ignore_errors=True)


def staged_prefix():
    return staged / PREFIX.lstrip("/")


def expected_files():
    """Every file of an installed prefix, relative to it."""
    files = {
        "bin/duskloom",
        "lib/duskloom/libwebgpu_wrapper.so",
        "lib/systemd/user/duskloom.service",
        "share/man/man1/duskloom.1",
        "share/bash-completion/completions/duskloom",
        "share/zsh/vendor-completions/_duskloom",
        "share/fish/vendor_completions.d/duskloom.fish",
    }
    examples = SOURCE / "examples"
    files |= {f"share/duskloom/examples/{p.relative_to(examples)}"
              for p in examples.rglob("*") if p.is_file()}
    return files


def run(argv, env=None, timeout=60):
    return subprocess.run([str(a) for a in argv], env=env, capture_output=True, text=True,
                          timeout=timeout)


class Layout(unittest.TestCase):
    def test_destdir_holds_exactly_the_prefix_files(self):
        found = {str(p.relative_to(staged)) for p in staged.rglob("*")
                 if p.is_file() or p.is_symlink()}
        expected = {f"{PREFIX.lstrip('/')}/{f}" for f in expected_files()}
        self.assertEqual(sorted(found), sorted(expected))
        self.assertTrue(os.access(staged_prefix() / "bin/duskloom", os.X_OK))

    def test_dawn_is_the_configured_library(self):
        self.assertTrue(filecmp.cmp(staged_prefix() / "lib/duskloom/libwebgpu_wrapper.so",
                                    OPTIONS.dawn_library, shallow=False))

    def test_program_carries_no_build_or_source_path_of_dawn(self):
        program = (staged_prefix() / "bin/duskloom").read_bytes()
        for path in (OPTIONS.build_copy, OPTIONS.dawn_library):
            self.assertFalse(os.fsencode(path) in program, f"the program names {path}")


class ManualPage(unittest.TestCase):
    def page(self):
        return staged_prefix() / "share/man/man1/duskloom.1"

    def test_groff_renders_it_without_warnings(self):
        r = run(["groff", "-ww", "-man", "-Tutf8", "-z", self.page()])
        self.assertEqual((r.returncode, r.stderr), (0, ""))

    def test_man_renders_it_without_warnings(self):
        if not shutil.which("man"):
            self.skipTest("man is not installed")
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MANPAGER="cat", PAGER="cat")
        r = run(["man", "--warnings", "-l", self.page()], env=env)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertIn("duskloom", r.stdout)

    def test_it_documents_every_argument_of_the_help_screen(self):
        text = run(["groff", "-man", "-Tascii", "-P-cbou", self.page()]).stdout
        help_text = run([staged_prefix() / "bin/duskloom", "--help"]).stdout
        names = set(re.findall(r"<([A-Z_]+)>", help_text))
        names |= set(re.findall(r"(?<![\w-])(--?[A-Za-z][\w-]*)", help_text))
        self.assertGreaterEqual(names, {"OUTPUT", "SHADER_FILE", "--fps", "--layer", "-h",
                                        "--help", "-V", "--version"})
        for name in sorted(names):
            self.assertIn(name, text)

    def test_it_names_the_version_and_the_installed_examples(self):
        text = run(["groff", "-man", "-Tascii", "-P-cbou", self.page()]).stdout
        self.assertIn(f"duskloom {OPTIONS.version}", text)
        self.assertIn(f"{PREFIX}/share/duskloom/examples", text)

    def test_it_names_the_installed_completions(self):
        text = run(["groff", "-man", "-Tascii", "-P-cbou", self.page()]).stdout
        for path in sorted(expected_files()):
            if "completion" in path:
                with self.subTest(path=path):
                    self.assertIn(f"{PREFIX}/{path}", text)


class UserUnit(unittest.TestCase):
    def test_it_runs_the_installed_program(self):
        unit = (staged_prefix() / "lib/systemd/user/duskloom.service").read_text()
        exec_start = [line for line in unit.splitlines() if line.startswith("ExecStart=")]
        self.assertEqual(exec_start,
                         [f'ExecStart="{PREFIX}/bin/duskloom" all %h/.config/duskloom/shader.frag'])

    def test_systemd_accepts_it(self):
        if not shutil.which("systemd-analyze"):
            self.skipTest("systemd-analyze is not installed")
        # verify looks for the program and the manual page where the unit says they are, so
        # this install goes to a real prefix.
        prefix = work / "verify"
        install(prefix)
        runtime = work / "runtime"
        runtime.mkdir(mode=0o700, exist_ok=True)
        env = dict(os.environ, XDG_RUNTIME_DIR=str(runtime), MANPATH=str(prefix / "share/man"),
                   SYSTEMD_LOG_COLOR="0", SYSTEMD_PAGER="")
        r = run(["systemd-analyze", "--user", "verify",
                 prefix / "lib/systemd/user/duskloom.service"], env=env)
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))


@unittest.skipUnless(shutil.which("dpkg-deb") and shutil.which("dpkg-shlibdeps")
                     and shutil.which("dpkg"), "dpkg-deb or dpkg-shlibdeps is not installed")
class DebianPackage(unittest.TestCase):
    """`cpack -G DEB` of this build: the files of an install under /usr, nothing else."""

    @classmethod
    def setUpClass(cls):
        out = work / "package"
        r = run([OPTIONS.cpack, "-G", "DEB", "-B", out,
                 "--config", Path(OPTIONS.build_dir) / "CPackConfig.cmake"],
                env=without_destdir(), timeout=300)
        if r.returncode != 0:
            raise AssertionError(f"cpack failed ({r.returncode}):\n{r.stdout}{r.stderr}")
        cls.packages = sorted(out.glob("*.deb"))
        cls.contents = work / "package contents"
        cls.usr = work / "usr install"
        if cls.packages:
            run(["dpkg-deb", "-x", cls.packages[0], cls.contents]).check_returncode()
        install("/usr", destdir=cls.usr)

    def field(self, name):
        r = run(["dpkg-deb", "-f", self.packages[0], name])
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.strip()

    def test_one_package_named_with_version_and_architecture(self):
        arch = run(["dpkg", "--print-architecture"]).stdout.strip()
        self.assertEqual([p.name for p in self.packages],
                         [f"duskloom_{OPTIONS.version}_{arch}.deb"])
        self.assertEqual((self.field("Package"), self.field("Version"),
                          self.field("Architecture")), ("duskloom", OPTIONS.version, arch))

    def test_it_holds_exactly_the_files_of_an_install_under_usr(self):
        listing = run(["dpkg-deb", "-c", self.packages[0]]).stdout.splitlines()
        # `-rwxr-xr-x root/root 123 2026-01-01 12:00 ./usr/bin/duskloom`; folders end in '/'.
        files = {line.split(None, 5)[5].removeprefix("./") for line in listing
                 if not line.startswith("d")}
        self.assertEqual(sorted(files), sorted(f"usr/{f}" for f in expected_files()))

    def test_its_files_equal_those_of_the_install(self):
        for name in sorted(expected_files()):
            with self.subTest(file=name):
                packed = self.contents / "usr" / name
                installed = self.usr / "usr" / name
                self.assertTrue(filecmp.cmp(packed, installed, shallow=False))
                self.assertEqual(oct(packed.stat().st_mode), oct(installed.stat().st_mode))

    def test_the_unit_and_manual_page_name_usr(self):
        unit = (self.contents / "usr/lib/systemd/user/duskloom.service").read_text()
        self.assertIn('ExecStart="/usr/bin/duskloom" all ', unit)
        page = (self.contents / "usr/share/man/man1/duskloom.1").read_text()
        self.assertIn("/usr/share/duskloom/examples", page)

    def test_dependencies_are_computed_from_the_binaries(self):
        depends = [d.strip() for d in self.field("Depends").split(",")]
        names = {re.split(r"[\s(]", d, maxsplit=1)[0] for d in depends}
        # From dpkg-shlibdeps (the program's libraries), and the loader Dawn opens itself.
        self.assertGreaterEqual(names, {"libc6", "libstdc++6", "libwayland-client0", "libfmt9",
                                        "libicu72", "libpng16-16", "libvulkan1"})
        self.assertTrue(any(d.startswith("libc6 (>= ") for d in depends), depends)
        self.assertIn("mesa-vulkan-drivers", self.field("Recommends"))


class MovedPrefix(E2ETestCase):
    """The staged prefix copied somewhere else, as a whole, then run from there."""

    @classmethod
    def setUpClass(cls):
        cls.prefix = work / "moved prefix" / "duskloom"
        shutil.copytree(staged_prefix(), cls.prefix, symlinks=True)
        cls.binary = str(cls.prefix / "bin/duskloom")

    def test_prints_its_version(self):
        r = run([self.binary, "--version"])
        self.assertEqual((r.returncode, r.stdout), (0, f"duskloom {OPTIONS.version}\n"))

    def test_draws_with_the_dawn_library_of_the_moved_prefix(self):
        sway = self.start_sway(outputs=[(320, 240)])
        prog = self.start_program(sway.client_env(), "all",
                                  self.prefix / "share/duskloom/examples/plasma.frag")
        self.wait_drawn(sway, prog, "HEADLESS-1")
        maps = Path(f"/proc/{prog.pid}/maps").read_text()
        loaded = {line.split(None, 5)[5] for line in maps.splitlines()
                  if line.endswith("/libwebgpu_wrapper.so")}
        self.assertEqual(loaded, {str(self.prefix / "lib/duskloom/libwebgpu_wrapper.so")},
                         tail(prog.stderr()))


def main():
    global OPTIONS
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--build-dir", required=True, type=lambda p: str(Path(p).resolve()))
    parser.add_argument("--version", required=True, help="the project's version")
    parser.add_argument("--dawn-library", required=True, help="the Dawn library the build uses")
    parser.add_argument("--build-copy", required=True, help="the build's copy of it")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
