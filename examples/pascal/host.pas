{ host.pas: mp3wave from Delphi or Free Pascal: converts SOURCE into OUTPUT
  on a worker thread while the main thread prints the progress.
  Build: fpc -Fu<folder of mp3wave.pas> host.pas (Free Pascal), or add
  mp3wave.pas to a Delphi console project; mp3wave.dll goes beside host.exe. }
program host;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}
{$APPTYPE CONSOLE}

uses
  {$IFDEF UNIX}cthreads,{$ENDIF} Classes, SysUtils, mp3wave;

type
  TConversion = class(TThread)
  public
    Source, Output: AnsiString;
    Status: Word;
    procedure Execute; override;
  end;

procedure TConversion.Execute;
begin
  Status := ConvertMP3FileIntoWave(PAnsiChar(Source), PAnsiChar(Output));
end;

var
  Conversion: TConversion;
begin
  if ParamCount <> 2 then
  begin
    WriteLn('usage: host SOURCE.mp3 OUTPUT.wav');
    Halt(2);
  end;
  WriteLn(ParamStr(1), ': about ', GetLengthOfMp3File(PAnsiChar(AnsiString(ParamStr(1)))), ' ms');
  Conversion := TConversion.Create(True);
  try
    Conversion.Source := ParamStr(1);
    Conversion.Output := ParamStr(2);
    Conversion.Start;
    while not Conversion.Finished do
    begin
      WriteLn('progress ', GetStatus, '%');
      Sleep(100);
    end;
    Conversion.WaitFor;
    try
      Mp3WaveCheck(Conversion.Status);
      WriteLn('converted ', ParamStr(1), ' -> ', ParamStr(2));
    except
      on E: EMp3Wave do
      begin
        WriteLn('failed: ', E.Message);
        ExitCode := 1;
      end;
    end;
  finally
    Conversion.Free;
  end;
end.
