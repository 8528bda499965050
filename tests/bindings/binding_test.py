"""binding_test.py: bindings/python/mp3wave.py against the built library.

    python3 binding_test.py DATA WORK LENGTH_MS BIT_RATE_KBPS

DATA holds fixture.mp3 with the C API's outputs of it (codec.wav, media.wav),
long.mp3 and notes.txt; WORK is an empty folder. The library is found by the
loader's search (LD_LIBRARY_PATH), as Library() does without a path.
"""
import os
import pathlib
import sys
import threading
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "bindings" / "python"))
import mp3wave  # noqa: E402

DATA, WORK, LENGTH_MS, BIT_RATE_KBPS = None, None, None, None


class BindingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = mp3wave.Library()
        cls.fixture = DATA / "fixture.mp3"

    def test_both_engines_write_what_the_c_api_writes(self):
        for engine in ("codec", "media"):
            with self.subTest(engine=engine):
                output = WORK / f"out {engine}.wav"
                self.lib.convert(self.fixture, output, engine=engine)
                self.assertEqual(output.read_bytes(), (DATA / f"{engine}.wav").read_bytes())

    def test_a_file_without_mpeg_audio_raises_its_status(self):
        output = WORK / "notes.wav"
        with self.assertRaises(mp3wave.ConversionError) as caught:
            self.lib.convert(str(DATA / "notes.txt"), str(output))
        self.assertIs(caught.exception.status, mp3wave.Status.NO_FRAME)
        self.assertEqual(caught.exception.message, "no MPEG audio frame found")
        self.assertFalse(output.exists())
        with self.assertRaises(ValueError):
            self.lib.convert(self.fixture, output, engine="other")

    def test_a_stop_from_another_thread_ends_a_long_conversion(self):
        output = WORK / "long.wav"
        seen = []
        finished = threading.Event()

        def stopper():
            while not output.exists() and not finished.is_set():
                time.sleep(0.001)
            # Repeated: a converter clears a request made just before it started.
            while not finished.is_set():
                self.lib.stop()
                time.sleep(0.001)

        thread = threading.Thread(target=stopper)
        thread.start()
        try:
            with self.assertRaises(mp3wave.ConversionError) as caught:
                self.lib.convert(DATA / "long.mp3", output, progress=seen.append)
        finally:
            finished.set()
            thread.join()
        self.assertEqual(caught.exception.status, mp3wave.Status.STOPPED)
        self.assertFalse(output.exists())

    def test_an_exception_in_the_progress_callback_stops_the_conversion(self):
        output = WORK / "long.wav"

        def progress(value):
            raise KeyboardInterrupt

        with self.assertRaises(KeyboardInterrupt):
            self.lib.convert(DATA / "long.mp3", output, progress=progress)
        self.assertFalse(output.exists())

    def test_a_unicode_name_in_a_unicode_folder(self):
        # Through the W functions on Windows, as UTF-8 bytes elsewhere.
        folder = WORK / "\uCD9C\uB825"
        folder.mkdir()
        source = folder / "\u65E5\u672C\u8A9E \U0001F3B5.mp3"
        source.write_bytes(self.fixture.read_bytes())
        for engine in ("codec", "media"):
            with self.subTest(engine=engine):
                output = folder / f"\u041F\u0435\u0441\u043D\u044F {engine}.wav"
                self.lib.convert(str(source), output, engine=engine)
                self.assertEqual(output.read_bytes(), (DATA / f"{engine}.wav").read_bytes())
        self.assertEqual(self.lib.length_ms(source), LENGTH_MS)
        self.assertIs(self.lib.can_convert(os.fsencode(source)), True)

    def test_estimates_and_probes(self):
        self.assertEqual(self.lib.length_ms(self.fixture), LENGTH_MS)
        self.assertEqual(self.lib.bit_rate_kbps(os.fsencode(self.fixture)), BIT_RATE_KBPS)
        self.assertIs(self.lib.can_convert(self.fixture), True)
        self.assertIs(self.lib.can_convert(DATA / "notes.txt"), False)
        self.assertIs(self.lib.codec_found(), True)
        self.assertIsInstance(self.lib.progress(), int)


if __name__ == "__main__":
    DATA, WORK = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    LENGTH_MS, BIT_RATE_KBPS = int(sys.argv[3]), int(sys.argv[4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
