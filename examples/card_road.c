/* A host in plain C that walks one card transaction through the public header only:
 * request, anticollision, select, key load, authentication, then a read, a write and a
 * read back of one data block. Each step prints its result; the first failure ends the road.
 * Then it meets a refusal on purpose: a card that refuses a read or write ends its session and
 * answers nothing more until the host runs the road again, which the host does.
 *
 *   card_road PORT [BAUD]
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tovi.h"

#define REQUEST_IDLE 0x26
#define KEY_A 0
#define SECTOR 1
#define BLOCK 4 /* the first data block of SECTOR */
#define OTHER_SECTOR 2
#define OTHER_BLOCK 8 /* the first data block of OTHER_SECTOR */

static const char kTransportKey[] = "FFFFFFFFFFFF";
static const char kPattern[] = "00112233445566778899AABBCCDDEEFF";

/* Prints one step and tells whether the road goes on. */
static int step(const char* what, int result) {
    printf("%-34s -> %d\n", what, result);
    return result == TOVI_OK;
}

/* The card road up to an authenticated sector: request, anticollision, select, key load and
 * authentication. Tells whether every step succeeded. */
static int open_sector(int sector, char serial[9]) {
    char label[64];

    if (!step("tovi_request_2(0x26)", tovi_request_2(REQUEST_IDLE))) return 0;
    if (!step("tovi_anticoll(0)", tovi_anticoll(0, serial))) return 0;
    printf("  serial number %s\n", serial);
    if (!step("tovi_select", tovi_select(serial))) return 0;
    snprintf(label, sizeof label, "tovi_load_key(sector %d)", sector);
    if (!step(label, tovi_load_key(KEY_A, sector, kTransportKey))) return 0;
    snprintf(label, sizeof label, "tovi_authentication(sector %d)", sector);
    return step(label, tovi_authentication(KEY_A, serial, sector));
}

/* A block of another sector than the one authenticated: the card refuses it and goes back to
 * idle, so the next command would get "no card". The host runs the road again for that
 * sector and reads the block. */
static int after_a_refusal(void) {
    char serial[9] = "";
    char data[33] = "";
    char label[64];
    int result;

    result = tovi_read(OTHER_BLOCK, data);
    snprintf(label, sizeof label, "tovi_read(block %d), sector %d", OTHER_BLOCK, SECTOR);
    printf("%-34s -> %d (refused: the card's session has ended)\n", label, result);
    if (result == TOVI_OK) return 0;
    if (!open_sector(OTHER_SECTOR, serial)) return 0;
    snprintf(label, sizeof label, "tovi_read(block %d)", OTHER_BLOCK);
    if (!step(label, tovi_read(OTHER_BLOCK, data))) return 0;
    printf("  block %d holds %s\n", OTHER_BLOCK, data);
    return 1;
}

static int walk(void) {
    char serial[9] = "";
    char before[33] = "";
    char after[33] = "";
    char label[64];

    if (!open_sector(SECTOR, serial)) return 0;
    snprintf(label, sizeof label, "tovi_read(block %d)", BLOCK);
    if (!step(label, tovi_read(BLOCK, before))) return 0;
    printf("  block %d holds %s\n", BLOCK, before);
    snprintf(label, sizeof label, "tovi_write(block %d)", BLOCK);
    if (!step(label, tovi_write(BLOCK, kPattern))) return 0;
    snprintf(label, sizeof label, "tovi_read(block %d)", BLOCK);
    if (!step(label, tovi_read(BLOCK, after))) return 0;
    printf("  block %d holds %s\n", BLOCK, after);
    if (strcmp(after, kPattern) != 0) {
        printf("the block does not hold what was written\n");
        return 0;
    }
    return after_a_refusal();
}

int main(int argc, char** argv) {
    int baud = 9600;
    int opened;
    int ok;

    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s PORT [BAUD]\n", argv[0]);
        return 2;
    }
    if (argc == 3) baud = atoi(argv[2]);

    opened = OpenComm(argv[1], baud);
    printf("%-34s -> %d\n", "OpenComm", opened);
    if (opened != TOVI_OPEN_OK) return 1;
    ok = walk();
    printf("%-34s -> %d\n", "CloseComm", CloseComm()); /* TOVI_CLOSE_OK (1): closed */
    printf("%s\n", ok ? "transaction complete" : "transaction failed");
    return ok ? 0 : 1;
}
