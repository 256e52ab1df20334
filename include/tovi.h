/* ToviDLL: host interface of the contactless card reader library.
 *
 * Every function is a plain C call. Card data crosses the interface as hex
 * text: a serial number is 8 characters, a key 12, access bits 8, a block 32.
 * The caller owns every buffer; the room given below is what the library may
 * write, whatever the reader sends. Calls must not overlap: the host
 * serialises them (only tovi_CheckControl and the codec may run at any time).
 *
 * Results of the card and reader commands: 0 success; 17 the request frame
 * was not written whole (also: no port open); 18 no valid reply arrived;
 * 33 an argument out of range; 34 a value block failed its checks; 35 a value
 * would leave the unsigned 32-bit range; any other value is the reader's own
 * status, passed on unchanged.
 */
#ifndef TOVI_H
#define TOVI_H

#if defined(_WIN32)
#if defined(TOVI_BUILDING)
#define TOVI_API __declspec(dllexport)
#else
#define TOVI_API __declspec(dllimport)
#endif
#if defined(_WIN64)
#define TOVI_CALL
#else
#define TOVI_CALL __stdcall
#endif
#else
#if defined(TOVI_BUILDING)
#define TOVI_API __attribute__((visibility("default")))
#else
#define TOVI_API
#endif
#define TOVI_CALL
#endif

/* ---- Named results (values never change; C#, Delphi and VB declarations mirror them) ---- */

/* Card and reader commands and the value-block functions. */
#define TOVI_OK 0               /* success */
#define TOVI_ERR_SEND 17        /* the request frame was not written whole (also: no port open) */
#define TOVI_ERR_REPLY 18       /* no valid reply arrived */
#define TOVI_ERR_RANGE 33       /* an argument out of range; nothing was sent */
#define TOVI_ERR_VALUE_CHECK 34 /* a value block failed its redundancy checks */
#define TOVI_ERR_VALUE_RANGE 35 /* the value would leave the unsigned 32-bit range */

/* OpenComm */
#define TOVI_OPEN_OK 0            /* the port is open and configured */
#define TOVI_OPEN_FAILED 1        /* the port did not open */
#define TOVI_OPEN_CONFIG_FAILED 2 /* it opened, but its configuration failed */

/* CloseComm */
#define TOVI_CLOSE_OK 1          /* the port was closed */
#define TOVI_CLOSE_FAILED 0      /* the close failed; the port is forgotten all the same */
#define TOVI_CLOSE_NOT_OPEN (-1) /* no port was open */

/* Read_Comm and Write_Comm */
#define TOVI_COMM_FAILED (-1) /* the read or write failed */

/* tovi_changecardkey and tovi_ChangeCardControl: the failing step */
#define TOVI_STEP_LOAD_KEY 1 /* loading the key (also: a sector above 15) */
#define TOVI_STEP_REQUEST 2  /* request */
#define TOVI_STEP_ANTICOLL 3 /* anticollision */
#define TOVI_STEP_SELECT 4   /* select */
#define TOVI_STEP_AUTH 5     /* authentication */
#define TOVI_STEP_READ 6     /* trailer read, or fewer than 32 characters read */
#define TOVI_STEP_WRITE 7    /* trailer write */

/* tovi_CheckControl */
#define TOVI_CONTROL_OK 0           /* the report was written */
#define TOVI_CONTROL_INCONSISTENT 1 /* inconsistent bits or a text shorter than 8 */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Serial port link ---- */

/** Opens and configures `port` (e.g. "COM1", "/dev/ttyUSB0") at `baud`, 8N1; closes any port open before. 0 open, 1 did not open, 2 opened but configuration failed. */
TOVI_API int TOVI_CALL OpenComm(const char* port, int baud);
/** Closes the open port. 1 closed, 0 the close failed (the port is forgotten all the same), -1 no port was open. */
TOVI_API int TOVI_CALL CloseComm(void);
/** Reads up to `count` raw bytes into `buffer` (room for `count`), waiting at most 8 x count + timeout ms, ending early after a 10 ms gap; bytes read, or -1 on failure. */
TOVI_API int TOVI_CALL Read_Comm(char* buffer, int count, int timeout);
/** Discards both port queues, then writes `count` raw bytes from `buffer` within 8 x count + timeout ms; bytes written, or -1 on failure. */
TOVI_API int TOVI_CALL Write_Comm(const char* buffer, int count, int timeout);

/* ---- Hex text codec ---- */

/** Writes `count` bytes as 2 x count upper-case hex characters and a NUL into `text` (room 2 x count + 1). */
TOVI_API void TOVI_CALL BCDtoASC(const unsigned char* bytes, char* text, int count);
/** Decodes `count` hex characters (either case, never refused) into (count + 1) / 2 bytes; returns `count`. */
TOVI_API int TOVI_CALL ASCtoBCD(const char* text, unsigned char* bytes, int count);

/* ---- Card selection and authentication ---- */

