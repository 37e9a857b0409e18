#!/usr/bin/env python3
"""Runs the commands of the README and of both manual pages as they are written, on a machine
without capture devices, and checks that each does what its text says.

The commands are taken from the documents themselves (the README's opening lines and its
```sh blocks; the manual pages' EXAMPLES), so a document that drifts from the programs fails
here. They run in a scratch folder that holds `build`, `scripts` and `docs` as links into the
source and build trees, so `./build/app/vizora`, `$PWD/build/app` and `./scripts/...` mean what
they mean in a source folder after the build, and the files the commands write land there.
The manual pages' commands find the programs on PATH, as installed programs are found.

What runs and what is checked:
- `vizora` commands start on Qt's offscreen platform: --help and --version answer and exit;
  any other start keeps running until SIGTERM, exits with 0, and with --demo-if-no-camera says
  on standard error that the demo devices are in use.
- `vizora-record` commands: a list, help or version answers with 0; a recording ends with 0 at
  its duration or at SIGINT (Ctrl+C, as the text allows) after a few seconds, and the file its
  -o names holds the compressors and the MP3 bit rate the command names (read with ffprobe).
- The install scripts run (they install nothing where everything is installed).
- The build, packaging and sound-server commands are not run here (CI and the packaging check
  run them); the scripts they name must exist.
Exits with 77 (skipped) where the machine has capture devices of its own.
Usage: docs_check.py SOURCE_DIR BUILD_DIR
"""

import json
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import time

SOURCE, BUILD = (os.path.abspath(p) for p in sys.argv[1:3])
failures = []


def log(text):
    print(f"[docs_check] {text}", file=sys.stderr, flush=True)


def fail(where, command, why):
    failures.append(f"{where}: {command}\n    {why}")
    log(f"FAIL {where}: {why}")


def logical_lines(text):
    """Lines with their backslash continuations joined."""
    out, current = [], ""
    for line in text.splitlines():
        if line.rstrip().endswith("\\"):
            current += line.rstrip()[:-1] + " "
            continue
        current += line
        if current.strip():
            out.append(current.strip())
        current = ""
    return out


def readme_blocks():
    text = open(os.path.join(SOURCE, "README.md"), encoding="utf-8").read()
    lines = text.splitlines()
    blocks = []
    opening = []
    for line in lines:
        if not line.startswith("    "):
            break
        opening.append(line.strip())
    if not opening:
        fail("README.md", "", "the README does not open with its commands")
    blocks.append(("README.md opening", "\n".join(opening)))
    for m in re.finditer(r"^```sh\n(.*?)^```$", text, re.S | re.M):
        line_no = text[: m.start()].count("\n") + 1
        blocks.append((f"README.md:{line_no}", m.group(1)))
    return blocks


def roff_to_text(s):
    return s.replace("\\-", "-").replace("\\e", "\\").replace('\\(dq', '"')


def man_blocks(page):
    path = os.path.join(BUILD, "packaging", page)
    text = open(path, encoding="utf-8").read()
    examples = text.split(".SH EXAMPLES", 1)
    if len(examples) < 2:
        fail(page, "", "no EXAMPLES section")
        return []
    section = examples[1].split("\n.SH ", 1)[0]
    return [(f"{page} EXAMPLES", roff_to_text(m.group(1))) for m in re.finditer(r"^\.nf\n(.*?)^\.fi$", section, re.S | re.M)]


def split_assignments(words):
    env, i = {}, 0
    while i < len(words) and re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", words[i]):
        k, v = words[i].split("=", 1)
        env[k] = v
        i += 1
    return env, words[i:]


def program_of(words):
    _, rest = split_assignments(words)
    return os.path.basename(rest[0]) if rest else ""


def option_value(words, *names):
    for i, w in enumerate(words):
        for n in names:
            if w == n and i + 1 < len(words):
                return words[i + 1]
            if w.startswith(n + "="):
                return w.split("=", 1)[1]
    return None


def settings(words):
    return [words[i + 1] for i, w in enumerate(words) if w == "--set" and i + 1 < len(words)]


def probe(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name,bit_rate", "-of", "json", path],
                       capture_output=True, text=True)
    if r.returncode != 0:
        return None
    return {s["codec_type"]: s for s in json.loads(r.stdout).get("streams", [])}


