/**
 * @file tovi.h
 * @brief ToviDLL: host interface of the contactless card reader library.
 *
 * Every function is a plain C call with int and character-pointer arguments; no object and no
 * handle crosses the interface. Card data crosses it as hex text: a serial number is 8
 * characters, a key 12, access bits 8, a block 32.
 *
 * @par Buffers
 * The caller owns every buffer. The room given for each output is what the library may write,
 * whatever the reader sends; a call that fails with #TOVI_ERR_SEND, #TOVI_ERR_REPLY or
 * #TOVI_ERR_RANGE leaves it untouched. Input texts are taken up to their width, stopping
 * early at a NUL, and sent unchanged (neither their length nor their characters are checked).
 *
 * @par Byte arguments
 * An argument described as a byte (mode, sector, block, address, count, buzzer parameter)
 * uses only the low 8 bits of the int passed: 256 acts as 0 and is refused where 0 is, 257
 * acts as 1, -1 acts as 255. Every range below is a range of that low byte.
 *
 * @par One call at a time
 * A process has one port. Every request first discards what waits on the line, so two calls
 * that overlap destroy each other's replies: the host makes one call at a time, from any
 * thread. The library serialises its own port access, so an overlap garbles replies but
 * never frees the port under a transfer. Only tovi_CheckControl(), BCDtoASC() and ASCtoBCD()
 * touch no port and may run at any time.
 *
 * @par Time a call can take
 * A command is one exchange: the request frame goes out (its wire time, and at most 8 ms per
 * character + 20 ms where hardware flow control holds it back), then the reply is read. A
 * reader that stays silent costs 56 ms. The reply side takes at most 1.88 s (1876 ms: 56 ms
 * for the prefix "60", then 28 ms for each of at most 64 characters and for the ETX after a
 * full reply); the slowest reply the rules allow, each character just in time, was measured
 * at 1.63 s to 1.75 s. tovi_request_2() may make two such exchanges (at most 3.75 s, 3.2 s
 * measured), tovi_addValue() and tovi_decreaseValue() two, the trailer functions eight. A
 * reader that answers promptly answers a command in a few milliseconds.
 *
 * @par Replies
 * A reply is "60", status, LEN and data as hex digits (either case), and ETX (or its 64th
 * character). It is taken only when it arrives in time, carries an even number of characters
 * (at least status and LEN, at most 64), has a LEN no larger than its data and consists of hex
 * digits alone: the frames carry no check sum, so a character that is no hex digit (line
 * noise, a NUL, a flow-control byte) is the only sign of damage there is, and the call gives
 * #TOVI_ERR_REPLY. Damage that leaves only hex digits cannot be told from a good reply.
 *
 * @par Results
 * The card and reader commands give #TOVI_OK, #TOVI_ERR_SEND, #TOVI_ERR_REPLY,
 * #TOVI_ERR_RANGE, or any other value 1-255: the reader's own status byte, passed on
 * unchanged (a reader status that equals 17, 18 or 33 looks like the library's own code).
 * With a reader status the reply's data is still delivered. The port, trailer and report
 * functions have results of their own, named below.
 *
 * @par Key type modes
 * The `mode` of the key loads and authentications is handed to the reader unchanged. Each
 * reader defines its own values; the built-in virtual reader (tovi-sim) takes 0x00 or 0x60 for
 * key A and 0x01 or 0x61 for key B, and answers any other with its status 0x0A.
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

/** @name Results of the card and reader commands and of the value functions
 *  Values never change: C#, Delphi and VB declarations mirror them.
 *  @{ */
#define TOVI_OK 0               /**< success */
#define TOVI_ERR_SEND 17        /**< the request frame was not written whole (also: no port open) */
#define TOVI_ERR_REPLY 18       /**< no valid reply arrived in time */
#define TOVI_ERR_RANGE 33       /**< an argument out of range; nothing was sent */
#define TOVI_ERR_VALUE_CHECK 34 /**< a value block failed its redundancy checks, or was short */
#define TOVI_ERR_VALUE_RANGE 35 /**< the value would leave 0-4294967295; nothing was written */
/** @} */

/** @name Results of OpenComm
 *  @{ */
#define TOVI_OPEN_OK 0            /**< the port is open and configured */
#define TOVI_OPEN_FAILED 1        /**< the port did not open (absent, busy or refused) */
#define TOVI_OPEN_CONFIG_FAILED 2 /**< it opened, but its configuration failed (it stays open) */
/** @} */

/** @name Results of CloseComm
 *  @{ */
