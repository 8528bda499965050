// Mp3Wave.cs: the mp3wave library from .NET (C# 7, .NET Framework 4 or later,
// .NET Core, Mono). P/Invoke declarations of the eight functions and of the
// five UTF-16 twins that the Windows DLL exports, and Convert, which throws
// Mp3WaveException on failure and maps a CancellationToken and an
// IProgress<int> onto StopConversion and GetStatus. Convert and the helpers
// call the twins on Windows and the ANSI functions elsewhere (where paths are
// UTF-8), so any string names a file on every system.
//
// On Windows, mp3wave.dll of the process's bitness must be beside the program,
// in x86\ or x64\ beside it (the NuGet package's layout for Any CPU), or on
// the DLL search path; elsewhere libmp3wave.so on the loader's path.
using System;
using System.Runtime.InteropServices;
using System.Threading;

namespace Mp3Wave
{
    /// <summary>The two conversion engines.</summary>
    public enum Engine
    {
        /// <summary>The codec-manager engine (ConvertMP3FileIntoWave).</summary>
        Codec,
        /// <summary>The media-runtime engine (ConvertMP3FileIntoWaveUsingWMA); its source may be "@" and a list file.</summary>
        Media,
    }

    // status-table begin status
    /// <summary>The status numbers of the two converters (MP3WAVE_STATUS_LIST in mp3wave.h).</summary>
    public enum Status : ushort
    {
        /// <summary>the output file is complete</summary>
        Ok = 0,
        /// <summary>the codec manager could not report its largest format size</summary>
        FormatSize = 401,
        /// <summary>out of memory for the destination format</summary>
        FormatMemory = 402,
        /// <summary>no installed MPEG audio decoder suggested a PCM format</summary>
        NoPcmFormat = 405,
        /// <summary>no installed MPEG audio decoder accepted the conversion</summary>
        NoStream = 406,
        /// <summary>the source path is empty, or the source cannot be opened or is empty</summary>
        Source = 407,
        /// <summary>the output path is empty, or the output file cannot be created</summary>
        Output = 408,
        /// <summary>the codec manager could not size the output block</summary>
        BlockSize = 411,
        /// <summary>out of memory for the source block</summary>
        SourceBlockMemory = 412,
        /// <summary>out of memory for the output block</summary>
        OutputBlockMemory = 413,
        /// <summary>the conversion header could not be prepared</summary>
        Prepare = 414,
        /// <summary>the RIFF chunk could not be written</summary>
        RiffCreate = 415,
        /// <summary>the "fmt " chunk could not be created</summary>
        FmtCreate = 416,
        /// <summary>the "fmt " chunk was written short</summary>
        FmtWrite = 417,
        /// <summary>the "fmt " chunk could not be closed</summary>
        FmtClose = 418,
        /// <summary>the "fact" chunk could not be created</summary>
        FactCreate = 419,
        /// <summary>the "fact" chunk was written short</summary>
        FactWrite = 420,
        /// <summary>the "fact" chunk could not be closed</summary>
        FactClose = 421,
        /// <summary>the "data" chunk could not be created</summary>
        DataCreate = 422,
        /// <summary>reading the source or fetching decoded audio failed</summary>
        Read = 423,
        /// <summary>the decoder failed</summary>
        Convert = 424,
        /// <summary>PCM data was written short (disk full?)</summary>
        PcmWrite = 425,
        /// <summary>the "data" chunk could not be closed</summary>
        DataClose = 426,
        /// <summary>the RIFF chunk could not be closed</summary>
        RiffClose = 427,
        /// <summary>the conversion was stopped</summary>
        Stopped = 431,
        /// <summary>no MPEG audio frame found</summary>
        NoFrame = 439,
        /// <summary>the component runtime could not be initialised</summary>
        ComInit = 440,
        /// <summary>the media runtime could not open the source</summary>
        MediaOpen = 441,
        /// <summary>the media runtime gave no audio output format</summary>
        MediaFormat = 442,
    }

