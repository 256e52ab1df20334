{ The Tovi unit against the virtual reader: a table of export calls, each with the result it must
  give and, where it writes one, what its buffer must hold afterwards; then TToviReader, whose
  errors must carry the result's name.

    tovi_checks PORT SECOND_PORT GOLDEN_DIR

  The reader on PORT holds a fresh card with UID C0FFEE42 and two keypad entries, 2580 and
  2580; the one on SECOND_PORT a fresh card with UID 22222222 and one keypad entry, 1234. }
program tovi_checks;

{$IFDEF FPC}
{$MODE DELPHI}
{$ENDIF}
{$IFDEF MSWINDOWS}{$APPTYPE CONSOLE}{$ENDIF}

uses
  Classes, SysUtils, Tovi;

const
  UID = 'C0FFEE42';
  UID2 = '22222222'; { the card of the second reader }
  PIN = '2580';
  KEY = TOVI_TRANSPORT_KEY;
  PATTERN = '00112233445566778899AABBCCDDEEFF';
  NEW_KEY_A = 'A0A1A2A3A4A5';
  NEW_KEY_B = 'B0B1B2B3B4B5';
  OTHER_KEY = 'E0E1E2E3E4E5';
  CODE_101 = 'F7878069'; { trailer code 101: key B writes the access bits only, nobody the keys }
  { What a buffer holds before each call, so that a call that must leave it untouched shows
    whether it did. }
  UNTOUCHED = 'untouched';
  NOT_CHECKED = #0;
  { A request for an idle card, raw, and the reply of a fresh card to it: ATQA 00 04. }
  RAW_REQUEST = '60410126'#3;
  RAW_REPLY = '6000020004'#3;

type
  TCall = function: Integer;
  TCase = record
    Name: string;
    Call: TCall;
    Want: Integer;
    Buffer: PAnsiChar; { the output the call writes, or nil }
    Holds: string; { what Buffer must hold after the call; NOT_CHECKED for nothing }
  end;

var
  Port, Port2: AnsiString;
  Golden: AnsiString;
  Serial: TToviSerial;
  Block: TToviBlock;
  Eeprom: TToviEeprom;
  Password: TToviPassword;
  Report: TToviReport;
  RawReply: array[0..63] of AnsiChar;
  Hex: array[0..8] of AnsiChar;
  Bytes: array[0..3] of Byte;
  Value: Cardinal;
  ValueText: array[0..15] of AnsiChar;
  Failures: Integer = 0;

procedure Fail(const what: string);
begin
  Writeln('FAIL ', what);
  Inc(Failures);
end;

function ReadValueInto(blockNumber: Integer): Integer;
begin
  Value := 0;
  Result := tovi_readValue(blockNumber, Value);
  StrPCopy(ValueText, AnsiString(IntToStr(Value)));
end;

function GoldenReport(const bits: string): AnsiString;
var
  stream: TFileStream;
begin
  stream := TFileStream.Create(Golden + '/' + bits + '.bin', fmOpenRead);
  try
    SetLength(Result, stream.Size);
    stream.ReadBuffer(Result[1], stream.Size);
  finally
    stream.Free;
  end;
end;

{ ---- The calls of the table, in the order they run ---- }

function NoPortOpen: Integer; begin Result := OpenComm('/dev/tovi-no-such-port', 9600); end;
function NoPortRequest: Integer; begin Result := tovi_request_2(TOVI_REQUEST_IDLE); end;
function NoPortClose: Integer; begin Result := CloseComm; end;
function Open: Integer; begin Result := OpenComm(PAnsiChar(Port), 9600); end;
function NoPortWrite: Integer; begin Result := Write_Comm(RAW_REQUEST, 9, 100); end;
function NoPortRead: Integer; begin Result := Read_Comm(RawReply, 11, 20); end;
function WriteRaw: Integer; begin Result := Write_Comm(RAW_REQUEST, 9, 100); end;
function ReadRaw: Integer;
begin
  FillChar(RawReply, SizeOf(RawReply), 0);
  Result := Read_Comm(RawReply, SizeOf(RawReply) - 1, 500);