#define TOVI_CLOSE_OK 1          /**< the port was closed */
#define TOVI_CLOSE_FAILED 0      /**< the close failed; the port is forgotten all the same */
#define TOVI_CLOSE_NOT_OPEN (-1) /**< no port was open */
/** @} */

/** @name Result of Read_Comm and Write_Comm on failure (otherwise a byte count)
 *  @{ */
#define TOVI_COMM_FAILED (-1) /**< no port open, a negative count, or the transfer failed */
/** @} */

/** @name Results of tovi_changecardkey and tovi_ChangeCardControl: the failing step
 *  Each replaces that step's own status.
 *  @{ */
#define TOVI_STEP_LOAD_KEY 1 /**< loading the key (also: a sector above 15, nothing sent) */
#define TOVI_STEP_REQUEST 2  /**< request */
#define TOVI_STEP_ANTICOLL 3 /**< anticollision */
#define TOVI_STEP_SELECT 4   /**< select */
#define TOVI_STEP_AUTH 5     /**< authentication */
#define TOVI_STEP_READ 6     /**< trailer read, or fewer than 32 characters read */
#define TOVI_STEP_WRITE 7    /**< trailer write */
/** @} */

/** @name Results of tovi_CheckControl
 *  @{ */
#define TOVI_CONTROL_OK 0           /**< the report was written */
#define TOVI_CONTROL_INCONSISTENT 1 /**< inconsistent bits or a text shorter than 8; untouched */
/** @} */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Serial port link ---- */

/**
 * @brief Opens and configures a serial port for the reader; closes any port open before.
 * @param[in] port NUL-terminated device name, e.g. "COM1", "\\\\.\\COM10", "/dev/ttyUSB0";
 *                 or a reader behind a serial device server: "rfc2217://HOST:PORT" (telnet
 *                 with RFC 2217: the rate and the purges go to the far end) or
 *                 "tcp://HOST:PORT" (raw: the server's line settings apply and `baud` has no
 *                 effect). See docs/network.md.
 * @param[in] baud Bits per second (any rate the driver takes within 3%); 8 data bits, no
 *                 parity, one stop bit. Software flow control (XON/XOFF) is turned off;
 *                 hardware flow control and the modem lines stay as the port had them.
 * @return #TOVI_OPEN_OK, #TOVI_OPEN_FAILED (absent, or held by another program), or
 *         #TOVI_OPEN_CONFIG_FAILED (no serial port, or the rate was refused; the port stays
 *         open until CloseComm()).
 */
TOVI_API int TOVI_CALL OpenComm(const char* port, int baud);

/**
 * @brief Discards what waits on the line and closes the open port.
 * @return #TOVI_CLOSE_OK, #TOVI_CLOSE_FAILED (the port is forgotten all the same), or
 *         #TOVI_CLOSE_NOT_OPEN.
 */
TOVI_API int TOVI_CALL CloseComm(void);

/**
 * @brief Reads raw bytes from the open port.
 * @param[out] buffer Room for `count` bytes; no NUL is added.
 * @param[in] count Bytes wanted.
 * @param[in] timeout Milliseconds: the read waits at most 8 x count + timeout ms in all, and
 *                    ends early after a 10 ms gap once a byte has come.
 * @return The number of bytes read (0 on a silent line), or #TOVI_COMM_FAILED.
 */
TOVI_API int TOVI_CALL Read_Comm(char* buffer, int count, int timeout);

/**
 * @brief Discards both port queues, then writes raw bytes to the open port.
 * @param[in] buffer `count` bytes, sent unchanged.
 * @param[in] count Bytes to write.
 * @param[in] timeout Milliseconds: the write may take at most 8 x count + timeout ms.
 * @return The number of bytes that went out, or #TOVI_COMM_FAILED.
 */
TOVI_API int TOVI_CALL Write_Comm(const char* buffer, int count, int timeout);

/* ---- Hex text codec (no port; may run at any time) ---- */

/**
 * @brief Writes bytes as upper-case hex text.
 * @param[in] bytes `count` bytes.
 * @param[out] text Room for 2 x count + 1 bytes: the digits and a NUL (only the NUL for a
 *                  count of 0 or below).
 * @param[in] count Bytes to encode; any int.
 */
TOVI_API void TOVI_CALL BCDtoASC(const unsigned char* bytes, char* text, int count);

