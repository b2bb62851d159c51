{ A Free Pascal host: replays the shared table of calls against the Linux
  library with FPC's default floating-point setup, where invalid operation,
  division by zero and overflow trap. Every figure must match its bits, and
  the x87 control and status words and MXCSR must be as they were.

    pascal_host cases.txt }
program pascal_host;

{$mode objfpc}{$H+}{$asmmode intel}

uses
  SysUtils, Math;

const
  { Typed, so that it is a Double: an untyped 3.4e38 is Extended here. }
  OMBRISK_NO_VALUE: Double = 3.4e38;

procedure Ombrisk(dates, values, results: PDouble; count, byYear, periodEndOnly: Int32);
  cdecl; external 'ombrisk' name 'Ombrisk';
procedure Ombrisk2(dates, values, results: PDouble; count, byYear, periodEndOnly: Int32;
  reference: Double); cdecl; external 'ombrisk' name 'Ombrisk2';

type
  TDoubles = array of Double;

function X87Status: Word; assembler; nostackframe;
asm
  fnstsw ax
end;

var
  failures: Integer = 0;

procedure Fail(const what: string);
begin
  WriteLn('FAILED: ', what);
  Inc(failures);
end;

function FromBits(const hex: string): Double;
var
  q: QWord;
  code: Word;
begin
  Val('$' + hex, q, code);
  if code <> 0 then
    raise Exception.Create('not a hex double: ' + hex);
  Move(q, Result, SizeOf(Result));
end;

function ToBits(x: Double): string;
var
  q: QWord;
begin
  Move(x, q, SizeOf(q));
  Result := IntToHex(q, 16);
end;

procedure Split(const line: string; var fields: array of string; var n: Integer);
var
  i, start: Integer;
begin
  n := 0;
  i := 1;
  while i <= Length(line) do
  begin
    while (i <= Length(line)) and (line[i] = ' ') do
      Inc(i);
    start := i;
    while (i <= Length(line)) and (line[i] <> ' ') do
      Inc(i);
    if i > start then
    begin
      if n > High(fields) then
        raise Exception.Create('too many fields');
      fields[n] := Copy(line, start, i - start);
      Inc(n);
    end;
  end;
end;

procedure RunCase(const line: string);
var
  f: array[0..255] of string;
  n, count, i, fn, byYear, endOnly: Integer;
  reference: Double;
  dates, values, results, expected: TDoubles;
  cw, sw: Word;
  mx: DWord;
  name: string;
begin
  Split(line, f, n);
  name := f[0];
  fn := StrToInt(f[1]);
  byYear := StrToInt(f[2]);
  endOnly := StrToInt(f[3]);
  reference := FromBits(f[4]);
  count := StrToInt(f[5]);
  if n <> 6 + 3 * count then
    raise Exception.Create(name + ': wrong number of fields');
  SetLength(dates, count);
  SetLength(values, count);
  SetLength(results, count);
  SetLength(expected, count);
  for i := 0 to count - 1 do
  begin
    dates[i] := FromBits(f[6 + i]);
    values[i] := FromBits(f[6 + count + i]);
    expected[i] := FromBits(f[6 + 2 * count + i]);
    results[i] := FromBits('C0BE610000000000');
  end;

  cw := Get8087CW;
  sw := X87Status;
  mx := GetMXCSR;
  if fn = 1 then
    Ombrisk(@dates[0], @values[0], @results[0], count, byYear, endOnly)
  else
    Ombrisk2(@dates[0], @values[0], @results[0], count, byYear, endOnly, reference);
  if (Get8087CW <> cw) or (X87Status <> sw) or (GetMXCSR <> mx) then
    Fail(Format('%s: FP control changed: x87 CW %.4x -> %.4x, SW %.4x -> %.4x, MXCSR %.8x -> %.8x',
      [name, cw, Get8087CW, sw, X87Status, mx, GetMXCSR]));

  for i := 0 to count - 1 do
  begin
    if ToBits(results[i]) <> ToBits(expected[i]) then
      Fail(Format('%s: results[%d] is %s, expected %s', [name, i, ToBits(results[i]), ToBits(expected[i])]));
    { The no-value figure as a host compares it. }
    if (ToBits(expected[i]) = '47EFF933C78CDFAD') and not (results[i] = OMBRISK_NO_VALUE) then
      Fail(Format('%s: results[%d] = OMBRISK_NO_VALUE is false', [name, i]));
  end;
end;

var
  input: TextFile;
  line: string;
  cases: Integer = 0;
begin
  if ParamCount <> 1 then
  begin
    WriteLn('usage: pascal_host cases.txt');
    Halt(2);
  end;
  { FPC's default: these three trap. The test means nothing otherwise. }
  if [exInvalidOp, exZeroDivide, exOverflow] * GetExceptionMask <> [] then
  begin
    WriteLn('FAILED: FP exceptions are masked at start-up');
    Halt(1);
  end;
  AssignFile(input, ParamStr(1));
  Reset(input);
  while not Eof(input) do
  begin
    ReadLn(input, line);
    if (line = '') or (line[1] = '#') then
      Continue;
    RunCase(line);
    Inc(cases);
  end;
  CloseFile(input);
  if cases = 0 then
    Fail('no cases read');
  WriteLn(cases, ' cases, ', failures, ' failed');
  if failures <> 0 then
    Halt(1);
end.