end;
function Request: Integer; begin Result := tovi_request_2(TOVI_REQUEST_IDLE); end;
function Anticoll: Integer; begin Result := tovi_anticoll(0, Serial); end;
function Select: Integer; begin Result := tovi_select(Serial); end;
function LoadKeySector16: Integer; begin Result := tovi_load_key(0, 16, KEY); end;
function LoadKey: Integer; begin Result := tovi_load_key(0, 1, KEY); end;
function Authenticate: Integer; begin Result := tovi_authentication(0, Serial, 1); end;
function LoadKeyE2: Integer; begin Result := tovi_load_keyE2(0, 1, KEY); end;
function AuthenticateE2: Integer; begin Result := tovi_authenticationE2(0, Serial, 1); end;
function ReadBlock0: Integer; begin Result := tovi_read(0, Block); end;
function ReadBlock64: Integer; begin Result := tovi_read(64, Block); end;
function WriteBlock0: Integer; begin Result := tovi_write(0, PATTERN); end;
function WriteBlock4: Integer; begin Result := tovi_write(4, PATTERN); end;
function ReadBlock4: Integer; begin Result := tovi_read(4, Block); end;
function ReadBlock260: Integer; begin Result := tovi_read(260, Block); end;
function InitValue5: Integer; begin Result := tovi_initValue(5, 100); end;
function AddValue5: Integer; begin Result := tovi_addValue(5, 25); end;
function DecreaseValue5: Integer; begin Result := tovi_decreaseValue(5, 10); end;
function ReadValue5: Integer; begin Result := ReadValueInto(5); end;
function DecreaseBelowZero: Integer; begin Result := tovi_decreaseValue(5, 116); end;
function AddPastTop: Integer; begin Result := tovi_addValue(5, $FFFFFFFF); end;
function InitValueTrailer: Integer; begin Result := tovi_initValue(7, 1); end;
function ReadValueOfData: Integer; begin Result := ReadValueInto(4); end;
function ReadE2Past7F: Integer; begin Result := tovi_readE2($80, 1, Eeprom); end;
function WriteE2Below31: Integer; begin Result := tovi_writeE2($30, 1, 'AA'); end;
function WriteE2Of27: Integer; begin Result := tovi_writeE2($31, 27, PATTERN); end;
function WriteE2: Integer; begin Result := tovi_writeE2($40, 3, '0102FE'); end;
function ReadE2: Integer; begin Result := tovi_readE2($40, 3, Eeprom); end;
function InputPassword: Integer; begin Result := tovi_InputPassword(Password); end;
function ReInputPassword: Integer; begin Result := tovi_ReInputPassword(Password); end;
function CheckControl: Integer; begin Result := tovi_CheckControl('FF078069', Report); end;
function CheckInconsistent: Integer; begin Result := tovi_CheckControl('FF078169', Report); end;
function CheckShort: Integer; begin Result := tovi_CheckControl('FF07', Report); end;
function Encode: Integer; begin BCDtoASC(@Bytes[0], Hex, 4); Result := 0; end;
function Decode: Integer; begin Result := ASCtoBCD('C0ffee42', @Bytes[0], 8); end;
function ChangeKeySector16: Integer;
begin
  Result := tovi_changecardkey(0, 16, KEY, NEW_KEY_A, NEW_KEY_B);
end;
function ChangeKeys: Integer;
begin
  Result := tovi_changecardkey(0, 2, KEY, NEW_KEY_A, NEW_KEY_B);
end;
function ChangeKeysAgain: Integer;
begin
  Result := tovi_changecardkey(0, 2, KEY, NEW_KEY_A, NEW_KEY_B);
end;
function ChangeKeysBack: Integer;
begin
  Result := tovi_changecardkey(0, 2, NEW_KEY_A, KEY, KEY);
end;
function ChangeControlSector16: Integer;
begin
  Result := tovi_ChangeCardControl(0, 16, KEY, 'FF078069');
end;
function ChangeControl: Integer;
begin
  Result := tovi_ChangeCardControl(0, 3, KEY, 'FF078069');
end;
function ChangeKeysOfZeroedKeyA: Integer;
begin
  Result := tovi_changecardkey(0, 3, KEY, KEY, KEY);
end;
function Beep: Integer; begin Result := Buzzer(20); end;
function SoundOk: Integer; begin Result := tovi_SoundPasswordOK; end;
function SoundErr: Integer; begin Result := tovi_SoundPasswordERR; end;
function ResetReader: Integer; begin Result := tovi_Reset; end;
function Close: Integer; begin Result := CloseComm; end;
function CloseAgain: Integer; begin Result := CloseComm; end;