/**
 * @brief Decodes hex text into bytes, refusing nothing.
 * @param[in] text At least `count` characters (count + 1 for an odd count, whose last low
 *                 nibble comes from position count).
 * @param[out] bytes Room for (count + 1) / 2 bytes (none for a count of 0 or below).
 * @param[in] count Characters to decode; any int.
 * @return `count`. Either case decodes; a character that is no hex digit still gives a value
 *         (codes up to '9' their low nibble, the others upper-cased minus 0x37), so use it
 *         only on text already known to be hex. Replies from the reader are checked strictly.
 */
TOVI_API int TOVI_CALL ASCtoBCD(const char* text, unsigned char* bytes, int count);

/* ---- Card selection and authentication ---- */

/**
 * @brief Asks for a card in the field, trying a second time when the first try fails.
 * @param[in] mode Byte: 0x26 cards in the idle state, 0x52 all cards (the reader hands it to
 *                 the card).
 * @return The result of the last try: #TOVI_OK, #TOVI_ERR_SEND, #TOVI_ERR_REPLY or the
 *         reader's status. Two exchanges at most.
 */
TOVI_API int TOVI_CALL tovi_request_2(int mode);

/**
 * @brief Runs the anticollision loop and delivers the card's serial number.
 * @param[in] mode Byte, handed to the reader; 0.
 * @param[out] serial Room for 9 bytes: 8 hex characters and a NUL (fewer characters when the
 *                    reader sends fewer bytes).
 * @return #TOVI_OK, #TOVI_ERR_SEND, #TOVI_ERR_REPLY (serial untouched) or the reader's status.
 */
TOVI_API int TOVI_CALL tovi_anticoll(int mode, char* serial);

/**
 * @brief Selects the card with the given serial number.
 * @param[in] serial Its first 8 characters are sent, as they are.
 * @return #TOVI_OK, #TOVI_ERR_SEND, #TOVI_ERR_REPLY or the reader's status.
 */
TOVI_API int TOVI_CALL tovi_select(const char* serial);

/**
 * @brief Loads a key into the reader's RAM key store.
 * @param[in] mode Byte: the key type, in the reader's own values (see "Key type modes").
 * @param[in] sector Byte 0-15 (so 256 acts as sector 0).
 * @param[in] key Its first 12 characters are sent, as they are.
 * @return #TOVI_OK, #TOVI_ERR_RANGE (sector above 15, nothing sent), #TOVI_ERR_SEND,
 *         #TOVI_ERR_REPLY or the reader's status.
 */
TOVI_API int TOVI_CALL tovi_load_key(int mode, int sector, const char* key);

/**
 * @brief Loads a key into the reader's EEPROM key store.
 * @param[in] mode Byte: the key type, in the reader's own values (see "Key type modes").
 * @param[in] sector Byte 0-15 (so 256 acts as sector 0).
 * @param[in] key Its first 12 characters are sent, as they are.
 * @return #TOVI_OK, #TOVI_ERR_RANGE (sector above 15, nothing sent), #TOVI_ERR_SEND,
 *         #TOVI_ERR_REPLY or the reader's status.
 */
TOVI_API int TOVI_CALL tovi_load_keyE2(int mode, int sector, const char* key);

/**
 * @brief Authenticates a sector of the selected card with the key in the reader's RAM.
 * @param[in] mode Byte: the key type, in the reader's own values (see "Key type modes").
 * @param[in] serial The card's serial number; its first 8 characters are sent.
 * @param[in] sector Byte 0-15 (so 256 acts as sector 0).
 * @return #TOVI_OK, #TOVI_ERR_RANGE (sector above 15, nothing sent), #TOVI_ERR_SEND,
 *         #TOVI_ERR_REPLY or the reader's status.
 */
TOVI_API int TOVI_CALL tovi_authentication(int mode, const char* serial, int sector);

/**
 * @brief Authenticates a sector of the selected card with the key in the reader's EEPROM.
 * @param[in] mode Byte: the key type, in the reader's own values (see "Key type modes").
 * @param[in] serial The card's serial number; its first 8 characters are sent.
 * @param[in] sector Byte 0-15 (so 256 acts as sector 0).
 * @return #TOVI_OK, #TOVI_ERR_RANGE (sector above 15, nothing sent), #TOVI_ERR_SEND,
 *         #TOVI_ERR_REPLY or the reader's status.
 */
TOVI_API int TOVI_CALL tovi_authenticationE2(int mode, const char* serial, int sector);

/* ---- Block read and write ---- */

/**
 * @brief Reads a block of the authenticated sector.
 * @param[in] block Byte 1-63 (so 0 and 256 are refused, 257 reads block 1); trailers included.
 * @param[out] data Room for 33 bytes: 32 hex characters and a NUL (fewer when the reader
 *                  sends less than a block).
 * @return #TOVI_OK, #TOVI_ERR_RANGE (block 0 or above 63, nothing sent), #TOVI_ERR_SEND,
 *         #TOVI_ERR_REPLY (data untouched) or the reader's status.
 */
