/* A host in plain C that walks one card transaction through the public header only:
 * request, anticollision, select, key load, authentication, then a read, a write and a
 * read back of one data block. Each step prints its result; the first failure ends the road.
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

static const char kTransportKey[] = "FFFFFFFFFFFF";
static const char kPattern[] = "00112233445566778899AABBCCDDEEFF";

/* Prints one step and tells whether the road goes on. */
static int step(const char* what, int result) {
    printf("%-34s -> %d\n", what, result);
    return result == TOVI_OK;
}

static int walk(void) {
    char serial[9] = "";
    char before[33] = "";
    char after[33] = "";
    char label[64];

    if (!step("tovi_request_2(0x26)", tovi_request_2(REQUEST_IDLE))) return 0;
    if (!step("tovi_anticoll(0)", tovi_anticoll(0, serial))) return 0;
    printf("  serial number %s\n", serial);
    if (!step("tovi_select", tovi_select(serial))) return 0;
    snprintf(label, sizeof label, "tovi_load_key(sector %d)", SECTOR);
    if (!step(label, tovi_load_key(KEY_A, SECTOR, kTransportKey))) return 0;
    snprintf(label, sizeof label, "tovi_authentication(sector %d)", SECTOR);
    if (!step(label, tovi_authentication(KEY_A, serial, SECTOR))) return 0;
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
    return 1;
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