function Row(const name: string; call: TCall; want: Integer; buffer: PAnsiChar = nil;
  const holds: string = NOT_CHECKED): TCase;
begin
  Result.Name := name;
  Result.Call := call;
  Result.Want := want;
  Result.Buffer := buffer;
  Result.Holds := holds;
end;

procedure CheckExports;
var
  cases: array of TCase;
  c: TCase;
  got: Integer;
  held: AnsiString;
begin
  Bytes[0] := $01; Bytes[1] := $AB; Bytes[2] := $CD; Bytes[3] := $EF;
  cases := [
    Row('OpenComm of a port that does not exist', NoPortOpen, TOVI_OPEN_FAILED),
    Row('a request with no port open', NoPortRequest, TOVI_ERR_SEND),
    Row('CloseComm with no port open', NoPortClose, TOVI_CLOSE_NOT_OPEN),
    Row('Write_Comm with no port open', NoPortWrite, TOVI_COMM_FAILED),
    Row('Read_Comm with no port open', NoPortRead, TOVI_COMM_FAILED),
    Row('OpenComm', Open, TOVI_OPEN_OK),
    Row('Write_Comm of a raw request', WriteRaw, Length(RAW_REQUEST)),
    Row('Read_Comm of its reply', ReadRaw, Length(RAW_REPLY), RawReply, RAW_REPLY),
    Row('tovi_request_2', Request, TOVI_OK),
    Row('tovi_anticoll', Anticoll, TOVI_OK, Serial, UID),
    Row('tovi_select', Select, TOVI_OK),
    Row('tovi_load_key of sector 16', LoadKeySector16, TOVI_ERR_RANGE),
    Row('tovi_load_key', LoadKey, TOVI_OK),
    Row('tovi_authentication', Authenticate, TOVI_OK),
    Row('tovi_load_keyE2', LoadKeyE2, TOVI_OK),
    Row('tovi_authenticationE2', AuthenticateE2, TOVI_OK),
    Row('tovi_read of block 0', ReadBlock0, TOVI_ERR_RANGE, Block, UNTOUCHED),
    Row('tovi_read of block 64', ReadBlock64, TOVI_ERR_RANGE, Block, UNTOUCHED),
    Row('tovi_write of block 0', WriteBlock0, TOVI_ERR_RANGE),
    Row('tovi_write', WriteBlock4, TOVI_OK),
    Row('tovi_read', ReadBlock4, TOVI_OK, Block, PATTERN),
    { Only the low byte counts: 260 is block 4. }
    Row('tovi_read of block 260', ReadBlock260, TOVI_OK, Block, PATTERN),
    Row('tovi_initValue', InitValue5, TOVI_OK),
    Row('tovi_addValue', AddValue5, TOVI_OK),
    Row('tovi_decreaseValue', DecreaseValue5, TOVI_OK),
    Row('tovi_readValue', ReadValue5, TOVI_OK, ValueText, '115'),
    Row('tovi_decreaseValue below 0', DecreaseBelowZero, TOVI_ERR_VALUE_RANGE),
    Row('tovi_addValue past 4294967295', AddPastTop, TOVI_ERR_VALUE_RANGE),
    Row('tovi_readValue after both refusals', ReadValue5, TOVI_OK, ValueText, '115'),
    Row('tovi_initValue of a trailer', InitValueTrailer, TOVI_ERR_RANGE),
    Row('tovi_readValue of a data block', ReadValueOfData, TOVI_ERR_VALUE_CHECK, ValueText, '0'),
    Row('tovi_readE2 at 0x80', ReadE2Past7F, TOVI_ERR_RANGE, Eeprom, UNTOUCHED),
    Row('tovi_writeE2 at 0x30', WriteE2Below31, TOVI_ERR_RANGE),
    Row('tovi_writeE2 of 27 bytes', WriteE2Of27, TOVI_ERR_RANGE),
    Row('tovi_writeE2', WriteE2, TOVI_OK),
    Row('tovi_readE2', ReadE2, TOVI_OK, Eeprom, '0102FE'),
    Row('tovi_InputPassword', InputPassword, TOVI_OK, Password, PIN),
    Row('tovi_ReInputPassword', ReInputPassword, TOVI_OK, Password, PIN),
    { The reader's own status, no entry left on the keypad, with the reply's data (none). }
    Row('tovi_InputPassword with no entry', InputPassword, $0C, Password, ''),
    Row('tovi_CheckControl', CheckControl, TOVI_CONTROL_OK),
    Row('tovi_CheckControl of inconsistent bits', CheckInconsistent, TOVI_CONTROL_INCONSISTENT,
      Report, UNTOUCHED),
    Row('tovi_CheckControl of 4 digits', CheckShort, TOVI_CONTROL_INCONSISTENT, Report,
      UNTOUCHED),
    Row('BCDtoASC', Encode, 0, Hex, '01ABCDEF'),
    Row('ASCtoBCD', Decode, 8),
    Row('tovi_changecardkey of sector 16', ChangeKeySector16, TOVI_STEP_LOAD_KEY),
    Row('tovi_changecardkey', ChangeKeys, TOVI_OK),
    { The transport key no longer opens sector 2. }
    Row('tovi_changecardkey with the old key', ChangeKeysAgain, TOVI_STEP_AUTH),
    Row('tovi_changecardkey back', ChangeKeysBack, TOVI_OK),
    Row('tovi_ChangeCardControl of sector 16', ChangeControlSector16, TOVI_STEP_LOAD_KEY),
    Row('tovi_ChangeCardControl', ChangeControl, TOVI_OK),
    { It wrote key A back as the card reads it: zeros, so the transport key no longer opens. }
    Row('tovi_changecardkey after it', ChangeKeysOfZeroedKeyA, TOVI_STEP_AUTH),
    Row('Buzzer', Beep, TOVI_OK),
    Row('tovi_SoundPasswordOK', SoundOk, TOVI_OK),
    Row('tovi_SoundPasswordERR', SoundErr, TOVI_OK),
    Row('tovi_Reset', ResetReader, TOVI_OK),
    Row('CloseComm', Close, TOVI_CLOSE_OK),
    Row('CloseComm again', CloseAgain, TOVI_CLOSE_NOT_OPEN)
  ];
  for c in cases do
  begin
    if (c.Buffer <> nil) and (c.Buffer <> RawReply) then StrPCopy(c.Buffer, UNTOUCHED);
    got := c.Call();
    if got <> c.Want then
      Fail(Format('%s gave %d, not %d', [c.Name, got, c.Want]))
    else if (c.Holds <> NOT_CHECKED) and (string(c.Buffer) <> c.Holds) then
      Fail(Format('%s left "%s", not "%s"', [c.Name, string(c.Buffer), c.Holds]))
    else
      Writeln('ok   ', c.Name, ' -> ', got);
    { The report is checked whole, byte for byte with its NUL. }
    if (@c.Call = @CheckControl) and (got = TOVI_CONTROL_OK) then
    begin
      SetString(held, PAnsiChar(@Report[0]), TOVI_REPORT_ROOM);
      if held <> GoldenReport('FF078069') then Fail('the report of FF078069 is not the golden one');
    end;
  end;
