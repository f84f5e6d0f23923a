"""Shadertoy's other inputs on a real compositor: the desktop's sound through a private PipeWire
server (a tone played into its null sink lights its bin of the spectrum and swings the
waveform, silence is dark, no server reads silence after one warning, DUSKLOOM_AUDIO), cube maps
(six pictures of six colours seen along each axis, and a cube pass read along the rays it drew)
and volumes (a volume file's slices)."""

import io
import json
import struct
import sys
from pathlib import Path

from PIL import Image

from e2e_support import E2ETestCase, main, near, tail

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts" / "lib"))
import pipewire_server  # noqa: E402

RATE = pipewire_server.RATE
BIN = 40
TONE = BIN * RATE / 2048  # the centre of bin 40: 937.5 Hz

# Left half: the spectrum at the tone's bin, far from it, and the waveform's swing (times 4).
# Right half: the sample rate (over 96000) and whether the channel's time runs.
SOUND = """\
#iChannel0 "file://song.mp3"
void mainImage(out vec4 c, in vec2 p) {
    if (p.x < iResolution.x * 0.5) {
        float low = 1.0, high = 0.0;
        for (int x = 0; x < 512; ++x) {
            float v = texelFetch(iChannel0, ivec2(x, 1), 0).x;
            low = min(low, v);
            high = max(high, v);
        }
        c = vec4(texture(iChannel0, vec2(%(bin)d.5 / 512.0, 0.25)).x,
                 texture(iChannel0, vec2(300.5 / 512.0, 0.25)).x, (high - low) * 4.0, 1.0);
    } else {
        c = vec4(iSampleRate / 96000.0, iChannelTime[0] > 0.5 ? 1.0 : 0.0, 0.0, 1.0);
    }
}
""" % {"bin": BIN}

# Six columns, each the cube read along one axis: +X, -X, +Y, -Y, +Z, -Z.
AXES = """\
const vec3 axes[6] = vec3[6](vec3(1, 0, 0), vec3(-1, 0, 0), vec3(0, 1, 0), vec3(0, -1, 0),
                             vec3(0, 0, 1), vec3(0, 0, -1));
"""
CUBE_COLOURS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (255, 0, 255),
                (0, 255, 255)]


def export(passes):
    """A Shadertoy export of `passes`, each (type, name, code, inputs, output id)."""
    renderpass = []
    for kind, name, code, inputs, output in passes:
        renderpass.append({"type": kind, "name": name, "code": code, "inputs": inputs,
                           "outputs": [{"id": output, "channel": 0}]})
    return json.dumps({"Shader": {"ver": "0.1", "info": {"id": "test", "name": "test"},
                                  "renderpass": renderpass}})


def sampler(filter="linear", vflip="false"):
    return {"filter": filter, "wrap": "clamp", "vflip": vflip, "srgb": "false",
            "internal": "byte"}


