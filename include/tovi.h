/**
 * @file tovi.h
 * @brief ToviDLL: host interface of the contactless card reader library.
 *
 * Two interfaces drive the same reader commands with the same frames. The 30 classic exports
 * (OpenComm() to Write_Comm()) are plain C calls with int and character-pointer arguments over
 * one port per process; card data crosses them as hex text: a serial number is 8 characters,
 * a key 12, access bits 8, a block 32. The reader handles (tovi_reader_open() and every
 * `tovi_reader_` function, last in this header) drive any number of readers in one process,
 * take and give card data as bytes, and have one result space of their own.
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
 * The classic exports share one port per process. Each of them runs whole: from the purge
 * before its first request to the end of its last reply no other call on that port comes
 * between, so calls made at once from several threads run one after the other. A sequence of
 * calls (select, authentication, read) is still the host's to keep together. Only
 * tovi_CheckControl(), BCDtoASC() and ASCtoBCD() touch no port and may run at any time.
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
 * @par Commands whose reply is not read
 * tovi_Reset(), Buzzer() and the two PIN sounds (and their `tovi_reader_` forms) return once
 * the request is written. What the reader sends for them is dropped by the purge before the
 * next request, if it has come by then. An answer that comes after that purge is read as the
 * next request's reply, so that call reports the status of the earlier command, not its own.
 * A host that goes straight on to a call whose result matters can first take the answer with
 * Read_Comm() (tovi_reader_read_raw()), or wait until the reader has acted.
 *
 * @par Results
 * The card and reader commands give #TOVI_OK, #TOVI_ERR_SEND, #TOVI_ERR_REPLY,
 * #TOVI_ERR_RANGE, or any other value 1-255: the reader's own status byte, passed on
 * unchanged (a reader status that equals 17, 18 or 33 looks like the library's own code; the
 * reader handles keep the two apart).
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

/* ---- Reader handles ---- */

/**
 * @name Version of this header
 * tovi_version() gives the library's own, as TOVI_VERSION_NUMBER does the header's.
 * @{ */
#define TOVI_VERSION_MAJOR 1 /**< changes when a program built against an older header breaks */
#define TOVI_VERSION_MINOR 0 /**< changes when functions are added */
#define TOVI_VERSION_PATCH 0 /**< changes with mends alone */
/** @} */
#define TOVI_VERSION_NUMBER \
    (TOVI_VERSION_MAJOR * 10000 + TOVI_VERSION_MINOR * 100 + TOVI_VERSION_PATCH)

/**
 * @name Results of the tovi_reader_ functions
 * One result space: 0 is success, a negative result is the library's own failure (below),
 * and 1 to 255 is the status byte the reader answered, exactly as it came, so that a reader
 * status can never be taken for one of these. tovi_strerror() names every one.
 * @{ */
#define TOVI_E_ARGUMENT (-1)     /**< a null reader or pointer, or a negative size; nothing sent */
#define TOVI_E_PORT (-2)         /**< the port did not open: absent, held, or refused */
#define TOVI_E_PORT_CONFIG (-3)  /**< it opened but refused its configuration; closed again */
#define TOVI_E_IO (-4)           /**< a transfer on the port failed: the device may be gone */
#define TOVI_E_SEND (-5)         /**< the request frame was not written whole */
#define TOVI_E_NO_REPLY (-6)     /**< the reader said nothing in time */
#define TOVI_E_BROKEN_REPLY (-7) /**< something came, but no valid reply (see "Replies") */
#define TOVI_E_SHORT_REPLY (-8)  /**< the reply carried fewer data bytes than the command gives */
#define TOVI_E_OVERFLOW (-9)     /**< more data came than the room holds; it has the first */
#define TOVI_E_RANGE (-10)       /**< an argument out of range; nothing was sent */
#define TOVI_E_VALUE_CHECK (-11) /**< a value block failed its redundancy checks, or was short */
#define TOVI_E_VALUE_RANGE (-12) /**< the value would leave 0-4294967295; nothing was written */
#define TOVI_E_CLOSE (-13)       /**< the port's close failed; the reader is freed all the same */
#define TOVI_E_MEMORY (-14)      /**< no memory for a reader */
#define TOVI_E_ACCESS_BITS (-15) /**< access bits with a nibble not beside its complement */
/** @} */