    static class StatusText
    {
        internal static string Of(Status status)
        {
            switch (status)
            {
                case Status.Ok: return "the output file is complete";
                case Status.FormatSize: return "the codec manager could not report its largest format size";
                case Status.FormatMemory: return "out of memory for the destination format";
                case Status.NoPcmFormat: return "no installed MPEG audio decoder suggested a PCM format";
                case Status.NoStream: return "no installed MPEG audio decoder accepted the conversion";
                case Status.Source: return "the source path is empty, or the source cannot be opened or is empty";
                case Status.Output: return "the output path is empty, or the output file cannot be created";
                case Status.BlockSize: return "the codec manager could not size the output block";
                case Status.SourceBlockMemory: return "out of memory for the source block";
                case Status.OutputBlockMemory: return "out of memory for the output block";
                case Status.Prepare: return "the conversion header could not be prepared";
                case Status.RiffCreate: return "the RIFF chunk could not be written";
                case Status.FmtCreate: return "the \"fmt \" chunk could not be created";
                case Status.FmtWrite: return "the \"fmt \" chunk was written short";
                case Status.FmtClose: return "the \"fmt \" chunk could not be closed";
                case Status.FactCreate: return "the \"fact\" chunk could not be created";
                case Status.FactWrite: return "the \"fact\" chunk was written short";
                case Status.FactClose: return "the \"fact\" chunk could not be closed";
                case Status.DataCreate: return "the \"data\" chunk could not be created";
                case Status.Read: return "reading the source or fetching decoded audio failed";
                case Status.Convert: return "the decoder failed";
                case Status.PcmWrite: return "PCM data was written short (disk full?)";
                case Status.DataClose: return "the \"data\" chunk could not be closed";
                case Status.RiffClose: return "the RIFF chunk could not be closed";
                case Status.Stopped: return "the conversion was stopped";
                case Status.NoFrame: return "no MPEG audio frame found";
                case Status.ComInit: return "the component runtime could not be initialised";
                case Status.MediaOpen: return "the media runtime could not open the source";
                case Status.MediaFormat: return "the media runtime gave no audio output format";
                default: return "unknown status " + (ushort)status;
            }
        }
    }
    // status-table end

    /// <summary>A conversion that ended with a status other than Ok.</summary>
    public class Mp3WaveException : Exception
    {
        public Mp3WaveException(Status status)
            : base(StatusText.Of(status) + " (status " + (ushort)status + ")")
        {
            Status = status;
            StatusMessage = StatusText.Of(status);
        }

        /// <summary>The status the converter returned.</summary>
        public Status Status { get; private set; }

        /// <summary>The header's text for the status.</summary>
        public string StatusMessage { get; private set; }
    }

    /// <summary>The functions of mp3wave.h, and a converter that throws.</summary>
    public static class Mp3WaveLibrary
    {
        const string Library = "mp3wave";
        // The ANSI functions take paths in the system's ANSI code page (UTF-8
        // outside Windows); a character that the code page cannot hold throws
        // instead of being replaced by a look-alike.
        const CallingConvention Convention = CallingConvention.StdCall;

        /// <summary>True on Windows, where the helpers call the W functions.</summary>
        static readonly bool Wide = Environment.OSVersion.Platform == PlatformID.Win32NT;