end;

{ ---- TToviReader: what it raises ---- }

type
  TReaderChecks = class
  private
    Reader, Other: TToviReader;
  public
    constructor Create;
    destructor Destroy; override;
    procedure OpenMissing;
    procedure ReadBlock260;
    procedure WriteTrailer;
    procedure WriteNoHex;
    procedure LoadKey16;
    procedure ReadEeprom31;
    procedure WriteEepromPastEnd;
    procedure Beep256;
    procedure SelectShortUid;
    procedure DecreaseBelowZero;
    procedure ReadValueOfData;
    procedure LoginWrongKey;
    procedure OpenSecond;
    procedure ReportInconsistent;
    procedure ReadBlockClosed;
    procedure LoginWithOldKey;
    procedure ChangeKeysWithOldKey;
    procedure AccessInconsistent;
    procedure AccessLockedForGood;
    procedure KeysNobodyWrites;
    procedure KeyBKept;
    procedure CheckTrailers;
    procedure CheckTwoReaders;
    procedure Run;
  end;

  TReaderCall = procedure of object;
  TRaises = record
    Name: string;
    Call: TReaderCall;
    Want: Integer;
    WantName: string;
  end;

function Raises(const name: string; call: TReaderCall; want: Integer;
  const wantName: string): TRaises;
begin
  Result.Name := name;
  Result.Call := call;
  Result.Want := want;
  Result.WantName := wantName;
end;

procedure Expect(const c: TRaises);
var
  error: EToviError;
