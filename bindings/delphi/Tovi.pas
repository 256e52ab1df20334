{ ToviDLL for Delphi and Free Pascal ($MODE DELPHI).

  The exports of the library, declared as include/tovi.h declares them, and TToviReader, a small
  class over them that raises EToviError with the result's name. The library is bound at load
  time: ToviDLL.dll on Windows (stdcall: the x86 DLL's convention; x64 Delphi ignores it),
  libtovi.so.1 elsewhere (cdecl).

  Card data crosses the exports as hex text (PAnsiChar): a serial number is 8 characters, a
  key 12, access bits 8, a block 32. Every output buffer needs the room TOVI_*_ROOM gives; the
  TTovi* array types below have it. }
unit Tovi;

{$IFDEF FPC}
{$MODE DELPHI}
{$ENDIF}

interface

uses
  Classes, SysUtils;

const
{$IFDEF MSWINDOWS}
  ToviLibrary = 'ToviDLL.dll';
{$ELSE}
  ToviLibrary = 'libtovi.so.1';
{$ENDIF}

  { Results of the card and reader commands and of the value functions. }
  TOVI_OK = 0;
  TOVI_ERR_SEND = 17;
  TOVI_ERR_REPLY = 18;
  TOVI_ERR_RANGE = 33;
  TOVI_ERR_VALUE_CHECK = 34;
  TOVI_ERR_VALUE_RANGE = 35;

  { Results of OpenComm. }
  TOVI_OPEN_OK = 0;
  TOVI_OPEN_FAILED = 1;
  TOVI_OPEN_CONFIG_FAILED = 2;

  { Results of CloseComm. }
  TOVI_CLOSE_OK = 1;
  TOVI_CLOSE_FAILED = 0;
  TOVI_CLOSE_NOT_OPEN = -1;

  { Result of Read_Comm and Write_Comm on failure (otherwise a byte count). }
  TOVI_COMM_FAILED = -1;

  { Results of tovi_changecardkey and tovi_ChangeCardControl: the failing step. }
  TOVI_STEP_LOAD_KEY = 1;
  TOVI_STEP_REQUEST = 2;
  TOVI_STEP_ANTICOLL = 3;
  TOVI_STEP_SELECT = 4;
  TOVI_STEP_AUTH = 5;
  TOVI_STEP_READ = 6;
  TOVI_STEP_WRITE = 7;

  { Results of tovi_CheckControl. }
  TOVI_CONTROL_OK = 0;
  TOVI_CONTROL_INCONSISTENT = 1;

  { Version of the header these declarations follow. }
  TOVI_VERSION_MAJOR = 1;
  TOVI_VERSION_MINOR = 0;
  TOVI_VERSION_PATCH = 0;
  TOVI_VERSION_NUMBER = TOVI_VERSION_MAJOR * 10000 + TOVI_VERSION_MINOR * 100 + TOVI_VERSION_PATCH;

  { Results of the tovi_reader_ functions: 0 ok, these the library's own failures, 1 to 255
    the reader's status byte as it came. }
  TOVI_E_ARGUMENT = -1;
  TOVI_E_PORT = -2;
  TOVI_E_PORT_CONFIG = -3;
  TOVI_E_IO = -4;
  TOVI_E_SEND = -5;
  TOVI_E_NO_REPLY = -6;
  TOVI_E_BROKEN_REPLY = -7;
  TOVI_E_SHORT_REPLY = -8;
  TOVI_E_OVERFLOW = -9;
  TOVI_E_RANGE = -10;
  TOVI_E_VALUE_CHECK = -11;
  TOVI_E_VALUE_RANGE = -12;
  TOVI_E_CLOSE = -13;
  TOVI_E_MEMORY = -14;
  TOVI_E_ACCESS_BITS = -15;

  { Directions of a traced frame. }
  TOVI_TRACE_REQUEST = 1;
  TOVI_TRACE_REPLY = 2;
  TOVI_TRACE_BAD_REPLY = 3;
  TOVI_TRACE_RAW_WRITE = 4;
  TOVI_TRACE_RAW_READ = 5;

  { Rights from tovi_access_rights: key A's flags low, key B's the same flags
    TOVI_RIGHTS_KEY_B_SHIFT bits up. Data blocks have the first four, the trailer the rest. }
  TOVI_RIGHT_READ = $0001;
  TOVI_RIGHT_WRITE = $0002;
  TOVI_RIGHT_INCREMENT = $0004;
  TOVI_RIGHT_DECREMENT = $0008; { also transfer and restore }
  TOVI_RIGHT_KEY_A_READ = $0010; { never given: key A reads as zeros }
  TOVI_RIGHT_KEY_A_WRITE = $0020;
  TOVI_RIGHT_BITS_READ = $0040;
  TOVI_RIGHT_BITS_WRITE = $0080;
  TOVI_RIGHT_KEY_B_READ = $0100;
  TOVI_RIGHT_KEY_B_WRITE = $0200;
  TOVI_RIGHTS_KEY_B_SHIFT = 16;
  TOVI_RIGHTS_KEY_MASK = $03FF;
  { Key A may read key B: key B is data, and the card takes no authentication with it. }
  TOVI_RIGHTS_KEY_B_READABLE = $40000000;

  { The room each output needs: the text the library may write and its NUL. }
  TOVI_SERIAL_ROOM = 9;
  TOVI_BLOCK_ROOM = 33;
  TOVI_EEPROM_ROOM = 61;
  TOVI_PASSWORD_ROOM = 31;
  TOVI_REPORT_ROOM = 923; { the 922-byte report is code page 936 }

  { Request modes and the key types of the built-in virtual reader. }
  TOVI_REQUEST_IDLE = $26;
  TOVI_REQUEST_ALL = $52;
  TOVI_KEY_A = $60;
  TOVI_KEY_B = $61;
  TOVI_TRANSPORT_KEY = 'FFFFFFFFFFFF';

type
  TToviSerial = array[0..TOVI_SERIAL_ROOM - 1] of AnsiChar;
  TToviBlock = array[0..TOVI_BLOCK_ROOM - 1] of AnsiChar;
  TToviEeprom = array[0..TOVI_EEPROM_ROOM - 1] of AnsiChar;
  TToviPassword = array[0..TOVI_PASSWORD_ROOM - 1] of AnsiChar;
  TToviReport = array[0..TOVI_REPORT_ROOM - 1] of AnsiChar;
  { A reader handle of tovi_reader_open; card data crosses its functions as bytes. }
  PToviReader = Pointer;
  TToviTraceFn = procedure(context: Pointer; direction: Integer; frame: PAnsiChar;
    length: Integer; seconds: Double); {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};

{ ---- Serial port link ---- }
function OpenComm(port: PAnsiChar; baud: Integer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function CloseComm: Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function Read_Comm(buffer: PAnsiChar; count, timeout: Integer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function Write_Comm(buffer: PAnsiChar; count, timeout: Integer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;

{ ---- Hex text codec (no port; any time) ---- }
procedure BCDtoASC(bytes: PByte; text: PAnsiChar; count: Integer);
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function ASCtoBCD(text: PAnsiChar; bytes: PByte; count: Integer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;

{ ---- Card selection and authentication ---- }
function tovi_request_2(mode: Integer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_anticoll(mode: Integer; serial: PAnsiChar): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_select(serial: PAnsiChar): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_load_key(mode, sector: Integer; key: PAnsiChar): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_load_keyE2(mode, sector: Integer; key: PAnsiChar): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_authentication(mode: Integer; serial: PAnsiChar; sector: Integer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_authenticationE2(mode: Integer; serial: PAnsiChar; sector: Integer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;

{ ---- Block read and write ---- }
function tovi_read(block: Integer; data: PAnsiChar): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_write(block: Integer; data: PAnsiChar): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;

{ ---- Reader-side commands ---- }
function tovi_readE2(address, count: Integer; data: PAnsiChar): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_writeE2(address, count: Integer; data: PAnsiChar): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_Reset: Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function Buzzer(param: Integer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_InputPassword(password: PAnsiChar): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_ReInputPassword(password: PAnsiChar): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_SoundPasswordOK: Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_SoundPasswordERR: Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;

{ ---- Value blocks (a card selected and the block's sector authenticated first) ---- }
function tovi_initValue(block: Integer; value: Cardinal): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_readValue(block: Integer; var value: Cardinal): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_addValue(block: Integer; amount: Cardinal): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_decreaseValue(block: Integer; amount: Cardinal): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;

{ ---- Sector trailer update and access-condition report ---- }
function tovi_changecardkey(mode, sector: Integer; key, keyA, keyB: PAnsiChar): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_CheckControl(control, report: PAnsiChar): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_ChangeCardControl(mode, sector: Integer; key, control: PAnsiChar): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;

{ ---- Reader handles: any number of readers, card data as bytes, one result space ---- }
function tovi_version: Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_strerror(result: Integer): PAnsiChar;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_open(port: PAnsiChar; baud: Integer; out reader: PToviReader): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_close(reader: PToviReader): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_set_trace(reader: PToviReader; trace: TToviTraceFn;
  context: Pointer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_request(reader: PToviReader; mode: Integer; atqa: PByte): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_anticoll(reader: PToviReader; mode: Integer; serial: PByte): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_select(reader: PToviReader; serial, sak: PByte): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_load_key(reader: PToviReader; mode, sector: Integer; key: PByte): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_load_key_eeprom(reader: PToviReader; mode, sector: Integer;
  key: PByte): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_authenticate(reader: PToviReader; mode: Integer; serial: PByte;
  sector: Integer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_authenticate_eeprom(reader: PToviReader; mode: Integer; serial: PByte;
  sector: Integer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_read_block(reader: PToviReader; block: Integer; data: PByte): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_write_block(reader: PToviReader; block: Integer; data: PByte): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_read_eeprom(reader: PToviReader; address, count: Integer; data: PByte;
  room: Integer; var length: Integer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_write_eeprom(reader: PToviReader; address: Integer; data: PByte;
  count: Integer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_init_value(reader: PToviReader; block: Integer; value: Cardinal): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_read_value(reader: PToviReader; block: Integer;
  var value: Cardinal): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_add_value(reader: PToviReader; block: Integer; amount: Cardinal): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_decrease_value(reader: PToviReader; block: Integer;
  amount: Cardinal): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_change_keys(reader: PToviReader; mode, sector: Integer;
  key, keyA, keyB: PByte; step: PInteger): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_change_access(reader: PToviReader; mode, sector: Integer;
  key, access: PByte; step: PInteger): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_reset(reader: PToviReader): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_buzzer(reader: PToviReader; param: Integer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_input_password(reader: PToviReader; entry: PByte; room: Integer;
  var length: Integer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_reinput_password(reader: PToviReader; entry: PByte; room: Integer;
  var length: Integer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_sound_password_ok(reader: PToviReader): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_sound_password_err(reader: PToviReader): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_read_raw(reader: PToviReader; buffer: PByte; count, timeout: Integer;
  var length: Integer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;
function tovi_reader_write_raw(reader: PToviReader; buffer: PByte; count, timeout: Integer;
  var length: Integer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;

{ ---- The card's access rights ---- }
{ What each key may do to block blockInSector (0-2 data, 3 the trailer) under the 4 access
  bytes (trailer bytes 6 to 9): TOVI_OK with rights set, TOVI_E_ACCESS_BITS, TOVI_E_RANGE. }
function tovi_access_rights(access: PByte; blockInSector: Integer; out rights: Cardinal): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external ToviLibrary;

{ The tovi.h name of a result of the card and reader commands ('' for a reader's own status). }
function ToviResultName(code: Integer): string;
{ The tovi.h name of a failing step of the trailer functions ('' for 0 or another value). }
function ToviStepName(step: Integer): string;
{ The tovi.h name of a result of the tovi_reader_ functions: TOVI_OK or a TOVI_E_ name ('' for
  a reader's own status). }
function ToviReaderResultName(code: Integer): string;

type
  { A failed call: Result is what the library returned, ResultName its tovi.h name ('' for a
    status of the reader itself), Operation what was being done. }
  EToviError = class(Exception)
  private
    FOperation: string;
    FResult: Integer;
    FResultName: string;
    FStep: Integer;
  public
    constructor Create(const operation: string; code: Integer; const resultName: string;
      const meaning: string);
    property Operation: string read FOperation;
    property Result: Integer read FResult;
    property ResultName: string read FResultName;
    { The failing step of a trailer update (TOVI_STEP_*), 0 for none. }
    property Step: Integer read FStep write FStep;
  end;

  { The parts of a sector trailer. }
  TToviTrailerPart = (tpKeyA, tpAccessBits, tpKeyB);
  TToviTrailerParts = set of TToviTrailerPart;

  { A trailer change the card would not take, or did not take, whole: a card takes a trailer
    write part by part and keeps, with no word, the parts the key may not write. Kept names
    those parts; Written is False when the change was refused before the write, because the
    sector's access bits do not let the key write them; Unconfirmed names the parts no read
    could show. Result is TOVI_STEP_WRITE. }
  EToviTrailerKept = class(EToviError)
  private
    FKept, FUnconfirmed: TToviTrailerParts;
    FWritten: Boolean;
  public
    constructor Create(const operation: string; kept: TToviTrailerParts; written: Boolean;
      unconfirmed: TToviTrailerParts);
    property Kept: TToviTrailerParts read FKept;
    property Written: Boolean read FWritten;
    property Unconfirmed: TToviTrailerParts read FUnconfirmed;
  end;

  { A reader on a serial port, on a reader handle of its own: any number of TToviReaders work at
    once, each port opened exclusively. Results are those of the tovi_reader_ functions: a
    negative TOVI_E_* failure of the library (ResultName its name), or 1 to 255, the reader's
    status (ResultName ''); messages say what tovi_strerror says. Arguments out of range and
    text that is no hex of its width are refused with TOVI_E_RANGE before anything is sent.
    Card data is hex text here; the handles take it as bytes. One TToviReader is used from one
    thread at a time. }
  TToviReader = class(TComponent)
  private
    FPort: string;
    FBaud: Integer;
    FHandle: PToviReader;
    function GetOpen: Boolean;
    procedure SetActive(value: Boolean);
    function Handle(const operation: string): PToviReader;
    procedure Check(const operation: string; code: Integer);
    procedure Refuse(const operation, why: string);
    procedure NeedRange(const operation, what: string; value, low, high: Integer);
    procedure NeedHex(const operation, what, text: string; digits: Integer);
    procedure NeedValueBlock(const operation: string; block: Integer);
    procedure RefuseUnwritable(const operation, trailer: string; keyType: Integer;
      wanted: TToviTrailerParts);
    procedure ConfirmTrailer(const operation: string; sector: Integer; const wanted: string);
  public
    constructor Create(owner: TComponent); override;
    destructor Destroy; override;
    procedure Open;
    procedure Close;
    property IsOpen: Boolean read GetOpen;
    { The card road. }
    procedure Request(mode: Integer = TOVI_REQUEST_IDLE);
    function Anticollision: string;
    procedure Select(const uid: string);
    procedure LoadKey(sector: Integer; const key: string; keyType: Integer = TOVI_KEY_A);
    procedure Authenticate(sector: Integer; const uid: string; keyType: Integer = TOVI_KEY_A);
    { Request, anticollision, select, key load and authentication of one sector; the UID. }
    function Login(sector: Integer; const key: string = TOVI_TRANSPORT_KEY;
      keyType: Integer = TOVI_KEY_A): string;
    { Blocks, as 32 hex digits. WriteBlock refuses a sector trailer, whose wrong bytes lock the
      sector for good: ChangeKeys and ChangeAccess are the safe ways. }
    function ReadBlock(block: Integer): string;
    procedure WriteBlock(block: Integer; const data: string);
    { The value purse. }
    procedure InitValue(block: Integer; value: Cardinal);
    function ReadValue(block: Integer): Cardinal;
    procedure AddValue(block: Integer; amount: Cardinal);
    procedure DecreaseValue(block: Integer; amount: Cardinal);
    { New keys A and B for a sector, its access bits kept; key authenticates. A failing step
      raises EToviError with that step's result and its TOVI_STEP_* in Step. The trailer is read first: when its access
      bits do not let keyType write the keys, EToviTrailerKept (Written False) with nothing
      written; after the write the sector is opened with the new keys, and EToviTrailerKept
      names the keys the card kept. }
    procedure ChangeKeys(sector: Integer; const newKeyA, newKeyB: string;
      const key: string = TOVI_TRANSPORT_KEY; keyType: Integer = TOVI_KEY_A);
    { New access bits with both keys (a card never reads key A back); key ('' for key A with
      TOVI_KEY_A, key B with TOVI_KEY_B) authenticates. Inconsistent bits, which block the
      sector, are refused, and so are bits that leave the access bits unwritable for good
      unless force. As ChangeKeys, it refuses what the current bits do not let the key write
      and reads the trailer back. }
    procedure ChangeAccess(sector: Integer; const accessBits, keyA, keyB: string;
      const key: string = ''; keyType: Integer = TOVI_KEY_A; force: Boolean = False);
    { The reader: EEPROM (hex text), keypad, buzzer, reset. }
    function ReadEeprom(address, count: Integer): string;
    procedure WriteEeprom(address: Integer; const data: string);
    function InputPassword: string;
    function ReInputPassword: string;
    procedure Beep(param: Integer = 10);
    procedure Reset;
    { The access-condition report of 8 hex digits of access bits (no port needed), in code
      page 936 as the library writes it. }
    class function AccessReport(const bits: string): AnsiString;
  published
    property Port: string read FPort write FPort;
    property Baud: Integer read FBaud write FBaud default 9600;
    property Active: Boolean read GetOpen write SetActive default False;
  end;

implementation

function ToviResultName(code: Integer): string;
begin
  case code of
    TOVI_OK: Exit('TOVI_OK');
    TOVI_ERR_SEND: Exit('TOVI_ERR_SEND');
    TOVI_ERR_REPLY: Exit('TOVI_ERR_REPLY');
    TOVI_ERR_RANGE: Exit('TOVI_ERR_RANGE');
    TOVI_ERR_VALUE_CHECK: Exit('TOVI_ERR_VALUE_CHECK');
    TOVI_ERR_VALUE_RANGE: Exit('TOVI_ERR_VALUE_RANGE');
  end;
  Result := '';
end;

function ToviStepName(step: Integer): string;
begin
  case step of
    TOVI_STEP_LOAD_KEY: Exit('TOVI_STEP_LOAD_KEY');
    TOVI_STEP_REQUEST: Exit('TOVI_STEP_REQUEST');
    TOVI_STEP_ANTICOLL: Exit('TOVI_STEP_ANTICOLL');
    TOVI_STEP_SELECT: Exit('TOVI_STEP_SELECT');
    TOVI_STEP_AUTH: Exit('TOVI_STEP_AUTH');
    TOVI_STEP_READ: Exit('TOVI_STEP_READ');
    TOVI_STEP_WRITE: Exit('TOVI_STEP_WRITE');
  end;
  Result := '';
end;

function ToviReaderResultName(code: Integer): string;
begin
  case code of
    TOVI_OK: Exit('TOVI_OK');
    TOVI_E_ARGUMENT: Exit('TOVI_E_ARGUMENT');
    TOVI_E_PORT: Exit('TOVI_E_PORT');
    TOVI_E_PORT_CONFIG: Exit('TOVI_E_PORT_CONFIG');
    TOVI_E_IO: Exit('TOVI_E_IO');
    TOVI_E_SEND: Exit('TOVI_E_SEND');
    TOVI_E_NO_REPLY: Exit('TOVI_E_NO_REPLY');
    TOVI_E_BROKEN_REPLY: Exit('TOVI_E_BROKEN_REPLY');
    TOVI_E_SHORT_REPLY: Exit('TOVI_E_SHORT_REPLY');
    TOVI_E_OVERFLOW: Exit('TOVI_E_OVERFLOW');
    TOVI_E_RANGE: Exit('TOVI_E_RANGE');
    TOVI_E_VALUE_CHECK: Exit('TOVI_E_VALUE_CHECK');
    TOVI_E_VALUE_RANGE: Exit('TOVI_E_VALUE_RANGE');
    TOVI_E_CLOSE: Exit('TOVI_E_CLOSE');
    TOVI_E_MEMORY: Exit('TOVI_E_MEMORY');
    TOVI_E_ACCESS_BITS: Exit('TOVI_E_ACCESS_BITS');
  end;
  Result := '';
end;

{ EToviError }

constructor EToviError.Create(const operation: string; code: Integer;
  const resultName: string; const meaning: string);
var
  lbl: string;
begin
  if resultName <> '' then
    lbl := Format('%s, %d', [resultName, code])
  else
    lbl := IntToStr(code);
  inherited CreateFmt('%s: %s (%s)', [operation, meaning, lbl]);
  FOperation := operation;
  FResult := code;
  FResultName := resultName;
end;

{ EToviTrailerKept }

function PartNames(parts: TToviTrailerParts): string;
const
  NAMES: array[TToviTrailerPart] of string = ('key A', 'access bits', 'key B');
var
  part: TToviTrailerPart;
begin
  Result := '';
  for part := Low(TToviTrailerPart) to High(TToviTrailerPart) do
    if part in parts then
    begin
      if Result <> '' then Result := Result + ' and ';
      Result := Result + NAMES[part];
    end;
end;

constructor EToviTrailerKept.Create(const operation: string; kept: TToviTrailerParts;
  written: Boolean; unconfirmed: TToviTrailerParts);
var
  meaning: string;
begin
  if written then
    meaning := 'written in part: the card kept its ' + PartNames(kept)
  else
    meaning := 'the sector''s access bits do not let the key write ' + PartNames(kept) +
      '; nothing written';
  if unconfirmed <> [] then meaning := meaning + '; not confirmed: ' + PartNames(unconfirmed);
  inherited Create(operation, TOVI_STEP_WRITE, 'TOVI_STEP_WRITE', meaning);
  FKept := kept;
  FWritten := written;
  FUnconfirmed := unconfirmed;
end;

{ Sector trailers: what the access bits let each key write }

const
  { The right to write each part of the trailer. }
  WRITE_RIGHT: array[TToviTrailerPart] of Cardinal = (
    TOVI_RIGHT_KEY_A_WRITE, TOVI_RIGHT_BITS_WRITE, TOVI_RIGHT_KEY_B_WRITE);

{ The library's rights of both keys over the trailer from 8 hex digits of access bits; False
  when the bits are inconsistent. }
function TrailerRights(const bits: string; out rights: Cardinal): Boolean;
var
  access: array[0..3] of Byte;
  i: Integer;
begin
  for i := 0 to 3 do access[i] := StrToInt('$' + Copy(bits, 2 * i + 1, 2));
  Result := tovi_access_rights(@access[0], 3, rights) = TOVI_OK;
end;

function KeyLetter(keyType: Integer): string;
begin
  case keyType of
    $00, TOVI_KEY_A: Result := 'A';
    $01, TOVI_KEY_B: Result := 'B';
  else
    Result := '';
  end;
end;

{ TToviReader }

type
  TBytes16 = array[0..15] of Byte;

function NibbleOf(c: Char): Byte;
begin
  case c of
    '0'..'9': Result := Ord(c) - Ord('0');
    'A'..'F': Result := Ord(c) - Ord('A') + 10;
  else
    Result := Ord(c) - Ord('a') + 10; { the text was checked to be hex }
  end;
end;

{ The first count bytes of hex text (already checked) into bytes. }
procedure BytesOf(const text: string; out bytes; count: Integer);
var
  i: Integer;
  raw: PByte;
begin
  raw := @bytes;
  for i := 0 to count - 1 do
    raw[i] := NibbleOf(text[2 * i + 1]) shl 4 or NibbleOf(text[2 * i + 2]);
end;

{ Bytes as upper-case hex text. }
function HexOf(const bytes; count: Integer): string;
const
  DIGITS: array[0..15] of Char = '0123456789ABCDEF';
var
  i: Integer;
  raw: PByte;
begin
  raw := @bytes;
  SetLength(Result, 2 * count);
  for i := 0 to count - 1 do
  begin
    Result[2 * i + 1] := DIGITS[raw[i] shr 4];
    Result[2 * i + 2] := DIGITS[raw[i] and 15];
  end;
end;

constructor TToviReader.Create(owner: TComponent);
begin
  inherited Create(owner);
  FBaud := 9600;
  FHandle := nil;
end;

destructor TToviReader.Destroy;
begin
  Close;
  inherited Destroy;
end;

function TToviReader.GetOpen: Boolean;
begin
  Result := FHandle <> nil;
end;

procedure TToviReader.SetActive(value: Boolean);
begin
  if value then Open else Close;
end;

function TToviReader.Handle(const operation: string): PToviReader;
begin
  if FHandle = nil then
    raise EToviError.Create(operation, TOVI_E_ARGUMENT, 'TOVI_E_ARGUMENT', 'the reader is not open');
  Result := FHandle;
end;

procedure TToviReader.Open;
var
  opened: PToviReader;
begin
  if FHandle <> nil then Exit;
  NeedRange('open ' + FPort, 'baud', FBaud, 1, MaxInt);
  Check('open ' + FPort, tovi_reader_open(PAnsiChar(AnsiString(FPort)), FBaud, opened));
  FHandle := opened;
end;

procedure TToviReader.Close;
var
  closing: PToviReader;
begin
  if FHandle = nil then Exit;
  closing := FHandle;
  FHandle := nil;
  tovi_reader_close(closing); { freed whatever it gives }
end;

procedure TToviReader.Check(const operation: string; code: Integer);
begin
  if code <> TOVI_OK then
    raise EToviError.Create(operation, code, ToviReaderResultName(code),
      string(AnsiString(tovi_strerror(code))));
end;

procedure TToviReader.Refuse(const operation, why: string);
begin
  raise EToviError.Create(operation, TOVI_E_RANGE, 'TOVI_E_RANGE', why);
end;

procedure TToviReader.NeedRange(const operation, what: string; value, low, high: Integer);
begin
  if (value < low) or (value > high) then
    Refuse(operation, Format('%s %d is outside %d-%d', [what, value, low, high]));
end;

procedure TToviReader.NeedHex(const operation, what, text: string; digits: Integer);
var
  i: Integer;
begin
  if Length(text) <> digits then
    Refuse(operation, Format('%s must be %d hex digits, not %d characters',
      [what, digits, Length(text)]));
  for i := 1 to Length(text) do
    if not CharInSet(text[i], ['0'..'9', 'A'..'F', 'a'..'f']) then
      Refuse(operation, Format('%s is not hex text: %s', [what, text]));
end;

procedure TToviReader.NeedValueBlock(const operation: string; block: Integer);
begin
  NeedRange(operation, 'block', block, 1, 63);
  if block mod 4 = 3 then Refuse(operation, 'a sector trailer holds no value');
end;

procedure TToviReader.Request(mode: Integer);
begin
  if (mode <> TOVI_REQUEST_IDLE) and (mode <> TOVI_REQUEST_ALL) then
    Refuse('request', Format('mode 0x%.2X is neither 0x26 nor 0x52', [mode]));
  Check('request', tovi_reader_request(Handle('request'), mode, nil));
end;

function TToviReader.Anticollision: string;
var
  serial: array[0..3] of Byte;
begin
  Check('anticollision', tovi_reader_anticoll(Handle('anticollision'), 0, @serial[0]));
  Result := HexOf(serial, 4);
end;

procedure TToviReader.Select(const uid: string);
var
  serial: array[0..3] of Byte;
begin
  NeedHex('select', 'UID', uid, 8);
  BytesOf(uid, serial, 4);
  Check('select', tovi_reader_select(Handle('select'), @serial[0], nil));
end;

procedure TToviReader.LoadKey(sector: Integer; const key: string; keyType: Integer);
var
  operation: string;
  raw: array[0..5] of Byte;
begin
  operation := Format('load key sector %d', [sector]);
  NeedRange(operation, 'sector', sector, 0, 15);
  NeedHex(operation, 'key', key, 12);
  BytesOf(key, raw, 6);
  Check(operation, tovi_reader_load_key(Handle(operation), keyType, sector, @raw[0]));
end;

procedure TToviReader.Authenticate(sector: Integer; const uid: string; keyType: Integer);
var
  operation: string;
  serial: array[0..3] of Byte;
begin
  operation := Format('authenticate sector %d', [sector]);
  NeedRange(operation, 'sector', sector, 0, 15);
  NeedHex(operation, 'UID', uid, 8);
  BytesOf(uid, serial, 4);
  Check(operation, tovi_reader_authenticate(Handle(operation), keyType, @serial[0], sector));
end;

function TToviReader.Login(sector: Integer; const key: string; keyType: Integer): string;
begin
  NeedRange('login', 'sector', sector, 0, 15);
  NeedHex('login', 'key', key, 12);
  Request(TOVI_REQUEST_IDLE);
  Result := Anticollision;
  Select(Result);
  LoadKey(sector, key, keyType);
  Authenticate(sector, Result, keyType);
end;

function TToviReader.ReadBlock(block: Integer): string;
var
  data: TBytes16;
  operation: string;
begin
  operation := Format('read block %d', [block]);
  NeedRange(operation, 'block', block, 1, 63);
  Check(operation, tovi_reader_read_block(Handle(operation), block, @data[0]));
  Result := HexOf(data, 16);
end;

procedure TToviReader.WriteBlock(block: Integer; const data: string);
var
  operation: string;
  raw: TBytes16;
begin
  operation := Format('write block %d', [block]);
  NeedRange(operation, 'block', block, 1, 63);
  NeedHex(operation, 'data', data, 32);
  if block mod 4 = 3 then Refuse(operation, 'a sector trailer; use ChangeKeys or ChangeAccess');
  BytesOf(data, raw, 16);
  Check(operation, tovi_reader_write_block(Handle(operation), block, @raw[0]));
end;

procedure TToviReader.InitValue(block: Integer; value: Cardinal);
var
  operation: string;
begin
  operation := Format('init value block %d', [block]);
  NeedValueBlock(operation, block);
  Check(operation, tovi_reader_init_value(Handle(operation), block, value));
end;

function TToviReader.ReadValue(block: Integer): Cardinal;
var
  operation: string;
  value: Cardinal;
begin
  operation := Format('read value block %d', [block]);
  NeedValueBlock(operation, block);
  value := 0;
  Check(operation, tovi_reader_read_value(Handle(operation), block, value));
  Result := value;
end;

procedure TToviReader.AddValue(block: Integer; amount: Cardinal);
var
  operation: string;
begin
  operation := Format('add to value block %d', [block]);
  NeedValueBlock(operation, block);
  Check(operation, tovi_reader_add_value(Handle(operation), block, amount));
end;

procedure TToviReader.DecreaseValue(block: Integer; amount: Cardinal);
var
  operation: string;
begin
  operation := Format('subtract from value block %d', [block]);
  NeedValueBlock(operation, block);
  Check(operation, tovi_reader_decrease_value(Handle(operation), block, amount));
end;

procedure TToviReader.RefuseUnwritable(const operation, trailer: string; keyType: Integer;
  wanted: TToviTrailerParts);
var
  rights: Cardinal;
  part: TToviTrailerPart;
  refused: TToviTrailerParts;
begin
  { Bits a card would block the sector for tell nothing: the card's own answer decides. }
  if not TrailerRights(Copy(trailer, 13, 8), rights) then Exit;
  if KeyLetter(keyType) = 'B' then rights := rights shr TOVI_RIGHTS_KEY_B_SHIFT;
  refused := [];
  for part in wanted do
    if rights and WRITE_RIGHT[part] = 0 then Include(refused, part);
  if refused <> [] then raise EToviTrailerKept.Create(operation, refused, False, []);
end;

procedure TToviReader.ConfirmTrailer(const operation: string; sector: Integer;
  const wanted: string);
var
  uid, now: string;
  kept: TToviTrailerParts;
  rights: Cardinal;
begin
  try
    uid := Login(sector, Copy(wanted, 1, 12), TOVI_KEY_A);
  except
    on EToviError do
      raise EToviTrailerKept.Create(operation, [tpKeyA], True, [tpAccessBits, tpKeyB]);
  end;
  now := ReadBlock(sector * 4 + 3);
  kept := [];
  if not SameText(Copy(now, 13, 8), Copy(wanted, 13, 8)) then Include(kept, tpAccessBits);
  if TrailerRights(Copy(now, 13, 8), rights) and
    (rights and TOVI_RIGHTS_KEY_B_READABLE <> 0) then
  begin
    if not SameText(Copy(now, 21, 12), Copy(wanted, 21, 12)) then Include(kept, tpKeyB);
  end
  else
    try
      LoadKey(sector, Copy(wanted, 21, 12), TOVI_KEY_B);
      Authenticate(sector, uid, TOVI_KEY_B);
    except
      on EToviError do Include(kept, tpKeyB);
    end;
  if kept <> [] then raise EToviTrailerKept.Create(operation, kept, True, []);
end;

procedure TToviReader.ChangeKeys(sector: Integer; const newKeyA, newKeyB, key: string;
  keyType: Integer);
var
  operation, trailer, bits: string;
  step, code: Integer;
  current, keyBytesA, keyBytesB: array[0..5] of Byte;
  error: EToviError;
begin
  operation := Format('change the keys of sector %d', [sector]);
  NeedRange(operation, 'sector', sector, 0, 15);
  NeedHex(operation, 'key', key, 12);
  NeedHex(operation, 'new key A', newKeyA, 12);
  NeedHex(operation, 'new key B', newKeyB, 12);
  if KeyLetter(keyType) = '' then Refuse(operation, 'the key type is neither key A nor key B');
  trailer := '';
  try
    Login(sector, key, keyType);
    trailer := ReadBlock(sector * 4 + 3);
  except
    on EToviError do ; { the library's own call below names the step that fails }
  end;
  if Length(trailer) = 32 then RefuseUnwritable(operation, trailer, keyType, [tpKeyA, tpKeyB]);
  BytesOf(key, current, 6);
  BytesOf(newKeyA, keyBytesA, 6);
  BytesOf(newKeyB, keyBytesB, 6);
  step := 0;
  code := tovi_reader_change_keys(Handle(operation), keyType, sector, @current[0],
    @keyBytesA[0], @keyBytesB[0], @step);
  if code <> TOVI_OK then
  begin
    error := EToviError.Create(operation, code, ToviReaderResultName(code),
      Format('%s, at %s', [string(AnsiString(tovi_strerror(code))), ToviStepName(step)]));
    error.Step := step;
    raise error;
  end;
  if Length(trailer) = 32 then
    bits := Copy(trailer, 13, 8)
  else
  begin
    Login(sector, newKeyA, TOVI_KEY_A);
    bits := Copy(ReadBlock(sector * 4 + 3), 13, 8);
  end;
  ConfirmTrailer(operation, sector, newKeyA + bits + newKeyB);
end;

procedure TToviReader.ChangeAccess(sector: Integer; const accessBits, keyA, keyB, key: string;
  keyType: Integer; force: Boolean);
var
  operation, auth, current: string;
  report: TToviReport;
  trailer: TBytes16;
  rights: Cardinal;
begin
  operation := Format('change the access bits of sector %d', [sector]);
  NeedRange(operation, 'sector', sector, 0, 15);
  NeedHex(operation, 'access bits', accessBits, 8);
  NeedHex(operation, 'key A', keyA, 12);
  NeedHex(operation, 'key B', keyB, 12);
  if KeyLetter(keyType) = '' then Refuse(operation, 'the key type is neither key A nor key B');
  auth := key;
  if auth = '' then
    if KeyLetter(keyType) = 'A' then auth := keyA else auth := keyB;
  NeedHex(operation, 'key', auth, 12);
  if tovi_CheckControl(PAnsiChar(AnsiString(accessBits)), report) <> TOVI_CONTROL_OK then
    Refuse(operation, 'access bits ' + accessBits + ' are inconsistent');
  TrailerRights(accessBits, rights);
  if (rights and (TOVI_RIGHT_BITS_WRITE or TOVI_RIGHT_BITS_WRITE shl TOVI_RIGHTS_KEY_B_SHIFT) = 0)
    and not force then
    Refuse(operation, 'access bits ' + accessBits + ' could never be changed again (force)');
  Login(sector, auth, keyType);
  current := ReadBlock(sector * 4 + 3);
  RefuseUnwritable(operation, current, keyType, [tpAccessBits]);
  BytesOf(keyA + accessBits + keyB, trailer, 16);
  Check(operation, tovi_reader_write_block(Handle(operation), sector * 4 + 3, @trailer[0]));
  ConfirmTrailer(operation, sector, keyA + accessBits + keyB);
end;

function TToviReader.ReadEeprom(address, count: Integer): string;
var
  data: array[0..29] of Byte;
  operation: string;
  length: Integer;
begin
  operation := Format('read EEPROM 0x%.2X', [address]);
  NeedRange(operation, 'address', address, $00, $7F);
  NeedRange(operation, 'count', count, 1, 30);
  length := 0;
  Check(operation, tovi_reader_read_eeprom(Handle(operation), address, count, @data[0],
    SizeOf(data), length));
  Result := HexOf(data, length);
end;

procedure TToviReader.WriteEeprom(address: Integer; const data: string);
var
  operation: string;
  count: Integer;
  raw: array[0..25] of Byte;
begin
  operation := Format('write EEPROM 0x%.2X', [address]);
  NeedRange(operation, 'address', address, $31, $7D);
  count := Length(data) div 2;
  NeedRange(operation, 'byte count', count, 0, 26);
  NeedHex(operation, 'data', data, 2 * count);
  if address + count > $80 then
    Refuse(operation, 'the data runs past the end of the EEPROM (0x7F)');
  BytesOf(data, raw, count);
  Check(operation, tovi_reader_write_eeprom(Handle(operation), address, @raw[0], count));
end;

function TToviReader.InputPassword: string;
var
  entry: array[0..29] of AnsiChar;
  length: Integer;
  text: AnsiString;
begin
  length := 0;
  Check('read the PIN', tovi_reader_input_password(Handle('read the PIN'), @entry[0],
    SizeOf(entry), length));
  SetString(text, PAnsiChar(@entry[0]), length); { the typed characters, not hex }
  Result := string(text);
end;

function TToviReader.ReInputPassword: string;
var
  entry: array[0..29] of AnsiChar;
  length: Integer;
  text: AnsiString;
begin
  length := 0;
  Check('read the PIN again', tovi_reader_reinput_password(Handle('read the PIN again'),
    @entry[0], SizeOf(entry), length));
  SetString(text, PAnsiChar(@entry[0]), length); { the typed characters, not hex }
  Result := string(text);
end;

procedure TToviReader.Beep(param: Integer);
begin
  NeedRange('beep', 'param', param, 0, 255);
  Check('beep', tovi_reader_buzzer(Handle('beep'), param));
end;

procedure TToviReader.Reset;
begin
  Check('reset', tovi_reader_reset(Handle('reset')));
end;

class function TToviReader.AccessReport(const bits: string): AnsiString;
var
  report: TToviReport;
  i: Integer;
begin
  if Length(bits) <> 8 then
    raise EToviError.Create('access report', TOVI_E_RANGE, 'TOVI_E_RANGE',
      'access bits must be 8 hex digits');
  for i := 1 to 8 do
    if not CharInSet(bits[i], ['0'..'9', 'A'..'F', 'a'..'f']) then
      raise EToviError.Create('access report', TOVI_E_RANGE, 'TOVI_E_RANGE',
        'access bits are not hex text: ' + bits);
  FillChar(report, SizeOf(report), 0);
  if tovi_CheckControl(PAnsiChar(AnsiString(bits)), report) <> TOVI_CONTROL_OK then
    raise EToviError.Create('access report', TOVI_CONTROL_INCONSISTENT,
      'TOVI_CONTROL_INCONSISTENT', 'access bits ' + bits + ' are inconsistent');
  Result := AnsiString(PAnsiChar(@report[0]));
end;

end.