/** Asks for a card with request `mode` (0x26 idle cards, 0x52 all), trying twice at most; status of the last try. */
TOVI_API int TOVI_CALL tovi_request_2(int mode);
/** Anticollision with `mode` (0); the serial number goes to `serial` as hex text (room 9 bytes); status. */
TOVI_API int TOVI_CALL tovi_anticoll(int mode, char* serial);
/** Selects the card whose serial number is the first 8 characters of `serial`; status. */
TOVI_API int TOVI_CALL tovi_select(const char* serial);
/** Loads the first 12 characters of `key` into the reader's RAM for `sector` (0-15) and key type `mode`; status, 33 for a sector above 15. */
TOVI_API int TOVI_CALL tovi_load_key(int mode, int sector, const char* key);
/** Like tovi_load_key, into the reader's EEPROM key store; status, 33 for a sector above 15. */
TOVI_API int TOVI_CALL tovi_load_keyE2(int mode, int sector, const char* key);
/** Authenticates `sector` (0-15) of the card `serial` (8 characters) with the RAM key of type `mode`; status, 33 for a sector above 15. */
TOVI_API int TOVI_CALL tovi_authentication(int mode, const char* serial, int sector);
/** Like tovi_authentication, with the key from the reader's EEPROM key store; status, 33 for a sector above 15. */
TOVI_API int TOVI_CALL tovi_authenticationE2(int mode, const char* serial, int sector);

/* ---- Block read and write ---- */

/** Reads block 1-63 of the authenticated sector into `data` as 32 hex characters (room 33 bytes); status, 33 for block 0 or above 63. */
TOVI_API int TOVI_CALL tovi_read(int block, char* data);
/** Writes the first 32 characters of `data` to block 1-63 (trailers included); status, 33 for block 0 or above 63. */
TOVI_API int TOVI_CALL tovi_write(int block, const char* data);

/* ---- Reader-side commands ---- */

/** Reads the reader's EEPROM at `address` (0x00-0x7F), asking for `count` bytes, into `data` as hex text of the bytes the reader returns, 30 at most (room 61 bytes); status, 33 for an address above 0x7F. */
TOVI_API int TOVI_CALL tovi_readE2(int address, int count, char* data);
/** Writes `count` bytes (0-26), given as the first 2 x count characters of `data`, at `address` (0x31-0x7D) of the reader's EEPROM; status, 33 for an address or count out of range. */
TOVI_API int TOVI_CALL tovi_writeE2(int address, int count, const char* data);
/** Sends the reader's reset command; no reply is read. 0 written, 17 not written. */
TOVI_API int TOVI_CALL tovi_Reset(void);
/** Sounds the buzzer with `param` (the reader's own meaning); no reply is read. 0 written, 17 not written. */
TOVI_API int TOVI_CALL Buzzer(int param);
/** Takes a PIN typed on the reader's keypad into `password` as characters and a NUL (room 31 bytes); status. */
TOVI_API int TOVI_CALL tovi_InputPassword(char* password);
/** Takes the confirming re-entry of a PIN into `password` (room 31 bytes); status. The host compares the entries. */
TOVI_API int TOVI_CALL tovi_ReInputPassword(char* password);
/** Plays the reader's PIN-accepted sound; no reply is read. 0 written, 17 not written. */
TOVI_API int TOVI_CALL tovi_SoundPasswordOK(void);
/** Plays the reader's PIN-refused sound; no reply is read. 0 written, 17 not written. */
TOVI_API int TOVI_CALL tovi_SoundPasswordERR(void);

/* ---- Value blocks (a card must be selected and the block's sector authenticated) ---- */

/** Formats data block `block` (not 0, not a trailer) as a value block holding `value`; 0, 33, or the write's status. */
TOVI_API int TOVI_CALL tovi_initValue(int block, unsigned int value);
/** Reads the value block `block` into `*value`; 0, 33, 34 (checks failed or less than a block came, `*value` untouched), or the read's status. */
TOVI_API int TOVI_CALL tovi_readValue(int block, unsigned int* value);
/** Adds `amount` to the value block `block`; 0, 33, 34, 35 (would pass 4294967295, nothing written), or the read's or write's status. */
TOVI_API int TOVI_CALL tovi_addValue(int block, unsigned int amount);
/** Subtracts `amount` from the value block `block`; 0, 33, 34, 35 (would go below 0, nothing written), or the read's or write's status. */
TOVI_API int TOVI_CALL tovi_decreaseValue(int block, unsigned int amount);

/* ---- Sector trailer update and access-condition report ---- */

/** Finds, selects and authenticates the card with `key`, then writes the first 12 characters of `keyA` and `keyB` into the trailer of `sector`, keeping its access bits; 0, or the failing step 1-7 (load key, request, anticollision, select, authentication, trailer read or fewer than 32 characters read, trailer write); a sector above 15 gives 1 with nothing sent. */
TOVI_API int TOVI_CALL tovi_changecardkey(int mode, int sector, const char* key, const char* keyA,
                                          const char* keyB);
/** Writes the 922-byte access-condition report of the 8-character access bits `control` (code page 936) and a NUL into `report` (room 923 bytes); 0, or 1 for inconsistent bits or a text shorter than 8 (report untouched). */
TOVI_API int TOVI_CALL tovi_CheckControl(const char* control, char* report);
/** Finds, selects and authenticates the card with `key`, then writes the first 8 characters of `control` as the access bits of `sector`'s trailer; 0, or the failing step 1-7 as for tovi_changecardkey. CAUTION: both keys go back as the card reads them, so key A becomes 000000000000, and so does key B where the sector does not let it be read. */
TOVI_API int TOVI_CALL tovi_ChangeCardControl(int mode, int sector, const char* key,
                                              const char* control);

#ifdef __cplusplus
}
#endif

#endif /* TOVI_H */