/**
 * @name Directions of a traced frame
 * @{ */
#define TOVI_TRACE_REQUEST 1   /**< a request frame, as written to the reader */
#define TOVI_TRACE_REPLY 2     /**< a reply frame, as read and taken */
#define TOVI_TRACE_BAD_REPLY 3 /**< what came where no valid reply did (length 0: nothing at all) */
#define TOVI_TRACE_RAW_WRITE 4 /**< bytes written by tovi_reader_write_raw() */
#define TOVI_TRACE_RAW_READ 5  /**< bytes read by tovi_reader_read_raw() */
/** @} */

/**
 * @brief A reader: its port, its lock and its trace; made by tovi_reader_open().
 *
 * Calls on different readers run fully in parallel. Calls on one reader from several threads
 * are each run whole, one after the other: no exchange of one call comes between the purge and
 * the last reply of another. A sequence of calls (select, authentication, read) is still the
 * host's to keep together. Arguments are checked as ints (no low-byte rule): a value outside
 * its range is #TOVI_E_RANGE and nothing is sent. An output is written only when the call
 * gives #TOVI_OK (or #TOVI_E_OVERFLOW, which fills the room); a `length` is set on every
 * result that is not #TOVI_E_ARGUMENT (0 when nothing was written).
 */
typedef struct tovi_reader tovi_reader;

/**
 * @brief Receives every frame a reader writes and reads, on the calling thread.
 *
 * Called inside the reader's call, with its lock held: it must not call that reader, and a
 * slow one slows the reader. `frame` holds `length` bytes exactly as on the wire (a request
 * ends in ETX), followed by a NUL that is not counted (a noisy line can put a NUL inside).
 * `seconds` is the time on the steady clock, which never goes back: compare the values, do not
 * take them for the time of day.
 */
typedef void(TOVI_CALL* tovi_trace_fn)(void* context, int direction, const char* frame, int length,
                                       double seconds);

/**
 * @brief The library's version (no port; any time).
 * @return 10000 x major + 100 x minor + patch, as #TOVI_VERSION_NUMBER gives the header's.
 */
TOVI_API int TOVI_CALL tovi_version(void);

/**
 * @brief Names a result of the tovi_reader_ functions in a short English text (any time).
 * @param[in] result Any int.
 * @return A static NUL-terminated text, never NULL: "ok", the library's own failures, the
 *         statuses of the built-in virtual reader (a real reader may define others, and may
 *         mean something else by the same byte), "unknown result" for what none of these is.
 */
TOVI_API const char* TOVI_CALL tovi_strerror(int result);

/**
 * @brief Opens and configures a serial port for a reader, exclusively.
 * @param[in] port NUL-terminated device name, as for OpenComm().
 * @param[in] baud Bits per second, as for OpenComm(); 8N1, software flow control off.
 * @param[out] reader Receives the new reader on #TOVI_OK, NULL otherwise.
 * @return #TOVI_OK, #TOVI_E_ARGUMENT, #TOVI_E_PORT (also a port that OpenComm() or another
 *         reader holds), #TOVI_E_PORT_CONFIG (the port is closed again) or #TOVI_E_MEMORY.
 */
TOVI_API int TOVI_CALL tovi_reader_open(const char* port, int baud, tovi_reader** reader);

/**
 * @brief Discards what waits on the line, closes the port and frees the reader.
 * @param[in] reader No other call on it may be running or start later.
 * @return #TOVI_OK, #TOVI_E_ARGUMENT (NULL) or #TOVI_E_CLOSE (freed all the same).
 */
TOVI_API int TOVI_CALL tovi_reader_close(tovi_reader* reader);

/**
 * @brief Sets the reader's trace, or turns it off; off when opened, and costs nothing then.
 * @param[in] reader The reader; the call waits for its running call to end.
 * @param[in] trace The function, or NULL for off.
 * @param[in] context Handed to every call of `trace`.
 * @return #TOVI_OK or #TOVI_E_ARGUMENT.
 */
TOVI_API int TOVI_CALL tovi_reader_set_trace(tovi_reader* reader, tovi_trace_fn trace,
                                             void* context);

