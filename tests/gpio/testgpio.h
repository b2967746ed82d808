/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The register file of the test GPIO chip (testgpio.c): 32-bit words in the guest's byte order
 * (little-endian), at the start of the shared memory of QEMU's ivshmem-plain device, which the
 * host sees as the file behind the device's memory backend. Without the device the module keeps
 * it in its own memory. Byte offsets:
 *
 *   0x00  magic    TESTGPIO_MAGIC (the bytes "gpio") once the chips are registered; 0 once the
 *                  module is unloaded. Every other word is valid only while it is set.
 *   0x04  version  TESTGPIO_VERSION
 *   0x08  chips    how many chips there are (the module's chips parameter)
 *   0x0c  lines    lines per chip, TESTGPIO_LINES
 *
 *   0x40 + 0x20 * chip: that chip's block, in which bit n of each word is line n:
 *   +0x00  value   the levels the guest drives on its output lines
 *   +0x04  dir     1: the line is an output, 0: an input (every line is an input at load)
 *   +0x08  input   the levels driven on the input lines: the host writes this word; so do the
 *                  debugfs file, and a line that turns from output to input (it keeps its level)
 *   +0x0c  sets    how many set() and set_multiple() calls the chip had, each one change of
 *                  levels requested by a consumer (setting eight lines in one request counts 1)
 *   +0x10  held    1: a consumer has requested the line
 *   +0x14  changes how many of the guest's calls (set, set_multiple, direction_output) changed the
 *                  level of one line or more: a byte written in one step counts 1, line by line
 *                  up to 8; drives from outside (the host, the debugfs file) do not count
 *
 * The level of a line, as a consumer reads it, is its value bit when it is an output and its
 * input bit when it is an input. The module zeroes the header and the blocks of its chips at load.
 * The host writes only input, with one aligned 4-byte write, and only once magic is set.
 */
#ifndef TESTGPIO_H
#define TESTGPIO_H

#define TESTGPIO_MAGIC 0x6f697067
#define TESTGPIO_VERSION 2
#define TESTGPIO_LINES 32
#define TESTGPIO_MAX_CHIPS 2

#define TESTGPIO_REG_MAGIC 0x00
#define TESTGPIO_REG_VERSION 0x04
#define TESTGPIO_REG_CHIPS 0x08
#define TESTGPIO_REG_LINES 0x0c

#define TESTGPIO_BLOCK(chip) (0x40 + 0x20 * (chip))
#define TESTGPIO_VALUE 0x00
#define TESTGPIO_DIR 0x04
#define TESTGPIO_INPUT 0x08
#define TESTGPIO_SETS 0x0c
#define TESTGPIO_HELD 0x10
#define TESTGPIO_CHANGES 0x14

/* The bytes the register file spans. */
#define TESTGPIO_FILE_SIZE TESTGPIO_BLOCK(TESTGPIO_MAX_CHIPS)

#endif