def column_centres(img, count):
    return [((2 * k + 1) * img.width // (2 * count), img.height // 2) for k in range(count)]


class SoundTest(E2ETestCase):
    def run_sound(self, sway, extra_env):
        shader = self.shader("sound.glsl", SOUND)
        return self.start_program(sway.client_env(), "all", str(shader), extra_env=extra_env)

    def test_a_tone_lights_its_bin_and_silence_is_dark(self):
        with pipewire_server.PipeWireServer(log_dir=self.scratch) as server:
            sway = self.start_sway(outputs=[(64, 32)])
            env = {"PIPEWIRE_RUNTIME_DIR": server.env["PIPEWIRE_RUNTIME_DIR"]}
            prog = self.run_sound(sway, env)
            # Silence: nothing in the spectrum, a flat waveform; the capture's rate.
            img = self.wait_picture(
                sway, prog, "HEADLESS-1",
                lambda img: img.getpixel((48, 16))[1] == 255 and
                img.getpixel((16, 16))[0] < 10, "silence read at the capture's rate")
            self.assertTrue(near(img.getpixel((48, 16)), (round(RATE / 96000 * 255), 255, 0), 1),
                            img.getpixel((48, 16)))
            self.assertLess(img.getpixel((16, 16))[2], 10, "a silent waveform is flat")

            server.play_tone(TONE, amplitude=0.05)
            img = self.wait_picture(sway, prog, "HEADLESS-1",
                                    lambda img: img.getpixel((16, 16))[0] > 150,
                                    "the tone's bin lit")
            spectrum_at_tone, spectrum_far, swing = img.getpixel((16, 16))
            self.assertLess(spectrum_far, 40, "the spectrum far from the tone stays dark")
            # The waveform swings 128 (1 +- 0.05): 12 steps of 255, times 4.
            self.assertTrue(35 <= swing <= 70, f"waveform swing {swing}")

            server.stop_tone()
            self.wait_picture(sway, prog, "HEADLESS-1",
                              lambda img: img.getpixel((16, 16))[0] < 10,
                              "the spectrum dark again once the tone stops")
            err = prog.stderr()
            self.assertIn("names the sound file song.mp3", err)
            self.assertIn("sound: listening to what the desktop plays", err)
            self.assertNotIn("WARN", err)
            self.stop_cleanly(prog)

    def test_without_a_sound_server_inputs_read_silence_after_one_warning(self):
        sway = self.start_sway(outputs=[(64, 32)])
        nowhere = self.scratch / "no-server"
        nowhere.mkdir()
        prog = self.run_sound(sway, {"PIPEWIRE_RUNTIME_DIR": str(nowhere)})
        img = self.wait_picture(sway, prog, "HEADLESS-1",
                                lambda img: img.getpixel((48, 16))[1] == 255,
                                "frames whose channel time runs")
        self.assertLess(img.getpixel((16, 16))[0], 10)
        self.assertLess(img.getpixel((16, 16))[2], 10)
        warnings = [line for line in prog.stderr().splitlines() if "WARN" in line]
        self.assertEqual(len(warnings), 1, "\n".join(warnings))
        self.assertIn("sound", warnings[0])
        self.stop_cleanly(prog)

    def test_the_audio_variable_turns_listening_off_or_is_refused(self):
        sway = self.start_sway(outputs=[(64, 32)])
        prog = self.run_sound(sway, {"DUSKLOOM_AUDIO": "off"})
        self.wait_picture(sway, prog, "HEADLESS-1", lambda img: img.getpixel((48, 16))[1] == 255,
                          "frames whose channel time runs")
        self.assertNotIn("sound:", prog.stderr())
        self.stop_cleanly(prog)

        prog = self.run_sound(sway, {"DUSKLOOM_AUDIO": "loud"})
        status = self.wait_exit(prog)
        err = prog.stderr()
        self.assertEqual(status, 1, tail(err))
        self.assertEqual(err.strip().splitlines(),
                         ['Error: invalid DUSKLOOM_AUDIO "loud": expected output, input or off'])


class ShapesTest(E2ETestCase):
    def write_faces(self, stem):
        names = [f"{stem}.png"] + [f"{stem}_{k}.png" for k in range(1, 6)]
        for name, colour in zip(names, CUBE_COLOURS):
            Image.new("RGB", (8, 8), colour).save(self.scratch / name)

    def test_cube_faces_land_on_their_sides(self):
        self.write_faces("sides")
        code = AXES + """\
void mainImage(out vec4 c, in vec2 p) {
    int column = int(p.x / iResolution.x * 6.0);
    c = texture(iChannel0, axes[column]);
}
"""
        inputs = [{"id": "cube", "channel": 0, "type": "cubemap",
                   "filepath": "/media/a/sides.png", "sampler": sampler()}]
        shader = self.shader("sides.json", export([("image", "Image", code, inputs, "37")]))
        sway = self.start_sway(outputs=[(120, 20)])
        prog = self.start_program(sway.client_env(), "all", str(shader))
        img = self.wait_drawn(sway, prog, "HEADLESS-1")
        for (x, y), colour in zip(column_centres(img, 6), CUBE_COLOURS):
            self.assertTrue(near(img.getpixel((x, y)), colour, 2),
                            f"column at {x}: {img.getpixel((x, y))}, not {colour}")
        self.assertNotIn("WARN", prog.stderr())

    def test_a_cube_pass_is_read_along_the_rays_it_drew(self):
        # The cube pass writes each texel's ray; read back along rays on and between the axes,
        # the Image pass finds them again.
        cube = """\
void mainCubemap(out vec4 c, in vec2 fragCoord, in vec3 rayOri, in vec3 rayDir) {
    c = vec4(rayDir * 0.5 + 0.5, 1.0) + vec4(length(rayOri));
}
"""
        rays = AXES + """\
void mainImage(out vec4 c, in vec2 p) {
    int column = int(p.x / iResolution.x * 8.0);
    vec3 ray = column < 6 ? axes[column]
             : column == 6 ? normalize(vec3(0.3, 0.5, 0.8)) : normalize(vec3(-0.7, -0.2, 0.4));
    c = vec4(texture(iChannel0, ray).rgb, 1.0);
}
"""
        reads_cube = [{"id": "4dX3Rr", "channel": 0, "type": "cubemap",
                       "filepath": "/media/previz/cubemap00.png", "sampler": sampler()}]
        shader = self.shader("rays.json", export([
            ("cubemap", "Cube A", cube, [], "4dX3Rr"),
            ("image", "Image", rays, reads_cube, "37"),
        ]))
        sway = self.start_sway(outputs=[(160, 20)])
        prog = self.start_program(sway.client_env(), "all", str(shader))
        img = self.wait_drawn(sway, prog, "HEADLESS-1", timeout=120)
        directions = [(1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0), (0, 0, 1), (0, 0, -1)]
        for ray in [(0.3, 0.5, 0.8), (-0.7, -0.2, 0.4)]:
            length = sum(v * v for v in ray) ** 0.5
            directions.append(tuple(v / length for v in ray))
        for (x, y), ray in zip(column_centres(img, 8), directions):
            want = tuple(round((v * 0.5 + 0.5) * 255) for v in ray)
            self.assertTrue(near(img.getpixel((x, y)), want, 3),
                            f"ray {ray}: {img.getpixel((x, y))}, not {want}")
        self.assertNotIn("WARN", prog.stderr())

    def test_a_volume_reads_its_slices(self):
        # 4x4x4 RGBA voxels holding their own coordinates.
        side = 4
        voxels = bytearray()
        for z in range(side):
            for y in range(side):
                for x in range(side):
                    voxels += bytes([x * 64, y * 64, z * 64, 255])
        header = b"BIN\0" + struct.pack("<4I", side, side, side, 4)
        (self.scratch / "cells.bin").write_bytes(header + voxels)
        code = """\
void mainImage(out vec4 c, in vec2 p) {
    // Four slices side by side, each four by four voxels.
    vec2 cell = floor(p / iResolution.xy * vec2(16.0, 4.0));
    vec3 at = (vec3(mod(cell.x, 4.0), cell.y, floor(cell.x / 4.0)) + 0.5) / 4.0;
    c = texture(iChannel0, at);
}
"""
        inputs = [{"id": "cells", "channel": 0, "type": "volume", "filepath": "/media/a/cells.bin",
                   "sampler": sampler(filter="nearest")}]
        shader = self.shader("cells.json", export([("image", "Image", code, inputs, "37")]))
        sway = self.start_sway(outputs=[(160, 40)])
        prog = self.start_program(sway.client_env(), "all", str(shader))
        img = self.wait_drawn(sway, prog, "HEADLESS-1")
        for z in range(side):
            for x in range(side):
                for row in range(side):
                    # Rows of the picture count from the top; fragCoord's y from the bottom.
                    y = side - 1 - row
                    px = (z * side + x) * 10 + 5
                    py = row * 10 + 5
                    self.assertTrue(near(img.getpixel((px, py)), (x * 64, y * 64, z * 64), 1),
                                    f"voxel {(x, y, z)}: {img.getpixel((px, py))}")
        self.assertNotIn("WARN", prog.stderr())


if __name__ == "__main__":
    main()