/**
 * @brief Asks for a card in the field, a second time when the first try fails.
 *
 * The same two exchanges at most as tovi_request_2().
 * @param[in] reader The reader.
 * @param[in] mode 0-255: 0x26 cards in the idle state, 0x52 all cards.
 * @param[out] atqa Room for 2 bytes: the first two data bytes of the reply, the card's answer
 *                  to request (ATQA) as the virtual reader sends it; or NULL.
 * @return #TOVI_OK, #TOVI_E_SHORT_REPLY (`atqa` given and fewer than 2 bytes came), another
 *         library failure or the reader's status, of the last try.
 */
TOVI_API int TOVI_CALL tovi_reader_request(tovi_reader* reader, int mode, unsigned char* atqa);

/**
 * @brief Runs the anticollision loop and delivers the card's serial number.
 * @param[in] reader The reader.
 * @param[in] mode 0-255, handed to the reader; 0.
 * @param[out] serial Room for 4 bytes.
 * @return #TOVI_OK, #TOVI_E_SHORT_REPLY (fewer than 4 bytes came), another library failure or
 *         the reader's status.
 */
TOVI_API int TOVI_CALL tovi_reader_anticoll(tovi_reader* reader, int mode, unsigned char* serial);

/**
 * @brief Selects the card with the given serial number.
 * @param[in] reader The reader.
 * @param[in] serial 4 bytes.
 * @param[out] sak Room for 1 byte: the first data byte of the reply, the card's select
 *                 acknowledge (SAK) as the virtual reader sends it; or NULL.
 * @return #TOVI_OK, #TOVI_E_SHORT_REPLY (`sak` given and no data byte came), another library
 *         failure or the reader's status.
 */
TOVI_API int TOVI_CALL tovi_reader_select(tovi_reader* reader, const unsigned char* serial,
                                          unsigned char* sak);

/**
 * @brief Loads a key into the reader's RAM key store.
 * @param[in] reader The reader.
 * @param[in] mode 0-255: the key type, in the reader's own values (see "Key type modes").
 * @param[in] sector 0-15.
 * @param[in] key 6 bytes.
 * @return #TOVI_OK, a library failure or the reader's status.
 */
TOVI_API int TOVI_CALL tovi_reader_load_key(tovi_reader* reader, int mode, int sector,
                                            const unsigned char* key);

/**
 * @brief Loads a key into the reader's EEPROM key store.
 * @param[in] reader The reader.
 * @param[in] mode 0-255: the key type, in the reader's own values.
 * @param[in] sector 0-15.
 * @param[in] key 6 bytes.
 * @return #TOVI_OK, a library failure or the reader's status.
 */
TOVI_API int TOVI_CALL tovi_reader_load_key_eeprom(tovi_reader* reader, int mode, int sector,
                                                   const unsigned char* key);

/**
 * @brief Authenticates a sector of the selected card with the key in the reader's RAM.
 * @param[in] reader The reader.
 * @param[in] mode 0-255: the key type, in the reader's own values.
 * @param[in] serial The card's serial number, 4 bytes.
 * @param[in] sector 0-15.
 * @return #TOVI_OK, a library failure or the reader's status.
 */
TOVI_API int TOVI_CALL tovi_reader_authenticate(tovi_reader* reader, int mode,
                                                const unsigned char* serial, int sector);

/**
 * @brief Authenticates a sector of the selected card with the key in the reader's EEPROM.
 * @param[in] reader The reader.
 * @param[in] mode 0-255: the key type, in the reader's own values.
 * @param[in] serial The card's serial number, 4 bytes.
 * @param[in] sector 0-15.
 * @return #TOVI_OK, a library failure or the reader's status.
 */
TOVI_API int TOVI_CALL tovi_reader_authenticate_eeprom(tovi_reader* reader, int mode,
                                                       const unsigned char* serial, int sector);

/**
 * @brief Reads a block of the authenticated sector, trailers included.
 * @param[in] reader The reader.
 * @param[in] block 1-63.
 * @param[out] data Room for 16 bytes (more from the reader are not delivered).
 * @return #TOVI_OK, #TOVI_E_SHORT_REPLY (less than a block came), another library failure or
 *         the reader's status.
 */
TOVI_API int TOVI_CALL tovi_reader_read_block(tovi_reader* reader, int block, unsigned char* data);

/**
 * @brief Writes a block of the authenticated sector, trailers included.
 * @param[in] reader The reader.
 * @param[in] block 1-63.
 * @param[in] data 16 bytes. CAUTION: a trailer written with bad access bits can lock its
 *                 sector for good.
 * @return #TOVI_OK, a library failure or the reader's status.
 */
