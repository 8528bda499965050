// NugetTest.cs: a program built against the Mp3Wave assembly of the installed
// NuGet package, run by scripts/nuget-package-test.sh under Mono with the
// package's linux-x64 library beside it. Converts the fixture through both
// engines (compared with the C API's output), sees Mp3WaveException with 439
// for a text file, and checks the assembly's version and which libmp3wave
// the process maps.
//   mono NugetTest.exe DATA WORK VERSION
using System;
using System.IO;
using System.Linq;
using System.Reflection;
using Mp3Wave;

static class NugetTest
{
    static int failures;

    static void Check(bool condition, string what)
    {
        Console.WriteLine((condition ? "ok   " : "FAIL ") + what);
        if (!condition) failures++;
    }

    static int Main(string[] args)
    {
        string data = args[0], work = args[1], version = args[2];
        var assembly = typeof(Mp3WaveLibrary).Assembly;
        var informational = (AssemblyInformationalVersionAttribute)Attribute.GetCustomAttribute(
            assembly, typeof(AssemblyInformationalVersionAttribute));
        Check(informational != null && informational.InformationalVersion == version,
              "the assembly carries version " + version);

        foreach (var engine in new[] { Engine.Codec, Engine.Media })
        {
            string name = engine == Engine.Codec ? "codec" : "media";
            string output = Path.Combine(work, name + ".wav");
            Mp3WaveLibrary.Convert(Path.Combine(data, "fixture.mp3"), output, engine);
            Check(File.ReadAllBytes(output).SequenceEqual(File.ReadAllBytes(Path.Combine(data, name + ".wav"))),
                  "the " + name + " engine writes the C API's bytes");
        }

        string textOutput = Path.Combine(work, "notes.wav");
        try
        {
            Mp3WaveLibrary.Convert(Path.Combine(data, "notes.txt"), textOutput);
            Check(false, "a text file throws Mp3WaveException");
        }
        catch (Mp3WaveException e)
        {
            Check(e.Status == Status.NoFrame && (int)e.Status == 439, "a text file throws 439 (" + e.Message + ")");
        }
        Check(!File.Exists(textOutput), "the failed conversion leaves no file");

        string here = Path.GetDirectoryName(Path.GetFullPath(assembly.Location));
        var mapped = File.ReadAllLines("/proc/self/maps")
                         .Select(line => line.Split((char[])null, 6, StringSplitOptions.RemoveEmptyEntries))
                         .Where(fields => fields.Length == 6 && Path.GetFileName(fields[5]).StartsWith("libmp3wave"))
                         .Select(fields => fields[5].Trim()).Distinct().ToArray();
        Check(mapped.Length == 1 && mapped[0] == Path.Combine(here, "libmp3wave.so"),
              "libmp3wave is the package's, beside the program: " + string.Join(", ", mapped));

        Console.WriteLine(failures == 0 ? "NuGet package: program passed" : "NuGet package: " + failures + " failed checks");
        return failures == 0 ? 0 : 1;
    }
}