TOVI_API int TOVI_CALL tovi_read(int block, char* data);

/**
 * @brief Writes a block of the authenticated sector, trailers included.
 * @param[in] block Byte 1-63 (so 0 and 256 are refused, 257 writes block 1).
 * @param[in] data Its first 32 characters are sent, as they are. CAUTION: a trailer written
 *                 with bad access bits can lock its sector for good.
 * @return #TOVI_OK, #TOVI_ERR_RANGE (block 0 or above 63, nothing sent), #TOVI_ERR_SEND,
 *         #TOVI_ERR_REPLY or the reader's status.
 */
TOVI_API int TOVI_CALL tovi_write(int block, const char* data);

/* ---- Reader-side commands ---- */

/**
 * @brief Reads bytes of the reader's EEPROM.
 * @param[in] address Byte 0x00-0x7F (so 0x100 acts as 0x00).
 * @param[in] count Byte, handed to the reader as the number of bytes wanted; the reader
 *                  decides how many come.
 * @param[out] data Room for 61 bytes: the hex text of the bytes the reader returns, 30 at
 *                  most, and a NUL.
 * @return #TOVI_OK, #TOVI_ERR_RANGE (address above 0x7F, nothing sent), #TOVI_ERR_SEND,
 *         #TOVI_ERR_REPLY (data untouched) or the reader's status.
 */
TOVI_API int TOVI_CALL tovi_readE2(int address, int count, char* data);

/**
 * @brief Writes bytes into the reader's EEPROM.
 * @param[in] address Byte 0x31-0x7D (so 0x131 acts as 0x31).
 * @param[in] count Byte 0-26: the number of data bytes.
 * @param[in] data Its first 2 x count characters are sent, as they are.
 * @return #TOVI_OK, #TOVI_ERR_RANGE (address or count out of range, nothing sent),
 *         #TOVI_ERR_SEND, #TOVI_ERR_REPLY or the reader's status.
 */
TOVI_API int TOVI_CALL tovi_writeE2(int address, int count, const char* data);

/**
 * @brief Sends the reader's reset command; no reply is read.
 * @return #TOVI_OK once the frame is written, or #TOVI_ERR_SEND.
 */
TOVI_API int TOVI_CALL tovi_Reset(void);

/**
 * @brief Sounds the buzzer; no reply is read.
 * @param[in] param Byte, handed to the reader, whose meaning it is (any value).
 * @return #TOVI_OK once the frame is written, or #TOVI_ERR_SEND.
 */
TOVI_API int TOVI_CALL Buzzer(int param);

/**
 * @brief Takes a PIN typed on the reader's keypad.
 * @param[out] password Room for 31 bytes: the typed characters themselves (not hex), 30 at
 *                      most, up to the first zero byte, and a NUL.
 * @return #TOVI_OK, #TOVI_ERR_SEND, #TOVI_ERR_REPLY (password untouched; also when nothing was
 *         typed within the reply time) or the reader's status.
 */
TOVI_API int TOVI_CALL tovi_InputPassword(char* password);

/**
 * @brief Takes the confirming re-entry of a PIN; the host compares the two entries.
 * @param[out] password Room for 31 bytes, as for tovi_InputPassword().
 * @return #TOVI_OK, #TOVI_ERR_SEND, #TOVI_ERR_REPLY (password untouched) or the reader's status.
 */
TOVI_API int TOVI_CALL tovi_ReInputPassword(char* password);

/**
 * @brief Plays the reader's PIN-accepted sound; no reply is read.
 * @return #TOVI_OK once the frame is written, or #TOVI_ERR_SEND.
 */
TOVI_API int TOVI_CALL tovi_SoundPasswordOK(void);

/**
 * @brief Plays the reader's PIN-refused sound; no reply is read.
 * @return #TOVI_OK once the frame is written, or #TOVI_ERR_SEND.
 */
TOVI_API int TOVI_CALL tovi_SoundPasswordERR(void);

/* ---- Value blocks (a card selected and the block's sector authenticated first) ---- */

/**
 * @brief Formats a data block as a value block holding `value`.
 * @param[in] block Byte 1-63, not a sector trailer (3, 7, ..., 63).
 * @param[in] value The amount, 0-4294967295.
 * @return #TOVI_OK, #TOVI_ERR_RANGE (nothing sent) or the block write's result.
 */
