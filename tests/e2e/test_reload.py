"""Live reload on a real compositor: a shader edited while it runs — written in place, renamed
over, deleted and created — shows its new picture within a second; a broken edit keeps the old
picture and logs the error where it is; the fix brings the new one. A link pointed elsewhere, a
file a project pulls in and SIGHUP reload too."""

import json
import os
import shutil
import signal
import time

from e2e_support import E2ETestCase, main, near, tail, uniform_colour

RED, GREEN, BLUE, WHITE = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)


def solid(colour, animated=False):
    r, g, b = (c / 255 for c in colour)
    time_term = " + 0.0 * iTime" if animated else ""
    return (f"void mainImage(out vec4 c, in vec2 p) {{\n"
            f"    c = vec4({r:.1f}, {g:.1f}, {b:.1f}, 1.0){time_term};\n}}\n")


class Reload(E2ETestCase):
    def wait_colour(self, sway, prog, colour, what, timeout=10.0):
        self.wait_picture(sway, prog, "HEADLESS-1",
                          lambda img: near(uniform_colour(img, 2) or (-9,) * 3, colour, 2),
                          what, timeout)

    def test_every_way_of_saving_and_a_broken_edit(self):
        shader = self.shader("live.glsl", solid(RED))
        sway = self.start_sway(outputs=[(160, 120)])
        prog = self.start_program(sway.client_env(), "all", shader)
        self.wait_colour(sway, prog, RED, "the first picture", timeout=None)

        # From a picture that never changes to one that is animated, and back.
        shader.write_text(solid(GREEN, animated=True))
        self.wait_colour(sway, prog, GREEN, "the picture written in place")

        renamed = shader.with_name("live.glsl.new")
        renamed.write_text(solid(BLUE))
        os.rename(renamed, shader)
        self.wait_colour(sway, prog, BLUE, "the picture renamed over")

        shader.write_text("void mainImage(out vec4 c, in vec2 p) {\n    c = vec4(1.0) +;\n}\n")
        match = prog.wait_for_stderr(r"ERROR .*the shader was not changed", timeout=10.0)
        self.assertIsNotNone(match, tail(prog.stderr()))
        self.assertIn(f"{shader}:2: error:", prog.stderr())
        self.wait_colour(sway, prog, BLUE, "the old picture after a broken edit")

        shader.unlink()
        shader.write_text(solid(WHITE, animated=True))
        self.wait_colour(sway, prog, WHITE, "the picture deleted and created")
        self.assertTrue(prog.running())

    def test_links_projects_and_sighup(self):
        first = self.shader("first.glsl", solid(RED))
        self.shader("buffer.glsl", solid(GREEN))
        self.shader("second.glsl", '#iChannel0 "file://buffer.glsl"\n'
                    "void mainImage(out vec4 c, in vec2 p) {\n"
                    "    c = texelFetch(iChannel0, ivec2(p), 0);\n}\n")
        link = self.scratch / "current.glsl"
        link.symlink_to(first.name)
        sway = self.start_sway(outputs=[(160, 120)])
        prog = self.start_program(sway.client_env(), "all", link)
        self.wait_colour(sway, prog, RED, "the first picture", timeout=None)

        # Pointed elsewhere the way `ln -sf` does it.
        (self.scratch / "next.glsl").symlink_to("second.glsl")
        os.rename(self.scratch / "next.glsl", link)
        self.wait_colour(sway, prog, GREEN, "the picture of the project the link names now")

        # The buffer's own file is watched too.
        (self.scratch / "buffer.glsl").write_text(solid(BLUE))
        self.wait_colour(sway, prog, BLUE, "the picture after the buffer's file changed")

        reads = prog.stderr().count("reading the shader again")
        prog.proc.send_signal(signal.SIGHUP)
        match = prog.wait_for_stderr(
            "(?s)" + "reading the shader again.*" * (reads + 1) + "the shader was read again",
            timeout=10.0)
        self.assertIsNotNone(match, tail(prog.stderr()))
        time.sleep(0.3)
        self.assertTrue(prog.running())
        self.wait_colour(sway, prog, BLUE, "the same picture after SIGHUP")

    def test_hostile_saves_and_a_folder_made_again(self):
        def export(colour, inputs=""):
            code = solid(colour, animated=True).replace("\n", "\\n")
            return ('{"Shader": {"renderpass": [{"type": "image", "name": "Image", '
                    f'"code": "{code}", "inputs": [{inputs}]}}]}}}}')

        folder = self.scratch / "proj"
        folder.mkdir()
        shader = folder / "live.json"
        shader.write_text(export(RED))
        json.loads(shader.read_text())
        sway = self.start_sway(outputs=[(160, 120)])
        prog = self.start_program(sway.client_env(), "all", shader)
        self.wait_colour(sway, prog, RED, "the first picture", timeout=None)

        # A number the JSON library cannot hold: an error with its place, and the picture goes
        # on.
        shader.write_text(export(GREEN, '{"ctype": "texture", "channel": 1e400}'))
        match = prog.wait_for_stderr(r"the shader was not changed", timeout=10.0)
        self.assertIsNotNone(match, tail(prog.stderr()))
        self.assertIn(f"{shader}:1:", prog.stderr())
        self.assertIn("not valid JSON: number overflow parsing '1e400'", prog.stderr())
        self.wait_colour(sway, prog, RED, "the old picture after a broken save")

        # A texture path of thousands of parts is looked for at once, and said in a short line.
        shader.write_text(export(GREEN, '{"ctype": "texture", "channel": 0, "src": "'
                                 + "/d" * 3000 + '/x.png"}'))
        self.wait_colour(sway, prog, GREEN, "the picture with a long texture path")
        warning = [line for line in prog.stderr().splitlines() if "not found" in line]
        self.assertTrue(warning and len(warning[-1]) < 2000, warning)

        # What a checkout does: the folder goes, and comes back a moment later with other files.
        saved = self.scratch / "saved"
        shutil.move(folder, saved)
        time.sleep(0.5)
        (saved / "live.json").write_text(export(BLUE))
        shutil.move(saved, folder)
        self.wait_colour(sway, prog, BLUE, "the picture of the folder made again")
        self.assertTrue(prog.running())


if __name__ == "__main__":
    main()
