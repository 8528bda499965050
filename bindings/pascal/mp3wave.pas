{ mp3wave.pas: the mp3wave library from Delphi and Free Pascal.
  The eight functions of mp3wave.h as stdcall externals under their own
  names (mp3wave.dll on Windows, libmp3wave.so elsewhere, where stdcall is the
  platform's only convention), the status numbers as constants, their texts,
  and Mp3WaveCheck, which raises EMp3Wave for a status other than MP3WAVE_OK.
  Paths are PAnsiChar in the system's ANSI code page (UTF-8 outside Windows);
  on Windows the five functions that take a path have UTF-16 twins that take
  PWideChar (ConvertMP3FileIntoWaveW ...). The helpers Mp3WaveConvert,
  Mp3WaveLengthMs, Mp3WaveBitRateKbps and Mp3WaveCanConvert take the path as
  a Mp3WavePath: a UnicodeString where the compiler has it (Delphi 2009 and
  later, Free Pascal), an AnsiString otherwise. They call the twins on
  Windows and the functions themselves, with the path in UTF-8, elsewhere,
  so any string names its file.
  Run a converter on a worker thread; GetStatus and StopConversion may be
  called from any other thread meanwhile. }
unit mp3wave;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

{ UnicodeString: Free Pascal, and Delphi from 2009 (compiler version 20) on. }
{$IFDEF FPC}
  {$DEFINE MP3WAVE_UNICODE_PATHS}
{$ELSE}
  {$IF CompilerVersion >= 20.0}{$DEFINE MP3WAVE_UNICODE_PATHS}{$IFEND}
{$ENDIF}

interface

uses
  SysUtils;

// status-table begin constants
const
  MP3WAVE_OK                    = 0; { the output file is complete }
  MP3WAVE_E_FORMAT_SIZE         = 401; { the codec manager could not report its largest format size }
  MP3WAVE_E_FORMAT_MEMORY       = 402; { out of memory for the destination format }
  MP3WAVE_E_NO_PCM_FORMAT       = 405; { no installed MPEG audio decoder suggested a PCM format }
  MP3WAVE_E_NO_STREAM           = 406; { no installed MPEG audio decoder accepted the conversion }
  MP3WAVE_E_SOURCE              = 407; { the source path is empty, or the source cannot be opened or is empty }
  MP3WAVE_E_OUTPUT              = 408; { the output path is empty, or the output file cannot be created }
  MP3WAVE_E_BLOCK_SIZE          = 411; { the codec manager could not size the output block }
  MP3WAVE_E_SOURCE_BLOCK_MEMORY = 412; { out of memory for the source block }
  MP3WAVE_E_OUTPUT_BLOCK_MEMORY = 413; { out of memory for the output block }
  MP3WAVE_E_PREPARE             = 414; { the conversion header could not be prepared }
  MP3WAVE_E_RIFF_CREATE         = 415; { the RIFF chunk could not be written }
  MP3WAVE_E_FMT_CREATE          = 416; { the "fmt " chunk could not be created }
  MP3WAVE_E_FMT_WRITE           = 417; { the "fmt " chunk was written short }
  MP3WAVE_E_FMT_CLOSE           = 418; { the "fmt " chunk could not be closed }
  MP3WAVE_E_FACT_CREATE         = 419; { the "fact" chunk could not be created }
  MP3WAVE_E_FACT_WRITE          = 420; { the "fact" chunk was written short }
  MP3WAVE_E_FACT_CLOSE          = 421; { the "fact" chunk could not be closed }
  MP3WAVE_E_DATA_CREATE         = 422; { the "data" chunk could not be created }
  MP3WAVE_E_READ                = 423; { reading the source or fetching decoded audio failed }
  MP3WAVE_E_CONVERT             = 424; { the decoder failed }
  MP3WAVE_E_PCM_WRITE           = 425; { PCM data was written short (disk full?) }
  MP3WAVE_E_DATA_CLOSE          = 426; { the "data" chunk could not be closed }
  MP3WAVE_E_RIFF_CLOSE          = 427; { the RIFF chunk could not be closed }
  MP3WAVE_E_STOPPED             = 431; { the conversion was stopped }
  MP3WAVE_E_NO_FRAME            = 439; { no MPEG audio frame found }
  MP3WAVE_E_COM_INIT            = 440; { the component runtime could not be initialised }
  MP3WAVE_E_MEDIA_OPEN          = 441; { the media runtime could not open the source }
  MP3WAVE_E_MEDIA_FORMAT        = 442; { the media runtime gave no audio output format }
// status-table end

const
{$IFDEF MSWINDOWS}
  Mp3WaveLibrary = 'mp3wave.dll';
{$ELSE}
  Mp3WaveLibrary = 'mp3wave';
{$ENDIF}

function ConvertMP3FileIntoWave(Source, Output: PAnsiChar): Word; stdcall;
  external Mp3WaveLibrary name 'ConvertMP3FileIntoWave';
function ConvertMP3FileIntoWaveUsingWMA(Source, Output: PAnsiChar): Word; stdcall;
  external Mp3WaveLibrary name 'ConvertMP3FileIntoWaveUsingWMA';
function GetLengthOfMp3File(Path: PAnsiChar): LongWord; stdcall;
  external Mp3WaveLibrary name 'GetLengthOfMp3File';
function GetBitRateOfMp3File(Path: PAnsiChar): LongWord; stdcall;
  external Mp3WaveLibrary name 'GetBitRateOfMp3File';
function IsConversionPossible(Path: PAnsiChar): LongInt; stdcall;
  external Mp3WaveLibrary name 'IsConversionPossible';
function IsMP3CodecFound: LongInt; stdcall;
  external Mp3WaveLibrary name 'IsMP3CodecFound';
function GetStatus: Word; stdcall;
  external Mp3WaveLibrary name 'GetStatus';
procedure StopConversion; stdcall;
  external Mp3WaveLibrary name 'StopConversion';

{$IFDEF MSWINDOWS}
{ The UTF-16 twins, exported by the Windows DLL only. }
function ConvertMP3FileIntoWaveW(Source, Output: PWideChar): Word; stdcall;
  external Mp3WaveLibrary name 'ConvertMP3FileIntoWaveW';
function ConvertMP3FileIntoWaveUsingWMAW(Source, Output: PWideChar): Word; stdcall;
  external Mp3WaveLibrary name 'ConvertMP3FileIntoWaveUsingWMAW';
function GetLengthOfMp3FileW(Path: PWideChar): LongWord; stdcall;
  external Mp3WaveLibrary name 'GetLengthOfMp3FileW';
function GetBitRateOfMp3FileW(Path: PWideChar): LongWord; stdcall;
  external Mp3WaveLibrary name 'GetBitRateOfMp3FileW';
function IsConversionPossibleW(Path: PWideChar): LongInt; stdcall;
  external Mp3WaveLibrary name 'IsConversionPossibleW';
{$ENDIF}

type
{$IFDEF MP3WAVE_UNICODE_PATHS}
  Mp3WavePath = UnicodeString;
{$ELSE}
  Mp3WavePath = AnsiString;
{$ENDIF}

{ The converters by path: the media-runtime engine when UseMediaRuntime,
  else the codec-manager engine. The status, as the functions return it. }
function Mp3WaveConvert(const Source, Output: Mp3WavePath; UseMediaRuntime: Boolean = False): Word;
{ GetLengthOfMp3File, GetBitRateOfMp3File and IsConversionPossible by path. }
function Mp3WaveLengthMs(const Path: Mp3WavePath): LongWord;
function Mp3WaveBitRateKbps(const Path: Mp3WavePath): LongWord;
function Mp3WaveCanConvert(const Path: Mp3WavePath): Boolean;

type
  { A converter's failure: Status is the number it returned. }
  EMp3Wave = class(Exception)
  public
    Status: Word;
    constructor CreateStatus(AStatus: Word);
  end;

{ The header's text for a status number. }
function Mp3WaveStatusText(Status: Word): string;

{ Raises EMp3Wave when Status is not MP3WAVE_OK. }
procedure Mp3WaveCheck(Status: Word);

implementation

// status-table begin texts
function Mp3WaveStatusText(Status: Word): string;
begin
  case Status of
    MP3WAVE_OK: Result := 'the output file is complete';
    MP3WAVE_E_FORMAT_SIZE: Result := 'the codec manager could not report its largest format size';
    MP3WAVE_E_FORMAT_MEMORY: Result := 'out of memory for the destination format';
    MP3WAVE_E_NO_PCM_FORMAT: Result := 'no installed MPEG audio decoder suggested a PCM format';
    MP3WAVE_E_NO_STREAM: Result := 'no installed MPEG audio decoder accepted the conversion';
    MP3WAVE_E_SOURCE: Result := 'the source path is empty, or the source cannot be opened or is empty';
    MP3WAVE_E_OUTPUT: Result := 'the output path is empty, or the output file cannot be created';
    MP3WAVE_E_BLOCK_SIZE: Result := 'the codec manager could not size the output block';
    MP3WAVE_E_SOURCE_BLOCK_MEMORY: Result := 'out of memory for the source block';
    MP3WAVE_E_OUTPUT_BLOCK_MEMORY: Result := 'out of memory for the output block';
    MP3WAVE_E_PREPARE: Result := 'the conversion header could not be prepared';
    MP3WAVE_E_RIFF_CREATE: Result := 'the RIFF chunk could not be written';
    MP3WAVE_E_FMT_CREATE: Result := 'the "fmt " chunk could not be created';
    MP3WAVE_E_FMT_WRITE: Result := 'the "fmt " chunk was written short';
    MP3WAVE_E_FMT_CLOSE: Result := 'the "fmt " chunk could not be closed';
    MP3WAVE_E_FACT_CREATE: Result := 'the "fact" chunk could not be created';
    MP3WAVE_E_FACT_WRITE: Result := 'the "fact" chunk was written short';
    MP3WAVE_E_FACT_CLOSE: Result := 'the "fact" chunk could not be closed';
    MP3WAVE_E_DATA_CREATE: Result := 'the "data" chunk could not be created';
    MP3WAVE_E_READ: Result := 'reading the source or fetching decoded audio failed';
    MP3WAVE_E_CONVERT: Result := 'the decoder failed';
    MP3WAVE_E_PCM_WRITE: Result := 'PCM data was written short (disk full?)';
    MP3WAVE_E_DATA_CLOSE: Result := 'the "data" chunk could not be closed';
    MP3WAVE_E_RIFF_CLOSE: Result := 'the RIFF chunk could not be closed';
    MP3WAVE_E_STOPPED: Result := 'the conversion was stopped';
    MP3WAVE_E_NO_FRAME: Result := 'no MPEG audio frame found';
    MP3WAVE_E_COM_INIT: Result := 'the component runtime could not be initialised';
    MP3WAVE_E_MEDIA_OPEN: Result := 'the media runtime could not open the source';
    MP3WAVE_E_MEDIA_FORMAT: Result := 'the media runtime gave no audio output format';
  else
    Result := 'unknown status ' + IntToStr(Status);
  end;
end;
// status-table end

constructor EMp3Wave.CreateStatus(AStatus: Word);
begin
  inherited Create(Mp3WaveStatusText(AStatus) + ' (status ' + IntToStr(AStatus) + ')');
  Status := AStatus;
end;

procedure Mp3WaveCheck(Status: Word);
begin
  if Status <> MP3WAVE_OK then
    raise EMp3Wave.CreateStatus(Status);
end;

{$IF DEFINED(MSWINDOWS) and DEFINED(MP3WAVE_UNICODE_PATHS)}
function Mp3WaveConvert(const Source, Output: Mp3WavePath; UseMediaRuntime: Boolean): Word;
begin
  if UseMediaRuntime then
    Result := ConvertMP3FileIntoWaveUsingWMAW(PWideChar(Source), PWideChar(Output))
  else
    Result := ConvertMP3FileIntoWaveW(PWideChar(Source), PWideChar(Output));
end;

function Mp3WaveLengthMs(const Path: Mp3WavePath): LongWord;
begin
  Result := GetLengthOfMp3FileW(PWideChar(Path));
end;

function Mp3WaveBitRateKbps(const Path: Mp3WavePath): LongWord;
begin
  Result := GetBitRateOfMp3FileW(PWideChar(Path));
end;

function Mp3WaveCanConvert(const Path: Mp3WavePath): Boolean;
begin
  Result := IsConversionPossibleW(PWideChar(Path)) <> 0;
end;
{$ELSE}
{ The bytes the functions without a W take: UTF-8 from a UnicodeString (the
  file names outside Windows), the string itself from an AnsiString. }
function Bytes(const Path: Mp3WavePath): AnsiString;
begin
{$IFDEF MP3WAVE_UNICODE_PATHS}
  Result := AnsiString(UTF8Encode(Path));
{$ELSE}
  Result := Path;
{$ENDIF}
end;

function Mp3WaveConvert(const Source, Output: Mp3WavePath; UseMediaRuntime: Boolean): Word;
var
  S, O: AnsiString;
begin
  S := Bytes(Source);
  O := Bytes(Output);
  if UseMediaRuntime then
    Result := ConvertMP3FileIntoWaveUsingWMA(PAnsiChar(S), PAnsiChar(O))
  else
    Result := ConvertMP3FileIntoWave(PAnsiChar(S), PAnsiChar(O));
end;

function Mp3WaveLengthMs(const Path: Mp3WavePath): LongWord;
begin
  Result := GetLengthOfMp3File(PAnsiChar(Bytes(Path)));
end;

function Mp3WaveBitRateKbps(const Path: Mp3WavePath): LongWord;
begin
  Result := GetBitRateOfMp3File(PAnsiChar(Bytes(Path)));
end;

function Mp3WaveCanConvert(const Path: Mp3WavePath): Boolean;
begin
  Result := IsConversionPossible(PAnsiChar(Bytes(Path))) <> 0;
end;
{$IFEND}

end.
