// Host.cs: mp3wave from C#: converts SOURCE into OUTPUT with a progress line,
// and Ctrl-C cancels. Build with the binding: csc Host.cs Mp3Wave.cs
// (or mcs), and put mp3wave.dll of the process's bitness beside Host.exe.
using System;
using System.Threading;
using Mp3Wave;

static class Host
{
    static int Main(string[] args)
    {
        if (args.Length != 2)
        {
            Console.Error.WriteLine("usage: Host SOURCE.mp3 OUTPUT.wav");
            return 2;
        }
        Console.WriteLine("{0}: about {1} ms at {2} kbit/s", args[0], Mp3WaveLibrary.LengthMs(args[0]),
                          Mp3WaveLibrary.BitRateKbps(args[0]));
        using (var cancel = new CancellationTokenSource())
        {
            Console.CancelKeyPress += (sender, e) => { e.Cancel = true; cancel.Cancel(); };
            try
            {
                Mp3WaveLibrary.Convert(args[0], args[1], Engine.Codec,
                                       new Progress<int>(p => Console.WriteLine("progress {0}%", p)), cancel.Token);
            }
            catch (Mp3WaveException e)
            {
                Console.Error.WriteLine("failed: {0} (status {1})", e.StatusMessage, (int)e.Status);
                return 1;
            }
        }
        Console.WriteLine("converted {0} -> {1}", args[0], args[1]);
        return 0;
    }
}