TOVI_API int TOVI_CALL tovi_reader_write_block(tovi_reader* reader, int block,
                                               const unsigned char* data);

/**
 * @brief Reads bytes of the reader's EEPROM.
 * @param[in] reader The reader.
 * @param[in] address 0x00-0x7F.
 * @param[in] count 0-255, handed to the reader as the number of bytes wanted; the reader
 *                  decides how many come (30 at most).
 * @param[out] data Room for `room` bytes.
 * @param[in] room 0 or more.
 * @param[out] length The number of bytes written to `data`.
 * @return #TOVI_OK, #TOVI_E_OVERFLOW (more came than `room`), another library failure or the
 *         reader's status.
 */
TOVI_API int TOVI_CALL tovi_reader_read_eeprom(tovi_reader* reader, int address, int count,
                                               unsigned char* data, int room, int* length);

/**
 * @brief Writes bytes into the reader's EEPROM.
 * @param[in] reader The reader.
 * @param[in] address 0x31-0x7D.
 * @param[in] data `count` bytes (may be NULL for 0).
 * @param[in] count 0-26.
 * @return #TOVI_OK, a library failure or the reader's status.
 */
TOVI_API int TOVI_CALL tovi_reader_write_eeprom(tovi_reader* reader, int address,
                                                const unsigned char* data, int count);

/**
 * @brief Formats a data block as a value block holding `value` (as tovi_initValue()).
 * @param[in] reader The reader.
 * @param[in] block 1-63, not a sector trailer (3, 7, ..., 63).
 * @param[in] value The amount, 0-4294967295.
 * @return #TOVI_OK, #TOVI_E_RANGE (nothing sent) or the block write's result.
 */
TOVI_API int TOVI_CALL tovi_reader_init_value(tovi_reader* reader, int block, unsigned int value);

/**
 * @brief Reads a value block's amount.
 * @param[in] reader The reader.
 * @param[in] block 1-63, not a sector trailer.
 * @param[out] value Room for one unsigned int.
 * @return #TOVI_OK, #TOVI_E_RANGE, #TOVI_E_VALUE_CHECK (the checks failed or less than a block
 *         came) or the block read's result.
 */
TOVI_API int TOVI_CALL tovi_reader_read_value(tovi_reader* reader, int block, unsigned int* value);

/**
 * @brief Adds to a value block's amount: a block read, then a block write, as one call.
 * @param[in] reader The reader.
 * @param[in] block 1-63, not a sector trailer.
 * @param[in] amount Added to the amount.
 * @return #TOVI_OK, #TOVI_E_RANGE, #TOVI_E_VALUE_CHECK, #TOVI_E_VALUE_RANGE (would pass
 *         4294967295; nothing written), or the block read's or write's result.
 */
TOVI_API int TOVI_CALL tovi_reader_add_value(tovi_reader* reader, int block, unsigned int amount);

/**
 * @brief Subtracts from a value block's amount: a block read, then a block write, as one call.
 * @param[in] reader The reader.
 * @param[in] block 1-63, not a sector trailer.
 * @param[in] amount Taken from the amount.
 * @return #TOVI_OK, #TOVI_E_RANGE, #TOVI_E_VALUE_CHECK, #TOVI_E_VALUE_RANGE (would go below 0;
 *         nothing written), or the block read's or write's result.
 */
TOVI_API int TOVI_CALL tovi_reader_decrease_value(tovi_reader* reader, int block,
                                                  unsigned int amount);

/**
 * @brief Gives a sector new keys, keeping its access bits (as tovi_changecardkey()).
 *
 * Loads `key`, finds, selects and authenticates the card, reads the sector's trailer and writes
 * it back with the new keys, as one call. A card takes a trailer write in the parts the key may
 * write and keeps the others, so #TOVI_OK says the write was taken, not that both keys changed.
 * @param[in] reader The reader.
 * @param[in] mode 0-255: the key type of `key`, in the reader's own values.
 * @param[in] sector 0-15.
 * @param[in] key The sector's current key, 6 bytes.
 * @param[in] key_a The new key A, 6 bytes.
 * @param[in] key_b The new key B, 6 bytes.
 * @param[out] step The failing step (#TOVI_STEP_LOAD_KEY to #TOVI_STEP_WRITE; a sector above
 *                  15 counts as the key load), 0 on #TOVI_OK; may be NULL.
 * @return #TOVI_OK, or the failing step's own result (#TOVI_E_SHORT_REPLY for a trailer read of
 *         less than a block).
 */
