{ card_road.c in Delphi: a host that walks one card transaction through the Tovi unit's exports:
  request, anticollision, select, key load, authentication, then a read, a write and a read back
  of one data block. Each step prints its result; the first failure ends the road. Then it meets
  a refusal on purpose: a card that refuses a read or write ends its session and answers nothing
  more until the host runs the road again, which the host does.

    card_road PORT [BAUD]

  Free Pascal: fpc -Mdelphi -Fu../bindings/delphi card_road.pas }
program card_road;

{$IFDEF FPC}
{$MODE DELPHI}
{$ENDIF}
{$IFDEF MSWINDOWS}{$APPTYPE CONSOLE}{$ENDIF}

uses
  SysUtils, Tovi;

const
  KEY_A = 0;
  SECTOR = 1;
  BLOCK = 4; { the first data block of SECTOR }
  OTHER_SECTOR = 2;
  OTHER_BLOCK = 8; { the first data block of OTHER_SECTOR }
  TransportKey: PAnsiChar = 'FFFFFFFFFFFF';
  Pattern: PAnsiChar = '00112233445566778899AABBCCDDEEFF';

{ Prints one step and tells whether the road goes on. }
function Step(const what: string; code: Integer): Boolean;
begin
  Writeln(Format('%-34s -> %d', [what, code]));
  Result := code = TOVI_OK;
end;

{ The card road up to an authenticated sector: request, anticollision, select, key load and
  authentication. Tells whether every step succeeded. }
function OpenSector(sectorNumber: Integer; var serial: TToviSerial): Boolean;
begin
  Result := False;
  if not Step('tovi_request_2(0x26)', tovi_request_2(TOVI_REQUEST_IDLE)) then Exit;
  if not Step('tovi_anticoll(0)', tovi_anticoll(0, serial)) then Exit;
  Writeln('  serial number ', PAnsiChar(@serial[0]));
  if not Step('tovi_select', tovi_select(serial)) then Exit;
  if not Step(Format('tovi_load_key(sector %d)', [sectorNumber]),
    tovi_load_key(KEY_A, sectorNumber, TransportKey)) then Exit;
  Result := Step(Format('tovi_authentication(sector %d)', [sectorNumber]),
    tovi_authentication(KEY_A, serial, sectorNumber));
end;

{ A block of another sector than the one authenticated: the card refuses it and goes back to
  idle, so the next command would get "no card". The host runs the road again for that sector
  and reads the block. }
function AfterARefusal: Boolean;
var
  serial: TToviSerial;
  data: TToviBlock;
  answer: Integer;
begin
  Result := False;
  FillChar(serial, SizeOf(serial), 0);
  FillChar(data, SizeOf(data), 0);
  answer := tovi_read(OTHER_BLOCK, data);
  Writeln(Format('%-34s -> %d (refused: the card''s session has ended)',
    [Format('tovi_read(block %d), sector %d', [OTHER_BLOCK, SECTOR]), answer]));
  if answer = TOVI_OK then Exit;
  if not OpenSector(OTHER_SECTOR, serial) then Exit;
  if not Step(Format('tovi_read(block %d)', [OTHER_BLOCK]), tovi_read(OTHER_BLOCK, data)) then
    Exit;
  Writeln(Format('  block %d holds %s', [OTHER_BLOCK, string(PAnsiChar(@data[0]))]));
  Result := True;
end;

function Walk: Boolean;
var
  serial: TToviSerial;
  before, after: TToviBlock;
begin
  Result := False;
  FillChar(serial, SizeOf(serial), 0);
  FillChar(before, SizeOf(before), 0);
  FillChar(after, SizeOf(after), 0);
  if not OpenSector(SECTOR, serial) then Exit;
  if not Step(Format('tovi_read(block %d)', [BLOCK]), tovi_read(BLOCK, before)) then Exit;
  Writeln(Format('  block %d holds %s', [BLOCK, string(PAnsiChar(@before[0]))]));
  if not Step(Format('tovi_write(block %d)', [BLOCK]), tovi_write(BLOCK, Pattern)) then Exit;
  if not Step(Format('tovi_read(block %d)', [BLOCK]), tovi_read(BLOCK, after)) then Exit;
  Writeln(Format('  block %d holds %s', [BLOCK, string(PAnsiChar(@after[0]))]));
  if StrComp(PAnsiChar(@after[0]), Pattern) <> 0 then
  begin
    Writeln('the block does not hold what was written');
    Exit;
  end;
  Result := AfterARefusal;
end;

var
  baud, opened: Integer;
  ok: Boolean;
begin
  if (ParamCount < 1) or (ParamCount > 2) then
  begin
    Writeln(ErrOutput, Format('usage: %s PORT [BAUD]', [ParamStr(0)]));
    Halt(2);
  end;
  baud := 9600;
  if ParamCount = 2 then baud := StrToIntDef(ParamStr(2), 0);

  opened := OpenComm(PAnsiChar(AnsiString(ParamStr(1))), baud);
  Writeln(Format('%-34s -> %d', ['OpenComm', opened]));
  if opened <> TOVI_OPEN_OK then Halt(1);
  ok := Walk;
  Writeln(Format('%-34s -> %d', ['CloseComm', CloseComm])); { TOVI_CLOSE_OK (1): closed }
  if ok then Writeln('transaction complete') else Writeln('transaction failed');
  if not ok then Halt(1);
end.