begin
  try
    c.Call();
    Fail(c.Name + ' raised nothing');
  except
    on e: EToviError do
    begin
      error := e;
      if (error.Result <> c.Want) or (error.ResultName <> c.WantName) then
        Fail(Format('%s raised %d "%s", not %d "%s" (%s)', [c.Name, error.Result,
          error.ResultName, c.Want, c.WantName, error.Message]))
      else
        Writeln('ok   ', c.Name, ' raises ', error.Message);
    end;
    on e: Exception do Fail(Format('%s raised %s: %s', [c.Name, e.ClassName, e.Message]));
  end;
end;

constructor TReaderChecks.Create;
begin
  Reader := TToviReader.Create(nil);
  Other := TToviReader.Create(nil);
end;

destructor TReaderChecks.Destroy;
begin
  Other.Free;
  Reader.Free;
  inherited Destroy;
end;

procedure TReaderChecks.OpenMissing;
var
  missing: TToviReader;
begin
  missing := TToviReader.Create(nil);
  try
    missing.Port := '/dev/tovi-no-such-port';
    missing.Open;
  finally
    missing.Free;
  end;
end;

procedure TReaderChecks.ReadBlock260; begin Reader.ReadBlock(260); end;
procedure TReaderChecks.WriteTrailer; begin Reader.WriteBlock(7, PATTERN); end;
procedure TReaderChecks.WriteNoHex;
begin
  Reader.WriteBlock(4, 'zz112233445566778899AABBCCDDEEFF');
end;
procedure TReaderChecks.LoadKey16; begin Reader.LoadKey(16, KEY); end;
procedure TReaderChecks.ReadEeprom31; begin Reader.ReadEeprom($00, 31); end;
procedure TReaderChecks.WriteEepromPastEnd; begin Reader.WriteEeprom($7D, '01020304'); end;
procedure TReaderChecks.Beep256; begin Reader.Beep(256); end;
procedure TReaderChecks.SelectShortUid; begin Reader.Select('C0FFEE'); end;
procedure TReaderChecks.DecreaseBelowZero; begin Reader.DecreaseValue(5, 1000); end;
procedure TReaderChecks.ReadValueOfData; begin Reader.ReadValue(6); end;
procedure TReaderChecks.LoginWrongKey; begin Reader.Login(1, NEW_KEY_A); end;
procedure TReaderChecks.OpenSecond; begin Other.Open; end;
procedure TReaderChecks.ReportInconsistent; begin TToviReader.AccessReport('FF078169'); end;
procedure TReaderChecks.ReadBlockClosed; begin Reader.ReadBlock(4); end;

procedure TReaderChecks.LoginWithOldKey; begin Reader.Login(4); end;
procedure TReaderChecks.ChangeKeysWithOldKey; begin Reader.ChangeKeys(4, NEW_KEY_A, NEW_KEY_B); end;
procedure TReaderChecks.AccessInconsistent;
begin
  Reader.ChangeAccess(6, 'FF078169', NEW_KEY_A, NEW_KEY_B, KEY);
end;
procedure TReaderChecks.AccessLockedForGood;
begin
  Reader.ChangeAccess(6, '77878869', NEW_KEY_A, NEW_KEY_B, KEY);
end;
procedure TReaderChecks.KeysNobodyWrites;
begin
  Reader.ChangeKeys(5, OTHER_KEY, OTHER_KEY, NEW_KEY_B, TOVI_KEY_B);
end;
procedure TReaderChecks.KeyBKept;
begin
  Reader.ChangeAccess(5, '7F078869', NEW_KEY_A, OTHER_KEY, NEW_KEY_B, TOVI_KEY_B);
end;

procedure ExpectKept(const name: string; call: TReaderCall; kept: TToviTrailerParts;
  written: Boolean);
begin
  try
    call();
    Fail(name + ' raised nothing');
  except
    on e: EToviTrailerKept do
      if (e.Kept <> kept) or (e.Written <> written) or (e.ResultName <> 'TOVI_STEP_WRITE') then
        Fail(name + ' raised the wrong kept parts: ' + e.Message)
      else
        Writeln('ok   ', name, ' raises ', e.Message);
    on e: Exception do Fail(Format('%s raised %s: %s', [name, e.ClassName, e.Message]));
  end;
end;

