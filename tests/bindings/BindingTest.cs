// BindingTest.cs: bindings/dotnet/Mp3Wave.cs against the built library.
//
//   BindingTest.exe DATA WORK LENGTH_MS BIT_RATE_KBPS
//
// DATA holds fixture.mp3 with the C API's outputs of it (codec.wav,
// media.wav), long.mp3 and notes.txt; WORK is an empty folder. Prints one line
// per failed check; exits 0 when all passed.
using System;
using System.IO;
using System.Linq;
using System.Threading;
using Mp3Wave;

static class BindingTest
{
    static int failures;

    static void Check(bool ok, string what)
    {
        if (ok) return;
        Console.WriteLine("FAIL " + what);
        failures++;
    }

    // Records on the reporting thread itself (Progress<T> would post elsewhere).
    sealed class Recorder : IProgress<int>
    {
        public Action<int> OnReport = delegate { };
        public int Count;
        public void Report(int value) { Interlocked.Increment(ref Count); OnReport(value); }
    }

    static Status ConvertFailure(Action convert)
    {
        try { convert(); }
        catch (Mp3WaveException e) { return e.Status; }
        return Status.Ok;
    }

    static int Main(string[] args)
    {
        string data = args[0], work = args[1];
        string fixture = Path.Combine(data, "fixture.mp3");

        // Both engines, compared with the C API's output of the same file.
        foreach (var engine in new[] { Engine.Codec, Engine.Media })
        {
            string output = Path.Combine(work, "out " + engine + ".wav");
            Mp3WaveLibrary.Convert(fixture, output, engine, new Recorder());
            string reference = Path.Combine(data, engine == Engine.Codec ? "codec.wav" : "media.wav");
            Check(File.ReadAllBytes(output).SequenceEqual(File.ReadAllBytes(reference)),
                  engine + ": output equals the C API's");
        }

        // A file without MPEG audio: a typed failure, and no output.
        string failed = Path.Combine(work, "notes.wav");
        var status = ConvertFailure(() => Mp3WaveLibrary.Convert(Path.Combine(data, "notes.txt"), failed));
        Check(status == Status.NoFrame, "notes.txt: status " + status + ", expected NoFrame");
        try { Mp3WaveLibrary.Convert(Path.Combine(data, "notes.txt"), failed); }
        catch (Mp3WaveException e)
        {
            Check(e.StatusMessage == "no MPEG audio frame found", "the status text: " + e.StatusMessage);
            Check(e.Message.Contains("439"), "the message names the number: " + e.Message);
        }
        Check(!File.Exists(failed), "no output after a failure");

        // A long conversion, cancelled from the timer's thread once it reports
        // progress: Stopped, and its output removed.
        string stopped = Path.Combine(work, "long.wav");
        using (var cancel = new CancellationTokenSource())
        {
            var recorder = new Recorder();
            recorder.OnReport = value => cancel.Cancel();
            status = ConvertFailure(() => Mp3WaveLibrary.Convert(Path.Combine(data, "long.mp3"), stopped,
                                                                  Engine.Codec, recorder, cancel.Token));
            Check(status == Status.Stopped, "cancelled: status " + status + ", expected Stopped");
            Check(recorder.Count > 0, "progress was reported");
        }
        Check(!File.Exists(stopped), "no output after a stop");

        // A file named in Japanese with an emoji, converted into a Hangul
        // folder: any string names a file (through the W functions on
        // Windows, as UTF-8 elsewhere).
        string unicodeFolder = Path.Combine(work, "\uCD9C\uB825");
        Directory.CreateDirectory(unicodeFolder);
        string unicodeSource = Path.Combine(unicodeFolder, "\u65E5\u672C\u8A9E \U0001F3B5.mp3");
        File.Copy(fixture, unicodeSource);
        foreach (var engine in new[] { Engine.Codec, Engine.Media })
        {
            string output = Path.Combine(unicodeFolder, "\u041F\u0435\u0441\u043D\u044F " + engine + ".wav");
            Mp3WaveLibrary.Convert(unicodeSource, output, engine);
            string reference = Path.Combine(data, engine == Engine.Codec ? "codec.wav" : "media.wav");
            Check(File.ReadAllBytes(output).SequenceEqual(File.ReadAllBytes(reference)),
                  engine + ": a Unicode name converts as the fixture does");
        }
        Check(Mp3WaveLibrary.LengthMs(unicodeSource) == uint.Parse(args[2]), "LengthMs of a Unicode name");
        Check(Mp3WaveLibrary.CanConvert(unicodeSource), "CanConvert of a Unicode name");

        // The estimates and probes.
        Check(Mp3WaveLibrary.LengthMs(fixture) == uint.Parse(args[2]), "LengthMs");
        Check(Mp3WaveLibrary.BitRateKbps(fixture) == uint.Parse(args[3]), "BitRateKbps");
        Check(Mp3WaveLibrary.CanConvert(fixture), "CanConvert(fixture)");
        Check(!Mp3WaveLibrary.CanConvert(Path.Combine(data, "notes.txt")), "CanConvert(notes.txt)");
        Check(Mp3WaveLibrary.CodecFound(), "CodecFound");

        Console.WriteLine("C# binding: " + (failures == 0 ? "passed" : failures + " failed checks"));
        return failures == 0 ? 0 : 1;
    }
}
