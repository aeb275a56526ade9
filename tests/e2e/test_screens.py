"""The pictures in docs/screens are the door's screens of today.

Runs the scenarios of `make screens` (tests/e2e/screens.py) on the built
QUILMARK.COM in DOSBox and compares what each run left on the screen with
docs/screens/screens.json, the record the pictures were drawn from; then
draws each picture again from that record and compares its pixels with
those of the committed PNG.  A change to a message, a colour or an exit code
without `make screens` fails here.

    python3 tests/e2e/test_screens.py --com build/QUILMARK.COM --tools build/dostools
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
import screen_render as sr  # noqa: E402
import screens  # noqa: E402
from test_screen_render import decode_png  # noqa: E402

OPTIONS = None
REMAKE = "the door's screens changed: run `make screens` and commit docs/screens"


def committed():
    return {r["name"]: r for r in screens.read_records()}


class TheDoorShowsWhatThePicturesShow(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.batch = h.door_batch(OPTIONS, "test_screens", screens.scenarios)

    def test_every_screen_as_recorded(self):
        recorded = committed()
        self.assertEqual(sorted(recorded), sorted(p[0] for p in screens.PICTURES), REMAKE)
        h.assert_every_scenario_ran(self, self.batch)
        for now in screens.records_of(self.batch):
            with self.subTest(now["name"]):
                self.assertEqual(screens.comparable(now), screens.comparable(recorded[now["name"]]),
                                 REMAKE)


class EachPictureIsItsRecordDrawn(unittest.TestCase):
    def test_the_committed_pngs(self):
        try:
            glyphs = sr.load_font()
        except sr.FontError as e:
            raise unittest.SkipTest(str(e))
        records = screens.read_records()
        pngs = sorted(n for n in os.listdir(screens.OUT_DIR) if n.endswith(".png"))
        self.assertEqual(pngs, sorted(r["name"] + ".png" for r in records),
                         "pictures without a record, or records without a picture")
        for record in records:
            with self.subTest(record["name"]):
                with open(os.path.join(screens.OUT_DIR, record["name"] + ".png"), "rb") as f:
                    shown = pixels(f.read())
                self.assertTrue(shown == pixels(screens.picture(glyphs, record)),
                                "%s.png is not its record drawn: run `make screens`"
                                % record["name"])


def pixels(png):
    """The picture's size and the colour of each pixel: what a reader sees,
    whatever zlib made of the bytes."""
    width, height, palette, rows = decode_png(png)
    return width, height, [bytes(b for i in row for b in palette[i]) for row in rows]


if __name__ == "__main__":
    h.run_unittest_module(__name__)