{ Keys and access bits: a change the card takes whole, and changes it would keep parts of. }
procedure TReaderChecks.CheckTrailers;
begin
  Reader.ChangeKeys(4, NEW_KEY_A, NEW_KEY_B);
  Expect(Raises('Login with the old key', LoginWithOldKey, $03, ''));
  Reader.Login(4, NEW_KEY_A);
  try
    ChangeKeysWithOldKey;
    Fail('ChangeKeys with the old key raised nothing');
  except
    { The card's status, at the step that failed. }
    on e: EToviError do
      if (e.Result <> $03) or (e.ResultName <> '') or (e.Step <> TOVI_STEP_AUTH) then
        Fail('ChangeKeys with the old key raised ' + e.Message)
      else
        Writeln('ok   ChangeKeys with the old key raises ', e.Message);
  end;
  Expect(Raises('ChangeAccess of inconsistent bits', AccessInconsistent, TOVI_E_RANGE,
    'TOVI_E_RANGE'));
  Expect(Raises('ChangeAccess of bits locked for good', AccessLockedForGood, TOVI_E_RANGE,
    'TOVI_E_RANGE'));
  Reader.ChangeAccess(5, CODE_101, NEW_KEY_A, NEW_KEY_B, KEY);
  if Copy(Reader.ReadBlock(23), 13, 8) <> CODE_101 then Fail('sector 5 lacks its new bits');
  ExpectKept('ChangeKeys nobody may write', KeysNobodyWrites, [tpKeyA, tpKeyB], False);
  ExpectKept('ChangeAccess with a key B the card keeps', KeyBKept, [tpKeyB], True);
  Reader.Login(5, NEW_KEY_B, TOVI_KEY_B); { the card kept its key B }
  Writeln('ok   TToviReader: ChangeKeys and ChangeAccess');
end;

procedure TReaderChecks.Run;
var
  c: TRaises;
begin
  Expect(Raises('Open of a port that does not exist', OpenMissing, TOVI_E_PORT, 'TOVI_E_PORT'));
  Reader.Port := string(Port);
  Other.Port := string(Port);
  Reader.Active := True;
  if Reader.Login(1) <> UID then Fail('Login gave another UID');
  Reader.WriteBlock(6, PATTERN);
  Reader.InitValue(5, 100);
  Reader.AddValue(5, 25);
  Reader.DecreaseValue(5, 10);
  if Reader.ReadValue(5) <> 115 then Fail('the purse does not hold 115');
  if Reader.ReadBlock(6) <> PATTERN then Fail('block 6 does not hold the pattern');
  Writeln('ok   TToviReader: login, block, value purse');

  for c in [
    { Refused by the class before anything is sent, where the library would send the low byte
      or text that is no hex. }
    Raises('ReadBlock(260)', ReadBlock260, TOVI_E_RANGE, 'TOVI_E_RANGE'),
    Raises('WriteBlock of a trailer', WriteTrailer, TOVI_E_RANGE, 'TOVI_E_RANGE'),
    Raises('WriteBlock of no hex', WriteNoHex, TOVI_E_RANGE, 'TOVI_E_RANGE'),
    Raises('LoadKey(16)', LoadKey16, TOVI_E_RANGE, 'TOVI_E_RANGE'),
    Raises('ReadEeprom of 31 bytes', ReadEeprom31, TOVI_E_RANGE, 'TOVI_E_RANGE'),
    Raises('WriteEeprom past 0x7F', WriteEepromPastEnd, TOVI_E_RANGE, 'TOVI_E_RANGE'),
    Raises('Beep(256)', Beep256, TOVI_E_RANGE, 'TOVI_E_RANGE'),
    Raises('Select of 3 bytes', SelectShortUid, TOVI_E_RANGE, 'TOVI_E_RANGE'),
    { Refused by the library or the card. }
    Raises('DecreaseValue below 0', DecreaseBelowZero, TOVI_E_VALUE_RANGE,
      'TOVI_E_VALUE_RANGE'),
    Raises('ReadValue of a data block', ReadValueOfData, TOVI_E_VALUE_CHECK,
      'TOVI_E_VALUE_CHECK'),
    Raises('Login with a wrong key', LoginWrongKey, $03, ''),
    Raises('a second reader on the same port', OpenSecond, TOVI_E_PORT, 'TOVI_E_PORT'),
    Raises('AccessReport of inconsistent bits', ReportInconsistent, TOVI_CONTROL_INCONSISTENT,
      'TOVI_CONTROL_INCONSISTENT')
  ] do
    Expect(c);

  CheckTrailers;
  if Reader.ReadEeprom($40, 3) <> '0102FE' then Fail('ReadEeprom does not give 0102FE');
  if TToviReader.AccessReport('ff078069') + #0 <> GoldenReport('FF078069') then
    Fail('AccessReport is not the golden report');
  Reader.Close;
  Expect(Raises('ReadBlock with the reader closed', ReadBlockClosed, TOVI_E_ARGUMENT,
    'TOVI_E_ARGUMENT'));
  { Closed, the port is free for another reader. }
  Other.Open;
  if Other.Login(1) <> UID then Fail('the second reader found another UID');
  Other.Close;
  Writeln('ok   TToviReader: a second reader opens once the first is closed');
  CheckTwoReaders;
end;

{ Two readers at once, each on a reader of its own: each finds its own card and keeps its
  own block. }
procedure TReaderChecks.CheckTwoReaders;
var
  first, second: TToviReader;
begin
  first := TToviReader.Create(nil);
  second := TToviReader.Create(nil);
  try
    first.Port := string(Port);
    second.Port := string(Port2);
    first.Open;
    second.Open;
    if first.Login(1) <> UID then Fail('the first reader found another card');
    if second.Login(1) <> UID2 then Fail('the second reader found another card');
    first.WriteBlock(4, PATTERN);
    second.WriteBlock(4, StringOfChar('7', 32));
    if first.ReadBlock(4) <> PATTERN then Fail('the first card lost its block');
    if second.ReadBlock(4) <> StringOfChar('7', 32) then Fail('the second card lost its block');
    if second.InputPassword <> '1234' then Fail('the second reader''s keypad gave another PIN');
    Writeln('ok   TToviReader: two readers open at once, each on its own card');
  finally
    second.Free;
    first.Free;
  end;
end;

procedure CheckReader;
var
  checks: TReaderChecks;
begin
  checks := TReaderChecks.Create;
  try
    checks.Run;
  finally
    checks.Free;
  end;
end;

{ tovi_access_rights through the unit's declaration: the transport trailer and a trailer only
  key B may change, a data block, and bits the library refuses. }
procedure CheckAccessRights;
const
  TRANSPORT: array[0..3] of Byte = ($FF, $07, $80, $69);
  KEY_B_KEEPS: array[0..3] of Byte = ($7F, $07, $88, $69); { trailer 011, data 000 }
  BROKEN: array[0..3] of Byte = ($FE, $07, $80, $69);
var
  rights: Cardinal;
begin
  rights := 0;
  if (tovi_access_rights(@TRANSPORT[0], 3, rights) <> TOVI_OK) or
    (rights <> TOVI_RIGHT_KEY_A_WRITE or TOVI_RIGHT_BITS_READ or TOVI_RIGHT_BITS_WRITE or
      TOVI_RIGHT_KEY_B_READ or TOVI_RIGHT_KEY_B_WRITE or TOVI_RIGHTS_KEY_B_READABLE) then
    Fail('tovi_access_rights of the transport trailer gave ' + IntToHex(rights, 8));
  if (tovi_access_rights(@KEY_B_KEEPS[0], 3, rights) <> TOVI_OK) or
    (rights and TOVI_RIGHTS_KEY_MASK <> TOVI_RIGHT_BITS_READ) or
    (rights shr TOVI_RIGHTS_KEY_B_SHIFT <> TOVI_RIGHT_KEY_A_WRITE or TOVI_RIGHT_BITS_READ or
      TOVI_RIGHT_BITS_WRITE or TOVI_RIGHT_KEY_B_WRITE) then
    Fail('tovi_access_rights of trailer code 011 gave ' + IntToHex(rights, 8));
  if (tovi_access_rights(@KEY_B_KEEPS[0], 1, rights) <> TOVI_OK) or (rights <> $000F000F) then
    Fail('tovi_access_rights of a data block under code 000 gave ' + IntToHex(rights, 8));
  if tovi_access_rights(@BROKEN[0], 0, rights) <> TOVI_E_ACCESS_BITS then
    Fail('tovi_access_rights took inconsistent bits');
  if tovi_access_rights(@TRANSPORT[0], 4, rights) <> TOVI_E_RANGE then
    Fail('tovi_access_rights took block 4 of a sector');
  Writeln('ok   access rights: from the library, refusals named');
end;

{ The reader handles: each refuses a nil reader, and one opens on the port, free again, to
  find the card. }
procedure CheckHandles;
var
  reader: PToviReader;
  serial: array[0..3] of Byte;
  atqa: array[0..1] of Byte;
  data: array[0..31] of Byte;
  value: Cardinal;
  length, step: Integer;
  got: array of Integer;
  i: Integer;
begin
  if tovi_version <> TOVI_VERSION_NUMBER then Fail('tovi_version is not the unit''s version');
  CheckAccessRights;
  if string(tovi_strerror(TOVI_E_NO_REPLY)) <> 'no reply from the reader' then
    Fail('tovi_strerror does not name TOVI_E_NO_REPLY');
  reader := nil;
  got := [tovi_reader_close(reader), tovi_reader_set_trace(reader, nil, nil),
    tovi_reader_request(reader, TOVI_REQUEST_IDLE, nil), tovi_reader_anticoll(reader, 0, @serial),
    tovi_reader_select(reader, @serial, nil), tovi_reader_load_key(reader, TOVI_KEY_A, 1, @data),
    tovi_reader_load_key_eeprom(reader, TOVI_KEY_A, 1, @data),
    tovi_reader_authenticate(reader, TOVI_KEY_A, @serial, 1),
    tovi_reader_authenticate_eeprom(reader, TOVI_KEY_A, @serial, 1),
    tovi_reader_read_block(reader, 4, @data), tovi_reader_write_block(reader, 4, @data),
    tovi_reader_read_eeprom(reader, $40, 3, @data, 32, length),
    tovi_reader_write_eeprom(reader, $40, @data, 3), tovi_reader_init_value(reader, 5, 1),
    tovi_reader_read_value(reader, 5, value), tovi_reader_add_value(reader, 5, 1),
    tovi_reader_decrease_value(reader, 5, 1),
    tovi_reader_change_keys(reader, TOVI_KEY_A, 1, @data, @data, @data, @step),
    tovi_reader_change_access(reader, TOVI_KEY_A, 1, @data, @data, @step),
    tovi_reader_reset(reader), tovi_reader_buzzer(reader, 1),
    tovi_reader_input_password(reader, @data, 32, length),
    tovi_reader_reinput_password(reader, @data, 32, length),
    tovi_reader_sound_password_ok(reader), tovi_reader_sound_password_err(reader),
    tovi_reader_read_raw(reader, @data, 1, 0, length),
    tovi_reader_write_raw(reader, @data, 1, 0, length)];
  for i := 0 to High(got) do
    if got[i] <> TOVI_E_ARGUMENT then
      Fail('handle function ' + IntToStr(i) + ' with a nil reader gave ' + IntToStr(got[i]));
  if tovi_reader_open(PAnsiChar(Port), 9600, reader) <> TOVI_OK then
  begin
    Fail('tovi_reader_open of the free port');
    Exit;
  end;
  if tovi_reader_request(reader, TOVI_REQUEST_ALL, @atqa) <> TOVI_OK then Fail('tovi_reader_request');
  if (atqa[0] <> $00) or (atqa[1] <> $04) then Fail('tovi_reader_request gave another ATQA');
  if tovi_reader_anticoll(reader, 0, @serial) <> TOVI_OK then Fail('tovi_reader_anticoll');
  if (serial[0] <> $C0) or (serial[1] <> $FF) or (serial[2] <> $EE) or (serial[3] <> $42) then
    Fail('tovi_reader_anticoll gave another UID');
  if OpenComm(PAnsiChar(Port), 9600) <> TOVI_OPEN_FAILED then
    Fail('OpenComm of a port a reader handle holds');
  if tovi_reader_close(reader) <> TOVI_OK then Fail('tovi_reader_close');
  Writeln('ok   reader handles: a nil reader refused everywhere, the card found through one');
end;

begin
  if ParamCount <> 3 then
  begin
    Writeln(ErrOutput, 'usage: tovi_checks PORT SECOND_PORT GOLDEN_DIR');
    Halt(2);
  end;
  Port := AnsiString(ParamStr(1));
  Port2 := AnsiString(ParamStr(2));
  Golden := AnsiString(ParamStr(3));
  CheckExports;
  CheckReader;
  CheckHandles;
  if Failures > 0 then
  begin
    Writeln(Failures, ' check(s) failed');
    Halt(1);
  end;
  Writeln('all checks passed');
end.