TOVI_API int TOVI_CALL tovi_initValue(int block, unsigned int value);

/**
 * @brief Reads a value block's amount.
 * @param[in] block Byte 1-63, not a sector trailer.
 * @param[out] value Room for one unsigned int; written only on #TOVI_OK.
 * @return #TOVI_OK, #TOVI_ERR_RANGE (nothing sent), #TOVI_ERR_VALUE_CHECK (the checks failed
 *         or less than a block came) or the block read's result.
 */
TOVI_API int TOVI_CALL tovi_readValue(int block, unsigned int* value);

/**
 * @brief Adds to a value block's amount: a block read, then a block write.
 * @param[in] block Byte 1-63, not a sector trailer.
 * @param[in] amount Added to the amount.
 * @return #TOVI_OK, #TOVI_ERR_RANGE, #TOVI_ERR_VALUE_CHECK, #TOVI_ERR_VALUE_RANGE (would pass
 *         4294967295; nothing written), or the block read's or write's result.
 */
TOVI_API int TOVI_CALL tovi_addValue(int block, unsigned int amount);

/**
 * @brief Subtracts from a value block's amount: a block read, then a block write.
 * @param[in] block Byte 1-63, not a sector trailer.
 * @param[in] amount Taken from the amount.
 * @return #TOVI_OK, #TOVI_ERR_RANGE, #TOVI_ERR_VALUE_CHECK, #TOVI_ERR_VALUE_RANGE (would go
 *         below 0; nothing written), or the block read's or write's result.
 */
TOVI_API int TOVI_CALL tovi_decreaseValue(int block, unsigned int amount);

/* ---- Sector trailer update and access-condition report ---- */

/**
 * @brief Gives a sector new keys, keeping its access bits.
 *
 * Loads `key`, finds, selects and authenticates the card, reads the sector's trailer and
 * writes it back with the new keys. Needs nothing but an open port. Key B of a sector that
 * lets key A read it is data: a card authenticates it and refuses the read, so key B there
 * fails with #TOVI_STEP_READ; use key A. A card takes a trailer write in the parts the key
 * may write and keeps the others, so #TOVI_OK says the write was taken, not that both keys
 * changed.
 * @param[in] mode Byte: the key type of `key`, in the reader's own values.
 * @param[in] sector Byte 0-15 (so 256 acts as sector 0).
 * @param[in] key The sector's current key; its first 12 characters are sent.
 * @param[in] keyA The new key A; its first 12 characters.
 * @param[in] keyB The new key B; its first 12 characters.
 * @return #TOVI_OK, or the failing step: #TOVI_STEP_LOAD_KEY (also a sector above 15, nothing
 *         sent), #TOVI_STEP_REQUEST, #TOVI_STEP_ANTICOLL, #TOVI_STEP_SELECT, #TOVI_STEP_AUTH,
 *         #TOVI_STEP_READ, #TOVI_STEP_WRITE.
 */
TOVI_API int TOVI_CALL tovi_changecardkey(int mode, int sector, const char* key, const char* keyA,
                                          const char* keyB);

/**
 * @brief Writes the access-condition report of a sector's access bits (no port; any time).
 * @param[in] control The access bits: its first 8 characters.
 * @param[out] report Room for 923 bytes: the 922-byte report in code page 936 and a NUL.
 * @return #TOVI_CONTROL_OK, or #TOVI_CONTROL_INCONSISTENT (a nibble not stored beside its
 *         complement, or a text shorter than 8; report untouched).
 */
TOVI_API int TOVI_CALL tovi_CheckControl(const char* control, char* report);

/**
 * @brief Gives a sector new access bits.
 *
 * Loads `key`, finds, selects and authenticates the card, reads the sector's trailer and
 * writes it back with the new access bits. CAUTION: both keys go back as the card reads them,
 * so key A becomes 000000000000, and so does key B where the sector does not let it be read.
 * Bits that deny every write lock the sector for good. Where the sector does not let the key
 * write the access bits, a card keeps them and still takes the keys it may write: #TOVI_OK.
 * @param[in] mode Byte: the key type of `key`, in the reader's own values.
 * @param[in] sector Byte 0-15 (so 256 acts as sector 0).
 * @param[in] key The sector's current key; its first 12 characters are sent.
 * @param[in] control The new access bits: their first 8 characters.
 * @return #TOVI_OK, or the failing step as for tovi_changecardkey().
 */
TOVI_API int TOVI_CALL tovi_ChangeCardControl(int mode, int sector, const char* key,
                                              const char* control);

#ifdef __cplusplus
}
#endif

#endif /* TOVI_H */
