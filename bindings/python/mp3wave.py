"""mp3wave.py: the mp3wave library from Python, through ctypes.

    import mp3wave
    lib = mp3wave.Library()            # the library beside this file, else by the loader's search
    lib.convert("in.mp3", "out.wav")   # raises mp3wave.ConversionError on failure
    lib.length_ms("in.mp3"), lib.bit_rate_kbps("in.mp3")

Paths are str, bytes or os.PathLike. On Windows they go to the UTF-16 twins
of the functions (ConvertMP3FileIntoWaveW ...), so any path names its file
(bytes are decoded as os.fsdecode does); elsewhere they go to the functions
themselves as bytes, a str encoded with os.fsencode. The progress
value and the stop request are shared by the whole process: run one
conversion at a time.
"""
import ctypes
import enum
import os
import sys
import threading

__all__ = ["Library", "ConversionError", "Status"]

# status-table begin status
class Status(enum.IntEnum):
    """The status numbers of the two converters (MP3WAVE_STATUS_LIST in mp3wave.h)."""

    OK = 0
    FORMAT_SIZE = 401
    FORMAT_MEMORY = 402
    NO_PCM_FORMAT = 405
    NO_STREAM = 406
    SOURCE = 407
    OUTPUT = 408
    BLOCK_SIZE = 411
    SOURCE_BLOCK_MEMORY = 412
    OUTPUT_BLOCK_MEMORY = 413
    PREPARE = 414
    RIFF_CREATE = 415
    FMT_CREATE = 416
    FMT_WRITE = 417
    FMT_CLOSE = 418
    FACT_CREATE = 419
    FACT_WRITE = 420
    FACT_CLOSE = 421
    DATA_CREATE = 422
    READ = 423
    CONVERT = 424
    PCM_WRITE = 425
    DATA_CLOSE = 426
    RIFF_CLOSE = 427
    STOPPED = 431
    NO_FRAME = 439
    COM_INIT = 440
    MEDIA_OPEN = 441
    MEDIA_FORMAT = 442


_MESSAGES = {
    0: "the output file is complete",
    401: "the codec manager could not report its largest format size",
    402: "out of memory for the destination format",
    405: "no installed MPEG audio decoder suggested a PCM format",
    406: "no installed MPEG audio decoder accepted the conversion",
    407: "the source path is empty, or the source cannot be opened or is empty",
    408: "the output path is empty, or the output file cannot be created",
    411: "the codec manager could not size the output block",
    412: "out of memory for the source block",
    413: "out of memory for the output block",
    414: "the conversion header could not be prepared",
    415: "the RIFF chunk could not be written",
    416: "the \"fmt \" chunk could not be created",
    417: "the \"fmt \" chunk was written short",
    418: "the \"fmt \" chunk could not be closed",
    419: "the \"fact\" chunk could not be created",
    420: "the \"fact\" chunk was written short",
    421: "the \"fact\" chunk could not be closed",
    422: "the \"data\" chunk could not be created",
    423: "reading the source or fetching decoded audio failed",
    424: "the decoder failed",
    425: "PCM data was written short (disk full?)",
    426: "the \"data\" chunk could not be closed",
    427: "the RIFF chunk could not be closed",
    431: "the conversion was stopped",
    439: "no MPEG audio frame found",
    440: "the component runtime could not be initialised",
    441: "the media runtime could not open the source",
    442: "the media runtime gave no audio output format",
}
# status-table end


def status_text(status):
    """The header's text for a status number."""
    return _MESSAGES.get(int(status), f"unknown status {int(status)}")


class ConversionError(Exception):
    """A converter's failure: .status is its Status (an int if unknown), .message its text."""

    def __init__(self, status):
        try:
            status = Status(status)
        except ValueError:
            pass
        self.status = status
        self.message = status_text(status)
        super().__init__(f"{self.message} (status {int(status)})")


if sys.platform == "win32":
    _NAMES = ["mp3wave.dll"]
elif sys.platform == "darwin":
    _NAMES = ["libmp3wave.0.dylib", "libmp3wave.dylib"]
else:
    _NAMES = ["libmp3wave.so.0", "libmp3wave.so"]

# How often convert() looks at the progress value while it waits.
_POLL_SECONDS = 0.05


# Windows: the UTF-16 twins (a W after each name that takes a path), with str
# paths; elsewhere the functions themselves, with bytes.
_WIDE = sys.platform == "win32"