        [DllImport(Library, CallingConvention = Convention, CharSet = CharSet.Ansi, ExactSpelling = true,
                   BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern ushort ConvertMP3FileIntoWave(string source, string output);

        [DllImport(Library, CallingConvention = Convention, CharSet = CharSet.Ansi, ExactSpelling = true,
                   BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern ushort ConvertMP3FileIntoWaveUsingWMA(string source, string output);

        [DllImport(Library, CallingConvention = Convention, CharSet = CharSet.Ansi, ExactSpelling = true,
                   BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern uint GetLengthOfMp3File(string path);

        [DllImport(Library, CallingConvention = Convention, CharSet = CharSet.Ansi, ExactSpelling = true,
                   BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern uint GetBitRateOfMp3File(string path);

        [DllImport(Library, CallingConvention = Convention, CharSet = CharSet.Ansi, ExactSpelling = true,
                   BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern int IsConversionPossible(string path);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int IsMP3CodecFound();

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern ushort GetStatus();

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern void StopConversion();

        // The UTF-16 twins, exported by the Windows DLL only.

        [DllImport(Library, CallingConvention = Convention, CharSet = CharSet.Unicode, ExactSpelling = true)]
        public static extern ushort ConvertMP3FileIntoWaveW(string source, string output);

        [DllImport(Library, CallingConvention = Convention, CharSet = CharSet.Unicode, ExactSpelling = true)]
        public static extern ushort ConvertMP3FileIntoWaveUsingWMAW(string source, string output);

        [DllImport(Library, CallingConvention = Convention, CharSet = CharSet.Unicode, ExactSpelling = true)]
        public static extern uint GetLengthOfMp3FileW(string path);

        [DllImport(Library, CallingConvention = Convention, CharSet = CharSet.Unicode, ExactSpelling = true)]
        public static extern uint GetBitRateOfMp3FileW(string path);

        [DllImport(Library, CallingConvention = Convention, CharSet = CharSet.Unicode, ExactSpelling = true)]
        public static extern int IsConversionPossibleW(string path);

        /// <summary>How often Convert polls the progress value and the token.</summary>
        const int PollMilliseconds = 50;

        /// <summary>
        /// Converts source into the WAVE file output on the calling thread.
        /// While it runs, progress (when given) receives each new progress
        /// value, and cancelling the token stops the conversion. Throws
        /// Mp3WaveException on failure (Status.Stopped after a cancellation or
        /// a StopConversion from elsewhere); the output file is then removed.
        /// The progress value and the stop request are shared by the whole
        /// process: run one conversion at a time.
        /// </summary>
        public static void Convert(string source, string output, Engine engine = Engine.Codec,
                                   IProgress<int> progress = null, CancellationToken cancel = default(CancellationToken))
        {
            cancel.ThrowIfCancellationRequested();
            int lastSeen = GetStatus();
            var gate = new object();
            // The timer reports progress and repeats the stop request while
            // the token is cancelled: a converter clears a request made just
            // before it started.
            TimerCallback poll = delegate
            {
                if (cancel.IsCancellationRequested) StopConversion();
                if (progress == null) return;
                lock (gate)
                {
                    int value = GetStatus();
                    if (value == lastSeen) return;
                    lastSeen = value;
                    progress.Report(value);
                }
            };
            ushort status;
            using (cancel.Register(StopConversion))
            using (var timer = new Timer(poll, null, 0, PollMilliseconds))
            {
                if (engine == Engine.Media)
                    status = Wide ? ConvertMP3FileIntoWaveUsingWMAW(source, output)
                                  : ConvertMP3FileIntoWaveUsingWMA(source, output);
                else
                    status = Wide ? ConvertMP3FileIntoWaveW(source, output) : ConvertMP3FileIntoWave(source, output);
                // Wait for a running callback, so that none reports after return.
                using (var done = new ManualResetEvent(false))
                {
                    timer.Dispose(done);
                    done.WaitOne();
                }
            }
            if (progress != null) poll(null); // the last value, if it came after the last tick
            if (status != (ushort)Status.Ok) throw new Mp3WaveException((Status)status);
        }

        /// <summary>Estimated playing time in milliseconds; 0 when unknown.</summary>
        public static uint LengthMs(string path) { return Wide ? GetLengthOfMp3FileW(path) : GetLengthOfMp3File(path); }

        /// <summary>Bit rate of the first frame header in kbit/s; 0 when unknown.</summary>
        public static uint BitRateKbps(string path)
        {
            return Wide ? GetBitRateOfMp3FileW(path) : GetBitRateOfMp3File(path);
        }

        /// <summary>Whether the codec engine would get past its first stage for the file.</summary>
        public static bool CanConvert(string path)
        {
            return (Wide ? IsConversionPossibleW(path) : IsConversionPossible(path)) != 0;
        }

        /// <summary>Whether an installed codec driver offers MPEG Layer-3.</summary>
        public static bool CodecFound() { return IsMP3CodecFound() != 0; }

        /// <summary>The progress value last published by a converter, in percent.</summary>
        public static int Progress() { return GetStatus(); }

        /// <summary>Asks the running conversion to stop.</summary>
        public static void Stop() { StopConversion(); }

        // A .NET Framework program built for Any CPU gets both DLLs from the
        // NuGet package, in x86\ and x64\ beside it: load the one of the
        // process's bitness before the first call, so that the declarations
        // above bind to it. Where mp3wave.dll is beside the program, and on
        // other systems, the loader's own search stands.
        static Mp3WaveLibrary()
        {
            if (Environment.OSVersion.Platform != PlatformID.Win32NT) return;
            string[] folders = { System.IO.Path.GetDirectoryName(typeof(Mp3WaveLibrary).Assembly.Location),
                                 AppDomain.CurrentDomain.BaseDirectory };
            foreach (string folder in folders)
            {
                if (string.IsNullOrEmpty(folder)) continue;
                if (System.IO.File.Exists(System.IO.Path.Combine(folder, Library + ".dll"))) return;
                string dll = System.IO.Path.Combine(folder, Environment.Is64BitProcess ? "x64" : "x86", Library + ".dll");
                if (System.IO.File.Exists(dll) && LoadLibraryW(dll) != IntPtr.Zero) return;
            }
        }

        [DllImport("kernel32", CharSet = CharSet.Unicode, ExactSpelling = true)]
        static extern IntPtr LoadLibraryW(string path);
    }
}