TOVI_API int TOVI_CALL tovi_reader_change_keys(tovi_reader* reader, int mode, int sector,
                                               const unsigned char* key, const unsigned char* key_a,
                                               const unsigned char* key_b, int* step);

/**
 * @brief Gives a sector new access bits (as tovi_ChangeCardControl()).
 *
 * CAUTION: both keys go back as the card reads them, so key A becomes 000000000000, and so
 * does key B where the sector does not let it be read. Bits that deny every write lock the
 * sector for good.
 * @param[in] reader The reader.
 * @param[in] mode 0-255: the key type of `key`, in the reader's own values.
 * @param[in] sector 0-15.
 * @param[in] key The sector's current key, 6 bytes.
 * @param[in] access The new access bits: trailer bytes 6 to 9, 4 bytes.
 * @param[out] step The failing step, as for tovi_reader_change_keys(); may be NULL.
 * @return #TOVI_OK, or the failing step's own result.
 */
TOVI_API int TOVI_CALL tovi_reader_change_access(tovi_reader* reader, int mode, int sector,
                                                 const unsigned char* key,
                                                 const unsigned char* access, int* step);

/**
 * @brief Sends the reader's reset command; no reply is read.
 * @param[in] reader The reader.
 * @return #TOVI_OK once the frame is written, or a library failure.
 */
TOVI_API int TOVI_CALL tovi_reader_reset(tovi_reader* reader);

/**
 * @brief Sounds the buzzer; no reply is read.
 * @param[in] reader The reader.
 * @param[in] param 0-255, handed to the reader, whose meaning it is.
 * @return #TOVI_OK once the frame is written, or a library failure.
 */
TOVI_API int TOVI_CALL tovi_reader_buzzer(tovi_reader* reader, int param);

/**
 * @brief Takes a PIN typed on the reader's keypad.
 * @param[in] reader The reader.
 * @param[out] entry Room for `room` bytes: the typed characters (not hex, no NUL added), up
 *                   to the first zero byte, 30 at most.
 * @param[in] room 0 or more.
 * @param[out] length The number of characters written.
 * @return #TOVI_OK, #TOVI_E_OVERFLOW, #TOVI_E_NO_REPLY (also when nothing was typed within the
 *         reply time), another library failure or the reader's status.
 */
TOVI_API int TOVI_CALL tovi_reader_input_password(tovi_reader* reader, unsigned char* entry,
                                                  int room, int* length);

/**
 * @brief Takes the confirming re-entry of a PIN; the host compares the two entries.
 * @param[in] reader The reader.
 * @param[out] entry As for tovi_reader_input_password().
 * @param[in] room 0 or more.
 * @param[out] length The number of characters written.
 * @return As for tovi_reader_input_password().
 */
TOVI_API int TOVI_CALL tovi_reader_reinput_password(tovi_reader* reader, unsigned char* entry,
                                                    int room, int* length);

/**
 * @brief Plays the reader's PIN-accepted sound; no reply is read.
 * @param[in] reader The reader.
 * @return #TOVI_OK once the frame is written, or a library failure.
 */
TOVI_API int TOVI_CALL tovi_reader_sound_password_ok(tovi_reader* reader);

/**
 * @brief Plays the reader's PIN-refused sound; no reply is read.
 * @param[in] reader The reader.
 * @return #TOVI_OK once the frame is written, or a library failure.
 */
TOVI_API int TOVI_CALL tovi_reader_sound_password_err(tovi_reader* reader);

/**
 * @brief Reads raw bytes from the reader's port (as Read_Comm()).
 * @param[in] reader The reader.
 * @param[out] buffer Room for `count` bytes.
 * @param[in] count Bytes wanted, 0 or more.
 * @param[in] timeout Milliseconds, 0 or more: the read waits at most 8 x count + timeout ms in
 *                    all, and ends early after a 10 ms gap once a byte has come.
 * @param[out] length The number of bytes read (0 on a silent line).
 * @return #TOVI_OK, #TOVI_E_ARGUMENT or #TOVI_E_IO.
 */