def _encode(path):
    if _WIDE:
        return os.fsdecode(path)
    return os.fsencode(path)


class Library:
    """The loaded library. path: the library file; None looks beside this
    module, then lets the loader search its path."""

    def __init__(self, path=None):
        loader = ctypes.WinDLL if sys.platform == "win32" else ctypes.CDLL
        if path is not None:
            self._dll = loader(os.fspath(path))
        else:
            here = os.path.dirname(os.path.abspath(__file__))
            beside = [os.path.join(here, n) for n in _NAMES if os.path.exists(os.path.join(here, n))]
            errors = []
            for candidate in beside + _NAMES:
                try:
                    self._dll = loader(candidate)
                    break
                except OSError as error:
                    errors.append(f"{candidate}: {error}")
            else:
                raise OSError("mp3wave library not found: " + "; ".join(errors))
        self._declare()

    def _declare(self):
        d = self._dll
        path, suffix = (ctypes.c_wchar_p, "W") if _WIDE else (ctypes.c_char_p, "")
        # The functions that take a path, in the form this system calls.
        self._path_functions = {}
        for name, arguments, result in (
            ("ConvertMP3FileIntoWave", 2, ctypes.c_uint16),
            ("ConvertMP3FileIntoWaveUsingWMA", 2, ctypes.c_uint16),
            ("GetLengthOfMp3File", 1, ctypes.c_uint32),
            ("GetBitRateOfMp3File", 1, ctypes.c_uint32),
            ("IsConversionPossible", 1, ctypes.c_int32),
        ):
            function = getattr(d, name + suffix)
            function.argtypes = [path] * arguments
            function.restype = result
            self._path_functions[name] = function
        d.IsMP3CodecFound.argtypes = []
        d.IsMP3CodecFound.restype = ctypes.c_int32
        d.GetStatus.argtypes = []
        d.GetStatus.restype = ctypes.c_uint16
        d.StopConversion.argtypes = []
        d.StopConversion.restype = None

    def convert(self, source, output, engine="codec", progress=None):
        """Converts source into the WAVE file output; engine "codec" or "media"
        (whose source may be "@" and a list file). progress, when given, is
        called on this thread with each new progress value. Raises
        ConversionError on failure (Status.STOPPED after stop() from another
        thread); the output file is then removed. Ctrl-C, or an exception
        raised by progress, stops the conversion and goes on once it ended."""
        if engine == "codec":
            function = self._path_functions["ConvertMP3FileIntoWave"]
        elif engine == "media":
            function = self._path_functions["ConvertMP3FileIntoWaveUsingWMA"]
        else:
            raise ValueError(f'engine must be "codec" or "media", not {engine!r}')
        source, output = _encode(source), _encode(output)
        # The call runs on a worker (ctypes lets go of the interpreter lock
        # meanwhile), so that this thread can report progress and turn
        # Ctrl-C into a stop.
        result = []
        worker = threading.Thread(target=lambda: result.append(function(source, output)), daemon=True)
        last_seen = self.progress()
        worker.start()
        try:
            while worker.is_alive():
                worker.join(_POLL_SECONDS)
                if progress is not None:
                    value = self.progress()
                    if value != last_seen:
                        last_seen = value
                        progress(value)
        except BaseException:
            # A callback's exception or Ctrl-C: stop the conversion, then let
            # the exception go on. The request is repeated, since a converter
            # clears one made just before it started.
            while worker.is_alive():
                self.stop()
                worker.join(_POLL_SECONDS)
            raise
        if result[0] != Status.OK:
            raise ConversionError(result[0])

    def length_ms(self, path):
        """Estimated playing time in milliseconds; 0 when unknown."""
        return self._path_functions["GetLengthOfMp3File"](_encode(path))

    def bit_rate_kbps(self, path):
        """Bit rate of the first frame header in kbit/s; 0 when unknown."""
        return self._path_functions["GetBitRateOfMp3File"](_encode(path))

    def can_convert(self, path):
        """Whether the codec engine would get past its first stage for the file."""
        return self._path_functions["IsConversionPossible"](_encode(path)) != 0

    def codec_found(self):
        """Whether an installed codec driver offers MPEG Layer-3."""
        return self._dll.IsMP3CodecFound() != 0

    def progress(self):
        """The progress value last published by a converter, in percent."""
        return self._dll.GetStatus()

    def stop(self):
        """Asks the running conversion to stop; any thread may call it."""
        self._dll.StopConversion()
