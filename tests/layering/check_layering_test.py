#!/usr/bin/env python3
"""The layering checker on small trees made here: a clean one passes, and each kind of
dependency against the layering, by #include or by link, makes it fail and names the place."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layering.py")

# A tree that keeps the rules: every folder uses what it may, the test folders use everything.
CLEAN_FILES = {
    "protocol/sysex.h": '#include <cstdint>\n#include "protocol/little_endian.h"\n',
    "protocol/little_endian.h": "#pragma once\n",
    "protocol/generated.cpp": '#include "orvel6/service_secret.h"\n',  # a generated header
    "model/device_model.h": '#include "protocol/sysex.h"\n#include "scaling.h"\n',
    "model/scaling.h": "#pragma once\n",
    "model/mirroring.cpp": '// #include "session/device_session.h" was here once\n#include "model/device_model.h"\n',
    "transport/simulated.cpp": '#include "model/device_model.h"\n#include "transport/host.h"\n',
    "transport/host.h": "#pragma once\n",
    "session/device_session.h": '#include "transport/host.h"\n#include "protocol/sysex.h"\n',
    "app/instance.cpp": '#include "session/device_session.h"\n#include "platform/platform.h"\n'
                        '#include "framework/iplug.h"\n',
    "platform/platform.h": "#pragma once\n#include <gtk/gtk.h>\n",
    "framework/iplug.h": '#pragma once\n#include "framework/iparam.h"\n#include "platform/platform.h"\n',
    "framework/iparam.h": "#pragma once\n",
    "tests/session/session_test.cpp": '#include "app/instance.cpp"\n#include "support/fake_host.h"\n',
    "bench/model.cpp": '#include "session/device_session.h"\n',
}
CLEAN_LINKS = [
    ("target", "orvel6_protocol", "protocol"), ("target", "orvel6_model", "model"),
    ("target", "orvel6_transport", "transport"), ("target", "orvel6_session", "session"),
    ("target", "orvel6_app", "app"), ("target", "orvel6_platform", "platform"),
    ("target", "orvel6_framework", "framework"), ("target", "orvel6_session_tests", "tests"),
    ("link", "orvel6_protocol", "ZLIB::ZLIB"), ("link", "orvel6_model", "orvel6_protocol"),
    ("link", "orvel6_transport", "orvel6_model"), ("link", "orvel6_session", "orvel6_transport"),
    ("link", "orvel6_app", "orvel6_session"), ("link", "orvel6_app", "orvel6_platform"),
    ("link", "orvel6_app", "$<LINK_ONLY:orvel6_framework>"), ("link", "orvel6_platform", "PkgConfig::GTK3"),
    ("link", "orvel6_session_tests", "orvel6_app"),
]

# Each case adds files or link lines to the clean tree; expected: a piece of the report.
VIOLATIONS = [
    ("model includes the session", {"model/undo_hint.cpp": '#include "session/device_session.h"\n'}, [],
     "model/undo_hint.cpp:1: includes session/device_session.h from session/"),
    ("protocol reaches up by a relative path", {"protocol/frame.cpp": '\n#include "../model/device_model.h"\n'}, [],
     "protocol/frame.cpp:2: includes ../model/device_model.h from model/"),
    ("session includes the app in angle brackets", {"session/gestures.cpp": "#include <app/instance.cpp>\n"}, [],
     "session/gestures.cpp:1: includes app/instance.cpp from app/"),
    ("transport uses the platform", {"transport/fetch.cpp": '#  include "platform/platform.h"\n'}, [],
     "transport/fetch.cpp:1: includes platform/platform.h from platform/"),
    ("the framework reaches into the app", {"framework/window.cpp": '#include "app/instance.cpp"\n'}, [],
     "framework/window.cpp:1: includes app/instance.cpp from app/"),
    ("the platform uses the session", {"platform/linux.cpp": '#include "session/device_session.h"\n'}, [],
     "platform/linux.cpp:1: includes session/device_session.h from session/"),
    ("the platform uses the framework", {"platform/linux.cpp": '#include "framework/iparam.h"\n'}, [],
     "platform/linux.cpp:1: includes framework/iparam.h from framework/"),
    ("production code uses a test fake", {"transport/usb.cpp": '#include "tests/support/fake_host.h"\n'}, [],
     "transport/usb.cpp:1: includes tests/support/fake_host.h from tests/"),
    ("the transport links the session", {}, [("link", "orvel6_transport", "orvel6_session")],
     "link: orvel6_transport (transport/) depends on orvel6_session (session/)"),
    ("the model links the app through a generator expression", {},
     [("link", "orvel6_model", "$<LINK_ONLY:orvel6_app>")],
     "link: orvel6_model (model/) depends on orvel6_app (app/)"),
    ("the platform links the framework", {}, [("link", "orvel6_platform", "orvel6_framework")],
     "link: orvel6_platform (platform/) depends on orvel6_framework (framework/)"),
]


def make_tree(base, files, links):
    for path, text in files.items():
        full = os.path.join(base, "src", path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)
    links_path = os.path.join(base, "links.txt")
    with open(links_path, "w", encoding="utf-8") as f:
        f.writelines("\t".join(line) + "\n" for line in links)
    return os.path.join(base, "src"), links_path


def run(root, links_path):
    done = subprocess.run([sys.executable, CHECKER, root, links_path], capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


class LayeringChecker(unittest.TestCase):
    def test_a_tree_that_keeps_the_rules_passes(self):
        with tempfile.TemporaryDirectory() as base:
            code, out = run(*make_tree(base, CLEAN_FILES, CLEAN_LINKS))
            self.assertEqual(code, 0, out)
            self.assertIn("layering holds (8 targets, 9 link dependencies)", out)

    def test_each_dependency_against_the_layering_fails_and_is_named(self):
        for what, files, links, report in VIOLATIONS:
            with self.subTest(what), tempfile.TemporaryDirectory() as base:
                code, out = run(*make_tree(base, {**CLEAN_FILES, **files}, CLEAN_LINKS + links))
                self.assertEqual(code, 1, out)
                self.assertIn(report, out)
                self.assertIn("1 dependencies against the layering", out)

    def test_input_it_cannot_judge_fails_rather_than_passing(self):
        with tempfile.TemporaryDirectory() as base:
            root, links_path = make_tree(base, CLEAN_FILES, CLEAN_LINKS)
            cases = [
                ("no links file", root, links_path + ".missing", "no link dependencies"),
                ("not the source tree", base, links_path, "not the source tree"),
            ]
            for what, r, l, report in cases:
                with self.subTest(what):
                    code, out = run(r, l)
                    self.assertEqual(code, 2, out)
                    self.assertIn(report, out)
            with open(links_path, "w", encoding="utf-8") as f:
                f.write("")  # a configuration that listed nothing
            code, out = run(root, links_path)
            self.assertEqual(code, 2, out)
            self.assertIn("no target of protocol/", out)


if __name__ == "__main__":
    unittest.main()