TOVI_API int TOVI_CALL tovi_reader_read_raw(tovi_reader* reader, unsigned char* buffer, int count,
                                            int timeout, int* length);

/**
 * @brief Discards both port queues, then writes raw bytes to the reader's port (as Write_Comm()).
 * @param[in] reader The reader.
 * @param[in] buffer `count` bytes, sent unchanged.
 * @param[in] count Bytes to write, 0 or more.
 * @param[in] timeout Milliseconds, 0 or more: the write may take at most 8 x count + timeout ms.
 * @param[out] length The number of bytes that went out.
 * @return #TOVI_OK, #TOVI_E_ARGUMENT, #TOVI_E_IO, or #TOVI_E_SEND (not all went out).
 */
TOVI_API int TOVI_CALL tovi_reader_write_raw(tovi_reader* reader, const unsigned char* buffer,
                                             int count, int timeout, int* length);

/* ---- The card's access rights ---- */

/**
 * @name Rights from tovi_access_rights()
 * One flag per right, the same for both keys: key A's are the low bits, key B's the same
 * flags #TOVI_RIGHTS_KEY_B_SHIFT bits up; TOVI_RIGHTS_OF_KEY_A() and TOVI_RIGHTS_OF_KEY_B()
 * take either key's out of a mask. A data block (0 to 2 in its sector) has the first four, the
 * sector trailer (3) the next six. #TOVI_RIGHTS_KEY_B_READABLE is the sector's: key A may read
 * key B, so key B is data and the card takes no authentication with it; what the bits give
 * key B is then of no use.
 * @{ */
#define TOVI_RIGHT_READ 0x0001u        /**< data block: read */
#define TOVI_RIGHT_WRITE 0x0002u       /**< data block: write */
#define TOVI_RIGHT_INCREMENT 0x0004u   /**< data block: increment */
#define TOVI_RIGHT_DECREMENT 0x0008u   /**< data block: decrement, transfer and restore */
#define TOVI_RIGHT_KEY_A_READ 0x0010u  /**< trailer: read key A (never given: it reads as zeros) */
#define TOVI_RIGHT_KEY_A_WRITE 0x0020u /**< trailer: write key A */
#define TOVI_RIGHT_BITS_READ 0x0040u   /**< trailer: read the access bits */
#define TOVI_RIGHT_BITS_WRITE 0x0080u  /**< trailer: write the access bits */
#define TOVI_RIGHT_KEY_B_READ 0x0100u  /**< trailer: read key B */
#define TOVI_RIGHT_KEY_B_WRITE 0x0200u /**< trailer: write key B */
#define TOVI_RIGHTS_KEY_B_SHIFT 16     /**< key B's flags are key A's this many bits up */
#define TOVI_RIGHTS_KEY_B_READABLE 0x40000000u /**< any block: key B is readable, so no key */
#define TOVI_RIGHTS_OF_KEY_A(rights) ((rights)&0x03FFu)
#define TOVI_RIGHTS_OF_KEY_B(rights) (((rights) >> TOVI_RIGHTS_KEY_B_SHIFT) & 0x03FFu)
/** @} */

/**
 * @brief What each key may do to one block of a sector, from the sector's access bits (no
 *        port; any time, from any thread).
 *
 * The rights a card applies, the same as tovi_CheckControl() reports in words.
 * @param[in] access The trailer's bytes 6 to 9 (4 bytes; byte 9 holds no rights and is not
 *            read for them).
 * @param[in] block_in_sector 0 to 2 for a data block, 3 for the sector trailer.
 * @param[out] rights Receives the TOVI_RIGHT_ flags of both keys, and
 *             #TOVI_RIGHTS_KEY_B_READABLE, on #TOVI_OK; untouched otherwise.
 * @return #TOVI_OK, #TOVI_E_ARGUMENT (a NULL pointer), #TOVI_E_RANGE (`block_in_sector`) or
 *         #TOVI_E_ACCESS_BITS (bytes 6 to 8 do not hold each nibble beside its complement: a
 *         card with them blocks the sector).
 */
TOVI_API int TOVI_CALL tovi_access_rights(const unsigned char* access, int block_in_sector,
                                          unsigned int* rights);

#ifdef __cplusplus
}
#endif

#endif /* TOVI_H */
