{ binding_test.pas: bindings/pascal/mp3wave.pas against the built library.

    binding_test DATA WORK LENGTH_MS BIT_RATE_KBPS

  DATA holds fixture.mp3 with the C API's outputs of it (codec.wav,
  media.wav), long.mp3 and notes.txt; WORK is an empty folder. Prints one
  line per failed check; exits 0 when all passed. }
program binding_test;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

uses
  {$IFDEF UNIX}cthreads,{$ENDIF} Classes, SysUtils, mp3wave;

type
  { Runs one conversion of the codec engine on its own thread. }
  TConversion = class(TThread)
  public
    Source, Output: AnsiString;
    Status: Word;
    procedure Execute; override;
  end;

var
  Failures: Integer = 0;

procedure TConversion.Execute;
begin
  Status := ConvertMP3FileIntoWave(PAnsiChar(Source), PAnsiChar(Output));
end;

procedure Check(Ok: Boolean; const What: string);
begin
  if not Ok then
  begin
    WriteLn('FAIL ', What);
    Inc(Failures);
  end;
end;

procedure WriteBytes(const Path: string; const Bytes: RawByteString);
var
  Stream: TFileStream;
begin
  Stream := TFileStream.Create(Path, fmCreate);
  try
    if Length(Bytes) > 0 then
      Stream.WriteBuffer(Bytes[1], Length(Bytes));
  finally
    Stream.Free;
  end;
end;

function FileBytes(const Path: string): RawByteString;
var
  Stream: TFileStream;
begin
  Stream := TFileStream.Create(Path, fmOpenRead or fmShareDenyWrite);
  try
    SetLength(Result, Stream.Size);
    if Stream.Size > 0 then
      Stream.ReadBuffer(Result[1], Stream.Size);
  finally
    Stream.Free;
  end;
end;

var
  Data, Work, Fixture, Output, Notes: AnsiString;
  UnicodeFolder, UnicodeSource, UnicodeOutput: Mp3WavePath;
  Status: Word;
  Conversion: TConversion;
begin
  Data := ParamStr(1);
  Work := ParamStr(2);
  Fixture := Data + '/fixture.mp3';
  Notes := Data + '/notes.txt';

  { Both engines, compared with the C API's output of the same file. }
  Output := Work + '/out codec.wav';
  Status := ConvertMP3FileIntoWave(PAnsiChar(Fixture), PAnsiChar(Output));
  Check(Status = MP3WAVE_OK, 'codec engine: status ' + IntToStr(Status));
  Check(FileBytes(Output) = FileBytes(Data + '/codec.wav'), 'codec engine: output equals the C API''s');
  Output := Work + '/out media.wav';
  Status := ConvertMP3FileIntoWaveUsingWMA(PAnsiChar(Fixture), PAnsiChar(Output));
  Check(Status = MP3WAVE_OK, 'media engine: status ' + IntToStr(Status));
  Check(FileBytes(Output) = FileBytes(Data + '/media.wav'), 'media engine: output equals the C API''s');

  { A file without MPEG audio: EMp3Wave with the status, and no output. }
  Output := Work + '/notes.wav';
  try
    Mp3WaveCheck(ConvertMP3FileIntoWave(PAnsiChar(Notes), PAnsiChar(Output)));
    Check(False, 'notes.txt: no exception');
  except
    on E: EMp3Wave do
    begin
      Check(E.Status = MP3WAVE_E_NO_FRAME, 'notes.txt: status ' + IntToStr(E.Status));
      Check(E.Message = 'no MPEG audio frame found (status 439)', 'notes.txt: message ' + E.Message);
    end;
  end;
  Check(not FileExists(Output), 'no output after a failure');

  { A long conversion on a worker thread, stopped from this one once its
    output exists; the request is repeated, since a converter clears one
    made just before it started. }
  Conversion := TConversion.Create(True);
  Conversion.Source := Data + '/long.mp3';
  Conversion.Output := Work + '/long.wav';
  Conversion.Start;
  while not FileExists(Conversion.Output) and not Conversion.Finished do
    Sleep(1);
  while not Conversion.Finished do
  begin
    StopConversion;
    Sleep(1);
  end;
  Conversion.WaitFor;
  Check(Conversion.Status = MP3WAVE_E_STOPPED, 'stopped: status ' + IntToStr(Conversion.Status));
  Check(not FileExists(Conversion.Output), 'no output after a stop');
  Conversion.Free;

  { The helpers, with a file named in Japanese and an emoji (a surrogate
    pair) in a Hangul folder: UTF-8 here, the W functions on Windows. }
  UnicodeFolder := Mp3WavePath(UTF8Decode(Work)) + '/' + WideChar($CD9C) + WideChar($B825);
  MkDir(UTF8Encode(UnicodeFolder));
  UnicodeSource := UnicodeFolder + '/' + WideChar($65E5) + WideChar($672C) + ' ' + WideChar($D83C) +
    WideChar($DFB5) + '.mp3';
  WriteBytes(UTF8Encode(UnicodeSource), FileBytes(Fixture));
  UnicodeOutput := UnicodeFolder + '/' + WideChar($041F) + WideChar($0435) + '.wav';
  Status := Mp3WaveConvert(UnicodeSource, UnicodeOutput);
  Check(Status = MP3WAVE_OK, 'Mp3WaveConvert, codec engine: status ' + IntToStr(Status));
  Check(FileBytes(UTF8Encode(UnicodeOutput)) = FileBytes(Data + '/codec.wav'), 'Mp3WaveConvert: codec output');
  Status := Mp3WaveConvert(UnicodeSource, UnicodeOutput, True);
  Check(Status = MP3WAVE_OK, 'Mp3WaveConvert, media engine: status ' + IntToStr(Status));
  Check(FileBytes(UTF8Encode(UnicodeOutput)) = FileBytes(Data + '/media.wav'), 'Mp3WaveConvert: media output');
  Check(Mp3WaveLengthMs(UnicodeSource) = StrToInt(ParamStr(3)), 'Mp3WaveLengthMs');
  Check(Mp3WaveBitRateKbps(UnicodeSource) = StrToInt(ParamStr(4)), 'Mp3WaveBitRateKbps');
  Check(Mp3WaveCanConvert(UnicodeSource), 'Mp3WaveCanConvert');

  { The estimates and probes. }
  Check(GetLengthOfMp3File(PAnsiChar(Fixture)) = StrToInt(ParamStr(3)), 'GetLengthOfMp3File');
  Check(GetBitRateOfMp3File(PAnsiChar(Fixture)) = StrToInt(ParamStr(4)), 'GetBitRateOfMp3File');
  Check(IsConversionPossible(PAnsiChar(Fixture)) = 1, 'IsConversionPossible(fixture)');
  Check(IsConversionPossible(PAnsiChar(Notes)) = 0, 'IsConversionPossible(notes.txt)');
  Check(IsMP3CodecFound = 1, 'IsMP3CodecFound');
  Check(Mp3WaveStatusText(MP3WAVE_E_STOPPED) = 'the conversion was stopped', 'Mp3WaveStatusText');

  if Failures = 0 then
    WriteLn('Pascal binding: passed')
  else
    WriteLn('Pascal binding: ', Failures, ' failed checks');
  if Failures <> 0 then
    Halt(1);
end.