class Runner:
    def __init__(self, scratch, env):
        self.scratch, self.base_env = scratch, env

    def shell(self, exports, command, timeout, interrupt):
        """Runs `command` after the block's exports; sends `interrupt` once `timeout` passed."""
        # The program replaces the shell (so the signal reaches it); assignments before the
        # command become exports of that shell, as they are the command's environment.
        m = re.match(r"^((?:[A-Za-z_][A-Za-z0-9_]*=\S*\s+)*)(.*)$", command, re.S)
        assignments = ["export " + m.group(1).strip()] if m.group(1).strip() else []
        script = "\n".join(exports + assignments + ["exec " + m.group(2)])
        p = subprocess.Popen(["bash", "-c", script], cwd=self.scratch, env=self.base_env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, start_new_session=True)
        interrupted = False
        try:
            out, err = p.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            interrupted = True
            p.send_signal(interrupt)
            try:
                out, err = p.communicate(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()
                out, err = p.communicate()
                return -9, out, err + "\n(did not end within 30 s of the signal)", interrupted
        return p.returncode, out, err, interrupted

    def output_file(self, exports, words):
        name = option_value(words, "-o", "--output")
        if name is None:
            home = self.base_env["HOME"]
            videos = os.path.join(home, "Videos")
            return os.path.join(videos if os.path.isdir(videos) else home, "capture.avi")
        return name if os.path.isabs(name) else os.path.join(self.scratch, name)

    def record_command(self, where, exports, command, words):
        lists = [w for w in words if w.startswith("--list-") or w in ("--help", "-h", "--version")]
        if lists:
            code, out, err, _ = self.shell(exports, command, 60, signal.SIGKILL)
            if code != 0 or not out.strip():
                fail(where, command, f"exit {code}, standard output {out!r}, standard error {err.strip()!r}")
            else:
                log(f"ok {where}: {command}")
            return
        if "--repair" in words:
            # Runs on the file an earlier example recorded: a finished file stays as it is.
            name = option_value(words, "--repair")
            target = name if os.path.isabs(name) else os.path.join(self.scratch, name)
            code, out, err, _ = self.shell(exports, command, 60, signal.SIGKILL)
            if code != 0 or not probe(target):
                fail(where, command, f"exit {code}; standard error: {err.strip()}")
            else:
                log(f"ok {where}: {command}")
            return
        target = self.output_file(exports, words)
        if os.path.exists(target):
            os.unlink(target)
        duration = option_value(words, "--duration")
        short = duration is not None and float(duration) <= 4
        code, out, err, interrupted = self.shell(exports, command, 15 if short else 4, signal.SIGINT)
        if code != 0:
            fail(where, command, f"exit {code}; standard error: {err.strip()}")
            return
        streams = probe(target)
        if not streams:
            fail(where, command, f"{target} is not an AVI ffprobe reads")
            return
        video = option_value(words, "--video-compressor")
        audio = option_value(words, "--audio-compressor")
        want_video = {None: "rawvideo", "jpegenc": "mjpeg", "x264enc": "h264"}.get(video)
        if "video" not in streams or (want_video and streams["video"]["codec_name"] != want_video):
            fail(where, command, f"video stream {streams.get('video')}, expected {want_video}")
        if "--no-sound" in words:
            if "audio" in streams:
                fail(where, command, "a sound track, though the command says --no-sound")
        else:
            want_audio = {None: "pcm_s16le", "lamemp3enc": "mp3"}.get(audio)
            if "audio" not in streams or (want_audio and streams["audio"]["codec_name"] != want_audio):
                fail(where, command, f"audio stream {streams.get('audio')}, expected {want_audio}")
            for s in settings(words):
                m = re.match(r"^(audio\.)?bitrate=(\d+)$", s)
                if m and audio == "lamemp3enc" and (m.group(1) or video is None):
                    got = int(streams.get("audio", {}).get("bit_rate", 0)) / 1000
                    if abs(got - int(m.group(2))) > int(m.group(2)) * 0.05:
                        fail(where, command, f"the MP3 sound is at {got} kbit/s, the command says {m.group(2)}")
        log(f"ok {where}: {command}  ({'interrupted' if interrupted else 'ended'}; {', '.join(s['codec_name'] for s in streams.values())})")

    def window_command(self, where, exports, command, words):
        if any(w in ("--help", "-h", "--version") for w in words):
            code, out, err, _ = self.shell(exports, command, 20, signal.SIGKILL)
            if code != 0 or not out.strip():
                fail(where, command, f"exit {code}, output {out!r}, errors {err.strip()!r}")
            else:
                log(f"ok {where}: {command}")
            return
        code, out, err, interrupted = self.shell(exports, command, 5, signal.SIGTERM)
        if not interrupted:
            fail(where, command, f"the window program ended by itself (exit {code}): {err.strip()}")
            return
        if code != 0:
            fail(where, command, f"exit {code} after SIGTERM; standard error: {err.strip()}")
        own = [l for l in err.splitlines() if l.startswith("vizora:")]
        if "--demo-if-no-camera" in words and not any("demo devices" in l for l in own):
            fail(where, command, f"standard error does not say the demo devices are in use: {own}")
        env, _ = split_assignments(words)
        if "--demo" not in words and "--demo-if-no-camera" not in words and "VIZORA_TEST_DEVICES" not in env:
            if not any("--demo" in l for l in own):
                fail(where, command, f"without a camera, standard error does not name --demo: {own}")
        if any("VIZORA_TEST_DEVICES:" in l for l in own):
            fail(where, command, f"the test-device script was refused: {own}")
        log(f"ok {where}: {command}")

    def run_block(self, where, text):
        exports = []
        for line in logical_lines(text):
            if line.startswith("#"):
                continue
            for part in [p.strip() for p in line.split("&&")]:
                try:
                    words = shlex.split(part, comments=True)
                except ValueError as e:
                    fail(where, part, f"cannot be read as a command: {e}")
                    continue
                if not words:
                    continue
                program = program_of(words)
                if words[0] == "export":
                    exports.append(part)
                elif program == "vizora-record":
                    self.record_command(where, exports, part, words)
                elif program == "vizora":
                    self.window_command(where, exports, part, words)
                elif program in ("install-deps.sh", "install-test-deps.sh"):
                    code, out, err, _ = self.shell(exports, part, 600, signal.SIGKILL)
                    if code != 0:
                        fail(where, part, f"exit {code}: {err.strip()}")
                    else:
                        log(f"ok {where}: {part}: {out.strip().splitlines()[-1] if out.strip() else ''}")
                else:
                    # Build, packaging and sound-server commands: the scripts they name exist.
                    for w in words:
                        if w.startswith("./scripts/") and not os.access(os.path.join(self.scratch, w), os.X_OK):
                            fail(where, part, f"{w} is not an executable script")
                    log(f"not run {where}: {part}")


def main():
    scratch = tempfile.mkdtemp(prefix="vizora-docs-")
    for name, target in (("build", BUILD), ("scripts", os.path.join(SOURCE, "scripts")), ("docs", os.path.join(SOURCE, "docs"))):
        os.symlink(target, os.path.join(scratch, name))
    home = os.path.join(scratch, "home")
    runtime = os.path.join(scratch, "runtime")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    env = {k: v for k, v in os.environ.items() if not k.startswith(("VIZORA_", "PULSE_", "QT_", "XDG_", "WAYLAND", "DISPLAY"))}
    env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), QT_QPA_PLATFORM="offscreen",
               # No sound server to find: a machine without capture devices.
               PULSE_SERVER="unix:" + os.path.join(scratch, "no-sound-server"),
               DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(scratch, "no-session-bus"),
               PATH=os.path.join(BUILD, "app") + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"))
    env.pop("GST_DEBUG", None)  # what a user sees: GStreamer's own messages off
    runner = Runner(scratch, env)

    listing = subprocess.run([os.path.join(BUILD, "app", "vizora-record"), "--list-devices"], env=env, capture_output=True, text=True)
    if re.search(r"^ +\d+ ", listing.stdout, re.M):
        log("this machine has capture devices of its own; the documents are checked on one without:\n" + listing.stdout)
        return 77

    # The README's example test-device script is the file its command starts.
    readme = open(os.path.join(SOURCE, "README.md"), encoding="utf-8").read()
    example = re.search(r"^```text\n(.*?)^```$", readme, re.S | re.M)
    shipped = open(os.path.join(SOURCE, "docs", "example-devices.txt"), encoding="utf-8").read()
    if not example or example.group(1) != shipped:
        fail("README.md", "```text", "the example script differs from docs/example-devices.txt")

    blocks = readme_blocks() + man_blocks("vizora.1") + man_blocks("vizora-record.1")
    for where, text in blocks:
        runner.run_block(where, text)
    subprocess.run(["rm", "-rf", scratch])
    if failures:
        log(f"{len(failures)} command(s) do not do what their document says:\n" + "\n".join(failures))
        return 1
    log(f"every command of {len(blocks)} blocks does what its document says")
    return 0


if __name__ == "__main__":
    sys.exit(main())
